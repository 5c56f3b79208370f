// The Solarize model, written from the look's definition: fold, colour
// detail, cycles, shift, drift, the five palettes with their stops, stripes,
// premultiplied result and the Mix blend with the source.
#include "tests/solarize/solarize_model.h"

#include <algorithm>
#include <cmath>

namespace solarize_model {

namespace {

using Rgb = std::array<float, 3>;

// Computes the expected output bytes from the input texels and settings alone, with no state kept
// between calls. For each output pixel render() calls shade(), which samples the source, divides
// out alpha, turns brightness and tint into a palette position and looks that up with palette().
// The colour is then striped, premultiplied again and blended with the source. Rounding to bytes
// comes last, and pixels too close to the Rainbow wrap are flagged on the way.
const Rgb kColours[5][7] = {
    {{0.016f, 0.090f, 0.251f},
     {0.043f, 0.459f, 0.690f},
     {0.122f, 0.553f, 0.247f},
     {0.86f, 0.82f, 0.12f},
     {0.831f, 0.537f, 0.129f},
     {0.812f, 0.098f, 0.149f},
     {0.86f, 0.12f, 0.30f}},
    {{0.0f, 0.0f, 0.0f},
     {0.4f, 0.0f, 0.5f},
     {0.9f, 0.0f, 0.3f},
     {1.0f, 0.45f, 0.0f},
     {1.0f, 0.9f, 0.1f},
     {1.0f, 1.0f, 0.85f},
     {0.0f, 0.0f, 0.0f}},
    {{0.95f, 0.0f, 0.6f},
     {0.2f, 0.0f, 0.95f},
     {0.0f, 0.9f, 0.9f},
     {0.1f, 0.95f, 0.1f},
     {1.0f, 0.95f, 0.0f},
     {1.0f, 0.3f, 0.0f},
     {0.95f, 0.0f, 0.6f}},
    {{0.0f, 0.02f, 0.15f},
     {0.0f, 0.2f, 0.55f},
     {0.0f, 0.55f, 0.75f},
     {0.2f, 0.85f, 0.80f},
     {0.8f, 0.98f, 0.9f},
     {1.0f, 0.95f, 0.75f},
     {0.0f, 0.02f, 0.15f}},
    {{0.25f, 0.1f, 0.55f},
     {0.95f, 0.4f, 0.75f},
     {1.0f, 0.75f, 0.85f},
     {0.6f, 0.9f, 1.0f},
     {0.95f, 1.0f, 0.7f},
     {1.0f, 0.85f, 0.5f},
     {0.25f, 0.1f, 0.55f}},
};
// Used with colour row 0 only. The stops must strictly increase, since smoothstep divides by the
// gap between neighbours.
const float kRainbowStops[7] = {0.0f, 0.18f, 0.34f, 0.44f, 0.52f, 0.64f, 1.0f};

float clamp01(float v) { return std::min(std::max(v, 0.0f), 1.0f); }
float fract(float v) { return v - std::floor(v); }
float smoothstep(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}
Rgb mix3(const Rgb& a, const Rgb& b, float w) {
  return {a[0] + (b[0] - a[0]) * w, a[1] + (b[1] - a[1]) * w, a[2] + (b[2] - a[2]) * w};
}

}  // namespace

Rgba sample(const InputTexels& input, float u, float v) {
  // Bilinear filtering of an RGBA8 texture the way the sampler does it:
  // position rounded to 1/256 of a texel, 8-bit weights, rounded integer
  // lerps and an 8-bit result (Mesa's llvmpipe; float filtering would differ
  // by up to 17/255 after un-premultiply and the palette).
  const int ix =
      static_cast<int>(std::floor((u * static_cast<float>(input.width) - 0.5f) * 256.0f + 0.5f));
  const int iy =
      static_cast<int>(std::floor((v * static_cast<float>(input.height) - 0.5f) * 256.0f + 0.5f));
  // Splits the fixed-point position into texel and weight. At u = 0, ix is -128, so x0 is -1 and
  // wx is 128; the clamp in texel() then reads column 0 for both neighbours.
  const int x0 = ix >> 8, y0 = iy >> 8;
  const int wx = ix & 255, wy = iy & 255;
  auto texel = [&](int x, int y, int c) {
    x = std::clamp(x, 0, input.width - 1);
    y = std::clamp(y, 0, input.height - 1);
    return static_cast<int>(input.rgba[(static_cast<std::size_t>(y) * input.width + x) * 4 + c]);
  };
  // Adding 128 before the shift rounds to nearest, and a weight of 0 returns a unchanged.
  auto lerp = [](int a, int b, int w) { return a + (((b - a) * w + 128) >> 8); };
  Rgba out{};
  for (int c = 0; c < 4; ++c) {
    const int bottom = lerp(texel(x0, y0, c), texel(x0 + 1, y0, c), wx);
    const int top = lerp(texel(x0, y0 + 1, c), texel(x0 + 1, y0 + 1, c), wx);
    out[c] = static_cast<float>(lerp(bottom, top, wy)) / 255.0f;
  }
  return out;
}

std::array<float, 3> palette(float t, int k) {
  t = fract(t);
  // A k outside 1..4 selects row 0, so the index stays inside the table.
  const Rgb* c = kColours[(k >= 1 && k <= 4) ? k : 0];
  if (k == 0) {
    // Takes the first segment whose upper stop reaches t: 0.4 lies between 0.34 and 0.44, so it
    // blends c[2] and c[3] with weight smoothstep(0.6) = 0.648.
    for (int j = 0; j < 6; ++j) {
      if (t <= kRainbowStops[j + 1]) {
        return mix3(c[j], c[j + 1], smoothstep(kRainbowStops[j], kRainbowStops[j + 1], t));
      }
    }
    return c[6];
  }
  const float u = 6.0f * t;
  // The cap at 5 keeps c[i + 1] inside the row if fract rounds up to 1. For t = 0.25, u is 1.5,
  // giving an even blend of c[1] and c[2].
  const int i = static_cast<int>(std::min(std::floor(u), 5.0f));
  return mix3(c[i], c[i + 1], smoothstep(0.0f, 1.0f, u - static_cast<float>(i)));
}

PixelResult shade(const InputTexels& input, const Settings& settings, int x, int y) {
  const float* p = settings.params.data();
  const float uvx = (static_cast<float>(x) + 0.5f) / static_cast<float>(settings.outWidth);
  const float uvy = (static_cast<float>(y) + 0.5f) / static_cast<float>(settings.outHeight);
  const float pxx = uvx * static_cast<float>(settings.outWidth);

  // srcPM: clamp(uv) * uMax; srcA, srcRGB from the same texel.
  const Rgba src =
      sample(input, clamp01(uvx) * settings.inputMax[0], clamp01(uvy) * settings.inputMax[1]);
  const float a = src[3];
  Rgb c{0.0f, 0.0f, 0.0f};
  // Nearly transparent texels stay black instead of dividing by a tiny alpha.
  if (a > 0.0001f) c = {src[0] / a, src[1] / a, src[2] / a};
  const float l = 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];

