// Luma percentiles of the whole analysed frame and of the person's pixels.
#pragma once

#include <array>
#include <cstdint>

namespace fx {

inline constexpr std::int32_t kLumaBins = 64;
using LumaHistogram = std::array<std::int32_t, kLumaBins>;

// The value at fraction f of a histogram holding total pixels: the centre of
// the first bin whose running count reaches floor(total x f) (at least 1);
// 1.0 when no bin does.
float histogramPercentile(const LumaHistogram& histogram, std::int32_t total, float f);

struct LumaSummary {
  float frame[3];            // 10 %, 50 %, 90 %
  float person[3];           // the frame's when too few person pixels
  std::int32_t personCount;  // pixels whose mask value is at least 0.5
};

// input: n x 3 network input values (R, G, B in 0..1); values: the n blended
// mask values.
LumaSummary measureLuma(const float* input, const float* values, std::int32_t n);

}  // namespace fx
