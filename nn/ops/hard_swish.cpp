// HardSwish, reference loop: x * clamp(x + 3, 0, 6), then times the float
// nearest 1/6 (a multiplication, not a division).
#include "nn/kernels/kernels.h"

namespace nn {

void hard_swish_f32__scalar(const OpArgs& a) {
  const float kSixth = 0.16666667f;  // 0x3E2AAAAB
  for (std::ptrdiff_t i = 0; i < a.yCount; ++i) {
    const float x = a.x[i];
    float r = x + 3.0f;
    if (r < 0.0f) r = 0.0f;
    if (r > 6.0f) r = 6.0f;
    a.y[i] = (x * r) * kSixth;
  }
}

}  // namespace nn
