// DepthwiseConv2D with lanes over channels: acc = bias, then x*k + acc over
// the taps inside the input in (kh, kw) order.
#pragma once

#include "nn/kernels/simd/common.inl"

namespace {

// Two channel vectors at once keep two independent chains in flight.
void depthwisePixel(const OpArgs& a, std::ptrdiff_t origin, int khLo, int khHi, int kwLo, int kwHi,
                    float* out) {
  const int c = a.cout;
  const std::ptrdiff_t rowStride = static_cast<std::ptrdiff_t>(a.win) * c;
  int ch = 0;
  for (; ch + 2 * kLanes <= c; ch += 2 * kLanes) {
    V acc0 = Vec::load(a.bias + ch), acc1 = Vec::load(a.bias + ch + kLanes);
    for (int kh = khLo; kh < khHi; ++kh) {
      for (int kw = kwLo; kw < kwHi; ++kw) {
        const float* xp = a.x + (origin + kh * rowStride + static_cast<std::ptrdiff_t>(kw) * c + ch);
        const float* kp = a.kernel + static_cast<std::ptrdiff_t>(kh * a.kw + kw) * c + ch;
        acc0 = Vec::add(Vec::mul(Vec::load(xp), Vec::load(kp)), acc0);
        acc1 = Vec::add(Vec::mul(Vec::load(xp + kLanes), Vec::load(kp + kLanes)), acc1);
      }
    }
    Vec::store(out + ch, activateVec(acc0, a.act));
    Vec::store(out + ch + kLanes, activateVec(acc1, a.act));
  }
  for (; ch < c; ch += kLanes) {
    const int n = minInt(kLanes, c - ch);
    V acc = loadLanes(a.bias + ch, n);
    for (int kh = khLo; kh < khHi; ++kh) {
      for (int kw = kwLo; kw < kwHi; ++kw) {
        const float* xp = a.x + (origin + kh * rowStride + static_cast<std::ptrdiff_t>(kw) * c + ch);
        const float* kp = a.kernel + static_cast<std::ptrdiff_t>(kh * a.kw + kw) * c + ch;
        acc = Vec::add(Vec::mul(loadLanes(xp, n), loadLanes(kp, n)), acc);
      }
    }
    storeLanes(out + ch, activateVec(acc, a.act), n);
  }
}

void depthwiseConv2dSimd(const OpArgs& a) {
  const int c = a.cout;
  for (int oy = 0; oy < a.hout; ++oy) {
    const int iy0 = oy * a.sh - a.padTop;
    int khLo, khHi;
    tapRange(iy0, a.kh, a.hin, &khLo, &khHi);
    for (int ox = 0; ox < a.wout; ++ox) {
      const int ix0 = ox * a.sw - a.padLeft;
      int kwLo, kwHi;
      tapRange(ix0, a.kw, a.win, &kwLo, &kwHi);
      depthwisePixel(a, (static_cast<std::ptrdiff_t>(iy0) * a.win + ix0) * c, khLo, khHi, kwLo, kwHi,
                     a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox) * c);
    }
  }
}

}  // namespace
