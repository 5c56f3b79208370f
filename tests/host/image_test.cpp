// Pictures: alpha conversions, PNG round trips and the test card.
#include "host/image.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Pins the picture helpers to exact bytes: single pixels go through premultiply and unpremultiply,
// small images through a PNG and back, and test cards are probed at chosen points. The
// premultiplied flag tells savePng which form the bytes are in, so tests that write such bytes by
// hand set it too.
struct AlphaCase {
  std::uint8_t straight, alpha, premultiplied;
};

TEST(Image, PremultiplyTable) {
  // Expected bytes are straight * alpha / 255, rounded to nearest: 100 at alpha 128 is 50.2, so
  // 50.
  const AlphaCase cases[] = {{200, 255, 200}, {200, 0, 0}, {255, 128, 128},
                             {100, 128, 50},  {1, 1, 0},   {0, 77, 0}};
  for (const AlphaCase& c : cases) {
    host::Image image(1, 1);
    image.rgba = {c.straight, c.straight, c.straight, c.alpha};
    host::premultiply(image);
    EXPECT_TRUE(image.premultiplied);
    EXPECT_EQ(image.rgba[0], c.premultiplied) << int(c.straight) << " at alpha " << int(c.alpha);
    EXPECT_EQ(image.rgba[3], c.alpha);
    host::unpremultiply(image);
    // Back within the precision alpha leaves.
    if (c.alpha == 255) {
      EXPECT_EQ(image.rgba[0], c.straight);
    } else if (c.alpha >= 128) {
      // 50 at alpha 128 comes back as 99.6, within one of 100. Alphas 1 to 127 are not compared,
      // as 1 at alpha 1 is already 0.
      EXPECT_NEAR(image.rgba[0], c.straight, 1);
    } else if (c.alpha == 0) {
      EXPECT_EQ(image.rgba[0], 0);
    }
  }
}

TEST(Image, UnpremultiplyClampsColourAboveAlpha) {
  host::Image image(1, 1);
  image.premultiplied = true;
  // 200 * 255 / 100 is 510, which must stop at 255, not wrap to 254. 10 gives 25.5, rounded up to
  // 26.
  image.rgba = {200, 10, 0, 100};
  host::unpremultiply(image);
  EXPECT_EQ(image.rgba[0], 255);
  EXPECT_EQ(image.rgba[1], 26);
}

TEST(Image, PngRoundTripKeepsStraightPixelsAndConvertsPremultiplied) {
  const std::string path = std::string(TEST_TMP_DIR) + "/roundtrip.png";
  host::Image straight(3, 2);
  // The cast wraps modulo 256: index 7 gives 264, stored as 8. That is an alpha below its colours,
  // so a detour through premultiplied form would show.
  for (std::size_t i = 0; i < straight.rgba.size(); ++i)
    straight.rgba[i] = static_cast<std::uint8_t>(i * 37 + 5);
  std::string error;
  ASSERT_TRUE(host::savePng(path, straight, &error)) << error;
  host::Image loaded;
  ASSERT_TRUE(host::loadImage(path, &loaded, &error)) << error;
  EXPECT_FALSE(loaded.premultiplied);
  EXPECT_EQ(loaded.width, 3);
  EXPECT_EQ(loaded.height, 2);
  EXPECT_EQ(loaded.rgba, straight.rgba);

  host::Image premultiplied(1, 1);
  premultiplied.premultiplied = true;
  // The file holds straight alpha: 50 * 255 / 128 is 99.6, so 100.
  premultiplied.rgba = {50, 25, 0, 128};
  ASSERT_TRUE(host::savePng(path, premultiplied, &error)) << error;
  ASSERT_TRUE(host::loadImage(path, &loaded, &error));
  EXPECT_EQ(loaded.rgba, (std::vector<std::uint8_t>{100, 50, 0, 128}));
  std::remove(path.c_str());
}

TEST(Image, LoadFailureNamesTheFile) {
  host::Image image;
  std::string error;
  EXPECT_FALSE(host::loadImage("/nonexistent/picture.png", &image, &error));
  EXPECT_NE(error.find("/nonexistent/picture.png"), std::string::npos) << error;
  // error still holds the load message, but with another path, so it cannot satisfy the next
  // check.
  EXPECT_FALSE(host::savePng("/nonexistent/dir/out.png", host::Image(2, 2), &error));
  EXPECT_NE(error.find("/nonexistent/dir/out.png"), std::string::npos) << error;
}

TEST(TestCard, HasBarsRampAndTransparentPatchesPremultiplied) {
  const host::Image card = host::makeTestCard(320, 180);
  ASSERT_EQ(card.width, 320);
  ASSERT_EQ(card.height, 180);
  EXPECT_TRUE(card.premultiplied);
  int opaque = 0, transparent = 0, partial = 0;
  for (int y = 0; y < card.height; ++y)
    for (int x = 0; x < card.width; ++x) {
      const std::uint8_t* p = card.pixel(x, y);
      ASSERT_LE(std::max({p[0], p[1], p[2]}), p[3]) << "colour above alpha at " << x << "," << y;
      // The three conditions split the alpha range, so a pixel adds to exactly one count.
      opaque += p[3] == 255;
      transparent += p[3] == 0;
      partial += p[3] > 0 && p[3] < 255;
    }
  EXPECT_GT(opaque, card.width * card.height / 2);
  EXPECT_GT(transparent, 0);
  EXPECT_GT(partial, 0);
  // Grey ramp: darker on the left than on the right, and grey.
  const int rampY = card.height * 66 / 100;
  EXPECT_LT(card.pixel(2, rampY)[0], 10);
  EXPECT_GT(card.pixel(card.width - 3, rampY)[0], 245);
  EXPECT_EQ(card.pixel(100, rampY)[0], card.pixel(100, rampY)[2]);
  // Bars: top-left white-ish, top-right dark.
  EXPECT_GT(card.pixel(0, card.height / 3)[0], 200);
  EXPECT_LT(card.pixel(card.width - 1, card.height / 3)[0], 30);
}

TEST(TestCard, MarkerMovesWithPhase) {
  const host::Image a = host::makeTestCard(64, 48, 0.0), b = host::makeTestCard(64, 48, 0.5);
  EXPECT_GT(host::maxChannelDifference(a, b), 100);
  // Phase 1.0 is a full turn and must draw the same card as 0.0.
  EXPECT_EQ(host::maxChannelDifference(a, host::makeTestCard(64, 48, 1.0)), 0);
  // 256 is one more than two 8-bit channels can differ, so it marks a size mismatch.
  EXPECT_EQ(host::maxChannelDifference(a, host::makeTestCard(64, 40)), 256);
}

}  // namespace
