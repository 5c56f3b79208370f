// GlobalAvgPool with lanes over channels: raster-order sums, one division.
#pragma once

#include "nn/kernels/simd/common.inl"

namespace {

void globalAvgPoolSimd(const OpArgs& a) {
  const int c = a.cin;
  const std::ptrdiff_t pixels = static_cast<std::ptrdiff_t>(a.hin) * a.win;
  const V count = Vec::set1(static_cast<float>(pixels));
  int ch = 0;
  // Four vectors at a time: four independent chains of adds.
  for (; ch + 4 * kLanes <= c; ch += 4 * kLanes) {
    V s0 = Vec::zero(), s1 = Vec::zero(), s2 = Vec::zero(), s3 = Vec::zero();
    for (std::ptrdiff_t p = 0; p < pixels; ++p) {
      const float* xp = a.x + p * c + ch;
      s0 = Vec::add(s0, Vec::load(xp));
      s1 = Vec::add(s1, Vec::load(xp + kLanes));
      s2 = Vec::add(s2, Vec::load(xp + 2 * kLanes));
      s3 = Vec::add(s3, Vec::load(xp + 3 * kLanes));
    }
    Vec::store(a.y + ch, Vec::div(s0, count));
    Vec::store(a.y + ch + kLanes, Vec::div(s1, count));
    Vec::store(a.y + ch + 2 * kLanes, Vec::div(s2, count));
    Vec::store(a.y + ch + 3 * kLanes, Vec::div(s3, count));
  }
  for (; ch < c; ch += kLanes) {
    const int n = minInt(kLanes, c - ch);
    V s = Vec::zero();
    for (std::ptrdiff_t p = 0; p < pixels; ++p) s = Vec::add(s, loadLanes(a.x + p * c + ch, n));
    storeLanes(a.y + ch, Vec::div(s, count), n);
  }
}

}  // namespace
