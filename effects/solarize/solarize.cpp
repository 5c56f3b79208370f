// The Solarize effect: descriptor, parameter table and shader body.
#include "effect/pass_effect.h"
#include "shell/effect_descriptor.h"

namespace {

// Recolours the picture by turning each pixel's brightness into a position on a colour palette.
// The table's values reach the body through uP and the row names; the body folds the luma, adds a
// red-blue difference, scales and shifts the result, and looks it up in pal. Scanlines then darken
// the colour, and multiplying by alpha makes it premultiplied again, as the composite main
// expects. The C++ side only supplies the text and the table, while PassEffect does the GL work.
constexpr const char* kLook = "Look";
// Describes the displayed range only. The body works with the 0 to 1 value, so 0.25 stands for 25
// %.
constexpr const char* kPercent = "0|100|%.0f %%";

// The body repeats some of this table, so both have to change together. Palette's value is the
// option's index, and its order matches the k branches in pal. Cycles shows 1 to 4 because the
// body uses mix(1.0, 4.0, pCycles), and Shift's 360 degrees are one whole turn of fract. With the
// default Solarize of 0.25, a grey of luma 0.8 folds to 0.4 and mixes at weight 0.2 to 0.72, which
// falls in Rainbow's last segment, above 0.64. Detail adds nothing there, since red equals blue.
constexpr ParamSpec kSolarizeParams[] = {
    {"Palette", Option, 0.0f, kLook, "Rainbow|Heat Cycle|Psychedelic|Ocean|Candy", nullptr},
    {"Solarize", Range, 0.25f, kLook, nullptr, kPercent},
    {"Shift", Range, 0.0f, kLook, nullptr, "0|360|%.0f deg"},
    {"Cycles", Range, 0.0f, kLook, nullptr, "1|4|%.1f"},
    {"Speed", Range, 0.0f, kLook, nullptr, kPercent},
    {"Detail", Range, 0.35f, kLook, nullptr, kPercent},
    {"Scanlines", Range, 0.7f, kLook, nullptr, kPercent},
};

// Rows as the body reads them: pPalette the palette, pSolarize the fold,
// pShift the palette shift, pCycles the repeats, pSpeed the drift, pDetail the
// red-blue detail, pScanlines the stripes.
const char* const kSolarizeBody = R"GLSL(
// Palette colours packed 10 bits a channel into one uint (within 1/2046 of
// the table's values): choosing a palette and then a segment moves one
// integer per colour instead of three floats. k is the same for every pixel,
// but CPU rasterisers evaluate per pixel whatever depends on it.
#define RGB10(r, g, b) \
  ((uint((r) * 1023.0 + 0.5) << 20) | (uint((g) * 1023.0 + 0.5) << 10) | uint((b) * 1023.0 + 0.5))

vec3 pal(float t, int k) {
  t = fract(t);
  uint c0 = RGB10(0.016, 0.090, 0.251), c1 = RGB10(0.043, 0.459, 0.690),
       c2 = RGB10(0.122, 0.553, 0.247), c3 = RGB10(0.86, 0.82, 0.12),
       c4 = RGB10(0.831, 0.537, 0.129), c5 = RGB10(0.812, 0.098, 0.149),
       c6 = RGB10(0.86, 0.12, 0.30);
  if (k == 1) {
    c0 = RGB10(0.0, 0.0, 0.0); c1 = RGB10(0.4, 0.0, 0.5); c2 = RGB10(0.9, 0.0, 0.3);
    c3 = RGB10(1.0, 0.45, 0.0); c4 = RGB10(1.0, 0.9, 0.1); c5 = RGB10(1.0, 1.0, 0.85); c6 = c0;
  } else if (k == 2) {
    c0 = RGB10(0.95, 0.0, 0.6); c1 = RGB10(0.2, 0.0, 0.95); c2 = RGB10(0.0, 0.9, 0.9);
    c3 = RGB10(0.1, 0.95, 0.1); c4 = RGB10(1.0, 0.95, 0.0); c5 = RGB10(1.0, 0.3, 0.0); c6 = c0;
  } else if (k == 3) {
    c0 = RGB10(0.0, 0.02, 0.15); c1 = RGB10(0.0, 0.2, 0.55); c2 = RGB10(0.0, 0.55, 0.75);
    c3 = RGB10(0.2, 0.85, 0.80); c4 = RGB10(0.8, 0.98, 0.9); c5 = RGB10(1.0, 0.95, 0.75); c6 = c0;
  } else if (k == 4) {
    c0 = RGB10(0.25, 0.1, 0.55); c1 = RGB10(0.95, 0.4, 0.75); c2 = RGB10(1.0, 0.75, 0.85);
    c3 = RGB10(0.6, 0.9, 1.0); c4 = RGB10(0.95, 1.0, 0.7); c5 = RGB10(1.0, 0.85, 0.5); c6 = c0;
  }
  // Stops and ready inverse widths (Rainbow's uneven ones, else sixths), so
  // the segment ends in a multiply, not smoothstep's division.
  bool uneven = k == 0;
  vec4 s = uneven ? vec4(0.18, 0.34, 0.44, 0.52) : vec4(1.0, 2.0, 3.0, 4.0) / 6.0;
  float s5 = uneven ? 0.64 : 5.0 / 6.0;
  vec4 iw = uneven ? 1.0 / vec4(0.18, 0.16, 0.10, 0.08) : vec4(6.0);
  vec2 iw2 = uneven ? 1.0 / vec2(0.12, 0.36) : vec2(6.0);
  // The segment holding t, found with selects: t varies per pixel, and
  // indexing an array by it costs a gather per lane on CPU rasterisers.
  float lo = 0.0, inv = iw.x;
  uint a = c0, b = c1;
  if (t > s.x) { lo = s.x; inv = iw.y; a = c1; b = c2; }
  if (t > s.y) { lo = s.y; inv = iw.z; a = c2; b = c3; }
  if (t > s.z) { lo = s.z; inv = iw.w; a = c3; b = c4; }
  if (t > s.w) { lo = s.w; inv = iw2.x; a = c4; b = c5; }
  if (t > s5) { lo = s5; inv = iw2.y; a = c5; b = c6; }
  float f = clamp((t - lo) * inv, 0.0, 1.0);
  vec3 ca = vec3((uvec3(a) >> uvec3(20u, 10u, 0u)) & 1023u);
  vec3 cb = vec3((uvec3(b) >> uvec3(20u, 10u, 0u)) & 1023u);
  return (ca + (cb - ca) * (f * f * (3.0 - 2.0 * f))) * (1.0 / 1023.0);
}

vec4 effect(vec2 uv) {
  // srcA and srcRGB from one fetch, un-premultiplied with one reciprocal.
  // Below the alpha floor the colour is scaled away by a at the end, so the
  // floor only keeps the quotient finite.
  vec4 pm = srcPM(uv);
  float a = pm.a;
  vec3 c = pm.rgb * (1.0 / max(a, 0.0001));
  float l = fxLuma(c);
  float s = mix(l, 1.0 - abs(2.0 * l - 1.0), pSolarize * 0.8);
  s += (c.r - c.b) * (0.18 * pDetail);
  int k = int(pPalette + 0.5);
  float gain = (k == 0 ? 0.999 : 1.0) * mix(1.0, 4.0, pCycles);
  float t = s * gain + (pShift + uTime * pSpeed * 0.25);
  // The plain Rainbow look never wraps.
  if (k == 0 && pCycles < 0.001 && pSpeed < 0.001 && pShift < 0.001) t = clamp(s, 0.0, 0.999);
  // scanV without the cos: 0.5 + 0.5 cos(2 pi q) = cos(pi e)^2 with e the
  // distance of q to the nearest whole number, and cos on [-pi/2, pi/2] is a
  // short even polynomial (the factor is off by less than 1e-5). effect runs
  // at vUV, so uv.x * uRes.x is the fragment's own column: gl_FragCoord.x
  // gives it without a uniform read, which CPU rasterisers pay per pixel.
  float e = fract(gl_FragCoord.x * min(0.5, 640.0 / uRes.y) + 0.5) - 0.5;
  float x2 = 9.8696044 * e * e;
  float ce = 1.0 - x2 * (0.5 - x2 * (0.041666667 - x2 * (0.0013888889 - x2 * 0.0000248016)));
  float shade = (1.0 - pScanlines * 0.22 * ce * ce) * a;
  return vec4(pal(t, k) * shade, a);
}
)GLSL";

