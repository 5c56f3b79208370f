// CPU model of the Solarize module's output: the effect body, the framework's
// source helpers and composite main, and the host texture's bilinear sampling,
// in float as the GPU computes them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace solarize_model {

// The input texture exactly as uploaded: premultiplied RGBA8, rows bottom-up
// (GL order), allocation size, sampled LINEAR with clamp to edge.
struct InputTexels {
  int width = 0;  // allocation
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

struct Settings {
  std::array<float, 7> params{};  // uP[0..6]: the stored host values
  float mix = 1.0f;
  float time = 0.0f;  // effect seconds
  float inputMax[2] = {1.0f, 1.0f};
  int outWidth = 0;
  int outHeight = 0;
};

using Rgba = std::array<float, 4>;

// texture(uIn, (u, v)) on the premultiplied texels, 0..1.
Rgba sample(const InputTexels& input, float u, float v);

// pal(t, k) of the effect body.
std::array<float, 3> palette(float t, int k);

struct PixelResult {
  Rgba colour;  // what the draw writes, before the RGBA8 store
  // The palette position sits so close to a hard edge of the look (the
  // Rainbow wrap from magenta back to navy) that float rounding on either
  // side may pick the other colour.
  bool nearSeam = false;
};

// Output pixel (x, y), y up, at its centre.
PixelResult shade(const InputTexels& input, const Settings& settings, int x, int y);

// Whole output, rows bottom-up, quantised as an RGBA8 store rounds.
std::vector<std::uint8_t> render(const InputTexels& input, const Settings& settings,
                                 std::vector<bool>* nearSeam = nullptr);

}  // namespace solarize_model
