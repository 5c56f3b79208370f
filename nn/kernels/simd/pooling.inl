// AvgPool2D and MaxPool2D with lanes over channels.
#pragma once

#include "nn/kernels/simd/common.inl"

namespace {

template <bool Max>
void poolSimd(const OpArgs& a) {
  const int c = a.cin;
  for (int oy = 0; oy < a.hout; ++oy) {
    const int iy0 = oy * a.sh - a.padTop;
    int khLo, khHi;
    tapRange(iy0, a.kh, a.hin, &khLo, &khHi);
    for (int ox = 0; ox < a.wout; ++ox) {
      const int ix0 = ox * a.sw - a.padLeft;
      int kwLo, kwHi;
      tapRange(ix0, a.kw, a.win, &kwLo, &kwHi);
      const int taps = maxInt(0, khHi - khLo) * maxInt(0, kwHi - kwLo);
      float* out = a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox) * c;
      for (int ch = 0; ch < c; ch += kLanes) {
        const int n = minInt(kLanes, c - ch);
        V m = Max ? Vec::set1(-1.0e30f) : Vec::zero();
        for (int kh = khLo; kh < khHi; ++kh) {
          for (int kw = kwLo; kw < kwHi; ++kw) {
            const V v = loadLanes(
                a.x + (static_cast<std::ptrdiff_t>(iy0 + kh) * a.win + ix0 + kw) * c + ch, n);
            m = Max ? Vec::max(v, m) : Vec::add(m, v);  // max: v > m ? v : m
          }
        }
        if (!Max) m = Vec::div(m, Vec::set1(static_cast<float>(taps > 1 ? taps : 1)));
        storeLanes(out + ch, activateVec(m, a.act), n);
      }
    }
  }
}

}  // namespace
