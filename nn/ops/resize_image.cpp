// ResizeImage, reference loop: bilinear (optionally align-corners or
// half-pixel centres) or nearest neighbour.
#include <cmath>
#include <cstdint>

#include "nn/kernels/kernels.h"

namespace nn {
namespace {

// Source position, clamped neighbours and the fraction measured from the
// clamped lower neighbour, for one output coordinate.
void sourceCoord(int o, float scale, int in, int halfPixel, int* i0, int* i1, float* d) {
  const float of = static_cast<float>(o);
  const float s = halfPixel != 0 ? (of + 0.5f) * scale - 0.5f : of * scale;
  const float lo = std::floor(s);
  const float hi = std::ceil(s);
  // Both neighbours stay inside [0, in): with alignCorners and halfPixel a
  // downscale of 3x or more puts s past the last row, and floor(s) with it.
  *i0 = lo > 0.0f ? (static_cast<int>(lo) < in - 1 ? static_cast<int>(lo) : in - 1) : 0;
  *i1 = static_cast<int>(hi) < in - 1 ? static_cast<int>(hi) : in - 1;
  *d = s - static_cast<float>(*i0);
}

float resizeScale(int in, int out, int alignCorners) {
  if (alignCorners != 0 && out > 1) return static_cast<float>(in - 1) / static_cast<float>(out - 1);
  return static_cast<float>(in) / static_cast<float>(out);
}

}  // namespace

void resize_image_f32__scalar(const OpArgs& a) {
  const int c = a.cin;
  if (a.nearest == 1) {
    for (int oy = 0; oy < a.hout; ++oy) {
      int y = static_cast<int>(static_cast<std::int64_t>(a.hin) * oy / a.hout);
      if (y > a.hin - 1) y = a.hin - 1;
      for (int ox = 0; ox < a.wout; ++ox) {
        int x = static_cast<int>(static_cast<std::int64_t>(a.win) * ox / a.wout);
        if (x > a.win - 1) x = a.win - 1;
        const float* src = a.x + (static_cast<std::ptrdiff_t>(y) * a.win + x) * c;
        float* dst = a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox) * c;
        for (int ch = 0; ch < c; ++ch) dst[ch] = src[ch];
      }
    }
    return;
  }
  const float scaleY = resizeScale(a.hin, a.hout, a.alignCorners);
  const float scaleX = resizeScale(a.win, a.wout, a.alignCorners);
  for (int oy = 0; oy < a.hout; ++oy) {
    int y0, y1;
    float dy;
    sourceCoord(oy, scaleY, a.hin, a.halfPixel, &y0, &y1, &dy);
    for (int ox = 0; ox < a.wout; ++ox) {
      int x0, x1;
      float dx;
      sourceCoord(ox, scaleX, a.win, a.halfPixel, &x0, &x1, &dx);
      const float* p00 = a.x + (static_cast<std::ptrdiff_t>(y0) * a.win + x0) * c;
      const float* p01 = a.x + (static_cast<std::ptrdiff_t>(y0) * a.win + x1) * c;
      const float* p10 = a.x + (static_cast<std::ptrdiff_t>(y1) * a.win + x0) * c;
      const float* p11 = a.x + (static_cast<std::ptrdiff_t>(y1) * a.win + x1) * c;
      float* dst = a.y + (static_cast<std::ptrdiff_t>(oy) * a.wout + ox) * c;
      for (int ch = 0; ch < c; ++ch) {
        dst[ch] = ((p00[ch] * (1.0f - dy) * (1.0f - dx) + p01[ch] * (1.0f - dy) * dx) +
                   p10[ch] * dy * (1.0f - dx)) +
                  p11[ch] * dy * dx;
      }
    }
  }
}

}  // namespace nn
