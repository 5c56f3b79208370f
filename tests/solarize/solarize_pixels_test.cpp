// The Solarize module as a host drives it, compared pixel by pixel with the
// CPU model: random parameter sets over all palettes and edge values, Mix
// 0.0021 / 0.5 / 1, transparent pixels, a picture smaller than its texture,
// scaled outputs and a tall output with visible stripes. Bypass reproduces
// the input exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/platform/gl_context.h"
#include "host/gl_targets.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/module.h"
#include "tests/solarize/solarize_model.h"
#include "tests/support/module_suite.h"

namespace {

constexpr int kTolerance = 2;  // out of 255
constexpr int kMixIndex = 7;

// Premultiplied test picture: random colours with alpha 0, 255 or random,
// a grey ramp row, black and white pixels, and fully transparent patches.
host::Image makePicture(int width, int height, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  host::Image image(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = image.pixel(x, y);
      int a;
      switch (byte(rng) % 4) {
        case 0:
          a = 0;
          break;
        case 1:
          a = byte(rng);
          break;
        default:
          a = 255;
          break;
      }
      int rgb[3] = {byte(rng), byte(rng), byte(rng)};
      if (y == 1) rgb[0] = rgb[1] = rgb[2] = x * 255 / (width - 1), a = 255;   // grey ramp
      if (y == 2 && x < 4) rgb[0] = rgb[1] = rgb[2] = (x % 2) * 255, a = 255;  // black, white
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((rgb[c] * a + 127) / 255);
      p[3] = static_cast<std::uint8_t>(a);
    }
  }
  image.premultiplied = true;
  return image;
}

// The texels the host uploads: the picture bottom-up in the lower-left corner
// of a transparent allocation.
solarize_model::InputTexels texelsOf(const host::Image& picture, int hw, int hh) {
  solarize_model::InputTexels texels;
  texels.width = hw;
  texels.height = hh;
  texels.rgba.assign(static_cast<std::size_t>(hw) * hh * 4, 0);
  for (int y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = picture.pixel(0, picture.height - 1 - y);
    std::copy(row, row + picture.width * 4, &texels.rgba[static_cast<std::size_t>(y) * hw * 4]);
  }
  return texels;
}

// One frame's settings: the seven stored Solarize values and Mix.
struct Case {
  std::array<float, 7> params;
  float mix;
};

struct Mismatches {
  long pixels = 0;
  long beyond = 0;        // pixels with a channel off by more than the tolerance
  long beyondAtSeam = 0;  // of those, pixels on the Rainbow wrap edge
  int worst = 0;
};

Mismatches& totals() {
  static Mismatches all;
  return all;
}

class SolarizePixels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::openModuleSuite(QELFX_SOLARIZE_MODULE, context_, module_);
  }
  static void TearDownTestSuite() {
    testsupport::closeModuleSuite(context_, module_);
    const Mismatches& t = totals();
    std::printf(
        "[ pixels ] %ld compared, %ld beyond %d/255 (%ld on the Rainbow wrap edge), worst %d\n",
        t.pixels, t.beyond, kTolerance, t.beyondAtSeam, t.worst);
  }
  void SetUp() override {
    ASSERT_NE(module_, nullptr);
    ASSERT_TRUE(context_->makeCurrent());
  }

  // Renders one frame on a fresh instance (effect time 0 on its first frame)
  // and compares it with the model. Returns the module's picture.
  host::Image renderOne(const host::InputTexture& input, const Case& c, int outW, int outH) {
    std::string error;
    auto instance = host::Instance::create(*module_, outW, outH, &error);
    EXPECT_TRUE(instance) << error;
    if (!instance) return {};
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(instance->setParameter(i, c.params[i]));
    EXPECT_TRUE(instance->setParameter(kMixIndex, c.mix));
    host::OutputTarget output;
    EXPECT_TRUE(output.create(outW, outH));
    EXPECT_TRUE(instance->process(input, output));
    return output.read();
  }

  void compareWithModel(const host::InputTexture& input, const solarize_model::InputTexels& texels,
                        const Case& c, int outW, int outH, const std::string& label) {
    const host::Image gpu = renderOne(input, c, outW, outH);
    ASSERT_EQ(gpu.width, outW);

    solarize_model::Settings settings;
    std::string stored;
    // The model gets the values as the module stored them.
    {
      std::string error;
      auto probe = host::Instance::create(*module_, 1, 1, &error);
      ASSERT_TRUE(probe) << error;
      for (int i = 0; i < 7; ++i) {
        probe->setParameter(i, c.params[i]);
        settings.params[i] = probe->getParameter(i);
        stored += std::to_string(settings.params[i]) + " ";
      }
      probe->setParameter(kMixIndex, c.mix);
      settings.mix = probe->getParameter(kMixIndex);
    }
    settings.inputMax[0] =
        static_cast<float>(input.width()) / static_cast<float>(input.hardwareWidth());
    settings.inputMax[1] =
        static_cast<float>(input.height()) / static_cast<float>(input.hardwareHeight());
    settings.outWidth = outW;
    settings.outHeight = outH;
    std::vector<bool> seam;
    const std::vector<std::uint8_t> model = solarize_model::render(texels, settings, &seam);

    Mismatches local;
    int reported = 0;
    for (int y = 0; y < outH; ++y) {
      for (int x = 0; x < outW; ++x) {
        const std::uint8_t* g = gpu.pixel(x, outH - 1 - y);
        const std::size_t i = static_cast<std::size_t>(y) * outW + x;
        int diff = 0;
        for (int ch = 0; ch < 4; ++ch) diff = std::max(diff, std::abs(g[ch] - model[i * 4 + ch]));
        ++local.pixels;
        local.worst = std::max(local.worst, diff);
        if (diff <= kTolerance) continue;
        ++local.beyond;
        if (seam[i]) {
          ++local.beyondAtSeam;
          continue;
        }
        if (reported++ < 5) {
          ADD_FAILURE() << label << " params " << stored << "mix " << settings.mix << " pixel ("
                        << x << "," << y << ") gpu " << int(g[0]) << "," << int(g[1]) << ","
                        << int(g[2]) << "," << int(g[3]) << " model " << int(model[i * 4]) << ","
                        << int(model[i * 4 + 1]) << "," << int(model[i * 4 + 2]) << ","
                        << int(model[i * 4 + 3]);
        }
      }
    }
    EXPECT_EQ(local.beyond - local.beyondAtSeam, 0) << label << ": pixels off by more than 2/255";
    Mismatches& t = totals();
    t.pixels += local.pixels;
    t.beyond += local.beyond;
    t.beyondAtSeam += local.beyondAtSeam;
    t.worst = std::max(t.worst, local.worst);
  }

  static host::GlContext* context_;
  static host::Module* module_;
};

