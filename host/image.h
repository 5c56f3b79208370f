// RGBA8 pictures in memory: loading, saving as PNG and the built-in test card.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/platform/files.h"  // openFile, writeWholeFile

namespace host {

// Rows top-down, 4 bytes per pixel (R, G, B, A). `premultiplied` says how the
// colour relates to alpha: files hold straight alpha, FFGL textures hold
// premultiplied colour.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool premultiplied = false;

  Image() = default;
  Image(int w, int h) : width(w), height(h), rgba(static_cast<std::size_t>(w) * h * 4, 0) {}
  bool empty() const { return width <= 0 || height <= 0; }
  std::uint8_t* pixel(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* pixel(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  }
};

// Pictures larger than this many pixels are refused before their pixels are
// decoded (about 40 megapixels: 8K UHD fits).
inline constexpr long long kDefaultMaxPixels = 40LL * 1000 * 1000;

// Width and height from the picture's header, without decoding the pixels.
bool readPictureSize(const std::string& path, int* width, int* height, std::string* error);
// PNG, JPEG, BMP, TGA and the other formats stb_image reads; straight alpha.
// Pictures of more than `maxPixels` pixels are refused before decoding.
bool loadImage(const std::string& path, Image* image, std::string* error,
               long long maxPixels = kDefaultMaxPixels);
// The same from the bytes of a picture file in memory; `name` names it in
// messages.
bool loadImageFromMemory(const std::vector<std::uint8_t>& bytes, const std::string& name,
                         Image* image, std::string* error, long long maxPixels = kDefaultMaxPixels);
// A picture in memory as a file of `format` ("png", "jpg", "bmp" or "tga"),
// straight alpha.
bool encodePicture(const Image& image, const std::string& format, std::vector<std::uint8_t>* bytes,
                   std::string* error);
// Writes straight-alpha RGBA PNG (premultiplied pictures are converted
// first); every write, the sync and the close are checked.
bool savePng(const std::string& path, const Image& image, std::string* error);

void premultiply(Image& image);
void unpremultiply(Image& image);

// Colour bars, a hue gradient, a grey ramp and patches of falling alpha
// (premultiplied), plus a small marker that moves with `phase` (0..1 across
// the picture) so a multi-frame render of the card visibly animates.
Image makeTestCard(int width, int height, double phase = 0.0);

// Largest per-channel difference of two pictures of equal size; 256 when the
// sizes differ.
int maxChannelDifference(const Image& a, const Image& b);

}  // namespace host
