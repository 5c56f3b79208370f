// Relu6, reference loop. NaN passes through.
#include "nn/kernels/kernels.h"

namespace nn {

void relu6_f32__scalar(const OpArgs& a) {
  for (std::ptrdiff_t i = 0; i < a.yCount; ++i) {
    const float x = a.x[i];
    a.y[i] = x < 0.0f ? 0.0f : (x > 6.0f ? 6.0f : x);
  }
}

}  // namespace nn
