// Pictures: stb_image for reading, stb_image_write for PNG, and the test card.
#include "host/image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

bool loadImage(const std::string& path, Image* image, std::string* error) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!data) {
    if (error) *error = "cannot read picture '" + path + "': " + stbi_failure_reason();
    return false;
  }
  image->width = w;
  image->height = h;
  image->premultiplied = false;
  image->rgba.assign(data, data + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(data);
  return true;
}

bool savePng(const std::string& path, const Image& image, std::string* error) {
  if (image.empty() || image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    if (error) *error = "cannot write '" + path + "': empty picture";
    return false;
  }
  const Image* source = &image;
  Image straight;
  if (image.premultiplied) {
    straight = image;
    unpremultiply(straight);
    source = &straight;
  }
  if (!stbi_write_png(path.c_str(), source->width, source->height, 4, source->rgba.data(), source->width * 4)) {
    if (error) *error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

void premultiply(Image& image) {
  if (image.premultiplied) return;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) image.rgba[i + c] = static_cast<std::uint8_t>((image.rgba[i + c] * a + 127) / 255);
  }
  image.premultiplied = true;
}

void unpremultiply(Image& image) {
  if (!image.premultiplied) return;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      // Colour above alpha cannot come from straight colour; clamp it.
      image.rgba[i + c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (image.rgba[i + c] * 255 + a / 2) / a));
    }
  }
  image.premultiplied = false;
}

namespace {

void hueToRgb(double h, double rgb[3]) {
  h = h - std::floor(h);
  for (int c = 0; c < 3; ++c) {
    double k = std::fmod(h * 6.0 + (c == 0 ? 5.0 : c == 1 ? 3.0 : 1.0), 6.0);
    rgb[c] = 1.0 - std::max(0.0, std::min({k, 4.0 - k, 1.0}));
  }
}

std::uint8_t toByte(double v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

}  // namespace

Image makeTestCard(int width, int height, double phase) {
  Image card(std::max(width, 1), std::max(height, 1));
  card.premultiplied = true;
  static const std::uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
                                           {235, 16, 235},  {235, 16, 16},  {16, 16, 235},  {16, 16, 16}};
  const int w = card.width, h = card.height;
  const int barsEnd = h * 40 / 100, hueEnd = h * 58 / 100, rampEnd = h * 74 / 100;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = card.pixel(x, y);
      const double u = w > 1 ? static_cast<double>(x) / (w - 1) : 0.0;
      if (y < barsEnd) {
        const int bar = std::min(7, x * 8 / w);
        std::memcpy(p, kBars[bar], 3);
        p[3] = 255;
      } else if (y < hueEnd) {
        double rgb[3];
        hueToRgb(u, rgb);
        // Fades to darker towards the bottom of the band.
        const double v = 1.0 - 0.6 * (y - barsEnd) / std::max(1, hueEnd - barsEnd);
        for (int c = 0; c < 3; ++c) p[c] = toByte(rgb[c] * v);
        p[3] = 255;
      } else if (y < rampEnd) {
        const std::uint8_t g = toByte(u);
        p[0] = p[1] = p[2] = g;
        p[3] = 255;
      } else {
        // Six patches, alpha falling from 1 to 0; colour premultiplied.
        const int patch = std::min(5, x * 6 / w);
        const double alpha = 1.0 - patch / 5.0;
        double rgb[3];
        hueToRgb(patch / 6.0 + 0.08, rgb);
        for (int c = 0; c < 3; ++c) p[c] = toByte(rgb[c] * alpha);
        p[3] = toByte(alpha);
      }
    }
  }
  // Moving marker: a white square in the bar band.
  const int side = std::max(2, std::min(w, h) / 10);
  const double f = phase - std::floor(phase);
  const int x0 = static_cast<int>(f * std::max(1, w - side));
  const int y0 = std::max(0, barsEnd / 2 - side / 2);
  for (int y = y0; y < std::min(h, y0 + side); ++y)
    for (int x = x0; x < std::min(w, x0 + side); ++x) {
      std::uint8_t* p = card.pixel(x, y);
      p[0] = p[1] = p[2] = p[3] = 255;
    }
  return card;
}

int maxChannelDifference(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return worst;
}

}  // namespace host
