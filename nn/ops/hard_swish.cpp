// HardSwish, reference loop: x * clamp(x + 3, 0, 6), then times the float
// nearest 1/6 (a multiplication, not a division).
#include "nn/kernels/kernels.h"
#include "nn/ops/activation.h"

namespace nn {

void hard_swish_f32__scalar(const OpArgs& a) {
  for (std::ptrdiff_t i = 0; i < a.yCount; ++i) a.y[i] = hardSwishOf(a.x[i]);
}

}  // namespace nn
