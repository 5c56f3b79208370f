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
        const float* xp =
            a.x + (origin + kh * rowStride + static_cast<std::ptrdiff_t>(kw) * c + ch);
        const float* kp = a.kernel + static_cast<std::ptrdiff_t>(kh * a.kw + kw) * c + ch;
        acc0 = Vec::add(Vec::mul(Vec::load(xp), Vec::load(kp)), acc0);
        acc1 = Vec::add(Vec::mul(Vec::load(xp + kLanes), Vec::load(kp + kLanes)), acc1);
      }
    }
    acc0 = activateVec(acc0, a.act);
    acc1 = activateVec(acc1, a.act);
    if (a.postCount != 0) {
      acc0 = applyEpilogueVec(a, acc0, out + ch - a.y, ch, kLanes);
      acc1 = applyEpilogueVec(a, acc1, out + ch + kLanes - a.y, ch + kLanes, kLanes);
    }
    Vec::store(out + ch, acc0);
    Vec::store(out + ch + kLanes, acc1);
  }
  for (; ch < c; ch += kLanes) {
    const int n = minInt(kLanes, c - ch);
    V acc = loadLanes(a.bias + ch, n);
    for (int kh = khLo; kh < khHi; ++kh) {
      for (int kw = kwLo; kw < kwHi; ++kw) {
        const float* xp =
            a.x + (origin + kh * rowStride + static_cast<std::ptrdiff_t>(kw) * c + ch);
        const float* kp = a.kernel + static_cast<std::ptrdiff_t>(kh * a.kw + kw) * c + ch;
        acc = Vec::add(Vec::mul(loadLanes(xp, n), loadLanes(kp, n)), acc);
      }
    }
    acc = activateVec(acc, a.act);
    if (a.postCount != 0) acc = applyEpilogueVec(a, acc, out + ch - a.y, ch, n);
    storeLanes(out + ch, acc, n);
  }
}

// Rows whose window lies wholly inside the input, K x K taps: the kernel
// vectors of one channel group stay in registers while the row's pixels
// stream past.
template <int K, bool Part>
void depthwiseRowFull(const OpArgs& a, int iy0, int oxLo, int oxHi, float* yrow) {
  const int c = a.cout;
  const std::ptrdiff_t rowStride = static_cast<std::ptrdiff_t>(a.win) * c;
  const std::ptrdiff_t pixStride = static_cast<std::ptrdiff_t>(a.sw) * c;
  for (int ch = 0; ch < c; ch += kLanes) {
    const int n = minInt(kLanes, c - ch);
    if (Part != (n < kLanes)) continue;
    V kv[K * K];
#pragma GCC unroll 25
    for (int t = 0; t < K * K; ++t)
      kv[t] = Part ? Vec::loadPart(a.kernel + static_cast<std::ptrdiff_t>(t) * c + ch, n)
                   : Vec::load(a.kernel + static_cast<std::ptrdiff_t>(t) * c + ch);
    const V bias = Part ? Vec::loadPart(a.bias + ch, n) : Vec::load(a.bias + ch);
    const float* xp =
        a.x + (static_cast<std::ptrdiff_t>(iy0) * a.win + oxLo * a.sw - a.padLeft) * c + ch;
    float* out = yrow + static_cast<std::ptrdiff_t>(oxLo) * c + ch;
    for (int ox = oxLo; ox < oxHi; ++ox, xp += pixStride, out += c) {
      V acc = bias;
#pragma GCC unroll 5
      for (int kh = 0; kh < K; ++kh) {
#pragma GCC unroll 5
        for (int kw = 0; kw < K; ++kw) {
          const float* p = xp + kh * rowStride + kw * c;
          acc = Vec::add(Vec::mul(Part ? Vec::loadPart(p, n) : Vec::load(p), kv[kh * K + kw]), acc);
        }
      }
      acc = activateVec(acc, a.act);
      if (a.postCount != 0) acc = applyEpilogueVec(a, acc, out - a.y, ch, n);
      if (Part)
        Vec::storePart(out, acc, n);
      else
        Vec::store(out, acc);
    }
  }
}

template <int K>
void depthwiseRow(const OpArgs& a, int iy0, int oxLo, int oxHi, float* yrow) {
  depthwiseRowFull<K, false>(a, iy0, oxLo, oxHi, yrow);
  if (a.cout % kLanes != 0) depthwiseRowFull<K, true>(a, iy0, oxLo, oxHi, yrow);
}

void depthwiseConv2dSimd(const OpArgs& a) {
  if (a.sh <= 0 || a.sw <= 0) {
    // Degenerate strides: the column bounds below would divide by zero.
    nn::depthwise_conv2d_f32__scalar(a);
    return;
  }
  const int c = a.cout;
  const bool square3 = a.kh == 3 && a.kw == 3, square5 = a.kh == 5 && a.kw == 5;
  // Columns whose window row lies wholly inside the input.
  const int firstFull = a.padLeft > 0 ? (a.padLeft + a.sw - 1) / a.sw : 0;
  int lastFull = a.win - a.kw + a.padLeft >= 0 ? (a.win - a.kw + a.padLeft) / a.sw : -1;
  lastFull = minInt(lastFull, a.wout - 1);
  const int midLo = minInt(firstFull, a.wout);
  const int midHi = maxInt(midLo, lastFull + 1);
  for (int oy = 0; oy < a.hout; ++oy) {
    const int iy0 = oy * a.sh - a.padTop;
    int khLo, khHi;
    tapRange(iy0, a.kh, a.hin, &khLo, &khHi);
    float* yrow = a.y + static_cast<std::ptrdiff_t>(oy) * a.wout * c;
    auto single = [&](int ox) {
      const int ix0 = ox * a.sw - a.padLeft;
      int kwLo, kwHi;
      tapRange(ix0, a.kw, a.win, &kwLo, &kwHi);
      depthwisePixel(a, (static_cast<std::ptrdiff_t>(iy0) * a.win + ix0) * c, khLo, khHi, kwLo,
                     kwHi, yrow + static_cast<std::ptrdiff_t>(ox) * c);
    };
    const bool fullRow = khLo == 0 && khHi == a.kh && midHi > midLo;
    if (fullRow && (square3 || square5)) {
      for (int ox = 0; ox < midLo; ++ox) single(ox);
      if (square3)
        depthwiseRow<3>(a, iy0, midLo, midHi, yrow);
      else
        depthwiseRow<5>(a, iy0, midLo, midHi, yrow);
      for (int ox = midHi; ox < a.wout; ++ox) single(ox);
    } else {
      for (int ox = 0; ox < a.wout; ++ox) single(ox);
    }
  }
}

}  // namespace
