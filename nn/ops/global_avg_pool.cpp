// GlobalAvgPool, reference loop: raster-order sum per channel, then one
// division by the pixel count. The record's window fields are not read.
#include "nn/kernels/kernels.h"

namespace nn {

void global_avg_pool_f32__scalar(const OpArgs& a) {
  const int c = a.cin;
  const std::ptrdiff_t pixels = static_cast<std::ptrdiff_t>(a.hin) * a.win;
  for (int ch = 0; ch < c; ++ch) a.y[ch] = 0.0f;
  for (std::ptrdiff_t p = 0; p < pixels; ++p) {
    for (int ch = 0; ch < c; ++ch) a.y[ch] = a.y[ch] + a.x[p * c + ch];
  }
  const float count = static_cast<float>(pixels);
  for (int ch = 0; ch < c; ++ch) a.y[ch] = a.y[ch] / count;
}

}  // namespace nn
