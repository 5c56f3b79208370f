// Conv2D with lanes over output channels. A tile keeps P pixels x VN
// channel vectors of accumulators in registers; every output still sees
// bias, then k*v + acc over taps (kh, kw) and ci in ascending order, with a
// separate rounded multiply and add.
#pragma once

#include "nn/kernels/simd/common.inl"

namespace {

struct ConvCtx {
  const float* x;
  const float* kernel;
  const float* bias;
  std::ptrdiff_t pixStride;  // input step between neighbouring output pixels
  std::ptrdiff_t rowStride;  // input step between rows
  int cin, cout, kw, act;
  const OpArgs* args;  // for the folded layers (args->post)
};

// Window of one span of pixels: first pixel's origin (may lie outside the
// input) and the taps that are inside for every pixel of the span.
struct Taps {
  std::ptrdiff_t origin;
  int khLo, khHi, kwLo, kwHi;
};

template <int P, int VN, bool Tail>
inline void convTile(const ConvCtx& c, const Taps& t, int co0, float* y, int tailLanes) {
  V acc[P][VN];
#pragma GCC unroll 8
  for (int v = 0; v < VN; ++v) {
    const float* b = c.bias + co0 + v * kLanes;
    const V bv = (Tail && v == VN - 1) ? Vec::loadPart(b, tailLanes) : Vec::load(b);
#pragma GCC unroll 32
    for (int p = 0; p < P; ++p) acc[p][v] = bv;
  }
  for (int kh = t.khLo; kh < t.khHi; ++kh) {
    for (int kw = t.kwLo; kw < t.kwHi; ++kw) {
      const float* xt =
          c.x + (t.origin + kh * c.rowStride + static_cast<std::ptrdiff_t>(kw) * c.cin);
      const float* wt =
          c.kernel + static_cast<std::ptrdiff_t>(kh * c.kw + kw) * c.cin * c.cout + co0;
      for (int ci = 0; ci < c.cin; ++ci, wt += c.cout) {
        V w[VN];
#pragma GCC unroll 8
        for (int v = 0; v < VN; ++v)
          w[v] = (Tail && v == VN - 1) ? Vec::loadPart(wt + v * kLanes, tailLanes)
                                       : Vec::load(wt + v * kLanes);
#pragma GCC unroll 32
        for (int p = 0; p < P; ++p) {
          const V xv = Vec::set1(xt[p * c.pixStride + ci]);
#pragma GCC unroll 8
          for (int v = 0; v < VN; ++v) acc[p][v] = Vec::add(Vec::mul(w[v], xv), acc[p][v]);
        }
      }
    }
  }
#pragma GCC unroll 32
  for (int p = 0; p < P; ++p) {
#pragma GCC unroll 8
    for (int v = 0; v < VN; ++v) {
      float* out = y + static_cast<std::ptrdiff_t>(p) * c.cout + co0 + v * kLanes;
      V r = activateVec(acc[p][v], c.act);
      if (c.args->postCount != 0)
        r = applyEpilogueVec(*c.args, r, out - c.args->y, co0 + v * kLanes,
                             (Tail && v == VN - 1) ? tailLanes : kLanes);
      if (Tail && v == VN - 1)
        Vec::storePart(out, r, tailLanes);
      else
        Vec::store(out, r);
    }
  }
}

// n neighbouring pixels: tiles of P, the remainder in one smaller tile.
template <int VN, bool Tail, int P>
void convSpan(const ConvCtx& c, Taps t, int n, int co0, float* y, int tailLanes) {
  int p = 0;
  for (; p + P <= n; p += P) {
    Taps tp = t;
    tp.origin += p * c.pixStride;
    convTile<P, VN, Tail>(c, tp, co0, y + static_cast<std::ptrdiff_t>(p) * c.cout, tailLanes);
  }
  if constexpr (P > 1) {
    if (p < n) {
      t.origin += p * c.pixStride;
      convSpan<VN, Tail, P - 1>(c, t, n - p, co0, y + static_cast<std::ptrdiff_t>(p) * c.cout,
                                tailLanes);
    }
  }
}

template <int VN>
void convSpanVectors(const ConvCtx& c, const Taps& t, int n, int co0, float* y, int tailLanes) {
  if (tailLanes != 0)
    convSpan<VN, true, Vec::kPixels[VN]>(c, t, n, co0, y, tailLanes);
  else
    convSpan<VN, false, Vec::kPixels[VN]>(c, t, n, co0, y, kLanes);
}

// All output channels of n neighbouring pixels, in chunks of up to
// kMaxVectors vectors.
void convSpanAll(const ConvCtx& c, const Taps& t, int n, float* y) {
  static_assert(Vec::kMaxVectors == 4, "chunk dispatch below lists four sizes");
  int full = c.cout / kLanes;
  const int tail = c.cout % kLanes;
  int co0 = 0;
  while (full >= Vec::kMaxVectors) {
    convSpanVectors<Vec::kMaxVectors>(c, t, n, co0, y, 0);
    co0 += Vec::kMaxVectors * kLanes;
    full -= Vec::kMaxVectors;
  }
  switch (full + (tail != 0 ? 1 : 0)) {
    case 1:
      convSpanVectors<1>(c, t, n, co0, y, tail);
      break;
    case 2:
      convSpanVectors<2>(c, t, n, co0, y, tail);
      break;
    case 3:
      convSpanVectors<3>(c, t, n, co0, y, tail);
      break;
    case 4:
      convSpanVectors<4>(c, t, n, co0, y, tail);
      break;
    default:
      break;
  }
}

// Neighbouring output pixels are taken in blocks so that their inputs stay
// in cache while every channel chunk passes over them.
constexpr int kPixelBlock = 24;

void convRun(const ConvCtx& c, Taps t, int n, float* y) {
  for (int p = 0; p < n; p += kPixelBlock) {
    Taps tp = t;
    tp.origin += p * c.pixStride;
    convSpanAll(c, tp, minInt(kPixelBlock, n - p), y + static_cast<std::ptrdiff_t>(p) * c.cout);
  }
}

void conv2dSimd(const OpArgs& a) {
  if (a.sh <= 0 || a.sw <= 0) {
    // Degenerate strides: the column bounds below would divide by zero.
    nn::conv2d_f32__scalar(a);
    return;
  }
  ConvCtx c{a.x,   a.kernel, a.bias, 0,     static_cast<std::ptrdiff_t>(a.win) * a.cin,
            a.cin, a.cout,   a.kw,   a.act, &a};
  if (a.kh == 1 && a.kw == 1 && a.sh == 1 && a.sw == 1 && a.hin == a.hout && a.win == a.wout) {
    // Per-pixel matrix: the whole image is one run of pixels.
    c.pixStride = a.cin;
    const std::ptrdiff_t pixels = static_cast<std::ptrdiff_t>(a.hout) * a.wout;
    for (std::ptrdiff_t p = 0; p < pixels; p += 1 << 20) {
      const int n = static_cast<int>(pixels - p < (1 << 20) ? pixels - p : (1 << 20));
      convRun(c, Taps{p * a.cin, 0, 1, 0, 1}, n, a.y + p * a.cout);
    }
    return;
  }
  c.pixStride = static_cast<std::ptrdiff_t>(a.sw) * a.cin;
  // Columns whose whole window row lies inside the input.
  const int firstFull = a.padLeft > 0 ? (a.padLeft + a.sw - 1) / a.sw : 0;
  int lastFull = a.win - a.kw + a.padLeft >= 0 ? (a.win - a.kw + a.padLeft) / a.sw : -1;
  lastFull = minInt(lastFull, a.wout - 1);
  for (int oy = 0; oy < a.hout; ++oy) {
    const int iy0 = oy * a.sh - a.padTop;
    int khLo, khHi;
    tapRange(iy0, a.kh, a.hin, &khLo, &khHi);
    float* yrow = a.y + static_cast<std::ptrdiff_t>(oy) * a.wout * a.cout;
    auto single = [&](int ox) {
      const int ix0 = ox * a.sw - a.padLeft;
      int kwLo, kwHi;
      tapRange(ix0, a.kw, a.win, &kwLo, &kwHi);
      const Taps t{(static_cast<std::ptrdiff_t>(iy0) * a.win + ix0) * a.cin, khLo, khHi, kwLo,
                   kwHi};
      convSpanAll(c, t, 1, yrow + static_cast<std::ptrdiff_t>(ox) * a.cout);
    };
    const int midLo = minInt(firstFull, a.wout);
    const int midHi = maxInt(midLo, lastFull + 1);
    for (int ox = 0; ox < midLo; ++ox) single(ox);
    if (midHi > midLo) {
      const int ix0 = midLo * a.sw - a.padLeft;
      const Taps t{(static_cast<std::ptrdiff_t>(iy0) * a.win + ix0) * a.cin, khLo, khHi, 0, a.kw};
      convRun(c, t, midHi - midLo, yrow + static_cast<std::ptrdiff_t>(midLo) * a.cout);
    }
    for (int ox = midHi; ox < a.wout; ++ox) single(ox);
  }
}

}  // namespace
