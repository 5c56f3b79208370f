// The subject stage's render-thread half on a real context: sizes, the four
// mask sources, the capture rate, the read-back ring and its hand-over, the
// take-over of results and the easing of the scene record. Most tests play
// the worker's part through the hand-off themselves (take a frame, publish a
// result), so they are about the stage rather than the networks; the rest
// run the real worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/frame_sizes.h"
#include "analysis/scene_smoothing.h"
#include "analysis/subject.h"
#include "analysis/subject_gpu.h"
#include "analysis/subject_hand_off.h"
#include "analysis/subject_worker.h"
#include "tests/support/gl_context.h"
#include "tests/support/host_gl_objects.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_gl_stub.h"

namespace {

using fx::MaskSource;

constexpr float kFullMax[2] = {1.0f, 1.0f};
constexpr std::chrono::milliseconds kWorkerLimit{120000};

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

// The stage, its hand-off and (when the test asks for it) the real worker.
class SubjectGpuTest : public ::testing::Test {
 protected:
  explicit SubjectGpuTest(bool realWorker) : stage(handOff, realWorker ? &worker : nullptr) {}

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testsupport::useSharedGlContext());
    while (glGetError() != GL_NO_ERROR) {
    }
    testsupport::startLogCapture();
    ASSERT_TRUE(stage.initGL());
    output.create(64, 48);
  }
  void TearDown() override {
    worker.stop();
    stage.releaseGL();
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
    stage.update(input.name, kFullMax, static_cast<std::int32_t>(input.info.Width),
                 static_cast<std::int32_t>(input.info.Height), source, soft, true, now, dt,
                 output.framebuffer);
  }

  // The worker's part, played by the test.
  fx::AnalysisFrame takeFrame() {
    fx::AnalysisFrame frame;
    const bool pending = handOff.framePending();  // else the wait below would block
    EXPECT_TRUE(pending);
    if (pending) {
      EXPECT_TRUE(handOff.waitForFrame(frame));
    }
    return frame;
  }
  void publish(const SceneInfo& scene, std::vector<std::uint8_t> mask, std::int32_t width,
               std::int32_t height) {
    handOff.publish(mask, width, height, scene);
  }

  // The red channel of the mask target, rows bottom-up.
  std::vector<std::uint8_t> readMask() const {
    const RenderTarget& target = stage.maskTarget();
    std::vector<std::uint8_t> red(static_cast<std::size_t>(target.texture.width) *
                                  static_cast<std::size_t>(target.texture.height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target.texture.width, target.texture.height, GL_RED, GL_UNSIGNED_BYTE,
                 red.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return red;
  }

  fx::SubjectHandOff handOff;
  fx::SubjectWorker worker{handOff};
  fx::SubjectGpu stage;
  testsupport::HostTexture input;
  testsupport::HostTarget output;
};

// The test is the worker.
class SubjectGpu : public SubjectGpuTest {
 protected:
  SubjectGpu() : SubjectGpuTest(false) {}
};

// The real worker analyses what the stage hands over.
class SubjectGpuWorker : public SubjectGpuTest {
 protected:
  SubjectGpuWorker() : SubjectGpuTest(true) {}
};

// A fence wait stubbed to answer "not yet", "failed".
GLenum GLAPIENTRY notYet(GLsync, GLbitfield, GLuint64) { return GL_TIMEOUT_EXPIRED; }
GLenum GLAPIENTRY failedWait(GLsync, GLbitfield, GLuint64) { return GL_WAIT_FAILED; }
GLenum GLAPIENTRY doneWait(GLsync, GLbitfield, GLuint64) { return GL_ALREADY_SIGNALED; }
using WaitStub = testsupport::ScopedGlStub<PFNGLCLIENTWAITSYNCPROC>;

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
  EXPECT_EQ(stage.analysisHeight(), 144);
  EXPECT_EQ(stage.maskTarget().texture.width, 80);
  EXPECT_EQ(stage.maskTarget().texture.height, 60);
  EXPECT_EQ(stage.maskTexture(), stage.maskTarget().texture.name);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<std::uint32_t>(bound), output.framebuffer);
}

