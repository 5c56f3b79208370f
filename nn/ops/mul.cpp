// Mul, reference loop. An input with fewer elements than the output is
// broadcast by channel (the squeeze-and-excitation scale).
#include "nn/kernels/kernels.h"
#include "nn/ops/activation.h"

namespace nn {

void mul_f32__scalar(const OpArgs& a) {
  const std::ptrdiff_t n = a.yCount;
  const int c = a.cout;
  for (std::ptrdiff_t i = 0; i < n; ++i) {
    const float u = a.xCount == n ? a.x[i] : a.x[i % c];
    const float v = a.x2Count == n ? a.x2[i] : a.x2[i % c];
    const float y = activate(u * v, a.act);
    a.y[i] = a.postCount != 0 ? applyEpilogue(a, y, i, static_cast<int>(i % c)) : y;
  }
}

}  // namespace nn
