#include "tests/models/capture_downscale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// GL_LINEAR with clamp-to-edge on a texture whose row 0 is the picture's
// bottom row, at frame coordinates (u, v), v up.
void sampleLinear(const RgbImage& img, float u, float v, float out[3]) {
  const float fx = u * static_cast<float>(img.width) - 0.5f;
  const float fy = v * static_cast<float>(img.height) - 0.5f;
  const float x0f = std::floor(fx);
  const float y0f = std::floor(fy);
  const float ax = fx - x0f;
  const float ay = fy - y0f;
  const int x0 = static_cast<int>(x0f);
  const int y0 = static_cast<int>(y0f);
  const int xs[2] = {std::clamp(x0, 0, img.width - 1), std::clamp(x0 + 1, 0, img.width - 1)};
  // Texel row t sits at picture row height - 1 - t.
  const int rows[2] = {img.height - 1 - std::clamp(y0, 0, img.height - 1),
                       img.height - 1 - std::clamp(y0 + 1, 0, img.height - 1)};
  for (int c = 0; c < 3; ++c) {
    float t[2][2];
    for (int j = 0; j < 2; ++j) {
      for (int i = 0; i < 2; ++i) {
        const std::size_t at = (static_cast<std::size_t>(rows[j]) * img.width + xs[i]) * 3 + c;
        t[j][i] = static_cast<float>(img.rgb[at]) / 255.0f;
      }
    }
    const float bottom = t[0][0] + (t[0][1] - t[0][0]) * ax;
    const float top = t[1][0] + (t[1][1] - t[1][0]) * ax;
    out[c] = bottom + (top - bottom) * ay;
  }
}

// Nearest, halves up, for 0..255. Not lroundf: mingw-w64's rounds
// 0.49999997 up to 1, so Windows builds would feed the networks other bytes.
std::uint8_t roundToByte(float x) {
  const float whole = std::floor(x);
  return static_cast<std::uint8_t>(whole + (x - whole >= 0.5f ? 1.0f : 0.0f));
}

}  // namespace

RgbImage captureDownscale(const RgbImage& picture, const std::array<float, 4>& region, int outWidth,
                          int outHeight) {
  RgbImage out;
  out.width = outWidth;
  out.height = outHeight;
  out.rgb.resize(static_cast<std::size_t>(outWidth) * outHeight * 3);
  // Footprint of one output pixel in frame coordinates.
  const float stepX = region[2] / static_cast<float>(outWidth);
  const float stepY = region[3] / static_cast<float>(outHeight);
  for (int oy = 0; oy < outHeight; ++oy) {  // oy counts up from the bottom
    const float v = (static_cast<float>(oy) + 0.5f) / static_cast<float>(outHeight);
    const float py = region[1] + v * region[3];
    for (int ox = 0; ox < outWidth; ++ox) {
      const float u = (static_cast<float>(ox) + 0.5f) / static_cast<float>(outWidth);
      const float px = region[0] + u * region[2];
      float acc[3] = {0.0f, 0.0f, 0.0f};
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          const float sx =
              std::clamp(px + (static_cast<float>(i) - 1.5f) * 0.25f * stepX, 0.0f, 1.0f);
          const float sy =
              std::clamp(py + (static_cast<float>(j) - 1.5f) * 0.25f * stepY, 0.0f, 1.0f);
          float s[3];
          sampleLinear(picture, sx, sy, s);
          for (int c = 0; c < 3; ++c) acc[c] += s[c];
        }
      }
      // Stored top-down, as the worker reads the rows back in reverse.
      const std::size_t at = (static_cast<std::size_t>(outHeight - 1 - oy) * outWidth + ox) * 3;
      for (int c = 0; c < 3; ++c) {
        const float mean = std::clamp(acc[c] / 16.0f, 0.0f, 1.0f);
        out.rgb[at + c] = roundToByte(mean * 255.0f);
      }
    }
  }
  return out;
}
