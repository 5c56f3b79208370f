// Pictures: stb_image for reading, stb_image_write for PNG, and the test card.
#include "host/image.h"

#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace host {

namespace {

// Decodes picture files with stb_image into RGBA8 `Image` objects, encodes them again, converts
// between straight and premultiplied colour, draws a test card and compares pictures. Both loaders
// read the header first, apply the pixel limit, then decode to four channels and hand stb's buffer
// to takeDecoded. Saving runs the other way: encodePicture fills a byte vector, from a
// straight-alpha copy if needed, and savePng passes it to writeWholeFile. The `premultiplied` flag
// decides whether a conversion does anything, so code that changes pixels must keep it true to
// them. Failures come back as false, with a message if `error` is given.
struct FileCloser {
  // unique_ptr runs its deleter only for a non-null pointer, so a failed open never reaches
  // fclose.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// stb_image's reason, or a generic one where it gives none.
std::string stbReason() {
  const char* why = stbi_failure_reason();
  return why && *why ? why : "not a picture in a format this tool reads";
}

File openForReading(const std::string& path, const char* verb, std::string* error) {
  File file(openFile(path, "rb"));
  if (!file && error)
    *error = std::string("cannot ") + verb + " picture '" + path + "': " + std::strerror(errno);
  return file;
}

// The encoders may call this many times for one picture, so it must append and never replace.
// `context` is the vector encodePicture passed in.
void appendBytes(void* context, void* data, int size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* begin = static_cast<const std::uint8_t*>(data);
  bytes->insert(bytes->end(), begin, begin + size);
}

// The decoder's pixel limit, checked from the header before decoding.
bool withinPixelLimit(int w, int h, const std::string& name, long long maxPixels,
                      std::string* error) {
  // Widened before multiplying: 65536 x 65536 is 4294967296, which a 32-bit int cannot hold. A
  // picture exactly at the limit passes.
  if (static_cast<long long>(w) * h <= maxPixels) return true;
  if (error)
    *error = "picture '" + name + "' is " + std::to_string(w) + "x" + std::to_string(h) +
             ", more than the limit of " + std::to_string(maxPixels) + " pixels";
  return false;
}

// Moves stb's straight RGBA pixels into the image and frees them.
bool takeDecoded(stbi_uc* data, int w, int h, const std::string& name, Image* image,
                 std::string* error) {
  // A null buffer is how stb reports a failed decode. The image is left as it was.
  if (!data) {
    if (error) *error = "cannot read picture '" + name + "': " + stbReason();
    return false;
  }
  image->width = w;
  image->height = h;
  image->premultiplied = false;
  // The factor 4 holds because both loaders ask stb for four channels, whatever the file stores.
  image->rgba.assign(data, data + static_cast<std::size_t>(w) * h * 4);
  // assign copied the pixels, so stb's buffer has to be given back here.
  stbi_image_free(data);
  return true;
}

}  // namespace

bool readPictureSize(const std::string& path, int* width, int* height, std::string* error) {
  File file = openForReading(path, "read", error);
  if (!file) return false;
  int channels = 0;
  if (!stbi_info_from_file(file.get(), width, height, &channels)) {
    if (error) *error = "cannot read picture '" + path + "': " + stbReason();
    return false;
  }
  return true;
}

// Takes the size from the header first, so an oversized picture is refused before memory for its
// pixels is allocated.
bool loadImage(const std::string& path, Image* image, std::string* error, long long maxPixels) {
  int w = 0, h = 0;
  if (!readPictureSize(path, &w, &h, error)) return false;
  if (!withinPixelLimit(w, h, path, maxPixels, error)) return false;
  File file = openForReading(path, "read", error);
  if (!file) return false;
  int channels = 0;
  // The final 4 fixes the layout at RGBA; `channels` only receives the file's own count.
  stbi_uc* data = stbi_load_from_file(file.get(), &w, &h, &channels, 4);
  return takeDecoded(data, w, h, path, image, error);
}

bool loadImageFromMemory(const std::vector<std::uint8_t>& bytes, const std::string& name,
                         Image* image, std::string* error, long long maxPixels) {
  // stb takes the length as an int. Limiting it before the cast keeps a longer buffer from turning
  // into a negative length.
  const auto size = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
  int w = 0, h = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), size, &w, &h, &channels)) {
    if (error) *error = "cannot read picture '" + name + "': " + stbReason();
    return false;
  }
  if (!withinPixelLimit(w, h, name, maxPixels, error)) return false;
  stbi_uc* data = stbi_load_from_memory(bytes.data(), size, &w, &h, &channels, 4);
  return takeDecoded(data, w, h, name, image, error);
}

