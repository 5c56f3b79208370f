/*
 * Turns RGBA bytes into packed RGB floats with the row order flipped, through one loop that both
 * entry points share. They differ in size, scale and offset, and only the segment input passes on
 * the loop's low-alpha count. No size is checked, so the caller's buffers must hold the whole
 * picture.
 */
#include "analysis/segment_input.h"

#include <cstddef>

#include "analysis/frame_sizes.h"

namespace fx {

namespace {

// Reverses the rows of straight RGBA bytes into an RGB tensor; each channel
// becomes byte x scale + offset.
std::int32_t writeRgbRowsReversed(const std::uint8_t* pixels, std::int32_t width,
                                  std::int32_t height, float scale, float offset, float* tensor) {
  std::int32_t alphaCount = 0;
  for (std::int32_t r = 0; r < height; ++r) {
    // Tensor row 0 reads source row height - 1, the last in memory.
    const std::uint8_t* src =
        pixels + static_cast<std::size_t>(height - 1 - r) * static_cast<std::size_t>(width) * 4;
    float* dst = tensor + static_cast<std::size_t>(r) * static_cast<std::size_t>(width) * 3;
    for (std::int32_t x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = static_cast<float>(src[0]) * scale + offset;
      dst[1] = static_cast<float>(src[1]) * scale + offset;
      dst[2] = static_cast<float>(src[2]) * scale + offset;
      // Alpha is only counted, never written: 127 counts, 128 does not.
      alphaCount += src[3] < 128 ? 1 : 0;
    }
  }
  return alphaCount;
}

}  // namespace

std::int32_t writeSegmentInput(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                               float* tensor) {
  return writeRgbRowsReversed(pixels, width, height, 0.003921569f, 0.0f, tensor);
}

// Byte 0 becomes -1 and byte 255 about 1.
void writeFaceInput(const std::uint8_t* crop, float* tensor) {
  writeRgbRowsReversed(crop, kFaceCropSize, kFaceCropSize, 0.007843138f, -1.0f, tensor);
}

}  // namespace fx