// No framebuffer of the context can be larger than its viewport limit: such
// a frame is not analysed, says so once, and the effect gets the whole frame.
TEST_F(SubjectGpuWorker, FramesBeyondTheViewportLimitAreNotAnalysed) {
  makeInput(64, 48, opaqueRamp);
  GLint limit[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, limit);
  const auto frame = [&](std::int32_t width, std::int32_t height, double now) {
    stage.update(input.name, kFullMax, width, height, fx::AiPerson, 0.25f, true, now, 1.0 / 60.0,
                 output.framebuffer);
  };
  for (int i = 0; i < 3; ++i) frame(limit[0] + 1, 3, i * 0.1);
  frame(3, limit[1] + 1, 0.3);
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(stage.readBacksInFlight(), 0);
  EXPECT_EQ(stage.maskTexture(), stage.wholeFrameMask());
  const std::vector<std::string> log = testsupport::takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("no person analysis"), std::string::npos) << log[0];

  frame(limit[0], limit[1], 0.4);  // at the limit: served
  EXPECT_TRUE(worker.running());
  EXPECT_EQ(stage.maskTarget().texture.width, 1280);
  EXPECT_EQ(stage.maskTarget().texture.height, 1280 * limit[1] / limit[0]);
  EXPECT_EQ(stage.maskTexture(), stage.maskTarget().texture.name);
}

// ---------------------------------------------------------------------------
// Mask sources

TEST_F(SubjectGpuWorker, WholeFrameStartsNothingAndShowsTheWholeFrame) {
  makeInput(64, 48, opaqueRamp);
  update(fx::WholeFrame, 0.0);
  EXPECT_FALSE(worker.running());
  EXPECT_EQ(stage.readBacksInFlight(), 0);
  EXPECT_EQ(stage.maskTexture(), stage.wholeFrameMask());
  EXPECT_FALSE(stage.smoothedScene().hasPerson);

  // After a frame that made a mask (and started the worker), "Whole Frame"
  // drops the mask again.
  update(fx::AiPerson, 0.1);
  EXPECT_TRUE(worker.running());
  ASSERT_NE(stage.maskTexture(), stage.wholeFrameMask());
  update(fx::WholeFrame, 0.2);
  EXPECT_EQ(stage.maskTexture(), stage.wholeFrameMask());
  EXPECT_EQ(stage.maskTarget().framebuffer, 0u);
}

TEST_F(SubjectGpu, AiPersonBeforeAnyResultShowsNoPerson) {
  makeInput(64, 48, opaqueRamp);
  update(fx::AiPerson, 0.0);  // no worker: no result can arrive
  const std::vector<std::uint8_t> mask = readMask();
  ASSERT_EQ(mask.size(), 64u * 48u);
  for (std::uint8_t m : mask) ASSERT_EQ(m, 0);
}

TEST_F(SubjectGpu, InputAlphaIsTheMaskAndCapturesNothing) {
  makeInput(64, 48, rampWithAlpha);
  update(fx::InputAlpha, 0.0);
  EXPECT_EQ(stage.readBacksInFlight(), 0);
  EXPECT_LT(stage.lastCaptureTime(), 0.0);
  const std::vector<std::uint8_t> mask = readMask();
  ASSERT_EQ(mask.size(), 64u * 48u);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(mask[static_cast<std::size_t>(y) * 64 + x], rampWithAlpha(x, y) >> 24)
          << x << "," << y;
}

TEST_F(SubjectGpu, AutoTurnsToTheAlphaPassWhenTheInputsAlphaMeansSomething) {
  makeInput(64, 48, rampWithAlpha);
  update(fx::Auto, 0.0);  // no result yet: the network pass, cleared
  for (std::uint8_t m : readMask()) ASSERT_EQ(m, 0);

  SceneInfo scene;
  scene.inputHasAlpha = true;
  publish(scene, std::vector<std::uint8_t>(256 * 144, 0), 256, 144);
  update(fx::Auto, 0.1);
  ASSERT_TRUE(stage.smoothedScene().inputHasAlpha);
  const std::vector<std::uint8_t> mask = readMask();
  for (int x = 0; x < 64; ++x) ASSERT_EQ(mask[20 * 64 + x], rampWithAlpha(x, 20) >> 24);
}

TEST_F(SubjectGpu, NetworkPassRefinesTheTakenMask) {
  makeInput(64, 48, opaqueRamp);
  // Person on the right half of the network mask (rows bottom-up).
  std::vector<std::uint8_t> mask(256 * 144, 0);
  for (int y = 0; y < 144; ++y)
    for (int x = 128; x < 256; ++x) mask[static_cast<std::size_t>(y) * 256 + x] = 255;
  publish(SceneInfo{}, mask, 256, 144);
  update(fx::AiPerson, 0.0, 1.0 / 60.0, 0.0f);
  EXPECT_EQ(stage.networkMask().width, 256);
  EXPECT_EQ(stage.networkMask().height, 144);
  const std::vector<std::uint8_t> drawn = readMask();
  for (int y = 0; y < 48; ++y) {
    EXPECT_EQ(drawn[static_cast<std::size_t>(y) * 64 + 4], 0) << y;
    EXPECT_EQ(drawn[static_cast<std::size_t>(y) * 64 + 60], 255) << y;
  }

  // Masks with nothing to refine: all background, all person. Each upload
  // goes into the texture the previous frames did not sample.
  for (const std::uint8_t value : {0, 255}) {
    const std::uint32_t before = stage.networkMask().name;
    publish(SceneInfo{}, std::vector<std::uint8_t>(256 * 144, value), 256, 144);
    update(fx::AiPerson, value == 0 ? 0.1 : 0.2, 1.0 / 60.0, 0.0f);
    EXPECT_NE(stage.networkMask().name, before);
    for (std::uint8_t m : readMask()) ASSERT_EQ(m, value);
  }
}

