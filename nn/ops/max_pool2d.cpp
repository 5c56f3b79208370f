// MaxPool2D, reference loop. Starts from -1.0e30 (0xF149F2CA), so a window
// with no tap inside the input yields that value; a NaN never wins.
#include "nn/kernels/kernels.h"
#include "nn/ops/activation.h"

namespace nn {

void max_pool2d_f32__scalar(const OpArgs& a) {
  const int c = a.cin;
  for (int oy = 0; oy < a.hout; ++oy) {
    for (int ox = 0; ox < a.wout; ++ox) {
      float* out = a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox) * c;
      for (int ch = 0; ch < c; ++ch) {
        float m = -1.0e30f;
        for (int kh = 0; kh < a.kh; ++kh) {
          const int iy = oy * a.sh - a.padTop + kh;
          if (iy < 0 || iy >= a.hin) continue;
          for (int kw = 0; kw < a.kw; ++kw) {
            const int ix = ox * a.sw - a.padLeft + kw;
            if (ix < 0 || ix >= a.win) continue;
            const float v = a.x[(static_cast<std::ptrdiff_t>(iy) * a.win + ix) * c + ch];
            m = v > m ? v : m;
          }
        }
        out[ch] = activate(m, a.act);
      }
    }
  }
}

}  // namespace nn
