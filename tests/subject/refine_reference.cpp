// ReferenceRefine: the refinement's first form, drawn as the stage drew it.
#include "tests/subject/refine_reference.h"

#include <string>

#include "gl/gl_api.h"
#include "gl/pass_source.h"

namespace testsupport {

namespace {

// Draws a soft person mask by joint bilateral filtering: each pixel averages 4 x 4 network mask
// cells, weighted by distance and by colour likeness to the input, then smoothstep sharpens the
// average around 0.5. At mask width 256, vUV.x 0.5 gives mp.x 127.5, so cells 126 to 129 count.
// The added 0.02 keeps some weight where no colour matches. With uSoft 0.25, s is 0.1425 and the
// edge runs from 0.3575 to 0.6425.
const char* const kReferenceRefineBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uMask;
uniform sampler2D uIn;
uniform vec2 uMax;
uniform vec2 uMaskSize;
uniform float uSoft;
void main() {
  vec3 g = texture(uIn, vUV * uMax).rgb;
  vec2 mp = vUV * uMaskSize - 0.5;
  vec2 base = floor(mp);
  float sum = 0.0;
  float weights = 0.0;
  for (int j = -1; j <= 2; ++j) {
    for (int i = -1; i <= 2; ++i) {
      vec2 cell = base + vec2(float(i), float(j));
      vec2 c = (cell + 0.5) / uMaskSize;
      float m = texture(uMask, c).r;
      vec3 gc = texture(uIn, clamp(c, 0.0, 1.0) * uMax).rgb;
      vec2 d = cell - mp;
      float ws = exp(-dot(d, d) * 0.78);
      vec3 dg = g - gc;
      float wr = exp(-dot(dg, dg) * 40.0);
      float w = ws * (wr + 0.02);
      sum += m * w;
      weights += w;
    }
  }
  float m = sum / max(weights, 1e-5);
  float s = 0.03 + 0.45 * uSoft;
  fragColor = vec4(smoothstep(0.5 - s, 0.5 + s, m));
}
)GLSL";

}  // namespace

bool ReferenceRefine::build() {
  const std::string fragment = buildPassSource(kReferenceRefineBody);
  // If the triangle fails, the program is not built and the result is false.
  return triangle.ensure() &&
         program.build(kFullscreenVertexShader, fragment.c_str(), "reference-refine");
}

void ReferenceRefine::draw(std::uint32_t networkMask, std::int32_t maskWidth,
                           std::int32_t maskHeight, std::uint32_t input, const float inputMax[2],
                           float soft) {
  // The shader writes the mask to alpha too, so blending would mix in the target's old contents.
  glDisable(GL_BLEND);
  glUseProgram(program.program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, networkMask);
  glUniform1i(program.uniformLocation("uMask"), 0);
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, input);
  glUniform1i(program.uniformLocation("uIn"), 1);
  glUniform2f(program.uniformLocation("uMax"), inputMax[0], inputMax[1]);
  glUniform2f(program.uniformLocation("uMaskSize"), static_cast<float>(maskWidth),
              static_cast<float>(maskHeight));
  glUniform1f(program.uniformLocation("uSoft"), soft);
  triangle.draw();
  // Unit 1 is still active here, so this unbinds the input; the mask follows on unit 0, which
  // stays active.
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

void ReferenceRefine::release() {
  program.release();
  triangle.release();
}

}  // namespace testsupport
