// The analysis worker without GL: the test plays the render thread through
// the hand-off. What the worker publishes for real photos is exactly what a
// FrameAnalyzer makes of the same frames in the same order; a restart starts
// the analysis afresh; a stop drops a pending frame; failing frames are
// reported once. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "analysis/frame_analyzer.h"
#include "analysis/frame_sizes.h"
#include "analysis/subject_hand_off.h"
#include "analysis/subject_worker.h"
#include "tests/models/test_image.h"
#include "tests/subject/photo_frames.h"
#include "tests/support/log_capture.h"

#if defined(__linux__)
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace {

constexpr std::chrono::milliseconds kLimit{300000};  // networks under the sanitizers
constexpr float kNoCrop[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// A photo captured whole as the GPU stage reads it back at 256 x 256.
std::vector<std::uint8_t> readBack(const char* name) {
  const RgbImage photo = loadTestImage(name);
  EXPECT_GT(photo.width, 0) << name;
  return readBackOf(photo, {0.0f, 0.0f, 1.0f, 1.0f}, fx::kAnalysisWidth, fx::kSquareHeight);
}

struct Result {
  std::vector<std::uint8_t> mask;
  SceneInfo scene;
};

void expectSame(const Result& a, const Result& b) {
  EXPECT_EQ(a.mask, b.mask);
  EXPECT_EQ(a.scene.hasPerson, b.scene.hasPerson);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.scene.box[i], b.scene.box[i]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.scene.head[i], b.scene.head[i]) << i;
  EXPECT_EQ(a.scene.coverage, b.scene.coverage);
  EXPECT_EQ(a.scene.maskChange, b.scene.maskChange);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.scene.frameLuma[i], b.scene.frameLuma[i]) << i;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a.scene.personLuma[i], b.scene.personLuma[i]) << i;
}

class SubjectWorker : public ::testing::Test {
 protected:
  // Posts as the render thread does, again until the hand-off takes it (a
  // post finding the worker holding the lock a moment is dropped).
  bool post(const std::vector<std::uint8_t>& bytes, std::int32_t width, std::int32_t height) {
    for (int attempt = 0; attempt < 100000; ++attempt) {
      if (handOff.post(bytes.data(), bytes.size(), width, height, false, kNoCrop)) return true;
      std::this_thread::yield();
    }
    return false;
  }
  // Hands the frame over, lets the worker analyse it and takes the result.
  Result analyse(const std::vector<std::uint8_t>& bytes) {
    Result result;
    EXPECT_TRUE(post(bytes, fx::kAnalysisWidth, fx::kSquareHeight));
    EXPECT_TRUE(handOff.waitIdle(kLimit));
    fx::TakenResult taken;
    bool took = false;
    for (int attempt = 0; attempt < 100000 && !took; ++attempt) {
      took = handOff.take(consumed, taken);
      if (!took) std::this_thread::yield();
    }
    EXPECT_TRUE(took);
    result.mask = taken.mask;
    result.scene = taken.scene;
    return result;
  }
  static Result direct(fx::FrameAnalyzer& analyzer, const std::vector<std::uint8_t>& bytes) {
    Result result;
    analyzer.analyze(bytes.data(), fx::kAnalysisWidth, fx::kSquareHeight, false, kNoCrop,
                     result.mask, result.scene);
    return result;
  }

  fx::SubjectHandOff handOff;
  fx::SubjectWorker worker{handOff};
  std::uint64_t consumed = 0;
};

TEST_F(SubjectWorker, PublishesWhatTheAnalyzerMakesOfTheSameFrames) {
  const std::vector<std::uint8_t> astronaut = readBack("astronaut.jpg");
  const std::vector<std::uint8_t> rocket = readBack("rocket.jpg");
  ASSERT_TRUE(worker.start());
  ASSERT_TRUE(worker.running());
  const Result first = analyse(astronaut);
  const Result second = analyse(rocket);  // blended with the first
  worker.stop();
  EXPECT_FALSE(worker.running());
  ASSERT_TRUE(worker.start());
  const Result restarted = analyse(rocket);  // a new thread: not blended
  worker.stop();

  fx::FrameAnalyzer analyzer;
  {
    SCOPED_TRACE("astronaut");
    expectSame(first, direct(analyzer, astronaut));
  }
  {
    SCOPED_TRACE("rocket after the astronaut");
    expectSame(second, direct(analyzer, rocket));
  }
  fx::FrameAnalyzer fresh;
  {
    SCOPED_TRACE("rocket after a restart");
    expectSame(restarted, direct(fresh, rocket));
  }
  EXPECT_TRUE(first.scene.hasPerson);
  EXPECT_FALSE(restarted.scene.hasPerson);
  EXPECT_EQ(restarted.scene.maskChange, 0.0f);
  EXPECT_EQ(handOff.resultSerial(), 3u);
}

// A stop asked for before the worker looks finds the frame pending and
// drops it: the thread ends without analysing, and the flags are clear.
TEST_F(SubjectWorker, AStopDropsAPendingFrame) {
  const std::vector<std::uint8_t> bytes(fx::kAnalysisWidth * fx::kSquareHeight * 4, 255);
  ASSERT_TRUE(handOff.post(bytes.data(), bytes.size(), fx::kAnalysisWidth, fx::kSquareHeight, false,
                           kNoCrop));
  handOff.requestStop();
  ASSERT_TRUE(worker.start());
  worker.stop();
  EXPECT_FALSE(worker.running());
  EXPECT_FALSE(handOff.framePending());
  EXPECT_FALSE(handOff.workerBusy());
  EXPECT_EQ(handOff.resultSerial(), 0u);
}

// Frames the analyzer refuses (a size it has no network for) are skipped
// with one message for the whole process, and the worker takes the next.
TEST_F(SubjectWorker, FailingFramesAreSkippedWithOneMessage) {
  testsupport::startLogCapture();
  const std::vector<std::uint8_t> bytes(100 * 10 * 4, 0);
  ASSERT_TRUE(worker.start());
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(post(bytes, 100, 10));
    ASSERT_TRUE(handOff.waitIdle(kLimit));
  }
  EXPECT_EQ(handOff.resultSerial(), 0u);
  EXPECT_EQ(testsupport::takeLog(), std::vector<std::string>{"analysis frame skipped (exception)"});
  EXPECT_TRUE(worker.running());
  worker.stop();
  SetLogCallback(nullptr);
}

#if defined(__linux__)
// The scheduling policies of this process's threads other than the caller.
std::vector<int> otherThreadsPolicies() {
  std::vector<int> policies;
  const long self = syscall(SYS_gettid);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    const long tid = std::stol(entry.path().filename().string());
    if (tid == self) continue;
    const int policy = sched_getscheduler(static_cast<pid_t>(tid));
    if (policy >= 0) policies.push_back(policy);
  }
  return policies;
}

// The worker is a batch thread, so waking it never takes the core of the
// thread that handed it a frame (the host's render thread); the render
// thread keeps its own policy.
TEST_F(SubjectWorker, RunsAsABatchThread) {
  const int own = sched_getscheduler(0);
  ASSERT_TRUE(worker.start());
  // The worker says so first thing, before it waits for a frame.
  const auto batch = [] {
    for (int policy : otherThreadsPolicies())
      if (policy == SCHED_BATCH) return true;
    return false;
  };
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!batch() && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(batch());
  worker.stop();
  EXPECT_EQ(sched_getscheduler(0), own);
}
#endif

}  // namespace
