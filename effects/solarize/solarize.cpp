// The Solarize effect: descriptor, parameter table and shader body.
#include "effect/pass_effect.h"
#include "shell/effect_descriptor.h"

namespace {

constexpr const char* kLook = "Look";
constexpr const char* kPercent = "0|100|%.0f %%";

const ParamSpec kSolarizeParams[] = {
    {"Palette", Option, 0.0f, kLook, "Rainbow|Heat Cycle|Psychedelic|Ocean|Candy", nullptr},
    {"Solarize", Range, 0.25f, kLook, nullptr, kPercent},
    {"Shift", Range, 0.0f, kLook, nullptr, "0|360|%.0f deg"},
    {"Cycles", Range, 0.0f, kLook, nullptr, "1|4|%.1f"},
    {"Speed", Range, 0.0f, kLook, nullptr, kPercent},
    {"Detail", Range, 0.35f, kLook, nullptr, kPercent},
    {"Scanlines", Range, 0.7f, kLook, nullptr, kPercent},
};

// uP: 0 palette, 1 fold, 2 shift, 3 cycles, 4 speed, 5 detail, 6 scanlines.
const char* const kSolarizeBody = R"GLSL(
// The palette segment holding t, found with selects: t varies per pixel, and
// indexing a constant array by it costs a gather per lane on CPU rasterisers.
vec3 pal(float t, int k) {
  t = fract(t);
  vec3 c0, c1, c2, c3, c4, c5, c6;
  vec4 s = vec4(1.0, 2.0, 3.0, 4.0) / 6.0;
  float s5 = 5.0 / 6.0;
  if (k == 1) {
    c0 = vec3(0.0, 0.0, 0.0); c1 = vec3(0.4, 0.0, 0.5); c2 = vec3(0.9, 0.0, 0.3);
    c3 = vec3(1.0, 0.45, 0.0); c4 = vec3(1.0, 0.9, 0.1); c5 = vec3(1.0, 1.0, 0.85);
    c6 = vec3(0.0, 0.0, 0.0);
  } else if (k == 2) {
    c0 = vec3(0.95, 0.0, 0.6); c1 = vec3(0.2, 0.0, 0.95); c2 = vec3(0.0, 0.9, 0.9);
    c3 = vec3(0.1, 0.95, 0.1); c4 = vec3(1.0, 0.95, 0.0); c5 = vec3(1.0, 0.3, 0.0);
    c6 = vec3(0.95, 0.0, 0.6);
  } else if (k == 3) {
    c0 = vec3(0.0, 0.02, 0.15); c1 = vec3(0.0, 0.2, 0.55); c2 = vec3(0.0, 0.55, 0.75);
    c3 = vec3(0.2, 0.85, 0.80); c4 = vec3(0.8, 0.98, 0.9); c5 = vec3(1.0, 0.95, 0.75);
    c6 = vec3(0.0, 0.02, 0.15);
  } else if (k == 4) {
    c0 = vec3(0.25, 0.1, 0.55); c1 = vec3(0.95, 0.4, 0.75); c2 = vec3(1.0, 0.75, 0.85);
    c3 = vec3(0.6, 0.9, 1.0); c4 = vec3(0.95, 1.0, 0.7); c5 = vec3(1.0, 0.85, 0.5);
    c6 = vec3(0.25, 0.1, 0.55);
  } else {
    c0 = vec3(0.016, 0.090, 0.251); c1 = vec3(0.043, 0.459, 0.690); c2 = vec3(0.122, 0.553, 0.247);
    c3 = vec3(0.86, 0.82, 0.12); c4 = vec3(0.831, 0.537, 0.129); c5 = vec3(0.812, 0.098, 0.149);
    c6 = vec3(0.86, 0.12, 0.30);
    if (k == 0) {
      s = vec4(0.18, 0.34, 0.44, 0.52);
      s5 = 0.64;
    }
  }
  // The widths depend only on the palette, so the selects below pick a ready
  // inverse and the segment ends in a multiply, not smoothstep's division.
  vec4 w = vec4(s.x, s.y - s.x, s.z - s.y, s.w - s.z);
  vec2 w2 = vec2(s5 - s.w, 1.0 - s5);
  vec4 iw = 1.0 / w;
  vec2 iw2 = 1.0 / w2;
  float lo = 0.0, inv = iw.x;
  vec3 a = c0, b = c1;
  if (t > s.x) { lo = s.x; inv = iw.y; a = c1; b = c2; }
  if (t > s.y) { lo = s.y; inv = iw.z; a = c2; b = c3; }
  if (t > s.z) { lo = s.z; inv = iw.w; a = c3; b = c4; }
  if (t > s.w) { lo = s.w; inv = iw2.x; a = c4; b = c5; }
  if (t > s5) { lo = s5; inv = iw2.y; a = c5; b = c6; }
  float f = clamp((t - lo) * inv, 0.0, 1.0);
  return mix(a, b, f * f * (3.0 - 2.0 * f));
}

vec4 effect(vec2 uv) {
  vec2 px = uv * uRes;
  // srcA and srcRGB from one fetch, un-premultiplied with one reciprocal.
  vec4 pm = srcPM(uv);
  float a = pm.a;
  vec3 c = a > 0.0001 ? pm.rgb * (1.0 / a) : vec3(0.0);
  float l = fxLuma(c);
  float s = mix(l, 1.0 - abs(2.0 * l - 1.0), uP[1] * 0.8);
  s += (c.r - c.b) * 0.18 * uP[5];
  float cyc = mix(1.0, 4.0, uP[3]);
  int k = int(uP[0] + 0.5);
  float f = k == 0 ? 0.999 : 1.0;
  float t = s * f * cyc + uP[2] + uTime * uP[4] * 0.25;
  // The plain Rainbow look never wraps.
  if (k == 0 && uP[3] < 0.001 && uP[4] < 0.001 && uP[2] < 0.001) t = clamp(s, 0.0, 0.999);
  // scanV without the cos: 0.5 + 0.5 cos(2 pi q) = cos(pi e)^2 with e the
  // distance of q to the nearest whole number, and cos on [-pi/2, pi/2] is a
  // short even polynomial (the factor is off by less than 1e-5).
  float per = max(2.0, uRes.y / 640.0);
  float e = fract(px.x / per + 0.5) - 0.5;
  float x2 = 9.8696044 * e * e;
  float ce = 1.0 - x2 * (0.5 - x2 * (0.041666667 - x2 * (0.0013888889 - x2 * 0.0000248016)));
  vec3 col = pal(t, k) * (1.0 - uP[6] * 0.22 * ce * ce);
  return vec4(col * a, a);
}
)GLSL";

class Solarize : public fx::PassEffect {
 public:
  Solarize() : fx::PassEffect(kSolarizeBody) {}
  ~Solarize() override = default;
};

}  // namespace

fx::Effect* createSolarize() { return new Solarize(); }

const EffectDescriptor kEffectDescriptor = {
    "QX11",
    "Qel FX Solarize",
    "qel-fx-solarize",
    "Rainbow false-colour solarize with palettes, cycling and colour shift "
    "(https://qelfx.example.org)",
    0,
    kSolarizeParams,
    static_cast<std::int32_t>(sizeof kSolarizeParams / sizeof kSolarizeParams[0]),
    createSolarize,
    "Qel FX video effects, built on the Qel FX framework",
};
