// The hand-off between the render thread and the analysis worker, without GL:
// frames are posted only while idle, a stop wins over a pending frame, each
// result is taken once, the face-crop region follows the published person at
// the frame's aspect, and two threads trading frames and results never see
// a torn result (the test runs under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "analysis/face_crop_region.h"
#include "analysis/subject_hand_off.h"

namespace {

using fx::AnalysisFrame;
using fx::SubjectHandOff;
using fx::TakenResult;

constexpr float kRegion[4] = {0.1f, 0.2f, 0.3f, 0.4f};

bool postBytes(SubjectHandOff& handOff, std::uint8_t value, std::size_t count = 16) {
  const std::vector<std::uint8_t> bytes(count, value);
  return handOff.post(bytes.data(), bytes.size(), 4, 1, false, kRegion);
}

void publishMask(SubjectHandOff& handOff, std::uint8_t value, const SceneInfo& scene = {}) {
  std::vector<std::uint8_t> mask(8, value);
  handOff.publish(mask, 4, 2, scene);
}

TEST(SubjectHandOff, FramesArePostedOnlyWhileIdle) {
  SubjectHandOff handOff;
  EXPECT_TRUE(handOff.idle());
  ASSERT_TRUE(postBytes(handOff, 7));
  EXPECT_TRUE(handOff.framePending());
  EXPECT_FALSE(handOff.idle());
  EXPECT_FALSE(postBytes(handOff, 8));  // pending: dropped

  AnalysisFrame frame;
  frame.pixels.assign(100, 0);  // the worker's old buffer goes back to the slot
  ASSERT_TRUE(handOff.waitForFrame(frame));
  EXPECT_EQ(frame.pixels, std::vector<std::uint8_t>(16, 7));
  EXPECT_EQ(frame.width, 4);
  EXPECT_EQ(frame.height, 1);
  EXPECT_FALSE(frame.hasFaceCrop);
  EXPECT_EQ(frame.cropRegion[3], kRegion[3]);
  EXPECT_TRUE(handOff.workerBusy());
  EXPECT_FALSE(handOff.framePending());
  EXPECT_FALSE(postBytes(handOff, 9));  // busy: dropped

  handOff.finishFrame();
  float region[4];
  EXPECT_TRUE(handOff.idleAt(1.0f, region));
  EXPECT_EQ(region[0], 0.35f);
  ASSERT_TRUE(postBytes(handOff, 10, 3));
  ASSERT_TRUE(handOff.waitForFrame(frame));
  EXPECT_EQ(frame.pixels, std::vector<std::uint8_t>(3, 10));  // exactly the bytes posted
}

TEST(SubjectHandOff, AStopWinsOverAPendingFrame) {
  SubjectHandOff handOff;
  ASSERT_TRUE(postBytes(handOff, 1));
  handOff.requestStop();
  AnalysisFrame frame;
  EXPECT_FALSE(handOff.waitForFrame(frame));
  EXPECT_TRUE(frame.pixels.empty());
  handOff.clearAfterStop();
  EXPECT_FALSE(handOff.framePending());
  EXPECT_FALSE(handOff.workerBusy());
  EXPECT_TRUE(handOff.waitIdle(std::chrono::milliseconds(0)));
}

TEST(SubjectHandOff, EachResultIsTakenOnceAndOnlyWithAMask) {
  SubjectHandOff handOff;
  std::uint64_t consumed = 0;
  TakenResult taken;
  EXPECT_FALSE(handOff.take(consumed, taken));

  std::vector<std::uint8_t> none;
  handOff.publish(none, 0, 0, SceneInfo{});
  EXPECT_FALSE(handOff.take(consumed, taken));  // a result without a mask
  EXPECT_EQ(consumed, 0u);

  SceneInfo scene;
  scene.coverage = 0.5f;
  publishMask(handOff, 200, scene);
  ASSERT_TRUE(handOff.take(consumed, taken));
  EXPECT_EQ(consumed, handOff.resultSerial());
  EXPECT_EQ(taken.mask, std::vector<std::uint8_t>(8, 200));
  EXPECT_EQ(taken.width, 4);
  EXPECT_EQ(taken.height, 2);
  EXPECT_EQ(taken.scene.coverage, 0.5f);
  EXPECT_FALSE(handOff.take(consumed, taken));

  // The taken bytes are a copy: the next publication leaves them alone.
  publishMask(handOff, 50);
  EXPECT_EQ(taken.mask, std::vector<std::uint8_t>(8, 200));
  ASSERT_TRUE(handOff.take(consumed, taken));
  EXPECT_EQ(taken.mask, std::vector<std::uint8_t>(8, 50));
}

// The runs come with their mask, found by the publishing thread: exactly
// what findMaskRuns makes of the published bytes, never a previous mask's.
TEST(SubjectHandOff, EachResultCarriesTheRunsOfItsMask) {
  SubjectHandOff handOff;
  std::uint64_t consumed = 0;
  TakenResult taken;
  std::vector<std::uint8_t> person(16 * 8, 0);
  for (int y = 2; y < 6; ++y)
    for (int x = 3; x < 12; ++x) person[y * 16 + x] = x < 5 ? 128 : 255;
  fx::MaskRuns expected;
  fx::findMaskRuns(person.data(), 16, 8, expected);
  ASSERT_GT(expected.refinedVertices, 0);
  ASSERT_GT(expected.filledVertices, 0);

  std::vector<std::uint8_t> mask = person;
  handOff.publish(mask, 16, 8, SceneInfo{});
  ASSERT_TRUE(handOff.take(consumed, taken));
  EXPECT_EQ(taken.runs.vertices, expected.vertices);
  EXPECT_EQ(taken.runs.refinedVertices, expected.refinedVertices);
  EXPECT_EQ(taken.runs.filledVertices, expected.filledVertices);

  std::vector<std::uint8_t> empty(16 * 8, 0);
  handOff.publish(empty, 16, 8, SceneInfo{});
  ASSERT_TRUE(handOff.take(consumed, taken));
  EXPECT_TRUE(taken.runs.vertices.empty());
  EXPECT_EQ(taken.runs.refinedVertices + taken.runs.filledVertices, 0);

  // Fewer bytes than the size says: no runs, nothing read past the bytes.
  std::vector<std::uint8_t> short_(10, 255);
  handOff.publish(short_, 16, 8, SceneInfo{});
  ASSERT_TRUE(handOff.take(consumed, taken));
  EXPECT_TRUE(taken.runs.vertices.empty());
}

TEST(SubjectHandOff, TheFaceCropRegionFollowsAPublishedPersonAtTheFramesAspect) {
  SubjectHandOff handOff;
  float region[4];
  handOff.faceCropRegion(region);
  EXPECT_EQ(region[0], 0.35f);
  EXPECT_EQ(region[1], 0.55f);
  EXPECT_EQ(region[2], 0.3f);
  EXPECT_EQ(region[3], 0.3f);

  SceneInfo none;
  publishMask(handOff, 1, none);
  handOff.faceCropRegion(region);
  EXPECT_EQ(region[0], 0.35f);  // no person: unchanged

  SceneInfo person;
  person.hasPerson = true;
  person.head[0] = 0.2f;
  person.head[1] = 0.7f;
  person.head[2] = 0.1f;
  handOff.idleAt(2.0f, region);
  publishMask(handOff, 1, person);
  float expected[4] = {0.35f, 0.55f, 0.3f, 0.3f};
  fx::nextFaceCropRegion(person, 2.0f, expected);
  handOff.faceCropRegion(region);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(region[i], expected[i]) << i;
}

TEST(SubjectHandOff, WaitIdleEndsWhenTheWorkerFinishes) {
  SubjectHandOff handOff;
  ASSERT_TRUE(postBytes(handOff, 1));
  EXPECT_FALSE(handOff.waitIdle(std::chrono::milliseconds(1)));
  std::thread worker([&] {
    AnalysisFrame frame;
    if (handOff.waitForFrame(frame)) handOff.finishFrame();
  });
  EXPECT_TRUE(handOff.waitIdle(std::chrono::milliseconds(60000)));
  worker.join();
}

// A render thread posting frames and taking results, a worker answering each
// frame with a mask made of its first byte and a record that says the same:
// every taken result is whole (mask and record agree) and comes from a frame
// that was posted.
TEST(SubjectHandOff, TwoThreadsTradeFramesAndResultsWhole) {
  SubjectHandOff handOff;
  std::thread worker([&] {
    AnalysisFrame frame;
    std::vector<std::uint8_t> mask;
    while (handOff.waitForFrame(frame)) {
      mask.assign(64, frame.pixels.front());
      SceneInfo scene;
      scene.coverage = static_cast<float>(frame.pixels.front());
      scene.hasPerson = (frame.pixels.front() & 1) != 0;
      handOff.publish(mask, 8, 8, scene);
      handOff.finishFrame();
    }
  });

  std::uint64_t consumed = 0;
  TakenResult taken;
  int posted = 0;
  int results = 0;
  for (int round = 0; round < 20000 && results < 500; ++round) {
    float region[4];
    if (handOff.idleAt(1.5f, region)) {
      const std::vector<std::uint8_t> pixels(4 * 4 * 4,
                                             static_cast<std::uint8_t>(1 + posted % 250));
      // The worker may hold the lock a moment (waking to look): then the
      // post is dropped as if it were busy.
      posted += handOff.post(pixels.data(), pixels.size(), 4, 4, false, kRegion) ? 1 : 0;
    }
    if (handOff.take(consumed, taken)) {
      ++results;
      ASSERT_EQ(taken.mask.size(), 64u);
      ASSERT_EQ(taken.mask.front(), taken.mask.back());
      ASSERT_EQ(static_cast<float>(taken.mask.front()), taken.scene.coverage);
      ASSERT_GE(taken.mask.front(), 1);
    }
    if (round % 64 == 0) std::this_thread::yield();
  }
  handOff.requestStop();
  worker.join();
  handOff.clearAfterStop();
  EXPECT_GT(posted, 0);
  EXPECT_GT(results, 0);
}

}  // namespace
