// The subject stage's render-thread half on a real context: sizes, the four
// mask sources, the capture rate, the read-back ring and its hand-over, the
// take-over of results and the easing of the scene record. Results are
// injected where a test is about the stage rather than the networks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/frame_sizes.h"
#include "analysis/scene_smoothing.h"
#include "analysis/subject.h"
#include "tests/support/gl_context.h"
#include "tests/support/host_gl_objects.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_gl_stub.h"
#include "tests/support/subject_inspector.h"

namespace {

using fx::MaskSource;
using fx::Subject;
using fx::SubjectInspector;

constexpr float kFullMax[2] = {1.0f, 1.0f};

// Opaque grey ramp; alpha falls from 255 to 3 across the picture and is 0 in
// its lowest rows.
std::uint32_t rampWithAlpha(int x, int y) {
  const auto a = static_cast<std::uint32_t>(y < 4 ? 0 : 255 - x * 4);
  const std::uint32_t v = a / 2;  // premultiplied
  return (a << 24) | (v << 16) | (v << 8) | v;
}

std::uint32_t opaqueRamp(int x, int y) {
  const auto v = static_cast<std::uint32_t>((x * 4 + y) & 255);
  return 0xFF000000u | (v << 16) | (v << 8) | v;
}

class SubjectGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testsupport::useSharedGlContext());
    while (glGetError() != GL_NO_ERROR) {
    }
    testsupport::startLogCapture();
    ASSERT_TRUE(subject.initGL());
    output.create(64, 48);
  }
  void TearDown() override {
    subject.releaseGL();
    input.release();
    output.release();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(testsupport::takeLog().empty());
    SetLogCallback(nullptr);
  }

  void makeInput(int width, int height, std::uint32_t (*pixel)(int, int)) {
    input.release();
    input.create(width, height, width, height, pixel);
  }
  void update(MaskSource source, double now, double dt = 1.0 / 60.0, float soft = 0.25f) {
    subject.update(input.name, kFullMax, static_cast<std::int32_t>(input.info.Width),
                   static_cast<std::int32_t>(input.info.Height), source, soft, true, now, dt,
                   output.framebuffer);
  }

  Subject subject;
  SubjectInspector inspect{subject};
  testsupport::HostTexture input;
  testsupport::HostTarget output;
};

// ---------------------------------------------------------------------------
// Sizes

TEST(SubjectSizes, AnalysisImageAndMaskTargetFollowTheFrame) {
  constexpr std::int32_t kMax = 2147483647;
  struct Row {
    std::int32_t width, height, maxSide, analysisHeight, maskWidth, maskHeight;
  };
  const Row rows[] = {
      {1920, 1080, 1280, 144, 1280, 720},
      {1080, 1920, 1280, 256, 720, 1280},
      {640, 480, 1280, 144, 640, 480},
      {720, 720, 1280, 256, 720, 720},
      {1300, 1000, 1280, 144, 1280, 984},
      {1299, 1000, 1280, 256, 1280, 985},
      {1, 1, 1280, 256, 1, 1},
      {3000, 10, 1280, 144, 1280, 4},
      {10, 3000, 1280, 256, 4, 1200},
      // Sizes whose products leave 32 bits, and frames so narrow that the
      // short side is one mask pixel: the long side still stops at maxSide.
      {1, kMax, 1280, 256, 1, 1280},
      {kMax, 1, 1280, 144, 1280, 1},
      {1000001, 3, 1280, 144, 1280, 1},
      {3, 1000001, 1280, 256, 1, 1280},
      {kMax, kMax, 1280, 256, 1280, 1280},
      {2000000000, 1500000000, 1280, 144, 1280, 960},
      {1500000000, 2000000000, 1280, 256, 960, 1280},
      // A context that makes smaller textures than the usual longest side.
      {1920, 1080, 1024, 144, 1024, 576},
      {1080, 1920, 1024, 256, 576, 1024},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.width << "x" << r.height << " max " << r.maxSide);
    EXPECT_EQ(fx::analysisHeightFor(fx::frameAspectOf(r.width, r.height)), r.analysisHeight);
    std::int32_t mw = 0, mh = 0;
    fx::maskTargetSize(r.width, r.height, r.maxSide, mw, mh);
    EXPECT_EQ(mw, r.maskWidth);
    EXPECT_EQ(mh, r.maskHeight);
  }
}

