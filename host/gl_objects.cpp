/*
 * Counts GL objects by asking the context about names, so it needs no record of who created what.
 * One table pairs each kind with an "is this name alive" test and a probe that learns the next
 * name. A mark taken before the work under test and a second one taken while counting bound the
 * range of new names. The counts, the marks and the table share one index, so their order must
 * stay the same.
 */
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

template <typename Gen, typename Del>
GLuint madeAndDeleted(Gen gen, Del del) {
  GLuint n = 0;
  gen(1, &n);
  del(1, &n);
  return n;
}

// Lambdas, not the entry points themselves: those are loaded at run time.
// Programs and shaders share one set of names.
const Kind kKindTable[LiveGlObjects::kKinds] = {
    {"textures", [](GLuint n) { return glIsTexture(n); },
     [] { return madeAndDeleted(glGenTextures, glDeleteTextures); }},
    {"buffers", [](GLuint n) { return glIsBuffer(n); },
     [] { return madeAndDeleted(glGenBuffers, glDeleteBuffers); }},
    {"framebuffers", [](GLuint n) { return glIsFramebuffer(n); },
     [] { return madeAndDeleted(glGenFramebuffers, glDeleteFramebuffers); }},
    {"renderbuffers", [](GLuint n) { return glIsRenderbuffer(n); },
     [] { return madeAndDeleted(glGenRenderbuffers, glDeleteRenderbuffers); }},
    {"vertex arrays", [](GLuint n) { return glIsVertexArray(n); },
     [] { return madeAndDeleted(glGenVertexArrays, glDeleteVertexArrays); }},
    {"programs", [](GLuint n) { return glIsProgram(n); },
     [] {
       const GLuint n = glCreateProgram();
       glDeleteProgram(n);
       return n;
     }},
    {"shaders", [](GLuint n) { return glIsShader(n); },
     [] {
       // Any stage would do here, because only the name matters and the shader is never compiled.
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

// The two loops never visit a name twice. With first = 64, a mark of 10 starts the second loop at
// 65; a mark of 500 and a current probe of 503 make it test 500 to 502. Where the driver reuses
// low names, the current probe can be at or below the start, and the second loop does nothing.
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
