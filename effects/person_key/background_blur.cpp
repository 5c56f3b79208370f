// The passes of the Blur fill.
#include "effects/person_key/background_blur.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gl/gl_api.h"
#include "gl/pass_source.h"
#include "gl/pass_state.h"

namespace {

// Each texel is the mean of scale x scale samples spread over its footprint
// of the frame, where srcPM would sample them: every input pixel counts once.
const char* const kDownBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
uniform vec2 uStep;  // one texel of the target, in frame coordinates
uniform int uScale;
void main() {
  vec2 corner = vUV - 0.5 * uStep;
  vec2 stride = uStep / float(uScale);
  vec4 sum = vec4(0.0);
  for (int j = 0; j < uScale; ++j) {
    for (int i = 0; i < uScale; ++i) {
      vec2 uv = corner + (vec2(i, j) + 0.5) * stride;
      sum += texture(uIn, clamp(uv, 0.0, 1.0) * uMax);
    }
  }
  fragColor = sum / float(uScale * uScale);
}
)GLSL";

// One direction of the Gaussian, texel by texel out to uReach on each side;
// the targets clamp at their edges.
const char* const kBlurBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uStep;  // one texel along the blur's direction
uniform float uSigma;
uniform int uReach;
void main() {
  float k = -0.5 / (uSigma * uSigma);
  vec4 sum = texture(uIn, vUV);
  float total = 1.0;
  for (int i = 1; i <= uReach; ++i) {
    float w = exp(float(i * i) * k);
    sum += w * (texture(uIn, vUV + float(i) * uStep) + texture(uIn, vUV - float(i) * uStep));
    total += 2.0 * w;
  }
  fragColor = sum / total;
}
)GLSL";

// Caps the down pass at 16 x 16 = 256 samples per target texel. From a sigma of 64 pixels up the
// scale stays here, and the blur's reach grows instead.
constexpr int kMaxScale = 16;
constexpr float kMaxTexelSigma = 4.0f;

// glUniform calls act on the current program, so glUseProgram must already have selected this one.
// A negative location, a uniform the linked program does not have, is skipped.
void setInt(ShaderProgram& program, const char* name, int value) {
  const std::int32_t loc = program.uniformLocation(name);
  if (loc >= 0) glUniform1i(loc, value);
}
void setFloat2(ShaderProgram& program, const char* name, float x, float y) {
  const std::int32_t loc = program.uniformLocation(name);
  if (loc >= 0) glUniform2f(loc, x, y);
}

// The viewport follows the target, since these targets are smaller than the frame and the triangle
// has to cover exactly their texels.
void drawInto(const RenderTarget& target, const FullscreenTriangle& triangle) {
  target.bind(0);
  glViewport(0, 0, target.texture.width, target.texture.height);
  triangle.draw();
}

}  // namespace

// Doubles the scale until sigma is under 4 texels. A sigma of 21.6 (Amount 100 % at 1080 lines)
// passes 2 and 4, as it is at least 8 and 16, and stops at 8, leaving 2.7 texels. A sigma of
// exactly 16 also gives 8, because the comparison includes equality.
int blurScaleFor(float sigma) {
  int scale = 2;
  while (scale < kMaxScale && sigma >= kMaxTexelSigma * static_cast<float>(scale)) scale *= 2;
  return scale;
}

bool BackgroundBlur::build() {
  const std::string down = buildPassSource(kDownBody);
  const std::string blur = buildPassSource(kBlurBody);
  return downProgram.build(kFullscreenVertexShader, down.c_str(), "person-key-down") &&
         blurProgram.build(kFullscreenVertexShader, blur.c_str(), "person-key-blur");
}

void BackgroundBlur::release() {
  downProgram.release();
  blurProgram.release();
  small.release();
  across.release();
}

bool BackgroundBlur::draw(const FullscreenTriangle& triangle, std::uint32_t input,
                          const float inputMax[2], std::int32_t width, std::int32_t height,
                          float sigma) {
  // Sigma must be above zero, because the blur shader divides by its square; beforePass returns
  // early for an Amount of zero.
  const int scale = blurScaleFor(sigma);
  // Rounded up without leaving 32 bits: a host may send a side of 2^31-1.
  const std::int32_t w = width / scale + (width % scale != 0);
  const std::int32_t h = height / scale + (height % scale != 0);
  // Half floats: a wide blur of 8-bit colour would show bands.
  if (!small.ensure(w, h, GL_RGBA16F, true, false) || !across.ensure(w, h, GL_RGBA16F, true, false))
    return false;
  const float texelSigma = sigma / static_cast<float>(scale);
  // Three sigmas to each side, where the weight has fallen to about 0.011: 2.7 texels give
  // ceil(8.1) = 9. At least 1, so a tiny sigma still reads its neighbours.
  const int reach = std::max(1, static_cast<int>(std::ceil(3.0f * texelSigma)));

  setPassDrawState();
  glUseProgram(downProgram.program);
  bindPassTexture(0, input);
  setInt(downProgram, "uIn", 0);
  // Only this pass needs the used part of the input; the blur passes read targets that are filled
  // completely.
  setFloat2(downProgram, "uMax", inputMax[0], inputMax[1]);
  setFloat2(downProgram, "uStep", 1.0f / static_cast<float>(w), 1.0f / static_cast<float>(h));
  setInt(downProgram, "uScale", scale);
  drawInto(small, triangle);

  glUseProgram(blurProgram.program);
  setInt(blurProgram, "uIn", 0);
  // Reach and sigma hold for both directions, so they are set once; only the texture and uStep
  // change between the two draws.
  setInt(blurProgram, "uReach", reach);
  const std::int32_t sigmaLoc = blurProgram.uniformLocation("uSigma");
  if (sigmaLoc >= 0) glUniform1f(sigmaLoc, texelSigma);
  bindPassTexture(0, small.texture.name);
  setFloat2(blurProgram, "uStep", 1.0f / static_cast<float>(w), 0.0f);
  drawInto(across, triangle);
  // The vertical pass reads across and overwrites small, whose averaged frame is no longer needed,
  // so no pass samples the target it draws into.
  bindPassTexture(0, across.texture.name);
  setFloat2(blurProgram, "uStep", 0.0f, 1.0f / static_cast<float>(h));
  drawInto(small, triangle);
  return true;
}
