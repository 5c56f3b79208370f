// The published 8-bit person mask.
#pragma once

#include <cstdint>

namespace fx {

// 0 for values at or below 0 (and NaN), 255 from 1 up, else v x 255 rounded
// half away from zero.
std::uint8_t maskByte(float value);

// values in network row order (top row first) to width x height bytes with
// the rows bottom-up, like the GPU's textures.
void writeMaskBytes(const float* values, std::int32_t width, std::int32_t height,
                    std::uint8_t* bytes);

}  // namespace fx
