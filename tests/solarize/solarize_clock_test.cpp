// The Solarize module's code in this process with the module clock under the
// test's control: "Speed" drifts the palette on the module clock, frame by
// frame as the model says, and a pause of more than a second starts effect
// time again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/gl_api.h"
#include "shell/fx_plugin.h"
#include "shell/module_clock.h"
#include "tests/solarize/solarize_model.h"
#include "tests/support/gl_context.h"
#include "tests/support/host_gl_objects.h"

namespace {

constexpr int kWidth = 32;
constexpr int kHeight = 8;
enum : FFUInt32 { Palette = 0, Speed = 4, Scanlines = 6, Mix = 7 };

// Opaque: a luminance ramp across, a red-blue tilt and a green step up.
std::uint32_t picture(int x, int y) {
  const auto r = static_cast<std::uint32_t>(x * 8);
  const auto g = static_cast<std::uint32_t>(y * 32);
  const auto b = static_cast<std::uint32_t>(255 - x * 6);
  return 0xFF000000u | (b << 16) | (g << 8) | r;
}

double gNow = 0.0;
double fakeNow() { return gNow; }

class SolarizeClock : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testsupport::useSharedGlContext());
    clocktesting::setModuleClockSource(fakeNow);
    input.create(kWidth, kHeight, kWidth, kHeight, picture);
    output.create(kWidth, kHeight);
    texels.width = kWidth;
    texels.height = kHeight;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const std::uint32_t p = picture(x, y);
        for (int c = 0; c < 4; ++c) texels.rgba.push_back(static_cast<std::uint8_t>(p >> (8 * c)));
      }
    }
  }
  void TearDown() override {
    input.release();
    output.release();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    clocktesting::setModuleClockSource(nullptr);
  }

  std::vector<std::uint8_t> frame(FxPlugin& plugin) {
    FFGLTextureStruct* inputs[1] = {&input.info};
    ProcessOpenGLStruct pgl{1, inputs, output.framebuffer};
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
    EXPECT_EQ(plugin.ProcessOpenGL(&pgl), FF_SUCCESS);
    const std::vector<std::uint32_t> packed = output.read();
    std::vector<std::uint8_t> bytes(packed.size() * 4);
    std::memcpy(bytes.data(), packed.data(), bytes.size());
    return bytes;
  }

  testsupport::HostTexture input;
  testsupport::HostTarget output;
  solarize_model::InputTexels texels;
};

TEST_F(SolarizeClock, SpeedDriftsOnTheModuleClockAndAPauseRestartsIt) {
  FxPlugin plugin;
  for (FFUInt32 i = 0; i < plugin.GetNumParams(); ++i) {
    float value = 0.0f;
    ASSERT_TRUE(plugin.GetParamDefault(i, &value));
    plugin.SetFloatParameter(i, value);
  }
  // Psychedelic wraps without a seam; full speed is a quarter turn a second.
  ASSERT_EQ(plugin.SetFloatParameter(Palette, 2.0f), FF_SUCCESS);
  ASSERT_EQ(plugin.SetFloatParameter(Speed, 1.0f), FF_SUCCESS);
  ASSERT_EQ(plugin.SetFloatParameter(Scanlines, 0.0f), FF_SUCCESS);
  const FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
  gNow = 50.0;
  ASSERT_EQ(plugin.InitGL(&viewport), FF_SUCCESS);

  solarize_model::Settings settings;
  for (FFUInt32 i = 0; i < 7; ++i) settings.params[i] = plugin.GetFloatParameter(i);
  settings.mix = plugin.GetFloatParameter(Mix);
  settings.outWidth = kWidth;
  settings.outHeight = kHeight;

  struct Step {
    double advance;  // module clock, seconds
    double time;     // effect time the frame must show
  };
  // First frame at 0; steps of up to a second keep adding up; a gap of more
  // than a second starts again at 0; one of exactly a second does not.
  const Step steps[] = {{0.0, 0.0}, {0.3, 0.3}, {0.6, 0.9}, {1.0, 1.9},
                        {1.5, 0.0}, {0.5, 0.5}, {1.0, 1.5}, {0.5, 2.0}};
  std::vector<std::vector<std::uint8_t>> shown;
  for (const Step& s : steps) {
    gNow += s.advance;
    SCOPED_TRACE(testing::Message() << "module clock " << gNow << ", effect time " << s.time);
    shown.push_back(frame(plugin));
    settings.time = static_cast<float>(s.time);
    const std::vector<std::uint8_t> model = solarize_model::render(texels, settings);
    int beyond = 0;
    for (std::size_t i = 0; i < model.size(); ++i)
      beyond += std::abs(shown.back()[i] - model[i]) > 2;
    EXPECT_EQ(beyond, 0);
  }
  EXPECT_NE(shown[1], shown[0]) << "the palette drifts";
  EXPECT_EQ(shown[4], shown[0]) << "after the pause effect time is 0 again";
  ASSERT_EQ(plugin.DeInitGL(), FF_SUCCESS);
}

}  // namespace
