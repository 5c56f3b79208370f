// Relu6, reference loop. NaN passes through.
#include "nn/kernels/kernels.h"
#include "nn/ops/activation.h"

namespace nn {

void relu6_f32__scalar(const OpArgs& a) {
  for (std::ptrdiff_t i = 0; i < a.yCount; ++i) {
    a.y[i] = relu6Of(a.x[i]);
  }
}

}  // namespace nn
