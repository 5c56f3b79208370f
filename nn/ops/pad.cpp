// Pad: zeros everywhere, then the input placed at (padTop, padLeft,
// padFront). The trailing amounts are what the output shape leaves over.
#include <cstring>

#include "nn/kernels/kernels.h"

namespace nn {

void pad_f32__scalar(const OpArgs& a) {
  if (a.padTop == 0 && a.padLeft == 0 && a.hin == a.hout && a.win == a.wout && a.padFront >= 0 &&
      a.padFront + a.cin <= a.cout) {
    // Channels only (the face detector's shortcuts): one pass, each output
    // pixel written once.
    const std::ptrdiff_t pixels = static_cast<std::ptrdiff_t>(a.hin) * a.win;
    const int back = a.cout - a.padFront - a.cin;
    for (std::ptrdiff_t p = 0; p < pixels; ++p) {
      float* dst = a.y + p * a.cout;
      for (int ch = 0; ch < a.padFront; ++ch) dst[ch] = 0.0f;
      std::memcpy(dst + a.padFront, a.x + p * a.cin,
                  static_cast<std::size_t>(a.cin) * sizeof(float));
      for (int ch = 0; ch < back; ++ch) dst[a.padFront + a.cin + ch] = 0.0f;
    }
    return;
  }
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