TEST_F(SubjectGpu, OneUpdateMakesTargetsOfTheFrameSize) {
  makeInput(80, 60, opaqueRamp);  // 4:3, above 1.3
  update(fx::AiPerson, 0.0);
  EXPECT_EQ(inspect.downWidth(), 256);
  EXPECT_EQ(inspect.downHeight(), 144);
  EXPECT_EQ(inspect.maskTarget().texture.width, 80);
  EXPECT_EQ(inspect.maskTarget().texture.height, 60);
  EXPECT_EQ(subject.maskTexture(), inspect.maskTarget().texture.name);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<std::uint32_t>(bound), output.framebuffer);
}

// No framebuffer of the context can be larger than its viewport limit: such
// a frame is not analysed, says so once, and the effect gets the whole frame.
TEST_F(SubjectGpu, FramesBeyondTheViewportLimitAreNotAnalysed) {
  makeInput(64, 48, opaqueRamp);
  GLint limit[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, limit);
  const auto frame = [&](std::int32_t width, std::int32_t height, double now) {
    subject.update(input.name, kFullMax, width, height, fx::AiPerson, 0.25f, true, now, 1.0 / 60.0,
                   output.framebuffer);
  };
  for (int i = 0; i < 3; ++i) frame(limit[0] + 1, 3, i * 0.1);
  frame(3, limit[1] + 1, 0.3);
  EXPECT_FALSE(inspect.workerRunning());
  EXPECT_EQ(inspect.readBacksInFlight(), 0);
  EXPECT_EQ(subject.maskTexture(), inspect.whiteMask());
  const std::vector<std::string> log = testsupport::takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("no person analysis"), std::string::npos) << log[0];

  frame(limit[0], limit[1], 0.4);  // at the limit: served
  EXPECT_TRUE(inspect.workerRunning());
  EXPECT_EQ(inspect.maskTarget().texture.width, 1280);
  EXPECT_EQ(inspect.maskTarget().texture.height, 1280 * limit[1] / limit[0]);
  EXPECT_EQ(subject.maskTexture(), inspect.maskTarget().texture.name);
}

// ---------------------------------------------------------------------------
// Mask sources

TEST_F(SubjectGpu, WholeFrameStartsNothingAndShowsTheWholeFrame) {
  makeInput(64, 48, opaqueRamp);
  update(fx::WholeFrame, 0.0);
  EXPECT_FALSE(inspect.workerRunning());
  EXPECT_EQ(inspect.readBacksInFlight(), 0);
  EXPECT_EQ(subject.maskTexture(), inspect.whiteMask());
  EXPECT_FALSE(subject.smoothedScene.hasPerson);

  // After a frame that made a mask, "Whole Frame" drops it again.
  update(fx::AiPerson, 0.1);
  ASSERT_NE(subject.maskTexture(), inspect.whiteMask());
  update(fx::WholeFrame, 0.2);
  EXPECT_EQ(subject.maskTexture(), inspect.whiteMask());
  EXPECT_EQ(inspect.maskTarget().framebuffer, 0u);
}

TEST_F(SubjectGpu, AiPersonBeforeAnyResultShowsNoPerson) {
  makeInput(64, 48, opaqueRamp);
  inspect.holdWorkerBusy(true);  // no result can arrive
  update(fx::AiPerson, 0.0);
  EXPECT_TRUE(inspect.workerRunning());
  const std::vector<std::uint8_t> mask = inspect.readMask();
  ASSERT_EQ(mask.size(), 64u * 48u);
  for (std::uint8_t m : mask) ASSERT_EQ(m, 0);
}

