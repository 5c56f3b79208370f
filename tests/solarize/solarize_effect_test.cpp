// The Solarize effect object driven directly through fx::Effect, where the
// test controls effect time: palette drift with "Speed" against the model, and
// one whole turn every 4 seconds at full speed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "effect/effect.h"
#include "gl/gl_state.h"
#include "gl/render_target.h"
#include "gl/texture_2d.h"
#include "shell/effect_descriptor.h"
#include "tests/gl/gl_test_support.h"
#include "tests/solarize/solarize_model.h"

namespace {

// Draws the effect into an offscreen target of the input's size and reads the bytes back, so a
// test can pick any effect time and compare frames with the CPU model or with each other. SetUp
// builds a seeded random picture and keeps it both as a texture and as model texels, so both sides
// start from the same bytes. The render() helper varies just the parameters and the time; the rest
// of the frame is fixed.
class SolarizeEffect : public gltest::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    texels.width = 48;
    texels.height = 32;
    std::mt19937 rng(99);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < texels.width * texels.height; ++i) {
      // Multiples of 7 are fully transparent, other multiples of 3 get a random alpha and the rest
      // are opaque. Index 21 meets both tests and is transparent.
      const int a = (i % 7 == 0) ? 0 : (i % 3 == 0 ? byte(rng) : 255);
      // Rounded premultiply keeps each colour at or below its alpha: 200 at alpha 128 gives (25600
      // + 127) / 255 = 100.
      for (int c = 0; c < 3; ++c)
        texels.rgba.push_back(static_cast<std::uint8_t>((byte(rng) * a + 127) / 255));
      texels.rgba.push_back(static_cast<std::uint8_t>(a));
    }
    // Sampled as the host's input: linear, clamped.
    ASSERT_TRUE(
        input.create(texels.width, texels.height, GL_RGBA8, true, false, texels.rgba.data()));
    ASSERT_TRUE(output.ensure(texels.width, texels.height, GL_RGBA8, false, false));
    effect.reset(makeEffect(kEffectDescriptor));
    ASSERT_TRUE(effect);
    ASSERT_TRUE(effect->initGL());
  }
  void TearDown() override {
    // Releases in the reverse order of SetUp, with the base fixture last.
    effect->releaseGL();
    resetGlState();
    output.release();
    input.release();
    GlTest::TearDown();
  }

  std::vector<std::uint8_t> render(const std::array<float, 7>& params, double time) {
    EffectFrame frame;
    frame.width = texels.width;
    frame.height = texels.height;
    frame.time = time;
    frame.inputTexture = input.name;
    frame.scene = &scene;
    frame.outputFbo = output.framebuffer;
    frame.params = params.data();
    frame.mix = 1.0f;
    effect->render(frame);
    resetGlState();
    std::vector<std::uint8_t> pixels(texels.rgba.size());
    // glReadPixels reads the bound framebuffer, so the output is bound explicitly after the state
    // reset.
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
    glReadPixels(0, 0, texels.width, texels.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }

  solarize_model::InputTexels texels;
  Texture2D input;
  RenderTarget output;
  SceneInfo scene;
  std::unique_ptr<fx::Effect> effect;
};

TEST_F(SolarizeEffect, DriftFollowsEffectTimeAsModelled) {
  struct Case {
    std::array<float, 7> params;
    double time;
  };
  const Case cases[] = {
      {{0, 0.25f, 0, 0, 1.0f, 0.35f, 0.7f}, 0.7},
      {{1, 0.5f, 0.1f, 0.3f, 0.37f, 0.6f, 0.2f}, 3.3},
      {{3, 1.0f, 0, 1.0f, 0.8f, 0, 1.0f}, 100.25},
      {{4, 0, 0.5f, 0, 0.05f, 1.0f, 0}, 12.0},
  };
  for (const Case& c : cases) {
    solarize_model::Settings settings;
    settings.params = c.params;
    settings.time = static_cast<float>(c.time);
    settings.outWidth = texels.width;
    settings.outHeight = texels.height;
    std::vector<bool> seam;
    const auto model = solarize_model::render(texels, settings, &seam);
    const auto gpu = render(c.params, c.time);
    int beyond = 0;
    for (std::size_t i = 0; i < gpu.size(); ++i) {
      // seam has one flag per pixel while i counts channels, hence i / 4. Flagged pixels may fall
      // on either side of the Rainbow wrap.
      if (std::abs(gpu[i] - model[i]) > 2 && !seam[i / 4]) ++beyond;
    }
    EXPECT_EQ(beyond, 0) << "time " << c.time << " palette " << c.params[0];
  }
}

TEST_F(SolarizeEffect, FullSpeedTurnsOnceEveryFourSeconds) {
  const std::array<float, 7> params = {2, 0.25f, 0, 0, 1.0f, 0.35f, 0.7f};
  const auto start = render(params, 1.0);
  // At full speed the drift is time * 0.25: 1 s gives 0.25 and 5 s gives 1.25, the same palette
  // position, while 3 s gives 0.75, half a turn away.
  const auto turned = render(params, 5.0);
  const auto half = render(params, 3.0);
  int maxDiff = 0;
  for (std::size_t i = 0; i < start.size(); ++i)
    maxDiff = std::max(maxDiff, std::abs(start[i] - turned[i]));
  EXPECT_LE(maxDiff, 1);
  EXPECT_NE(start, half);
  // Speed 0: no drift at all.
  const std::array<float, 7> still = {2, 0.25f, 0, 0, 0, 0.35f, 0.7f};
  EXPECT_EQ(render(still, 0.0), render(still, 37.0));
}

}  // namespace
