// Conv2D, reference loop. Kernel in runtime order K[kh][kw][ci][co]; every
// input value is broadcast against a row of Cout weights.
#include "nn/kernels/kernels.h"
#include "nn/ops/activation.h"

namespace nn {

void conv2d_f32__scalar(const OpArgs& a) {
  for (int oy = 0; oy < a.hout; ++oy) {
    for (int ox = 0; ox < a.wout; ++ox) {
      // The output pixel itself is the accumulator, written while input is still being read, so y
      // must not overlap x.
      float* acc = a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox) * a.cout;
      for (int co = 0; co < a.cout; ++co) acc[co] = a.bias[co];
      for (int kh = 0; kh < a.kh; ++kh) {
        const int iy = oy * a.sh - a.padTop + kh;
        if (iy < 0 || iy >= a.hin) continue;
        for (int kw = 0; kw < a.kw; ++kw) {
          const int ix = ox * a.sw - a.padLeft + kw;
          if (ix < 0 || ix >= a.win) continue;
          const float* xp = a.x + (static_cast<std::ptrdiff_t>(iy) * a.win + ix) * a.cin;
          for (int ci = 0; ci < a.cin; ++ci) {
            const float v = xp[ci];
            // With kw 3, cin 2 and cout 4, tap (1, 0) of input channel 1 starts at ((1 * 3 + 0) *
            // 2 + 1) * 4 = 28.
            const float* k =
                a.kernel + ((static_cast<std::ptrdiff_t>(kh) * a.kw + kw) * a.cin + ci) * a.cout;
            for (int co = 0; co < a.cout; ++co) acc[co] = k[co] * v + acc[co];
          }
        }
      }
      // Clamping waits for the full sum, because a negative partial sum may still turn positive
      // with later taps.
      for (int co = 0; co < a.cout; ++co) acc[co] = activate(acc[co], a.act);
      if (a.postCount != 0) {
        // Folded steps need the flat output index, since a full-size operand is read by element,
        // others by channel.
        const std::ptrdiff_t base = acc - a.y;
        for (int co = 0; co < a.cout; ++co) acc[co] = applyEpilogue(a, acc[co], base + co, co);
      }
    }
  }
}

}  // namespace nn