TEST_F(SubjectGpu, InputAlphaIsTheMaskAndCapturesNothing) {
  makeInput(64, 48, rampWithAlpha);
  update(fx::InputAlpha, 0.0);
  EXPECT_EQ(inspect.readBacksInFlight(), 0);
  EXPECT_LT(inspect.lastCaptureTime(), 0.0);
  const std::vector<std::uint8_t> mask = inspect.readMask();
  ASSERT_EQ(mask.size(), 64u * 48u);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(mask[static_cast<std::size_t>(y) * 64 + x], rampWithAlpha(x, y) >> 24)
          << x << "," << y;
}

TEST_F(SubjectGpu, AutoTurnsToTheAlphaPassWhenTheInputsAlphaMeansSomething) {
  makeInput(64, 48, rampWithAlpha);
  inspect.holdWorkerBusy(true);
  update(fx::Auto, 0.0);  // no result yet: the network pass, cleared
  for (std::uint8_t m : inspect.readMask()) ASSERT_EQ(m, 0);

  SceneInfo scene;
  scene.inputHasAlpha = true;
  inspect.publish(scene, std::vector<std::uint8_t>(256 * 144, 0), 256, 144);
  update(fx::Auto, 0.1);
  ASSERT_TRUE(subject.smoothedScene.inputHasAlpha);
  const std::vector<std::uint8_t> mask = inspect.readMask();
  for (int x = 0; x < 64; ++x) ASSERT_EQ(mask[20 * 64 + x], rampWithAlpha(x, 20) >> 24);
}

TEST_F(SubjectGpu, NetworkPassRefinesTheTakenMask) {
  makeInput(64, 48, opaqueRamp);
  inspect.holdWorkerBusy(true);
  // Person on the right half of the network mask (rows bottom-up).
  std::vector<std::uint8_t> mask(256 * 144, 0);
  for (int y = 0; y < 144; ++y)
    for (int x = 128; x < 256; ++x) mask[static_cast<std::size_t>(y) * 256 + x] = 255;
  inspect.publish(SceneInfo{}, mask, 256, 144);
  update(fx::AiPerson, 0.0, 1.0 / 60.0, 0.0f);
  EXPECT_EQ(inspect.networkMask().width, 256);
  EXPECT_EQ(inspect.networkMask().height, 144);
  const std::vector<std::uint8_t> drawn = inspect.readMask();
  for (int y = 0; y < 48; ++y) {
    EXPECT_EQ(drawn[static_cast<std::size_t>(y) * 64 + 4], 0) << y;
    EXPECT_EQ(drawn[static_cast<std::size_t>(y) * 64 + 60], 255) << y;
  }
}

// ---------------------------------------------------------------------------
// Capture and read-back

TEST_F(SubjectGpu, CapturesAtMostThirtyTimesPerSecond) {
  makeInput(64, 48, opaqueRamp);
  std::vector<double> captures;
  for (int frame = 0; frame <= 120; ++frame) {
    update(fx::AiPerson, frame / 60.0);
    if (captures.empty() || inspect.lastCaptureTime() != captures.back())
      captures.push_back(inspect.lastCaptureTime());
    glFinish();
    ASSERT_TRUE(inspect.waitIdle());
  }
  // With an idle worker a capture is due every second frame at 60 per second
  // (a frame later now and then, where frame / 60 rounds short of the interval).
  EXPECT_GE(captures.size(), 40u);
  EXPECT_LE(captures.size(), 61u);
  for (std::size_t i = 1; i < captures.size(); ++i)
    EXPECT_GE(captures[i] - captures[i - 1], 1.0 / 30.0 - 1e-9) << i;
}

TEST_F(SubjectGpu, AClockThatWentBackCapturesAtOnce) {
  makeInput(64, 48, opaqueRamp);
  update(fx::AiPerson, 5.0);
  ASSERT_EQ(inspect.lastCaptureTime(), 5.0);
  glFinish();
  update(fx::AiPerson, 5.001);  // hands the frame over; too soon to capture
  ASSERT_TRUE(inspect.waitIdle());
  update(fx::AiPerson, 1.0);
  EXPECT_EQ(inspect.lastCaptureTime(), 1.0);
}

