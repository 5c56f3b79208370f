// ResizeImage with lanes over channels. The source coordinates are worked
// out per row and column with the same scalar float steps as the reference;
// each output is ((t00 + t01) + t10) + t11 with t = value * row weight *
// column weight, left to right. Nearest neighbour only copies and takes the
// reference loop.
#pragma once

#include "nn/kernels/simd/common.inl"

namespace {

// __builtin_floorf/ceilf rather than std::floor: no out-of-line library copy
// compiled for this instruction set may end up shared with other files.
inline void sourceCoordVec(int o, float scale, int in, int halfPixel, int* i0, int* i1, float* d) {
  const float of = static_cast<float>(o);
  const float s = halfPixel != 0 ? (of + 0.5f) * scale - 0.5f : of * scale;
  const float lo = __builtin_floorf(s);
  const float hi = __builtin_ceilf(s);
  // Both neighbours stay inside [0, in): with alignCorners and halfPixel a
  // downscale of 3x or more puts s past the last row, and floor(s) with it.
  *i0 = lo > 0.0f ? (static_cast<int>(lo) < in - 1 ? static_cast<int>(lo) : in - 1) : 0;
  *i1 = static_cast<int>(hi) < in - 1 ? static_cast<int>(hi) : in - 1;
  *d = s - static_cast<float>(*i0);
}

inline float resizeScaleVec(int in, int out, int alignCorners) {
  if (alignCorners != 0 && out > 1) return static_cast<float>(in - 1) / static_cast<float>(out - 1);
  return static_cast<float>(in) / static_cast<float>(out);
}

void resizeImageSimd(const OpArgs& a) {
  if (a.nearest == 1) {
    nn::resize_image_f32__scalar(a);
    return;
  }
  const int c = a.cin;
  const float scaleY = resizeScaleVec(a.hin, a.hout, a.alignCorners);
  const float scaleX = resizeScaleVec(a.win, a.wout, a.alignCorners);
  // Column coordinates are the same for every row: worked out once (on the
  // stack, for outputs up to kMaxColumns wide).
  constexpr int kMaxColumns = 1024;
  int colX0[kMaxColumns], colX1[kMaxColumns];
  float colDx[kMaxColumns];
  const bool cached = a.wout <= kMaxColumns;
  if (cached)
    for (int ox = 0; ox < a.wout; ++ox)
      sourceCoordVec(ox, scaleX, a.win, a.halfPixel, &colX0[ox], &colX1[ox], &colDx[ox]);
  for (int oy = 0; oy < a.hout; ++oy) {
    int y0, y1;
    float dy;
    sourceCoordVec(oy, scaleY, a.hin, a.halfPixel, &y0, &y1, &dy);
    const V wy0 = Vec::set1(1.0f - dy), wy1 = Vec::set1(dy);
    const float* row0 = a.x + static_cast<std::ptrdiff_t>(y0) * a.win * c;
    const float* row1 = a.x + static_cast<std::ptrdiff_t>(y1) * a.win * c;
    float* dst = a.y + static_cast<std::ptrdiff_t>(oy) * a.wout * c;
    for (int ox = 0; ox < a.wout; ++ox, dst += c) {
      int x0, x1;
      float dx;
      if (cached) {
        x0 = colX0[ox], x1 = colX1[ox], dx = colDx[ox];
      } else {
        sourceCoordVec(ox, scaleX, a.win, a.halfPixel, &x0, &x1, &dx);
      }
      const V wx0 = Vec::set1(1.0f - dx), wx1 = Vec::set1(dx);
      const float* p00 = row0 + static_cast<std::ptrdiff_t>(x0) * c;
      const float* p01 = row0 + static_cast<std::ptrdiff_t>(x1) * c;
      const float* p10 = row1 + static_cast<std::ptrdiff_t>(x0) * c;
      const float* p11 = row1 + static_cast<std::ptrdiff_t>(x1) * c;
      for (int ch = 0; ch < c; ch += kLanes) {
        const int n = minInt(kLanes, c - ch);
        const V t00 = Vec::mul(Vec::mul(loadLanes(p00 + ch, n), wy0), wx0);
        const V t01 = Vec::mul(Vec::mul(loadLanes(p01 + ch, n), wy0), wx1);
        const V t10 = Vec::mul(Vec::mul(loadLanes(p10 + ch, n), wy1), wx0);
        const V t11 = Vec::mul(Vec::mul(loadLanes(p11 + ch, n), wy1), wx1);
        storeLanes(dst + ch, Vec::add(Vec::add(Vec::add(t00, t01), t10), t11), n);
      }
    }
  }
}

}  // namespace
