// AvgPool2D, reference loop: divides by the taps inside the input, not by
// the window size.
#include "nn/kernels/kernels.h"
#include "nn/ops/activation.h"

namespace nn {

// Sum and tap count restart for each channel, so every channel walks the window again. A 3 x 3
// window with padTop and padLeft 1 covers four taps at output (0, 0) of a larger input, and the
// divisor there is 4, not 9.
void avg_pool2d_f32__scalar(const OpArgs& a) {
  const int c = a.cin;
  for (int oy = 0; oy < a.hout; ++oy) {
    for (int ox = 0; ox < a.wout; ++ox) {
      float* out = a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox) * c;
      for (int ch = 0; ch < c; ++ch) {
        float s = 0.0f;
        int n = 0;
        for (int kh = 0; kh < a.kh; ++kh) {
          const int iy = oy * a.sh - a.padTop + kh;
          if (iy < 0 || iy >= a.hin) continue;
          for (int kw = 0; kw < a.kw; ++kw) {
            const int ix = ox * a.sw - a.padLeft + kw;
            if (ix < 0 || ix >= a.win) continue;
            s = s + a.x[(static_cast<std::ptrdiff_t>(iy) * a.win + ix) * c + ch];
            ++n;
          }
        }
        // A window wholly outside the input leaves n at 0; dividing by 1 then gives 0 instead of
        // the NaN of 0 / 0.
        out[ch] = activate(s / static_cast<float>(n > 1 ? n : 1), a.act);
      }
    }
  }
}

}  // namespace nn