host::GlContext* SolarizePixels::context_ = nullptr;
host::Module* SolarizePixels::module_ = nullptr;

// Random sets that visit every palette (also between options), every edge
// value and both sides of the 0.001 thresholds of the plain Rainbow case.
std::vector<Case> parameterSets() {
  std::vector<Case> cases;
  const float mixes[] = {0.0021f, 0.5f, 1.0f};
  const float edges[] = {0.0f, 1.0f, 0.001f, 0.0009f, 0.5f};
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (int n = 0; n < 45; ++n) {
    Case c;
    c.params[0] = n < 25 ? static_cast<float>(n % 5) : 4.0f * unit(rng);
    for (int i = 1; i < 7; ++i) {
      c.params[i] = (unit(rng) < 0.3f) ? edges[static_cast<int>(unit(rng) * 5) % 5] : unit(rng);
    }
    c.mix = mixes[n % 3];
    cases.push_back(c);
  }
  // Defaults, plain Rainbow, and Palette values on both sides of a rounding.
  cases.push_back({{0, 0.25f, 0, 0, 0, 0.35f, 0.7f}, 1.0f});
  cases.push_back({{0, 1, 0, 0, 0, 1, 1}, 1.0f});
  cases.push_back({{2.4f, 0.25f, 0, 0, 0, 0.35f, 0.7f}, 1.0f});
  cases.push_back({{2.5f, 0.25f, 0, 0, 0, 0.35f, 0.7f}, 1.0f});
  cases.push_back({{0, 0.25f, 0.001f, 0, 0, 0.35f, 0.7f}, 1.0f});
  return cases;
}

TEST_F(SolarizePixels, MatchesModelForRandomParameterSets) {
  // 61x37 picture in a 128x64 allocation.
  const host::Image picture = makePicture(61, 37, 7);
  host::InputTexture input;
  host::UploadOptions options;
  options.hardwareWidth = 128;
  options.hardwareHeight = 64;
  ASSERT_TRUE(input.upload(picture, options));
  const auto texels = texelsOf(picture, 128, 64);
  int n = 0;
  for (const Case& c : parameterSets()) {
    compareWithModel(input, texels, c, 61, 37, "set " + std::to_string(n++));
  }
}

TEST_F(SolarizePixels, MatchesModelWhenOutputIsScaled) {
  // The output size differs from the picture: srcPM samples between texels,
  // bilinearly, up to the edge of the used part.
  const host::Image picture = makePicture(33, 21, 11);
  host::InputTexture input;
  host::UploadOptions options;
  options.powerOfTwo = true;
  ASSERT_TRUE(input.upload(picture, options));
  const auto texels = texelsOf(picture, input.hardwareWidth(), input.hardwareHeight());
  const Case c{{3, 0.6f, 0.2f, 0.3f, 0, 0.9f, 0.5f}, 1.0f};
  compareWithModel(input, texels, c, 80, 50, "upscaled");
  compareWithModel(input, texels, c, 20, 13, "downscaled");
}

TEST_F(SolarizePixels, MatchesModelWithVisibleStripes) {
  // Above 1280 rows the stripe period exceeds 2 pixels.
  const host::Image picture = makePicture(24, 1400, 5);
  host::InputTexture input;
  ASSERT_TRUE(input.upload(picture));
  const auto texels = texelsOf(picture, 24, 1400);
  compareWithModel(input, texels, {{1, 0.25f, 0, 0, 0, 0.35f, 1.0f}, 1.0f}, 24, 1400, "tall");
}

TEST_F(SolarizePixels, BypassReproducesTheInputExactly) {
  const host::Image picture = makePicture(61, 37, 3);
  host::InputTexture input;
  host::UploadOptions options;
  options.hardwareWidth = 100;
  options.hardwareHeight = 50;
  ASSERT_TRUE(input.upload(picture, options));
  for (float mix : {0.002f, 0.0f}) {
    const host::Image out = renderOne(input, {{4, 1, 1, 1, 1, 1, 1}, mix}, 61, 37);
    ASSERT_EQ(out.width, 61);
    EXPECT_EQ(out.rgba, picture.rgba) << "mix " << mix;
  }
}

TEST_F(SolarizePixels, TransparentPixelsStayTransparent) {
  host::Image picture(8, 8);  // all (0, 0, 0, 0)
  picture.premultiplied = true;
  host::InputTexture input;
  ASSERT_TRUE(input.upload(picture));
  for (float mix : {0.5f, 1.0f}) {
    const host::Image out = renderOne(input, {{0, 1, 0.3f, 0.5f, 0.5f, 1, 1}, mix}, 8, 8);
    for (std::uint8_t v : out.rgba) EXPECT_EQ(v, 0);
  }
}

}  // namespace
