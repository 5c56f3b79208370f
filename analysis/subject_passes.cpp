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

// What the refinement needs of each network mask cell, drawn once per frame
// into a float target two cells larger than the mask on every side (the
// refinement's 4 x 4 window reaches two cells past the mask's edges): the
// input colour at the cell's centre and the cell's mask value, each sampled
// exactly as a per-pixel lookup would sample it. Texel (x, y) holds cell
// (x - 2, y - 2).
const char* const kSubjectGuideBody = R"GLSL(
out vec4 fragColor;
uniform sampler2D uMask;
uniform sampler2D uIn;
uniform vec2 uMax;
uniform vec2 uMaskSize;
void main() {
  vec2 cell = floor(gl_FragCoord.xy) - 2.0;
  vec2 c = (cell + 0.5) / uMaskSize;
  fragColor = vec4(texture(uIn, clamp(c, 0.0, 1.0) * uMax).rgb, texture(uMask, c).r);
}
)GLSL";

// Joint bilateral upsampling of the coarse network mask, guided by the input
// colours so the edge follows the picture, then a soft threshold whose width
// is "Edge Soft". The 16 cells around each pixel come from the guide target
// (subject-guide), so a pixel samples the full-size input once. Drawn only
// where the 4 x 4 cells mix person and background; elsewhere the result is
// exactly 0 or 1 (subject-runs).
const char* const kSubjectRefineBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uGuide;
uniform sampler2D uIn;
uniform vec2 uMax;
uniform vec2 uMaskSize;
uniform float uSoft;
void main() {
  vec3 g = texture(uIn, vUV * uMax).rgb;
  vec2 mp = vUV * uMaskSize - 0.5;
  vec2 base = floor(mp);
  ivec2 texel = clamp(ivec2(base), ivec2(-1), ivec2(uMaskSize) - 1) + 2;
  float sum = 0.0;
  float weights = 0.0;
  for (int j = -1; j <= 2; ++j) {
    for (int i = -1; i <= 2; ++i) {
      vec4 cell = texelFetch(uGuide, texel + ivec2(i, j), 0);
      vec2 d = base + vec2(float(i), float(j)) - mp;
      float ws = exp(-dot(d, d) * 0.78);
      vec3 dg = g - cell.rgb;
      float wr = exp(-dot(dg, dg) * 40.0);
      float w = ws * (wr + 0.02);
      sum += cell.a * w;
      weights += w;
    }
  }
  float m = sum / max(weights, 1e-5);
  float s = 0.03 + 0.45 * uSoft;
  fragColor = vec4(smoothstep(0.5 - s, 0.5 + s, m));
}
)GLSL";

// The runs of mask cells the refinement fills or marks (analysis/mask_runs.h):
// corners in mask cells, widened by uMargin (uv) in the corner's direction.
const char* const kSubjectRunsVertex = R"GLSL(#version 410 core
layout(location = 0) in vec4 aCorner;
uniform vec2 uMaskSize;
uniform vec2 uMargin;
void main() {
  vec2 uv = aCorner.xy / uMaskSize + aCorner.zw * uMargin;
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)GLSL";

const char* const kSubjectRunsBody = R"GLSL(
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)GLSL";

const char* const kSubjectAlphaBody = R"GLSL(
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMax;
void main() { fragColor = vec4(texture(uIn, vUV * uMax).a); }
)GLSL";

}  // namespace fx
