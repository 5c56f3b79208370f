// TransposeConv2D with lanes over neighbouring input pixels of a row: the
// Cin dot product of each output stays a sequential sum in ascending ci, one
// lane per output. Needs windows that do not overlap along a row (sW >= KW),
// otherwise the contributions would reach an output in another order; such
// layers, and very wide inputs, take the reference loop.
#pragma once

#include "nn/kernels/simd/common.inl"

namespace {

constexpr int kMaxTransposeCin = 64;

void transposeConv2dSimd(const OpArgs& a) {
  if (a.sw < a.kw || a.cin > kMaxTransposeCin) {
    nn::transpose_conv2d_f32__scalar(a);
    return;
  }
  const std::ptrdiff_t pixels = static_cast<std::ptrdiff_t>(a.hout) * a.wout;
  for (std::ptrdiff_t p = 0; p < pixels; ++p)
    for (int co = 0; co < a.cout; ++co) a.y[p * a.cout + co] = a.bias[co];
  V xv[kMaxTransposeCin];
  alignas(64) float d[kLanes];
  for (int iy = 0; iy < a.hin; ++iy) {
    for (int ix = 0; ix < a.win; ix += kLanes) {
      const int n = minInt(kLanes, a.win - ix);
      const float* xp = a.x + (static_cast<std::ptrdiff_t>(iy) * a.win + ix) * a.cin;
      for (int ci = 0; ci < a.cin; ++ci) xv[ci] = Vec::gather(xp + ci, a.cin, n);
      for (int kh = 0; kh < a.kh; ++kh) {
        const int oy = iy * a.sh - a.padTop + kh;
        if (oy < 0 || oy >= a.hout) continue;
        for (int kw = 0; kw < a.kw; ++kw) {
          for (int co = 0; co < a.cout; ++co) {
            const float* k =
                a.kernel + ((static_cast<std::ptrdiff_t>(co) * a.kh + kh) * a.kw + kw) * a.cin;
            V acc = Vec::zero();
            for (int ci = 0; ci < a.cin; ++ci) acc = Vec::add(acc, Vec::mul(xv[ci], Vec::set1(k[ci])));
            Vec::store(d, acc);
            for (int l = 0; l < n; ++l) {
              const int ox = (ix + l) * a.sw - a.padLeft + kw;
              if (ox < 0 || ox >= a.wout) continue;
              float* out = a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox) * a.cout + co;
              *out = d[l] + *out;
            }
          }
        }
      }
    }
  }
}

}  // namespace
