// stb_truetype glyph rendering for labels.
#include "host/tool/label_font.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

namespace fxhost {

// The font info points into data rather than copying it, so data must stay unchanged for as long
// as info is used. scale turns font units into pixels; ascent is already in pixels.
struct LabelFont::Impl {
  std::vector<unsigned char> data;
  stbtt_fontinfo info{};
  float scale = 1.0f;
  int ascent = 0;
};

namespace {

// Minimal UTF-8 decoding; invalid bytes come out as '?'.
std::vector<int> codepoints(const std::string& text) {
  std::vector<int> out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    int cp = '?', extra = 0;
    // The high bits of the first byte tell how many bytes follow. A stray continuation byte
    // matches no case and stays '?', using up that one byte.
    if (c < 0x80)
      cp = c;
    else if ((c >> 5) == 6)
      cp = c & 0x1f, extra = 1;
    else if ((c >> 4) == 14)
      cp = c & 0x0f, extra = 2;
    else if ((c >> 3) == 30)
      cp = c & 0x07, extra = 3;
    ++i;
    for (int k = 0; k < extra; ++k, ++i) {
      // The byte that breaks the sequence is not consumed but decoded afresh: C3 41 gives '?' and
      // then 'A'.
      if (i >= text.size() || (static_cast<unsigned char>(text[i]) >> 6) != 2) {
        cp = '?';
        break;
      }
      // Each following byte adds six bits: C3 A9 gives 3 * 64 + 41 = 233, an e with an acute
      // accent.
      cp = (cp << 6) | (static_cast<unsigned char>(text[i]) & 0x3f);
    }
    out.push_back(cp);
  }
  return out;
}

}  // namespace

LabelFont::LabelFont() : impl_(new Impl) {}
// The object owns impl_ alone; the class forbids copying, so it is deleted once.
LabelFont::~LabelFont() { delete impl_; }

bool LabelFont::load(const std::string& path, float pixelHeight, std::string* error) {
  std::ifstream file(host::filePath(path), std::ios::binary);
  if (!file) {
    *error = "cannot read font '" + path + "' (" + kFontHint + ")";
    return false;
  }
  impl_->data.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  // Index 0 is the first face, also in a collection file that holds several.
  const int offset = stbtt_GetFontOffsetForIndex(impl_->data.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&impl_->info, impl_->data.data(), offset)) {
    *error = "'" + path + "' is not a TrueType font";
    return false;
  }
  impl_->scale = stbtt_ScaleForPixelHeight(&impl_->info, pixelHeight);
  int ascent = 0, descent = 0, gap = 0;
  stbtt_GetFontVMetrics(&impl_->info, &ascent, &descent, &gap);
  impl_->ascent = static_cast<int>(std::ceil(ascent * impl_->scale));
  // descent is negative below the baseline, so subtracting it adds: 1900, -480 and gap 0 at scale
  // 0.01 make 23.8, rounded up to 24. Set last, so a font that never loaded keeps height 0.
  lineHeight_ = static_cast<int>(std::ceil((ascent - descent + gap) * impl_->scale));
  return true;
}

// Needs a loaded font. Adds up the same advances and kerning as draw and rounds up once at the
// end, so rounding errors do not pile up per glyph.
int LabelFont::textWidth(const std::string& text) const {
  float x = 0;
  const auto cps = codepoints(text);
  for (std::size_t i = 0; i < cps.size(); ++i) {
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&impl_->info, cps[i], &advance, &bearing);
    x += advance * impl_->scale;
    if (i + 1 < cps.size())
      x += impl_->scale * stbtt_GetCodepointKernAdvance(&impl_->info, cps[i], cps[i + 1]);
  }
  return static_cast<int>(std::ceil(x));
}

void LabelFont::draw(host::Image& image, int x, int y, const std::string& text,
                     const unsigned char rgb[3]) const {
  // Height 0 means that no font was loaded.
  if (lineHeight_ == 0) return;
  const auto cps = codepoints(text);
  float penX = static_cast<float>(x);
  // Glyph offsets count from the baseline, while y is the top of the text.
  const int baseline = y + impl_->ascent;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    int advance = 0, bearing = 0;
    stbtt_GetCodepointHMetrics(&impl_->info, cps[i], &advance, &bearing);
    // The pen's fraction goes into the glyph's rendering and its whole part into gx: at 10.25 the
    // glyph is shifted by 0.25 and placed from column 10.
    const float shiftX = penX - std::floor(penX);
    int w = 0, h = 0, xoff = 0, yoff = 0;
    unsigned char* glyph = stbtt_GetCodepointBitmapSubpixel(
        &impl_->info, impl_->scale, impl_->scale, shiftX, 0.0f, cps[i], &w, &h, &xoff, &yoff);
    const int gx = static_cast<int>(std::floor(penX)) + xoff, gy = baseline + yoff;
    for (int row = 0; row < h; ++row) {
      const int py = gy + row;
      if (py < 0 || py >= image.height) continue;
      for (int col = 0; col < w; ++col) {
        const int px = gx + col;
        if (px < 0 || px >= image.width) continue;
        const unsigned coverage = glyph[row * w + col];
        std::uint8_t* p = image.pixel(px, py);
        // Adding 127 rounds to the nearest value: 255 over 0 at coverage 128 gives 32767 / 255 =
        // 128. Coverage 0 leaves the pixel as it was, and alpha is not touched.
        for (int c = 0; c < 3; ++c)
          p[c] =
              static_cast<std::uint8_t>((rgb[c] * coverage + p[c] * (255 - coverage) + 127) / 255);
      }
    }
    stbtt_FreeBitmap(glyph, nullptr);
    penX += advance * impl_->scale;
    if (i + 1 < cps.size())
      penX += impl_->scale * stbtt_GetCodepointKernAdvance(&impl_->info, cps[i], cps[i + 1]);
  }
}

}  // namespace fxhost
