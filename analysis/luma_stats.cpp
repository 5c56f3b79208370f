/*
 * Sorts each pixel's luma into 64 bins, once for the whole frame and once for the pixels the mask
 * counts as person, then reads three percentiles from each histogram. Both use the same bin per
 * pixel, so the two summaries are directly comparable.
 */
#include "analysis/luma_stats.h"

#include <algorithm>
#include <cstddef>

namespace fx {

namespace {

constexpr float kFractions[3] = {0.1f, 0.5f, 0.9f};

std::int32_t lumaBin(const float* rgb) {
  // BT.709 weights, summed left to right in single precision.
  const float luma = 0.2126f * rgb[0] + 0.7152f * rgb[1] + 0.0722f * rgb[2];
  const float scaled = luma * static_cast<float>(kLumaBins);
  // Written as a negation so that NaN lands in bin 0 too and is never cast to an integer.
  if (!(scaled >= 0.0f)) return 0;
  if (scaled >= static_cast<float>(kLumaBins - 1)) return kLumaBins - 1;
  return static_cast<std::int32_t>(scaled);
}

}  // namespace

float histogramPercentile(const LumaHistogram& histogram, std::int32_t total, float f) {
  // Without the minimum of 1, 9 pixels at 0.1 would give threshold 0, which an empty first bin
  // already meets.
  const std::int32_t threshold =
      std::max(1, static_cast<std::int32_t>(static_cast<float>(total) * f));
  std::int32_t sum = 0;
  for (std::int32_t k = 0; k < kLumaBins; ++k) {
    sum += histogram[static_cast<std::size_t>(k)];
    if (sum >= threshold) return (static_cast<float>(k) + 0.5f) / static_cast<float>(kLumaBins);
  }
  return 1.0f;
}

LumaSummary measureLuma(const float* input, const float* values, std::int32_t n) {
  LumaHistogram frame{};
  LumaHistogram person{};
  std::int32_t personCount = 0;
  for (std::int32_t i = 0; i < n; ++i) {
    const std::int32_t bin = lumaBin(input + static_cast<std::size_t>(i) * 3);
    ++frame[static_cast<std::size_t>(bin)];
    if (values[i] >= 0.5f) {
      ++person[static_cast<std::size_t>(bin)];
      ++personCount;
    }
  }
  LumaSummary s;
  for (int i = 0; i < 3; ++i) s.frame[i] = histogramPercentile(frame, n, kFractions[i]);
  // At 256 x 144 this takes at least 93 person pixels, as 36864 / 400 is 92.
  const bool enough = personCount > n / 400;
  for (int i = 0; i < 3; ++i) {
    s.person[i] = enough ? histogramPercentile(person, personCount, kFractions[i]) : s.frame[i];
  }
  s.personCount = personCount;
  return s;
}

}  // namespace fx
