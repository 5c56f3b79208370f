// Network inputs written from the read-back bytes. The read-back's rows are
// bottom-up; the networks want the top of the picture in tensor row 0.
#pragma once

#include <cstdint>

namespace fx {

// Writes width x height x 3 floats (R, G, B times 1/255, rows reversed) and
// answers how many pixels have an alpha byte below 128.
std::int32_t writeSegmentInput(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                               float* tensor);

// The 128 x 128 face crop as -1..1 (byte x 2/255 - 1), rows reversed.
void writeFaceInput(const std::uint8_t* crop, float* tensor);

}  // namespace fx
