#include "host/gl_objects.h"

#include <algorithm>
#include <numeric>

#include "gl/gl_api.h"

namespace host {

namespace {

struct Kind {
  const char* name;
  GLboolean (*is)(GLuint);
  GLuint (*next)();
};
// Lambdas, not the entry points themselves: those are loaded at run time.
// Programs and shaders share one set of names.
const Kind kKindTable[LiveGlObjects::kKinds] = {
    {"textures", [](GLuint n) { return glIsTexture(n); },
     [] {
       GLuint n = 0;
       glGenTextures(1, &n);
       glDeleteTextures(1, &n);
       return n;
     }},
    {"buffers", [](GLuint n) { return glIsBuffer(n); },
     [] {
       GLuint n = 0;
       glGenBuffers(1, &n);
       glDeleteBuffers(1, &n);
       return n;
     }},
    {"framebuffers", [](GLuint n) { return glIsFramebuffer(n); },
     [] {
       GLuint n = 0;
       glGenFramebuffers(1, &n);
       glDeleteFramebuffers(1, &n);
       return n;
     }},
    {"renderbuffers", [](GLuint n) { return glIsRenderbuffer(n); },
     [] {
       GLuint n = 0;
       glGenRenderbuffers(1, &n);
       glDeleteRenderbuffers(1, &n);
       return n;
     }},
    {"vertex arrays", [](GLuint n) { return glIsVertexArray(n); },
     [] {
       GLuint n = 0;
       glGenVertexArrays(1, &n);
       glDeleteVertexArrays(1, &n);
       return n;
     }},
    {"programs", [](GLuint n) { return glIsProgram(n); },
     [] {
       const GLuint n = glCreateProgram();
       glDeleteProgram(n);
       return n;
     }},
    {"shaders", [](GLuint n) { return glIsShader(n); },
     [] {
       const GLuint n = glCreateShader(GL_VERTEX_SHADER);
       glDeleteShader(n);
       return n;
     }}};

}  // namespace

int LiveGlObjects::total() const { return std::accumulate(alive, alive + kKinds, 0); }

std::string LiveGlObjects::text() const {
  std::string text;
  for (int k = 0; k < kKinds; ++k)
    text += std::string(k ? ", " : "") + std::to_string(alive[k]) + " " + kKindTable[k].name;
  return text;
}

bool LiveGlObjects::operator==(const LiveGlObjects& other) const {
  return std::equal(alive, alive + kKinds, other.alive);
}

GlNameMark markGlNames() {
  GlNameMark mark;
  for (int k = 0; k < LiveGlObjects::kKinds; ++k) mark.next[k] = kKindTable[k].next();
  return mark;
}

LiveGlObjects countLiveGlObjects(const GlNameMark& since, unsigned first) {
  const GlNameMark now = markGlNames();
  LiveGlObjects live;
  for (int k = 0; k < LiveGlObjects::kKinds; ++k) {
    const Kind& kind = kKindTable[k];
    for (GLuint n = 1; n <= first; ++n) live.alive[k] += kind.is(n) == GL_TRUE;
    for (GLuint n = std::max(since.next[k], first + 1); n < now.next[k]; ++n)
      live.alive[k] += kind.is(n) == GL_TRUE;
  }
  return live;
}

}  // namespace host
