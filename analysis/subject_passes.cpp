// The subject stage's pass bodies.
#include "analysis/subject_passes.h"

namespace fx {

// The mean of a 4 x 4 grid of samples over one output pixel's footprint, so a
// large frame shrinks without aliasing. The networks want straight colour:
// the mean is un-premultiplied, and its alpha is the frame's coverage.
const char* const kSubjectDownBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
uniform vec4 uRoi;
uniform vec2 uStep;
void main() {
  vec2 p = uRoi.xy + vUV * uRoi.zw;
  vec4 acc = vec4(0.0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      vec2 q = p + (vec2(float(i), float(j)) - 1.5) * 0.25 * uStep;
      acc += texture(uIn, clamp(q, 0.0, 1.0) * uMax);
    }
  }
  acc /= 16.0;
  vec3 rgb = acc.a > 0.002 ? acc.rgb / acc.a : vec3(0.0);
  fragColor = vec4(clamp(rgb, 0.0, 1.0), acc.a);
}
)GLSL";

// Joint bilateral upsampling of the coarse network mask, guided by the input
// colours so the edge follows the picture, then a soft threshold whose width
// is "Edge Soft".
const char* const kSubjectRefineBody = R"GLSL(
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

const char* const kSubjectAlphaBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
void main() { fragColor = vec4(texture(uIn, vUV * uMax).a); }
)GLSL";

}  // namespace fx
