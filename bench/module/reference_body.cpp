// The Solarize body as first written: a direct transcription of the look
// (two source fetches through srcA and srcRGB, the palette walk over a
// constant array indexed per pixel, scanV's cos). The benchmark draws it next
// to the shipped body to show what the shipped one saves; both give the same
// picture.
#include "bench/module/reference_body.h"

const char* const kReferenceSolarizeBody = R"GLSL(
const vec3 kPalettes[35] = vec3[35](
  vec3(0.016, 0.090, 0.251), vec3(0.043, 0.459, 0.690), vec3(0.122, 0.553, 0.247),
  vec3(0.86, 0.82, 0.12), vec3(0.831, 0.537, 0.129), vec3(0.812, 0.098, 0.149),
  vec3(0.86, 0.12, 0.30),
  vec3(0.0, 0.0, 0.0), vec3(0.4, 0.0, 0.5), vec3(0.9, 0.0, 0.3), vec3(1.0, 0.45, 0.0),
  vec3(1.0, 0.9, 0.1), vec3(1.0, 1.0, 0.85), vec3(0.0, 0.0, 0.0),
  vec3(0.95, 0.0, 0.6), vec3(0.2, 0.0, 0.95), vec3(0.0, 0.9, 0.9), vec3(0.1, 0.95, 0.1),
  vec3(1.0, 0.95, 0.0), vec3(1.0, 0.3, 0.0), vec3(0.95, 0.0, 0.6),
  vec3(0.0, 0.02, 0.15), vec3(0.0, 0.2, 0.55), vec3(0.0, 0.55, 0.75), vec3(0.2, 0.85, 0.80),
  vec3(0.8, 0.98, 0.9), vec3(1.0, 0.95, 0.75), vec3(0.0, 0.02, 0.15),
  vec3(0.25, 0.1, 0.55), vec3(0.95, 0.4, 0.75), vec3(1.0, 0.75, 0.85), vec3(0.6, 0.9, 1.0),
  vec3(0.95, 1.0, 0.7), vec3(1.0, 0.85, 0.5), vec3(0.25, 0.1, 0.55));
const float kRainbowStops[7] = float[7](0.0, 0.18, 0.34, 0.44, 0.52, 0.64, 1.0);

vec3 pal(float t, int k) {
  t = fract(t);
  int base = (k >= 1 && k <= 4) ? k * 7 : 0;
  if (k == 0) {
    for (int j = 0; j < 6; ++j) {
      if (t <= kRainbowStops[j + 1]) {
        return mix(kPalettes[j], kPalettes[j + 1],
                   smoothstep(kRainbowStops[j], kRainbowStops[j + 1], t));
      }
    }
    return kPalettes[6];
  }
  float u = 6.0 * t;
  int i = int(min(floor(u), 5.0));
  return mix(kPalettes[base + i], kPalettes[base + i + 1], smoothstep(0.0, 1.0, u - float(i)));
}

vec4 effect(vec2 uv) {
  vec2 px = uv * uRes;
  float a = srcA(uv);
  vec3 c = srcRGB(uv);
  float l = fxLuma(c);
  float s = mix(l, 1.0 - abs(2.0 * l - 1.0), uP[1] * 0.8);
  s += (c.r - c.b) * 0.18 * uP[5];
  float cyc = mix(1.0, 4.0, uP[3]);
  int k = int(uP[0] + 0.5);
  float f = k == 0 ? 0.999 : 1.0;
  float t = s * f * cyc + uP[2] + uTime * uP[4] * 0.25;
  // The plain Rainbow look never wraps.
  if (k == 0 && uP[3] < 0.001 && uP[4] < 0.001 && uP[2] < 0.001) t = clamp(s, 0.0, 0.999);
  vec3 col = pal(t, k) * scanV(px, uP[6]);
  return vec4(col * a, a);
}
)GLSL";

// The source fetch and the uniforms the look reads, and no look at all. Mesa's
// llvmpipe reads each uniform per eight pixels as a bounds-checked per-lane
// load, so this is as fast as a body with Solarize's inputs can be there.
const char* const kUniformFloorBody = R"GLSL(
vec4 effect(vec2 uv) {
  float sum = uP[0] + uP[1] + uP[2] + uP[3] + uP[4] + uP[5] + uP[6] + uTime + uRes.y;
  return srcPM(uv) * sum;
}
)GLSL";
