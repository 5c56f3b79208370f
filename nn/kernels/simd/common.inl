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

inline int minInt(int a, int b) { return a < b ? a : b; }
inline int maxInt(int a, int b) { return a > b ? a : b; }

// Taps [lo, hi) of a window starting at `origin` that lie inside [0, size).
inline void tapRange(int origin, int kernel, int size, int* lo, int* hi) {
  *lo = origin < 0 ? -origin : 0;
  *hi = minInt(kernel, size - origin);
}

inline V loadLanes(const float* p, int n) { return n == kLanes ? Vec::load(p) : Vec::loadPart(p, n); }
inline void storeLanes(float* p, V v, int n) {
  if (n == kLanes) Vec::store(p, v);
  else Vec::storePart(p, v, n);
}

}  // namespace
