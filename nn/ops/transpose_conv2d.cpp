// TransposeConv2D, reference loop. Kernel in stored order K[co][kh][kw][ci];
// each contribution is a Cin dot product summed in ascending ci, then added
// to the output element. No activation.
#include "nn/kernels/kernels.h"

namespace nn {

void transpose_conv2d_f32__scalar(const OpArgs& a) {
  const std::ptrdiff_t pixels = static_cast<std::ptrdiff_t>(a.hout) * a.wout;
  for (std::ptrdiff_t p = 0; p < pixels; ++p)
    for (int co = 0; co < a.cout; ++co) a.y[p * a.cout + co] = a.bias[co];
  for (int iy = 0; iy < a.hin; ++iy) {
    for (int ix = 0; ix < a.win; ++ix) {
      const float* xp = a.x + (static_cast<std::ptrdiff_t>(iy) * a.win + ix) * a.cin;
      for (int kh = 0; kh < a.kh; ++kh) {
        const int oy = iy * a.sh - a.padTop + kh;
        if (oy < 0 || oy >= a.hout) continue;
        for (int kw = 0; kw < a.kw; ++kw) {
          const int ox = ix * a.sw - a.padLeft + kw;
          if (ox < 0 || ox >= a.wout) continue;
          float* out = a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox) * a.cout;
          for (int co = 0; co < a.cout; ++co) {
            const float* k =
                a.kernel + ((static_cast<std::ptrdiff_t>(co) * a.kh + kh) * a.kw + kw) * a.cin;
            float d = 0.0f;
            for (int ci = 0; ci < a.cin; ++ci) d = d + xp[ci] * k[ci];
            out[co] = d + out[co];
          }
        }
      }
    }
  }
}

}  // namespace nn
