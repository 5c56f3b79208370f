// Pad: zeros everywhere, then the input placed at (padTop, padLeft,
// padFront). The trailing amounts are what the output shape leaves over.
#include "nn/kernels/kernels.h"

namespace nn {

void pad_f32__scalar(const OpArgs& a) {
  for (std::ptrdiff_t i = 0; i < a.yCount; ++i) a.y[i] = 0.0f;
  for (int iy = 0; iy < a.hin; ++iy) {
    for (int ix = 0; ix < a.win; ++ix) {
      const float* src = a.x + (static_cast<std::ptrdiff_t>(iy) * a.win + ix) * a.cin;
      float* dst = a.y +
                   (static_cast<std::ptrdiff_t>(iy + a.padTop) * a.wout + ix + a.padLeft) * a.cout +
                   a.padFront;
      for (int ch = 0; ch < a.cin; ++ch) dst[ch] = src[ch];
    }
  }
}

}  // namespace nn
