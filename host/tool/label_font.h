// Text for contact-sheet labels, drawn with stb_truetype from a TrueType font
// file (DejaVu Sans from Debian's fonts-dejavu-core by default; Arial on
// Windows).
#pragma once

#include <string>
#include <vector>

#include "host/image.h"

namespace fxhost {

#if defined(_WIN32)
inline constexpr const char* kDefaultFontPath = "C:\\Windows\\Fonts\\arial.ttf";
inline constexpr const char* kFontHint = "pass --font with a TrueType font file";
#else
inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr const char* kFontHint =
    "install the Debian package fonts-dejavu-core, or pass --font";
#endif

class LabelFont {
 public:
  LabelFont();
  ~LabelFont();
  LabelFont(const LabelFont&) = delete;
  LabelFont& operator=(const LabelFont&) = delete;

  bool load(const std::string& path, float pixelHeight, std::string* error);
  int lineHeight() const { return lineHeight_; }
  int textWidth(const std::string& text) const;
  // Draws UTF-8 text with its top-left corner at (x, y) over an opaque
  // picture, clipped to the picture.
  void draw(host::Image& image, int x, int y, const std::string& text,
            const unsigned char rgb[3]) const;

 private:
  struct Impl;
  Impl* impl_ = nullptr;
  int lineHeight_ = 0;
};

}  // namespace fxhost
