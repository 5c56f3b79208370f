#include "host/gl_objects.h"

#include <algorithm>
#include <numeric>

#include "gl/gl_api.h"

namespace host {

namespace {

struct Kind {
  const char* name;
  GLboolean (*is)(GLuint);
};
// Lambdas, not the entry points themselves: those are loaded at run time.
const Kind kKindTable[LiveGlObjects::kKinds] = {
    {"textures", [](GLuint n) { return glIsTexture(n); }},
    {"buffers", [](GLuint n) { return glIsBuffer(n); }},
    {"framebuffers", [](GLuint n) { return glIsFramebuffer(n); }},
    {"renderbuffers", [](GLuint n) { return glIsRenderbuffer(n); }},
    {"vertex arrays", [](GLuint n) { return glIsVertexArray(n); }},
    {"programs", [](GLuint n) { return glIsProgram(n); }},
    {"shaders", [](GLuint n) { return glIsShader(n); }}};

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

LiveGlObjects countLiveGlObjects(unsigned names) {
  LiveGlObjects live;
  for (int k = 0; k < LiveGlObjects::kKinds; ++k)
    for (GLuint n = 1; n <= names; ++n) live.alive[k] += kKindTable[k].is(n) == GL_TRUE;
  return live;
}

}  // namespace host
