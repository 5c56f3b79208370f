// The fused activation of Conv2D, DepthwiseConv2D, Add, Mul and the pools,
// the element-wise functions of Relu, Relu6 and HardSwish, and the folded
// epilogue of a convolution built from them, one value at a time.
#pragma once

#include <cstddef>

#include "nn/kernels/op_args.h"
#include "nn/model_spec.h"

namespace nn {

inline float activate(float v, int act) {
  if (act == kActRelu) return v > 0.0f ? v : 0.0f;  // NaN and -0.0 become +0.0
  if (act == kActRelu6) {
    if (v < 0.0f) return 0.0f;
    if (v > 6.0f) return 6.0f;
    return v;  // NaN stays
  }
  return v;
}

inline float reluOf(float x) { return x > 0.0f ? x : 0.0f; }
inline float relu6Of(float x) { return x < 0.0f ? 0.0f : (x > 6.0f ? 6.0f : x); }
// x * clamp(x + 3, 0, 6), then times the float nearest 1/6 (0x3E2AAAAB).
inline float hardSwishOf(float x) {
  float r = x + 3.0f;
  if (r < 0.0f) r = 0.0f;
  if (r > 6.0f) r = 6.0f;
  return (x * r) * 0.16666667f;
}

// The other operand of a folded Add or Mul for output element i, channel ch.
inline float epilogueOperand(const OpArgs& a, const EpilogueStep& e, std::ptrdiff_t i, int ch) {
  if (!e.bFull) return e.b[ch];
  if (e.bChannels <= 0) return e.b[i];
  // A folded channel Pad: its input's channels first, then the Pad's zeros.
  return ch < e.bChannels ? e.b[(i - ch) / a.cout * e.bChannels + ch] : 0.0f;
}

// v is output element i (channel ch) of a convolution with folded layers.
inline float applyEpilogue(const OpArgs& a, float v, std::ptrdiff_t i, int ch) {
  for (int s = 0; s < a.postCount; ++s) {
    const EpilogueStep& e = a.post[s];
    const float b = e.op == kOpAdd || e.op == kOpMul ? epilogueOperand(a, e, i, ch) : 0.0f;
    switch (e.op) {
      case kOpRelu:
        v = reluOf(v);
        break;
      case kOpRelu6:
        v = relu6Of(v);
        break;
      case kOpHardSwish:
        v = hardSwishOf(v);
        break;
      case kOpAdd:
        v = activate(e.bFirst ? b + v : v + b, e.act);
        break;
      case kOpMul:
        v = activate(e.bFirst ? b * v : v * b, e.act);
        break;
      default:
        break;
    }
  }
  return v;
}

}  // namespace nn
