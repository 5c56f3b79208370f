// The model itself against the look's reference points, so the pixel tests
// compare the module with something known to be right.
#include <gtest/gtest.h>

#include "tests/solarize/solarize_model.h"

namespace {

using solarize_model::InputTexels;
using solarize_model::Settings;

// One opaque grey (or coloured) texel, output 1x1, no stripes, Mix 1.
solarize_model::Rgba shadeOne(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a,
                              std::array<float, 7> params) {
  InputTexels texels{1, 1, {r, g, b, a}};
  Settings settings;
  settings.params = params;
  settings.params[6] = 0.0f;
  settings.outWidth = 1;
  settings.outHeight = 1;
  return solarize_model::shade(texels, settings, 0, 0).colour;
}

constexpr std::array<float, 7> kDefaults = {0, 0.25f, 0, 0, 0, 0.35f, 0.7f};

TEST(SolarizeModel, DefaultLookReferencePoints) {
  struct Row {
    std::uint8_t grey;
    float r, g, b;
  };
  // Black -> navy; mid-grey s = 0.6 between orange and red; white s = 0.8.
  // 128/255 is not exactly 0.5, hence the tolerance.
  for (const Row row : {Row{0, 0.016f, 0.090f, 0.251f}, Row{128, 0.817f, 0.212f, 0.144f},
                        Row{255, 0.832f, 0.107f, 0.212f}}) {
    const auto c = shadeOne(row.grey, row.grey, row.grey, 255, kDefaults);
    EXPECT_NEAR(c[0], row.r, 0.006f) << int(row.grey);
    EXPECT_NEAR(c[1], row.g, 0.006f) << int(row.grey);
    EXPECT_NEAR(c[2], row.b, 0.006f) << int(row.grey);
    EXPECT_EQ(c[3], 1.0f);
  }
}

TEST(SolarizeModel, PaletteChoiceAndWrapping) {
  // Palette 2.4 is Psychedelic (k 2), 2.5 Ocean (k 3): compare with pal at
  // the same position.
  auto params = kDefaults;
  params[0] = 2.4f;
  const auto psychedelic = shadeOne(0, 0, 0, 255, params);
  EXPECT_NEAR(psychedelic[0], 0.95f, 1e-6f);  // pal(0, 2) = c0
  params[0] = 2.5f;
  const auto ocean = shadeOne(0, 0, 0, 255, params);
  EXPECT_NEAR(ocean[2], 0.15f, 1e-6f);

  // Plain Rainbow clamps: white with a full fold stays below the wrap;
  // Shift 0.001 switches to the wrapping formula.
  EXPECT_NEAR(solarize_model::palette(0.999f, 0)[0], 0.86f, 0.001f);
  const auto a = solarize_model::palette(1.25f, 1);
  const auto b = solarize_model::palette(0.25f, 1);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(a[c], b[c]);
  // Palettes 1..4 end on their first colour: no seam at the wrap.
  for (int k = 1; k <= 4; ++k) {
    const auto end = solarize_model::palette(0.99999f, k);
    const auto start = solarize_model::palette(0.0f, k);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(end[c], start[c], 1e-3f) << k;
  }
}

TEST(SolarizeModel, FoldDetailAndTransparency) {
  // Solarize 100 % on mid-grey: s = 0.9 -> pal(0.9, 0).
  auto params = kDefaults;
  params[1] = 1.0f;
  const auto c = shadeOne(128, 128, 128, 255, params);
  const auto expected = solarize_model::palette(0.9f, 0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(c[i], expected[i], 0.01f);
  // A transparent texel gives a transparent result; half alpha premultiplies.
  const auto clear = shadeOne(0, 0, 0, 0, kDefaults);
  for (float v : clear) EXPECT_EQ(v, 0.0f);
  const auto half = shadeOne(64, 64, 64, 128, kDefaults);
  const auto full = shadeOne(128, 128, 128, 255, kDefaults);
  EXPECT_NEAR(half[0], full[0] * 128.0f / 255.0f, 0.01f);
}

TEST(SolarizeModel, StripeFactorAtDefaultScanlines) {
  // Up to 1280 rows the period is 2 pixels: every centre gets 1 - 0.11 * 0.7.
  InputTexels texels{1, 1, {0, 0, 0, 255}};
  Settings settings;
  settings.params = kDefaults;
  settings.outWidth = 4;
  settings.outHeight = 720;
  for (int x = 0; x < 4; ++x) {
    const auto c = solarize_model::shade(texels, settings, x, 0).colour;
    EXPECT_NEAR(c[2], 0.251f * 0.923f, 1e-4f) << x;
  }
}

}  // namespace
