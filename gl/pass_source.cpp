// The shared vertex stage, the assembly of pass sources and the copy body.
#include "gl/pass_source.h"

#include "gl/shader_prelude.h"

// Holds the GLSL texts and joins fragment sources. The triangle's corners reach 3 in clip space,
// so it overhangs the viewport and vUV spans 0 to 1 on the visible part.
const char* const kFullscreenVertexShader = R"GLSL(#version 410 core
out vec2 vUV;
void main() {
  // k = 0, 1, 2 -> (0, 0), (2, 0), (0, 2): one triangle over the viewport.
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  vUV = p;
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)GLSL";

const char* const kCopyPassBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
void main() { fragColor = texture(uIn, clamp(vUV, 0.0, 1.0) * uMax); }
)GLSL";

std::string buildPassSource(const char* body) {
  // GLSL wants the version directive ahead of all other code, so it precedes the prelude.
  std::string source = "#version 410 core\n";
  source += kShaderPrelude;
  source += body;
  return source;
}
