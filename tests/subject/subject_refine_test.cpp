// The stage's person mask from a real network mask of a real photo, against
// the refinement as first written (tests/subject/refine_reference.h): the
// guided refinement computes each cell's colour and mask value once instead
// of per pixel, and must give the same mask within 1/255, for the landscape
// and the square network, padded inputs and every edge softness. Whatever GL
// state a host left, the stage draws the same mask and reads back the same
// bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/frame_sizes.h"
#include "analysis/subject_gpu.h"
#include "analysis/subject_hand_off.h"
#include "gl/render_target.h"
#include "gl/texture_2d.h"
#include "host/gl_targets.h"
#include "host/host_leftovers.h"
#include "host/image.h"
#include "tests/models/test_image.h"
#include "tests/subject/photo_frames.h"
#include "tests/subject/refine_reference.h"
#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"

namespace {

using Region = std::array<float, 4>;

// The part `region` (x0, y0, w, h, y up) of the photo at width x height,
// nearest sampling, rows top-down, opaque.
host::Image frameOf(const RgbImage& photo, const Region& region, int width, int height) {
  host::Image frame(width, height);
  for (int y = 0; y < height; ++y) {
    const float v = region[1] + region[3] * (1.0f - (static_cast<float>(y) + 0.5f) / height);
    const int py = std::clamp(static_cast<int>((1.0f - v) * photo.height), 0, photo.height - 1);
    for (int x = 0; x < width; ++x) {
      const float u = region[0] + region[2] * (static_cast<float>(x) + 0.5f) / width;
      const int px = std::clamp(static_cast<int>(u * photo.width), 0, photo.width - 1);
      const std::uint8_t* q = &photo.rgb[(static_cast<std::size_t>(py) * photo.width + px) * 3];
      std::uint8_t* p = frame.pixel(x, y);
      p[0] = q[0];
      p[1] = q[1];
      p[2] = q[2];
      p[3] = 255;
    }
  }
  return frame;
}

std::vector<std::uint8_t> readRed(std::uint32_t framebuffer, int width, int height) {
  std::vector<std::uint8_t> red(static_cast<std::size_t>(width) * height);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, red.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  return red;
}

TEST(SubjectRefine, GuidedRefinementMatchesTheReferenceWithinOneStep) {
  ASSERT_NO_FATAL_FAILURE(testsupport::useSharedGlContext());
  testsupport::startLogCapture();
  const RgbImage photo = loadTestImage("astronaut.jpg");
  ASSERT_GT(photo.width, 0);

  struct Case {
    const char* name;
    Region region;  // the frame, as a part of the photo
    int width, height;
    int hardwareWidth, hardwareHeight;  // the input's allocation
    std::int32_t analysisHeight;
  };
  const Case cases[] = {
      {"1080p band, landscape network", {0.0f, 0.4375f, 1.0f, 0.5625f}, 1920, 1080, 0, 0, 144},
      {"portrait, square network", {0.2f, 0.0f, 0.5625f, 1.0f}, 1080, 1920, 0, 0, 256},
      {"padded input, odd sizes", {0.1f, 0.3f, 0.8f, 0.6f}, 1003, 701, 1024, 1024, 144},
  };
  const float softness[] = {0.0f, 0.25f, 1.0f};

  testsupport::ReferenceRefine reference;
  ASSERT_TRUE(reference.build());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SceneInfo scene;
    const std::vector<std::uint8_t> mask = networkMaskOf(photo, c.region, c.analysisHeight, &scene);
    EXPECT_TRUE(scene.hasPerson);
    host::InputTexture input;
    host::UploadOptions options;
    options.hardwareWidth = c.hardwareWidth;
    options.hardwareHeight = c.hardwareHeight;
    ASSERT_TRUE(input.upload(frameOf(photo, c.region, c.width, c.height), options));
    const float inputMax[2] = {static_cast<float>(input.width()) / input.hardwareWidth(),
                               static_cast<float>(input.height()) / input.hardwareHeight()};
    host::OutputTarget output;
    ASSERT_TRUE(output.create(16, 16));

    fx::SubjectHandOff handOff;
    fx::SubjectGpu stage(handOff, nullptr);  // the test publishes the mask itself
    ASSERT_TRUE(stage.initGL());
    std::vector<std::uint8_t> published = mask;
    handOff.publish(published, fx::kAnalysisWidth, c.analysisHeight, SceneInfo{});

    Texture2D networkMask;
    ASSERT_TRUE(
        networkMask.create(fx::kAnalysisWidth, c.analysisHeight, GL_R8, true, false, mask.data()));
    RenderTarget expected;
    for (const float soft : softness) {
      SCOPED_TRACE(soft);
      stage.update(input.handle(), inputMax, c.width, c.height, fx::AiPerson, soft, false, 0.0,
                   1.0 / 60.0, output.fbo());
      const RenderTarget& target = stage.maskTarget();
      const int mw = target.texture.width;
      const int mh = target.texture.height;
      const std::vector<std::uint8_t> guided = readRed(target.framebuffer, mw, mh);

      ASSERT_TRUE(expected.ensure(mw, mh, GL_R8, true, false));
      expected.bind(0);
      glViewport(0, 0, mw, mh);
      reference.draw(networkMask.name, fx::kAnalysisWidth, c.analysisHeight, input.handle(),
                     inputMax, soft);
      const std::vector<std::uint8_t> want = readRed(expected.framebuffer, mw, mh);

      ASSERT_EQ(guided.size(), want.size());
      int worst = 0;
      long differing = 0;
      long edge = 0;  // pixels neither person nor background: the refinement's work
      for (std::size_t i = 0; i < want.size(); ++i) {
        const int d = std::abs(static_cast<int>(guided[i]) - static_cast<int>(want[i]));
        worst = std::max(worst, d);
        differing += d != 0 ? 1 : 0;
        edge += want[i] != 0 && want[i] != 255 ? 1 : 0;
      }
      EXPECT_LE(worst, 1) << differing << " of " << want.size() << " pixels differ";
      EXPECT_GT(edge, 0);  // the comparison covers a real edge
    }
    expected.release();
    networkMask.release();
    stage.releaseGL();
    input.release();
    output.release();
  }
  reference.release();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(testsupport::takeLog().empty());
  SetLogCallback(nullptr);
}