bool encodePicture(const Image& image, const std::string& format, std::vector<std::uint8_t>* bytes,
                   std::string* error) {
  // The fields are public and can disagree. The encoders read width * height * 4 bytes, so a
  // shorter buffer would be read past its end.
  if (image.empty() ||
      image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4) {
    if (error) *error = "empty picture";
    return false;
  }
  const Image* source = &image;
  // Declared outside the branch because `source` may point to it until the encoder has finished.
  // The caller's picture stays unchanged.
  Image straight;
  if (image.premultiplied) {
    straight = image;
    unpremultiply(straight);
    source = &straight;
  }
  // appendBytes adds to what is there, so old content would end up in front of the new file.
  bytes->clear();
  const int w = source->width, h = source->height;
  const void* pixels = source->rgba.data();
  int ok = 0;
  // Format names match in lower case only. The PNG row stride of w * 4 means rows without padding;
  // JPEG has no alpha, so that channel is lost.
  if (format == "png")
    ok = stbi_write_png_to_func(appendBytes, bytes, w, h, 4, pixels, w * 4);
  else if (format == "jpg" || format == "jpeg")
    ok = stbi_write_jpg_to_func(appendBytes, bytes, w, h, 4, pixels, 92);
  else if (format == "bmp")
    ok = stbi_write_bmp_to_func(appendBytes, bytes, w, h, 4, pixels);
  else if (format == "tga")
    ok = stbi_write_tga_to_func(appendBytes, bytes, w, h, 4, pixels);
  else {
    if (error) *error = "no picture format '" + format + "'";
    return false;
  }
  if (!ok || bytes->empty()) {
    if (error) *error = "the " + format + " encoder failed";
    return false;
  }
  return true;
}

bool savePng(const std::string& path, const Image& image, std::string* error) {
  std::vector<std::uint8_t> bytes;
  std::string why;
  // Encoding goes to memory first, so a picture that cannot be encoded never touches the file at
  // `path`.
  if (!encodePicture(image, "png", &bytes, &why)) {
    if (error) *error = "cannot write '" + path + "': " + why;
    return false;
  }
  return writeWholeFile(path, bytes.data(), bytes.size(), error);
}

// Adding 127 rounds to the nearest value: colour 101 at alpha 128 gives (12928 + 127) / 255 = 51,
// where plain division gives 50. The flag makes a second call do nothing.
void premultiply(Image& image) {
  if (image.premultiplied) return;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c)
      image.rgba[i + c] = static_cast<std::uint8_t>((image.rgba[i + c] * a + 127) / 255);
  }
  image.premultiplied = true;
}

// Reverses premultiply only approximately: 51 at alpha 128 gives (13005 + 64) / 128 = 102, though
// the colour began as 101. At alpha 0 the colour is gone, so it becomes 0 and the division is
// skipped.
void unpremultiply(Image& image) {
  if (!image.premultiplied) return;
  for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
    const unsigned a = image.rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      // Colour above alpha cannot come from straight colour; clamp it.
      image.rgba[i + c] =
          a == 0 ? 0
                 : static_cast<std::uint8_t>(std::min(255u, (image.rgba[i + c] * 255 + a / 2) / a));
    }
  }
  image.premultiplied = false;
}

namespace {

// Fully saturated hue to RGB; whole turns are dropped first. For h = 0, k is 5, 3 and 1 for red,
// green and blue, which gives 1, 0, 0; h = 1/3 gives pure green.
void hueToRgb(double h, double rgb[3]) {
  h = h - std::floor(h);
  for (int c = 0; c < 3; ++c) {
    double k = std::fmod(h * 6.0 + (c == 0 ? 5.0 : c == 1 ? 3.0 : 1.0), 6.0);
    rgb[c] = 1.0 - std::max(0.0, std::min({k, 4.0 - k, 1.0}));
  }
}

std::uint8_t toByte(double v) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

Image makeTestCard(int width, int height, double phase) {
  Image card(std::max(width, 1), std::max(height, 1));
  card.premultiplied = true;
  static const std::uint8_t kBars[8][3] = {{235, 235, 235}, {235, 235, 16}, {16, 235, 235},
                                           {16, 235, 16},   {235, 16, 235}, {235, 16, 16},
                                           {16, 16, 235},   {16, 16, 16}};
  const int w = card.width, h = card.height;
  // Integer percentages: a height of 100 puts the band ends at rows 40, 58 and 74. At height 1 all
  // three are 0, so only the alpha patches are drawn.
  const int barsEnd = h * 40 / 100, hueEnd = h * 58 / 100, rampEnd = h * 74 / 100;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      std::uint8_t* p = card.pixel(x, y);
      // Runs from 0 at the left edge to exactly 1 at the right; a width of 1 would divide by zero.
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
        // Steps through 1, 0.8, 0.6, 0.4, 0.2 and 0. Colour is multiplied by it below because the
        // card is marked premultiplied.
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
  // Only the fraction counts: 1.25 acts as 0.25, and 1.0 puts the marker back at the left edge.
  const double f = phase - std::floor(phase);
  // On a 100 x 100 card the side is 10, so a phase of 0.25 gives 0.25 * 90, cut to column 22. The
  // loops clip the square where the card is smaller than it.
  const int x0 = static_cast<int>(f * std::max(1, w - side));
  const int y0 = std::max(0, barsEnd / 2 - side / 2);
  for (int y = y0; y < std::min(h, y0 + side); ++y)
    for (int x = x0; x < std::min(w, x0 + side); ++x) {
      std::uint8_t* p = card.pixel(x, y);
      p[0] = p[1] = p[2] = p[3] = 255;
    }
  return card;
}

// 256 is more than two bytes can differ, so no real difference is mistaken for a size mismatch.
// Alpha is compared too; the `premultiplied` flags are not.
int maxChannelDifference(const Image& a, const Image& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
  int worst = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i)
    worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  return worst;
}

}  // namespace host