TEST_F(SubjectGpu, TwoReadBacksDoneOnOneUpdateHandOverTheFirst) {
  makeInput(64, 48, opaqueRamp);
  inspect.capture(input.name, kFullMax, 0.0, output.framebuffer);
  makeInput(64, 48, rampWithAlpha);
  inspect.capture(input.name, kFullMax, 0.1, output.framebuffer);
  ASSERT_EQ(inspect.readBacksInFlight(), 2);
  glFinish();
  inspect.collectReadBacks();
  EXPECT_EQ(inspect.readBacksInFlight(), 0);
  ASSERT_TRUE(inspect.framePending());
  const fx::AnalysisFrame frame = inspect.pendingFrame();
  EXPECT_EQ(frame.width, 256);
  EXPECT_EQ(frame.height, 144);
  EXPECT_FALSE(frame.hasFaceCrop);
  ASSERT_EQ(frame.pixels.size(), 256u * 144u * 4u);
  EXPECT_EQ(frame.pixels[3], 255);  // the first capture: opaque
}

TEST_F(SubjectGpu, AReadBackDoneWhileTheWorkerIsBusyIsDropped) {
  makeInput(64, 48, opaqueRamp);
  inspect.holdWorkerBusy(true);
  inspect.capture(input.name, kFullMax, 0.0, output.framebuffer);
  glFinish();
  inspect.collectReadBacks();
  EXPECT_EQ(inspect.readBacksInFlight(), 0);
  EXPECT_FALSE(inspect.framePending());
}

// A fence that answers GL_WAIT_FAILED frees its slot: three such answers
// would otherwise end analysis for good.
GLenum GLAPIENTRY failedWait(GLsync, GLbitfield, GLuint64) { return GL_WAIT_FAILED; }

TEST_F(SubjectGpu, AFailedFenceFreesItsSlot) {
  makeInput(64, 48, opaqueRamp);
  inspect.capture(input.name, kFullMax, 0.0, output.framebuffer);
  {
    testsupport::ScopedGlStub<PFNGLCLIENTWAITSYNCPROC> stub(__glewClientWaitSync, failedWait);
    inspect.collectReadBacks();
  }
  EXPECT_EQ(inspect.readBacksInFlight(), 0);
  EXPECT_FALSE(inspect.framePending());
}

// ---------------------------------------------------------------------------
// Take-over and easing

TEST_F(SubjectGpu, FirstResultIsTakenWholeLaterOnesAreEased) {
  makeInput(64, 48, opaqueRamp);
  inspect.holdWorkerBusy(true);
  SceneInfo first;
  first.hasPerson = true;
  first.box[0] = 0.2f;
  first.coverage = 0.4f;
  inspect.publish(first, std::vector<std::uint8_t>(256 * 144, 255), 256, 144);
  update(fx::AiPerson, 0.0);
  EXPECT_TRUE(inspect.smoothedValid());
  EXPECT_EQ(subject.smoothedScene.box[0], 0.2f);
  EXPECT_EQ(subject.smoothedScene.coverage, 0.4f);
  EXPECT_EQ(inspect.consumedSerial(), inspect.resultSerial());

  SceneInfo second = first;
  second.box[0] = 0.6f;
  second.coverage = 0.1f;
  inspect.publish(second, std::vector<std::uint8_t>(256 * 144, 255), 256, 144);
  update(fx::AiPerson, 0.1, 0.25);
  const auto k = static_cast<float>(1.0 - std::exp(-14.0 * 0.25));
  EXPECT_EQ(subject.smoothedScene.box[0], 0.2f + (0.6f - 0.2f) * k);
  EXPECT_EQ(subject.smoothedScene.coverage, 0.1f);  // not smoothed

  // A release forgets the smoothed state: the next result is taken whole.
  subject.releaseGL();
  ASSERT_TRUE(subject.initGL());
  inspect.holdWorkerBusy(true);
  inspect.publish(first, std::vector<std::uint8_t>(256 * 144, 255), 256, 144);
  update(fx::AiPerson, 0.2);
  EXPECT_EQ(subject.smoothedScene.box[0], 0.2f);
}

