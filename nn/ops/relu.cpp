// Relu, reference loop. NaN and -0.0 give +0.0.
#include "nn/kernels/kernels.h"

namespace nn {

void relu_f32__scalar(const OpArgs& a) {
  for (std::ptrdiff_t i = 0; i < a.yCount; ++i) {
    const float x = a.x[i];
    a.y[i] = x > 0.0f ? x : 0.0f;
  }
}

}  // namespace nn
