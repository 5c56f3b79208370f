// Helpers shared by the vector kernels, written against the lane type `Vec`
// of the including file. Internal linkage only (see vec_*.h).
#pragma once

#include <cstddef>

#include "nn/kernels/op_args.h"
#include "nn/model_spec.h"

namespace {

using nn::OpArgs;
using V = Vec::T;
constexpr int kLanes = Vec::N;

// The fused activation, lane by lane with the scalar comparisons:
// Relu = (v > 0 ? v : 0), Relu6 = min(6, max(0, v)) with NaN kept.
inline V activateVec(V v, int act) {
  if (act == kActRelu) return Vec::max(v, Vec::zero());
  if (act == kActRelu6) return Vec::min(Vec::set1(6.0f), Vec::max(Vec::zero(), v));
  return v;
}

struct HardSwishOp {
  static V apply(V x) {
    // r = x + 3; r < 0 -> 0; r > 6 -> 6 (NaN kept); (x * r) * 1/6.
    V r = Vec::add(x, Vec::set1(3.0f));
    r = Vec::max(Vec::zero(), r);
    r = Vec::min(Vec::set1(6.0f), r);
    return Vec::mul(Vec::mul(x, r), Vec::set1(0.16666667f));
  }
};
struct ReluOp {
  static V apply(V x) { return Vec::max(x, Vec::zero()); }
};
struct Relu6Op {
  static V apply(V x) { return Vec::min(Vec::set1(6.0f), Vec::max(Vec::zero(), x)); }
};

inline int minInt(int a, int b) { return a < b ? a : b; }
inline int maxInt(int a, int b) { return a > b ? a : b; }

// Taps [lo, hi) of a window starting at `origin` that lie inside [0, size).
inline void tapRange(int origin, int kernel, int size, int* lo, int* hi) {
  *lo = origin < 0 ? -origin : 0;
  *hi = minInt(kernel, size - origin);
}

inline V loadLanes(const float* p, int n) {
  return n == kLanes ? Vec::load(p) : Vec::loadPart(p, n);
}
inline void storeLanes(float* p, V v, int n) {
  if (n == kLanes)
    Vec::store(p, v);
  else
    Vec::storePart(p, v, n);
}

// The other operand of a folded Add or Mul on n lanes from output element i,
// channel ch, of position pos (< 0: not known to the caller).
inline V epilogueOperandVec(const OpArgs& a, const nn::EpilogueStep& e, std::ptrdiff_t i, int ch,
                            int n, std::ptrdiff_t pos) {
  if (!e.bFull) return loadLanes(e.b + ch, n);
  if (e.bChannels <= 0) return loadLanes(e.b + i, n);
  // A folded channel Pad: lanes past its input's channels are its zeros.
  if (pos < 0) pos = (i - ch) / a.cout;
  const int have = minInt(n, e.bChannels - ch);
  const float* p = e.b + pos * e.bChannels + ch;
  return have >= n ? loadLanes(p, n) : have > 0 ? Vec::loadPart(p, have) : Vec::zero();
}

// The folded layers of a convolution (OpArgs::post) on n lanes of output
// elements starting at flat index i, channel ch, position pos (< 0 when the
// caller does not track it); the same steps as the scalar applyEpilogue.
inline V applyEpilogueVec(const OpArgs& a, V v, std::ptrdiff_t i, int ch, int n,
                          std::ptrdiff_t pos = -1) {
  for (int s = 0; s < a.postCount; ++s) {
    const nn::EpilogueStep& e = a.post[s];
    switch (e.op) {
      case kOpRelu:
        v = ReluOp::apply(v);
        break;
      case kOpRelu6:
        v = Relu6Op::apply(v);
        break;
      case kOpHardSwish:
        v = HardSwishOp::apply(v);
        break;
      case kOpAdd:
      case kOpMul: {
        const V b = epilogueOperandVec(a, e, i, ch, n, pos);
        const V r = e.op == kOpAdd ? (e.bFirst ? Vec::add(b, v) : Vec::add(v, b))
                                   : (e.bFirst ? Vec::mul(b, v) : Vec::mul(v, b));
        v = activateVec(r, e.act);
        break;
      }
      default:
        break;
    }
  }
  return v;
}

// The folded layers on a block of B vectors of n lanes, vector k at flat
// index i[k], channel ch[k]: one step over the block at a time, so each
// step's kind is decided once per block; each value meets the same steps in
// the same order as in applyEpilogueVec.
template <int B>
inline void epilogueBlock(const OpArgs& a, V (&r)[B], const std::ptrdiff_t (&i)[B],
                          const int (&ch)[B], int n) {
  for (int s = 0; s < a.postCount; ++s) {
    const nn::EpilogueStep& e = a.post[s];
    switch (e.op) {
      case kOpRelu:
        for (int k = 0; k < B; ++k) r[k] = ReluOp::apply(r[k]);
        break;
      case kOpRelu6:
        for (int k = 0; k < B; ++k) r[k] = Relu6Op::apply(r[k]);
        break;
      case kOpHardSwish:
        for (int k = 0; k < B; ++k) r[k] = HardSwishOp::apply(r[k]);
        break;
      case kOpAdd:
      case kOpMul:
        for (int k = 0; k < B; ++k) {
          const V b = epilogueOperandVec(a, e, i[k], ch[k], n, -1);
          const V v = r[k];
          r[k] = activateVec(e.op == kOpAdd ? (e.bFirst ? Vec::add(b, v) : Vec::add(v, b))
                                            : (e.bFirst ? Vec::mul(b, v) : Vec::mul(v, b)),
                             e.act);
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace
