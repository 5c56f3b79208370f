// Sigmoid: exp in double precision on the single-precision -x, rounded to
// float; the add and the divide in single precision. No vector form: the
// bits depend on the platform's exp.
#include <cmath>

#include "nn/kernels/kernels.h"

namespace nn {

void sigmoid_f32__scalar(const OpArgs& a) {
  for (std::ptrdiff_t i = 0; i < a.yCount; ++i) {
    const float negX = -a.x[i];
    const float e = static_cast<float>(std::exp(static_cast<double>(negX)));
    a.y[i] = 1.0f / (e + 1.0f);
  }
}

}  // namespace nn