TEST(SceneEasing, BoxHeadFaceAndLumaMoveAsTheirRatesSay) {
  SceneInfo smoothed;
  SceneInfo target;
  target.hasFace = true;
  const float face[4] = {0.4f, 0.5f, 0.6f, 0.7f};
  for (int i = 0; i < 4; ++i) target.face[i] = face[i];
  target.head[0] = 0.1f;
  target.frameLuma[1] = 0.95f;
  const double dt = 1.0 / 60.0;
  fx::easeScene(smoothed, target, dt);
  const auto k = static_cast<float>(1.0 - std::exp(-14.0 * dt));
  const auto k3 = static_cast<float>(1.0 - std::exp(-3.0 * dt));
  EXPECT_NEAR(k, 0.208, 0.001);
  EXPECT_NEAR(k3, 0.049, 0.001);
  // First sight of a face: x0, y0 and x1 jump; y1 already eases.
  EXPECT_EQ(smoothed.face[0], 0.4f);
  EXPECT_EQ(smoothed.face[1], 0.5f);
  EXPECT_EQ(smoothed.face[2], 0.6f);
  EXPECT_EQ(smoothed.face[3], 0.0f + 0.7f * k);
  EXPECT_EQ(smoothed.head[0], 0.5f + (0.1f - 0.5f) * k);
  EXPECT_EQ(smoothed.frameLuma[1], 0.45f + (0.95f - 0.45f) * k3);

  // Without a face in the target the face box stays; a negative dt is 0.
  SceneInfo held = smoothed;
  target.hasFace = false;
  target.face[0] = 0.9f;
  fx::easeScene(held, target, -1.0);
  EXPECT_EQ(held.face[0], 0.4f);
  EXPECT_EQ(held.head[0], smoothed.head[0]);
}

TEST(SceneEasing, TakeOverCopiesOnlyTheUnsmoothedFieldsOnceValid) {
  SceneInfo result;
  result.hasPerson = true;
  result.hasFace = true;
  result.faceScore = 0.9f;
  result.coverage = 0.3f;
  result.maskChange = 0.01f;
  result.inputHasAlpha = true;
  result.box[0] = 0.0f;
  SceneInfo smoothed;
  fx::takeOverScene(smoothed, true, result);
  EXPECT_TRUE(smoothed.hasPerson && smoothed.hasFace && smoothed.inputHasAlpha);
  EXPECT_EQ(smoothed.faceScore, 0.9f);
  EXPECT_EQ(smoothed.coverage, 0.3f);
  EXPECT_EQ(smoothed.maskChange, 0.01f);
  EXPECT_EQ(smoothed.box[0], 0.3f);  // eased later, not copied
  fx::takeOverScene(smoothed, false, result);
  EXPECT_EQ(smoothed.box[0], 0.0f);
}

// ---------------------------------------------------------------------------
// Life cycle

TEST_F(SubjectGpu, ReleaseStopsTheWorkerAndToleratesRepeats) {
  makeInput(64, 48, opaqueRamp);
  update(fx::AiPerson, 0.0);
  ASSERT_TRUE(inspect.workerRunning());
  subject.releaseGL();
  EXPECT_FALSE(inspect.workerRunning());
  EXPECT_EQ(inspect.readBacksInFlight(), 0);
  subject.releaseGL();
  fx::Subject never;
  never.releaseGL();
  // Not ready: update does nothing at all.
  update(fx::AiPerson, 1.0);
  EXPECT_FALSE(inspect.workerRunning());
  ASSERT_TRUE(subject.initGL());
}

TEST_F(SubjectGpu, AStopWithAFramePendingDropsTheFrame) {
  makeInput(64, 48, opaqueRamp);
  inspect.holdWorkerBusy(true);
  update(fx::AiPerson, 0.0);  // starts the worker
  ASSERT_TRUE(inspect.workerRunning());
  inspect.holdWorkerBusy(false);
  const std::uint64_t serial = inspect.resultSerial();
  inspect.postFrameAndRequestStop(std::vector<std::uint8_t>(256 * 144 * 4, 255), 256, 144);
  subject.stopWorker();
  EXPECT_FALSE(inspect.workerRunning());
  EXPECT_FALSE(inspect.framePending());
  EXPECT_EQ(inspect.resultSerial(), serial);
}

}  // namespace