  // The fold is 0 at black and white and 1 at mid-grey. A full p[1] moves s 80 % of the way to it,
  // so white lands at 0.2.
  const float fold = 1.0f - std::fabs(2.0f * l - 1.0f);
  float s = l + (fold - l) * (p[1] * 0.8f);
  // Red over blue raises the position and blue over red lowers it; greys do not move.
  s += (c[0] - c[2]) * 0.18f * p[5];
  const float cyc = 1.0f + 3.0f * p[3];
  const int k = static_cast<int>(p[0] + 0.5f);
  // Rainbow's two ends differ, so the factor keeps white at s = 1 just below the wrap when there
  // is one cycle and no shift or drift.
  const float f = k == 0 ? 0.999f : 1.0f;
  float t = s * f * cyc + p[2] + settings.time * p[4] * 0.25f;
  bool clamped = false;
  // Without cycles, shift or drift, Rainbow clamps instead of wrapping: s = -0.05 stays at the
  // navy end rather than jumping to 0.95.
  if (k == 0 && p[3] < 0.001f && p[4] < 0.001f && p[2] < 0.001f) {
    t = std::min(std::max(s, 0.0f), 0.999f);
    clamped = true;
  }
  const Rgb col = palette(t, k);

  // scanV
  const float per = std::max(2.0f, static_cast<float>(settings.outHeight) / 640.0f);
  const double phase = 6.2831853 * static_cast<double>(pxx) / static_cast<double>(per);
  const float stripe = 0.5f + 0.5f * static_cast<float>(std::cos(phase));
  const float scan = 1.0f - p[6] * 0.22f * stripe;

  const Rgba effect{col[0] * scan * a, col[1] * scan * a, col[2] * scan * a, a};
  const float m = clamp01(settings.mix);
  PixelResult result;
  for (int ch = 0; ch < 4; ++ch) {
    // The effect is clamped before the blend. Its alpha equals the source alpha, so Mix never
    // changes alpha.
    result.colour[ch] = src[ch] + (clamp01(effect[ch]) - src[ch]) * m;
  }
  // Only the Rainbow palette has a hard edge where t wraps (c6 != c0).
  if (k == 0 && !clamped) {
    // The wrap happens at whole numbers, so the distance to the nearest one measures the risk: t =
    // 1.001 is flagged, 1.01 is not.
    const float distance = std::fabs(t - std::round(t));
    result.nearSeam = distance < 2e-3f && a > 0.0f;
  }
  return result;
}

std::vector<std::uint8_t> render(const InputTexels& input, const Settings& settings,
                                 std::vector<bool>* nearSeam) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(settings.outWidth) * settings.outHeight *
                                4);
  if (nearSeam)
    nearSeam->assign(static_cast<std::size_t>(settings.outWidth) * settings.outHeight, false);
  for (int y = 0; y < settings.outHeight; ++y) {
    for (int x = 0; x < settings.outWidth; ++x) {
      const PixelResult r = shade(input, settings, x, y);
      const std::size_t i = static_cast<std::size_t>(y) * settings.outWidth + x;
      for (int c = 0; c < 4; ++c) {
        // Clamping first keeps the rounded value within 0..255, so the byte cast cannot overflow;
        // 0.5 becomes 128.
        out[i * 4 + c] = static_cast<std::uint8_t>(std::lround(clamp01(r.colour[c]) * 255.0f));
      }
      if (nearSeam) (*nearSeam)[i] = r.nearSeam;
    }
  }
  return out;
}

}  // namespace solarize_model