// What the stage made of one frame: the mask it drew and the bytes it read
// back and handed over.
struct StageOutput {
  std::vector<std::uint8_t> mask, readBack;
};

// Every call of the stage meets the host's leftovers: initGL (its first
// capture), the update that uploads the published mask, captures and draws
// the mask, and the update that reads the capture back into the ring.
TEST(SubjectRefine, TheHostsLeftoversChangeNeitherMaskNorReadBack) {
  ASSERT_NO_FATAL_FAILURE(testsupport::useSharedGlContext());
  testsupport::startLogCapture();
  const RgbImage photo = loadTestImage("astronaut.jpg");
  ASSERT_GT(photo.width, 0);
  const Region region = {0.0f, 0.4375f, 1.0f, 0.5625f};
  constexpr int kWidth = 192, kHeight = 108;
  const std::vector<std::uint8_t> mask = networkMaskOf(photo, region, 144);
  host::InputTexture input;
  ASSERT_TRUE(input.upload(frameOf(photo, region, kWidth, kHeight)));
  // The leftover samplers filter otherwise than the host's picture.
  glBindTexture(GL_TEXTURE_2D, input.handle());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  host::OutputTarget output;
  ASSERT_TRUE(output.create(16, 16));
  host::HostLeftovers host;
  std::string error;
  ASSERT_TRUE(host.create(&error)) << error;

  const int kinds = host::HostLeftovers::kinds();
  constexpr int kClean = -1;
  const auto leave = [&](int kind) {
    if (kind == kinds)
      host.leaveAll();
    else if (kind != kClean)
      host.leave(kind);
  };
  const auto run = [&](int kind, StageOutput* out) {
    fx::SubjectHandOff handOff;
    fx::SubjectGpu stage(handOff, nullptr);  // the test is the worker
    leave(kind);
    const bool ready = stage.initGL();
    host.clear();
    ASSERT_TRUE(ready);
    std::vector<std::uint8_t> published = mask;
    handOff.publish(published, fx::kAnalysisWidth, 144, SceneInfo{});
    const float inputMax[2] = {1.0f, 1.0f};
    // Capture, issue the read, hand it over.
    for (const double now : {0.0, 0.001, 0.002}) {
      leave(kind);
      stage.update(input.handle(), inputMax, kWidth, kHeight, fx::AiPerson, 0.25f, false, now,
                   1.0 / 60.0, output.fbo());
      host.clear();
      if (now == 0.0) {
        const RenderTarget& target = stage.maskTarget();
        out->mask = readRed(target.framebuffer, target.texture.width, target.texture.height);
      }
      glFinish();
    }
    fx::AnalysisFrame frame;
    ASSERT_TRUE(handOff.framePending());
    ASSERT_TRUE(handOff.waitForFrame(frame));
    out->readBack = frame.pixels;
    stage.releaseGL();
  };

  StageOutput clean;
  ASSERT_NO_FATAL_FAILURE(run(kClean, &clean));
  ASSERT_EQ(clean.mask.size(), static_cast<std::size_t>(kWidth) * kHeight);
  // The comparison covers a real edge, which the refinement draws.
  EXPECT_TRUE(std::any_of(clean.mask.begin(), clean.mask.end(),
                          [](std::uint8_t m) { return m != 0 && m != 255; }));
  for (int kind = 0; kind <= kinds; ++kind) {
    SCOPED_TRACE(kind == kinds ? "all together" : host::HostLeftovers::name(kind));
    StageOutput found;
    ASSERT_NO_FATAL_FAILURE(run(kind, &found));
    EXPECT_TRUE(found.mask == clean.mask);
    EXPECT_TRUE(found.readBack == clean.readBack);
  }
  host.release();
  input.release();
  output.release();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_TRUE(testsupport::takeLog().empty());
  SetLogCallback(nullptr);
}

}  // namespace