// Overrides none of the pass hooks: the effect needs no textures or uniforms beyond the standard
// ones. Rainbow is the one palette whose last colour differs from its first, so wrapping it shows
// a jump; the others set c6 to c0 and cycle without a seam. With Cycles, Speed and Shift at their
// defaults of 0, Rainbow is clamped to 0.999 instead of wrapping.
class Solarize : public fx::PassEffect {
 public:
  // The base class keeps the pointer, not a copy, so the text has to outlive the effect, as this
  // static literal does.
  Solarize() : fx::PassEffect(kSolarizeBody) {}
  ~Solarize() override = default;
};

}  // namespace

// Returns a new object that the caller owns. The shader is not compiled until initGL, which needs
// a current GL context.
fx::Effect* createSolarize() { return new Solarize(); }

// The host's fields are fixed in size: 4 characters for the identifier and 16 for the name, of
// which this one uses 15. The 0 asks for no person or face analysis, which fits a body that reads
// neither the mask nor the scene uniforms; reading them would call for flags such as
// kNeedsSubject. The parameter count is taken from the table, so an added row is counted
// automatically, but uP has room for 32.
const EffectDescriptor kEffectDescriptor = {
    "QX11",
    "Qel FX Solarize",
    "qel-fx-solarize",
    "Rainbow false-colour solarize with palettes, cycling and colour shift "
    "(" QELFX_PROJECT_PAGE ")",
    0,
    kSolarizeParams,
    paramCountOf(kSolarizeParams),
    createSolarize,
    "Qel FX video effects, built on the Qel FX framework",
};
