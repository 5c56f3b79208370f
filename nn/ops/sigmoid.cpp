// Sigmoid: exp in double precision on the single-precision -x, rounded to
// float; the add and the divide in single precision. The bits depend on the
// platform's exp; the vector kernels fall back to sigmoidOf for any lane
// they cannot prove equal.
#include <cmath>

#include "nn/kernels/kernels.h"

namespace nn {

float sigmoidOf(float x) {
  const float negX = -x;
  const float e = static_cast<float>(std::exp(static_cast<double>(negX)));
  return 1.0f / (e + 1.0f);
}

void sigmoid_f32__scalar(const OpArgs& a) {
  for (std::ptrdiff_t i = 0; i < a.yCount; ++i) a.y[i] = sigmoidOf(a.x[i]);
}

}  // namespace nn