// ---------------------------------------------------------------------------
// Capture and read-back

TEST_F(SubjectGpuWorker, CapturesAtMostThirtyTimesPerSecond) {
  makeInput(64, 48, opaqueRamp);
  std::vector<double> captures;
  for (int frame = 0; frame <= 120; ++frame) {
    update(fx::AiPerson, frame / 60.0);
    if (captures.empty() || stage.lastCaptureTime() != captures.back())
      captures.push_back(stage.lastCaptureTime());
    glFinish();
    ASSERT_TRUE(handOff.waitIdle(kWorkerLimit));
  }
  // With an idle worker a capture is due every second frame at 60 per second
  // (a frame later now and then, where frame / 60 rounds short of the interval).
  EXPECT_GE(captures.size(), 40u);
  EXPECT_LE(captures.size(), 61u);
  for (std::size_t i = 1; i < captures.size(); ++i)
    EXPECT_GE(captures[i] - captures[i - 1], 1.0 / 30.0 - 1e-9) << i;
}

TEST_F(SubjectGpuWorker, AClockThatWentBackCapturesAtOnce) {
  makeInput(64, 48, opaqueRamp);
  // The first update that finds the hand-off free captures (the worker,
  // just started, may hold its lock a moment on its way to waiting).
  for (int i = 0; i < 1000 && stage.lastCaptureTime() != 5.0; ++i) update(fx::AiPerson, 5.0);
  ASSERT_EQ(stage.lastCaptureTime(), 5.0);
  glFinish();
  update(fx::AiPerson, 5.001);  // issues the read; too soon to capture
  glFinish();
  update(fx::AiPerson, 5.002);  // hands the frame over
  ASSERT_TRUE(handOff.waitIdle(kWorkerLimit));
  // At once, that is on the first update that finds the hand-off free (the
  // worker may hold its lock a moment on its way back to waiting).
  for (int i = 0; i < 1000 && stage.lastCaptureTime() != 1.0; ++i) update(fx::AiPerson, 1.0);
  EXPECT_EQ(stage.lastCaptureTime(), 1.0);
}

// A capture's read is issued on the next update; later updates collect the
// reads whose fences say they are done.
TEST_F(SubjectGpu, TwoReadBacksDoneOnOneUpdateHandOverTheFirst) {
  makeInput(64, 48, opaqueRamp);
  update(fx::AiPerson, 0.0);  // capture A
  makeInput(64, 48, rampWithAlpha);
  {
    WaitStub stub(__glewClientWaitSync, notYet);
    update(fx::AiPerson, 0.1);   // A's read in flight; capture B
    update(fx::AiPerson, 0.11);  // B's read in flight
  }
  ASSERT_EQ(stage.readBacksInFlight(), 2);
  glFinish();
  update(fx::AiPerson, 0.12);  // both done: A handed over, B dropped
  EXPECT_EQ(stage.readBacksInFlight(), 0);
  const fx::AnalysisFrame frame = takeFrame();
  EXPECT_EQ(frame.width, 256);
  EXPECT_EQ(frame.height, 144);
  EXPECT_FALSE(frame.hasFaceCrop);
  ASSERT_EQ(frame.pixels.size(), 256u * 144u * 4u);
  EXPECT_EQ(frame.pixels[3], 255);  // A: opaque
  handOff.finishFrame();
}

// Fence waits that answer "done" for the first `gSignalled` calls, then
// "not yet".
int gSignalled = 0;
GLenum GLAPIENTRY signalledFirst(GLsync, GLbitfield, GLuint64) {
  return gSignalled-- > 0 ? GL_ALREADY_SIGNALED : GL_TIMEOUT_EXPIRED;
}

TEST_F(SubjectGpu, AReadBackDoneWhileTheWorkerIsBusyIsDropped) {
  makeInput(64, 48, opaqueRamp);
  update(fx::AiPerson, 0.0);  // capture A
  {
    WaitStub stub(__glewClientWaitSync, notYet);
    update(fx::AiPerson, 0.1);  // A's read in flight; capture B
  }
  glFinish();
  {
    gSignalled = 1;
    WaitStub stub(__glewClientWaitSync, signalledFirst);
    update(fx::AiPerson, 0.11);  // B's read in flight; A done and handed over
  }
  ASSERT_EQ(stage.readBacksInFlight(), 1);
  takeFrame();  // the worker is busy with A
  glFinish();
  update(fx::AiPerson, 0.12);  // B done: dropped
  EXPECT_EQ(stage.readBacksInFlight(), 0);
  EXPECT_FALSE(handOff.framePending());
  handOff.finishFrame();
}

