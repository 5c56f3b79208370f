// Element-wise operations with lanes over elements: HardSwish, Relu, Relu6,
// and Add/Mul with channel broadcasting.
#pragma once

#include "nn/kernels/simd/common.inl"

namespace {

template <class Op>
void unarySimd(const OpArgs& a) {
  std::ptrdiff_t i = 0;
  for (; i + kLanes <= a.yCount; i += kLanes) Vec::store(a.y + i, Op::apply(Vec::load(a.x + i)));
  if (i < a.yCount) {
    const int n = static_cast<int>(a.yCount - i);
    Vec::storePart(a.y + i, Op::apply(Vec::loadPart(a.x + i, n)), n);
  }
}

struct AddOp {
  static V apply(V u, V v) { return Vec::add(u, v); }
};
struct MulOp {
  static V apply(V u, V v) { return Vec::mul(u, v); }
};

template <class Op>
void binarySimd(const OpArgs& a) {
  const std::ptrdiff_t total = a.yCount;
  if (total <= 0) return;
  const bool fullX = a.xCount == total, fullB = a.x2Count == total;
  if (fullX && fullB && a.postCount == 0) {
    std::ptrdiff_t i = 0;
    for (; i + kLanes <= total; i += kLanes)
      Vec::store(a.y + i, activateVec(Op::apply(Vec::load(a.x + i), Vec::load(a.x2 + i)), a.act));
    if (i < total) {
      const int n = static_cast<int>(total - i);
      Vec::storePart(
          a.y + i,
          activateVec(Op::apply(Vec::loadPart(a.x + i, n), Vec::loadPart(a.x2 + i, n)), a.act), n);
    }
    return;
  }
  // A broadcast input repeats its first C values at every position; folded
  // layers (post) also go position by position, so each vector stays within
  // one position's channels.
  const int c = a.cout;
  if (c % kLanes == 0) {
    // Whole vectors in every position: one flat walk with the channel
    // wrapping at c, in blocks of four vectors.
    constexpr int B = 4;
    std::ptrdiff_t i = 0;
    int ch = 0;
    for (; i < total; i += B * kLanes) {
      if (i + B * kLanes > total) break;
      V r[B];
      int chs[B];
#pragma GCC unroll 4
      for (int k = 0; k < B; ++k) {
        chs[k] = ch;
        const std::ptrdiff_t at = i + k * kLanes;
        const V u = Vec::load(fullX ? a.x + at : a.x + ch);
        const V v = Vec::load(fullB ? a.x2 + at : a.x2 + ch);
        r[k] = activateVec(Op::apply(u, v), a.act);
        ch += kLanes;
        if (ch == c) ch = 0;
      }
      if (a.postCount != 0) {
        std::ptrdiff_t at[B];
        for (int k = 0; k < B; ++k) at[k] = i + k * kLanes;
        epilogueBlock(a, r, at, chs, kLanes);
      }
#pragma GCC unroll 4
      for (int k = 0; k < B; ++k) Vec::store(a.y + i + k * kLanes, r[k]);
    }
    for (; i < total; i += kLanes) {
      const V u = Vec::load(fullX ? a.x + i : a.x + ch);
      const V v = Vec::load(fullB ? a.x2 + i : a.x2 + ch);
      V r = activateVec(Op::apply(u, v), a.act);
      if (a.postCount != 0) r = applyEpilogueVec(a, r, i, ch, kLanes);
      Vec::store(a.y + i, r);
      ch += kLanes;
      if (ch == c) ch = 0;
    }
    return;
  }
  const std::ptrdiff_t positions = total / c;
  for (std::ptrdiff_t p = 0; p < positions; ++p) {
    const std::ptrdiff_t base = p * c;
    for (int ch = 0; ch < c; ch += kLanes) {
      const int n = minInt(kLanes, c - ch);
      const V u = loadLanes(fullX ? a.x + base + ch : a.x + ch, n);
      const V v = loadLanes(fullB ? a.x2 + base + ch : a.x2 + ch, n);
      V r = activateVec(Op::apply(u, v), a.act);
      if (a.postCount != 0) r = applyEpilogueVec(a, r, base + ch, ch, n, p);
      storeLanes(a.y + base + ch, r, n);
    }
  }
}

}  // namespace
