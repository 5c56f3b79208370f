// DepthwiseConv2D, reference loop: one filter per channel, K[kh][kw][c].
#include "nn/kernels/kernels.h"
#include "nn/ops/activation.h"

namespace nn {

// The output channel count also strides the input and the kernel, so input pixels must hold cout
// channels. Taps outside the input are skipped, which equals padding with zeros.
void depthwise_conv2d_f32__scalar(const OpArgs& a) {
  const int c = a.cout;
  for (int oy = 0; oy < a.hout; ++oy) {
    for (int ox = 0; ox < a.wout; ++ox) {
      float* acc = a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox) * c;
      for (int ch = 0; ch < c; ++ch) acc[ch] = a.bias[ch];
      for (int kh = 0; kh < a.kh; ++kh) {
        const int iy = oy * a.sh - a.padTop + kh;
        if (iy < 0 || iy >= a.hin) continue;
        for (int kw = 0; kw < a.kw; ++kw) {
          const int ix = ox * a.sw - a.padLeft + kw;
          if (ix < 0 || ix >= a.win) continue;
          const float* xp = a.x + (static_cast<std::ptrdiff_t>(iy) * a.win + ix) * c;
          const float* k = a.kernel + (static_cast<std::ptrdiff_t>(kh) * a.kw + kw) * c;
          for (int ch = 0; ch < c; ++ch) acc[ch] = xp[ch] * k[ch] + acc[ch];
        }
      }
      for (int ch = 0; ch < c; ++ch) acc[ch] = activate(acc[ch], a.act);
      if (a.postCount != 0) {
        // The flat index lets a folded step recover the pixel: with cout 8, element 43 in channel
        // 3 is pixel (43 - 3) / 8 = 5, and a 4-channel padded operand is then read at 5 * 4 + 3 =
        // 23.
        const std::ptrdiff_t base = acc - a.y;
        for (int ch = 0; ch < c; ++ch) acc[ch] = applyEpilogue(a, acc[ch], base + ch, ch);
      }
    }
  }
}

}  // namespace nn
