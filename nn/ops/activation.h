// The fused activation of Conv2D, DepthwiseConv2D, Add, Mul and the pools.
#pragma once

namespace nn {

inline float activate(float v, int act) {
  if (act == 1) return v > 0.0f ? v : 0.0f;  // NaN and -0.0 become +0.0
  if (act == 2) {
    if (v < 0.0f) return 0.0f;
    if (v > 6.0f) return 6.0f;
    return v;  // NaN stays
  }
  return v;
}

}  // namespace nn
