// Reshape: the element order never changes; only the shape does.
#include "nn/kernels/kernels.h"

namespace nn {

void reshape_f32__scalar(const OpArgs& a) {
  const std::ptrdiff_t n = a.xCount < a.yCount ? a.xCount : a.yCount;
  for (std::ptrdiff_t i = 0; i < n; ++i) a.y[i] = a.x[i];
}

}  // namespace nn
