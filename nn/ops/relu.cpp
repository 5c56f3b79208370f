// Relu, reference loop. NaN and -0.0 give +0.0.
#include "nn/kernels/kernels.h"
#include "nn/ops/activation.h"

namespace nn {

void relu_f32__scalar(const OpArgs& a) {
  for (std::ptrdiff_t i = 0; i < a.yCount; ++i) {
    a.y[i] = reluOf(a.x[i]);
  }
}

}  // namespace nn
