/*
 * Converts the blended mask to bytes and turns its rows over, from the network's top-first order
 * to the bottom-up order of the textures.
 */
#include "analysis/mask_bytes.h"

#include <cstddef>

namespace fx {

std::uint8_t maskByte(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 1.0f) return 255;
  // Half away from zero; x - whole is exact for these magnitudes.
  const float x = value * 255.0f;
  const std::int32_t whole = static_cast<std::int32_t>(x);
  // A value of 0.5 gives 127.5, whose remainder of 0.5 rounds up to 128.
  return static_cast<std::uint8_t>(x - static_cast<float>(whole) >= 0.5f ? whole + 1 : whole);
}

void writeMaskBytes(const float* values, std::int32_t width, std::int32_t height,
                    std::uint8_t* bytes) {
  const std::size_t w = static_cast<std::size_t>(width);
  for (std::int32_t r = 0; r < height; ++r) {
    const float* src = values + static_cast<std::size_t>(r) * w;
    // At height 144, source row 0 lands in row 143.
    std::uint8_t* dst = bytes + static_cast<std::size_t>(height - 1 - r) * w;
    for (std::size_t x = 0; x < w; ++x) dst[x] = maskByte(src[x]);
  }
}

}  // namespace fx
