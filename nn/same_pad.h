// The Same rule for one dimension, shared by the runtime (window offsets of
// convolutions and pools, the crop of TransposeConv2D), the tests and the
// benchmarks.
#pragma once

namespace nn {

// The total pad t: how far the windows of `out` outputs at `stride` reach
// past `in` inputs; 0 when they do not.
constexpr int samePadTotal(int out, int stride, int kernel, int in) {
  const int t = (out - 1) * stride + kernel - in;
  return t > 0 ? t : 0;
}

// The leading pad: t / 2 rounded down; an odd one falls at the bottom or
// right, past the input, where its taps are skipped.
constexpr int samePad(int out, int stride, int kernel, int in) {
  return samePadTotal(out, stride, kernel, in) / 2;
}

}  // namespace nn
