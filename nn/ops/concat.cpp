// Concat: interleaved by position on the channel axis (3); on any other
// axis the flat buffers one after the other.
#include "nn/kernels/kernels.h"

namespace nn {

void concat_f32__scalar(const OpArgs& a) {
  if (a.axis == 3) {
    const int ca = a.cin, cb = a.c2;
    if (ca <= 0) return;  // an empty first input has no positions
    const std::ptrdiff_t positions = a.xCount / ca;
    float* dst = a.y;
    for (std::ptrdiff_t p = 0; p < positions; ++p) {
      for (int ch = 0; ch < ca; ++ch) *dst++ = a.x[p * ca + ch];
      for (int ch = 0; ch < cb; ++ch) *dst++ = a.x2[p * cb + ch];
    }
    return;
  }
  for (std::ptrdiff_t i = 0; i < a.xCount; ++i) a.y[i] = a.x[i];
  for (std::ptrdiff_t i = 0; i < a.x2Count; ++i) a.y[a.xCount + i] = a.x2[i];
}

}  // namespace nn
