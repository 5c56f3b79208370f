// The fused activation of Conv2D, DepthwiseConv2D, Add, Mul and the pools.
#pragma once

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

}  // namespace nn
