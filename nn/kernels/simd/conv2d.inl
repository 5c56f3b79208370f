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
// input), the taps that are inside for every pixel of the span, and the
// first pixel's output position (a folded Pad's operand is read by position).
struct Taps {
  std::ptrdiff_t origin;
  int khLo, khHi, kwLo, kwHi;
  std::ptrdiff_t pos;
};

// The tile's accumulators through the layer's activation and then each
// folded step, a whole step over the tile at a time: every value still
// meets the same operations in the same order as in the scalar
// applyEpilogue, and the step's kind is decided once per tile, not per
// vector.
template <int P, int VN, bool Tail>
struct TileEpilogue {
  V (&acc)[P][VN];
  int tailLanes;

  int lanes(int v) const { return Tail && v == VN - 1 ? tailLanes : kLanes; }

  template <class F>
  void each(F f) {
#pragma GCC unroll 32
    for (int p = 0; p < P; ++p)
#pragma GCC unroll 8
      for (int v = 0; v < VN; ++v) acc[p][v] = f(acc[p][v], p, v);
  }

  void activate(int act) {
    if (act == kActRelu)
      each([](V x, int, int) { return ReluOp::apply(x); });
    else if (act == kActRelu6)
      each([](V x, int, int) { return Relu6Op::apply(x); });
  }

  // Add or Mul with operand vectors from `operand(p, v)`.
  template <class Get>
  void binary(const nn::EpilogueStep& e, Get operand) {
    if (e.op == kOpAdd) {
      if (e.bFirst)
        each([&](V x, int p, int v) { return Vec::add(operand(p, v), x); });
      else
        each([&](V x, int p, int v) { return Vec::add(x, operand(p, v)); });
    } else {
      if (e.bFirst)
        each([&](V x, int p, int v) { return Vec::mul(operand(p, v), x); });
      else
        each([&](V x, int p, int v) { return Vec::mul(x, operand(p, v)); });
    }
    activate(e.act);
  }

  // y: the tile's first output pixel; pos: its position.
  void run(const ConvCtx& c, int co0, const float* y, std::ptrdiff_t pos) {
    activate(c.act);
    const OpArgs& a = *c.args;
    for (int s = 0; s < a.postCount; ++s) {
      const nn::EpilogueStep& e = a.post[s];
      switch (e.op) {
        case kOpRelu:
          each([](V x, int, int) { return ReluOp::apply(x); });
          break;
        case kOpRelu6:
          each([](V x, int, int) { return Relu6Op::apply(x); });
          break;
        case kOpHardSwish:
          each([](V x, int, int) { return HardSwishOp::apply(x); });
          break;
        case kOpAdd:
        case kOpMul:
          if (!e.bFull) {
            V b[VN];
#pragma GCC unroll 8
            for (int v = 0; v < VN; ++v) b[v] = loadLanes(e.b + co0 + v * kLanes, lanes(v));
            binary(e, [&](int, int v) { return b[v]; });
          } else if (e.bChannels <= 0) {
            const float* b = e.b + (y - a.y) + co0;
            binary(e, [&](int p, int v) {
              return loadLanes(b + static_cast<std::ptrdiff_t>(p) * c.cout + v * kLanes, lanes(v));
            });
          } else {
            // A folded channel Pad: lanes past its input's channels are its
            // zeros.
            const float* b = e.b + pos * e.bChannels + co0;
            int have[VN];
#pragma GCC unroll 8
            for (int v = 0; v < VN; ++v)
              have[v] = maxInt(0, minInt(lanes(v), e.bChannels - co0 - v * kLanes));
            binary(e, [&](int p, int v) {
              const float* q = b + static_cast<std::ptrdiff_t>(p) * e.bChannels + v * kLanes;
              return have[v] == kLanes ? Vec::load(q)
                     : have[v] > 0     ? Vec::loadPart(q, have[v])
                                       : Vec::zero();
            });
          }
          break;
        default:
          break;
      }
    }
  }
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
  TileEpilogue<P, VN, Tail>{acc, tailLanes}.run(c, co0, y, t.pos);
#pragma GCC unroll 32
  for (int p = 0; p < P; ++p) {
#pragma GCC unroll 8
    for (int v = 0; v < VN; ++v) {
      float* out = y + static_cast<std::ptrdiff_t>(p) * c.cout + co0 + v * kLanes;
      if (Tail && v == VN - 1)
        Vec::storePart(out, acc[p][v], tailLanes);
      else
        Vec::store(out, acc[p][v]);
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
    tp.pos += p;
    convTile<P, VN, Tail>(c, tp, co0, y + static_cast<std::ptrdiff_t>(p) * c.cout, tailLanes);
  }
  if constexpr (P > 1) {
    if (p < n) {
      t.origin += p * c.pixStride;
      t.pos += p;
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
    tp.pos += p;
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
      convRun(c, Taps{p * a.cin, 0, 1, 0, 1, p}, n, a.y + p * a.cout);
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
    const std::ptrdiff_t rowPos = static_cast<std::ptrdiff_t>(oy) * a.wout;
    float* yrow = a.y + rowPos * a.cout;
    auto single = [&](int ox) {
      const int ix0 = ox * a.sw - a.padLeft;
      int kwLo, kwHi;
      tapRange(ix0, a.kw, a.win, &kwLo, &kwHi);
      const Taps t{(static_cast<std::ptrdiff_t>(iy0) * a.win + ix0) * a.cin,
                   khLo,
                   khHi,
                   kwLo,
                   kwHi,
                   rowPos + ox};
      convSpanAll(c, t, 1, yrow + static_cast<std::ptrdiff_t>(ox) * a.cout);
    };
    const int midLo = minInt(firstFull, a.wout);
    const int midHi = maxInt(midLo, lastFull + 1);
    for (int ox = 0; ox < midLo; ++ox) single(ox);
    if (midHi > midLo) {
      const int ix0 = midLo * a.sw - a.padLeft;
      const Taps t{(static_cast<std::ptrdiff_t>(iy0) * a.win + ix0) * a.cin,
                   khLo,
                   khHi,
                   0,
                   a.kw,
                   rowPos + midLo};
      convRun(c, t, midHi - midLo, yrow + static_cast<std::ptrdiff_t>(midLo) * a.cout);
    }
    for (int ox = midHi; ox < a.wout; ++ox) single(ox);
  }
}

}  // namespace