// A fence that answers GL_WAIT_FAILED frees its slot: three such answers
// would otherwise end analysis for good.
TEST_F(SubjectGpu, AFailedFenceFreesItsSlot) {
  makeInput(64, 48, opaqueRamp);
  update(fx::AiPerson, 0.0);
  {
    WaitStub stub(__glewClientWaitSync, failedWait);
    update(fx::AiPerson, 0.01);  // the read is issued
    update(fx::AiPerson, 0.02);  // and its fence fails
  }
  EXPECT_EQ(stage.readBacksInFlight(), 0);
  EXPECT_FALSE(handOff.framePending());
}

// A read is handed over one update after it was issued at the earliest,
// even when the driver has finished it within the update (a software driver
// that draws on the flushing thread): which frame a read-back reaches the
// worker must not depend on how fast the machine was.
TEST_F(SubjectGpu, AReadIsHandedOverOnTheUpdateAfterItsIssue) {
  makeInput(64, 48, opaqueRamp);
  WaitStub stub(__glewClientWaitSync, doneWait);
  update(fx::AiPerson, 0.0);    // capture
  update(fx::AiPerson, 0.001);  // the read is issued, and done at once
  EXPECT_FALSE(handOff.framePending());
  update(fx::AiPerson, 0.002);
  EXPECT_TRUE(handOff.framePending());
}

// ---------------------------------------------------------------------------
// Take-over and easing

TEST_F(SubjectGpu, FirstResultIsTakenWholeLaterOnesAreEased) {
  makeInput(64, 48, opaqueRamp);
  SceneInfo first;
  first.hasPerson = true;
  first.box[0] = 0.2f;
  first.coverage = 0.4f;
  publish(first, std::vector<std::uint8_t>(256 * 144, 255), 256, 144);
  update(fx::AiPerson, 0.0);
  EXPECT_TRUE(stage.hasResult());
  EXPECT_EQ(stage.smoothedScene().box[0], 0.2f);
  EXPECT_EQ(stage.smoothedScene().coverage, 0.4f);

  SceneInfo second = first;
  second.box[0] = 0.6f;
  second.coverage = 0.1f;
  publish(second, std::vector<std::uint8_t>(256 * 144, 255), 256, 144);
  update(fx::AiPerson, 0.1, 0.25);
  const auto k = static_cast<float>(1.0 - std::exp(-14.0 * 0.25));
  EXPECT_EQ(stage.smoothedScene().box[0], 0.2f + (0.6f - 0.2f) * k);
  EXPECT_EQ(stage.smoothedScene().coverage, 0.1f);  // not smoothed

  // A release forgets the smoothed state: the next result is taken whole.
  stage.releaseGL();
  ASSERT_TRUE(stage.initGL());
  publish(first, std::vector<std::uint8_t>(256 * 144, 255), 256, 144);
  update(fx::AiPerson, 0.2);
  EXPECT_EQ(stage.smoothedScene().box[0], 0.2f);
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

TEST_F(SubjectGpuWorker, ReleaseAfterTheWorkerStopsAndToleratesRepeats) {
  makeInput(64, 48, opaqueRamp);
  update(fx::AiPerson, 0.0);
  ASSERT_TRUE(worker.running());
  worker.stop();
  EXPECT_FALSE(worker.running());
  stage.releaseGL();
  EXPECT_EQ(stage.readBacksInFlight(), 0);
  stage.releaseGL();
  fx::SubjectGpu never(handOff, nullptr);
  never.releaseGL();
  // Not ready: update does nothing at all.
  update(fx::AiPerson, 1.0);
  EXPECT_FALSE(worker.running());
  ASSERT_TRUE(stage.initGL());
}

// The whole stage as a plug-in holds it: release stops the worker, and a
// stage never set up releases and goes without a GL call.
TEST_F(SubjectGpu, TheWholeStageReleasesItsWorkerWithItsGlObjects) {
  makeInput(64, 48, opaqueRamp);
  fx::Subject subject;
  ASSERT_TRUE(subject.initGL());
  subject.update(input.name, kFullMax, 64, 48, fx::AiPerson, 0.25f, true, 0.0, 1.0 / 60.0,
                 output.framebuffer);
  EXPECT_NE(subject.maskTexture(), 0u);
  subject.releaseGL();
  subject.releaseGL();
  fx::Subject never;
  never.releaseGL();
}

}  // namespace
