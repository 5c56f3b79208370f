// FrameAnalyzer::analyze allocates nothing once warm, and an allocation that
// fails part-way leaves the previous mask and its size a matching pair.
// Every operator new is counted, and one chosen allocation can be made to
// fail.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "analysis/frame_analyzer.h"
#include "tests/models/capture_downscale.h"
#include "tests/models/test_image.h"
#include "tests/support/counting_new.h"

namespace {
std::atomic<long>& gAllocations = countingnew::allocations;
std::atomic<long>& gFailAt = countingnew::failAt;
}  // namespace

namespace {

// The astronaut as the read-back of a square or landscape frame, with the
// face crop on her face appended.
std::vector<std::uint8_t> readback(int height) {
  const RgbImage img = loadTestImage("astronaut.jpg");
  EXPECT_GT(img.width, 0);
  std::vector<std::uint8_t> out;
  auto append = [&out](const RgbImage& small) {
    for (int y = small.height - 1; y >= 0; --y) {
      for (int x = 0; x < small.width; ++x) {
        const std::uint8_t* p = &small.rgb[(static_cast<std::size_t>(y) * small.width + x) * 3];
        out.insert(out.end(), {p[0], p[1], p[2], 255});
      }
    }
  };
  if (img.width == 0) return out;
  append(captureDownscale(img,
                          height == 144 ? std::array<float, 4>{0.0f, 0.4375f, 1.0f, 0.5625f}
                                        : std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f},
                          256, height));
  append(captureDownscale(img, {0.23f, 0.58f, 0.41f, 0.41f}, 128, 128));
  return out;
}

const float kCrop[4] = {0.23f, 0.58f, 0.41f, 0.41f};

TEST(AnalyzerAlloc, NothingOnceWarm) {
  const std::vector<std::uint8_t> square = readback(256);
  const std::vector<std::uint8_t> wide = readback(144);
  ASSERT_FALSE(square.empty());
  fx::FrameAnalyzer analyzer;
  std::vector<std::uint8_t> mask;
  SceneInfo scene;
  // Warm: every network loaded, every scratch vector at the larger size.
  analyzer.analyze(square.data(), 256, 256, true, kCrop, mask, scene);
  analyzer.analyze(wide.data(), 256, 144, true, kCrop, mask, scene);
  ASSERT_TRUE(scene.hasPerson);

  const long before = gAllocations.load();
  analyzer.analyze(square.data(), 256, 256, true, kCrop, mask, scene);
  EXPECT_TRUE(scene.hasFace);  // the face path ran
  analyzer.analyze(square.data(), 256, 256, false, kCrop, mask, scene);
  analyzer.analyze(wide.data(), 256, 144, true, kCrop, mask, scene);
  analyzer.analyze(square.data(), 256, 256, true, kCrop, mask, scene);
  EXPECT_EQ(gAllocations.load(), before);
}

// A landscape frame first, then a square one whose allocations fail one at a
// time, from the last backwards (the scratch vectors growing; earlier ones
// load the square network).
TEST(AnalyzerAlloc, FailureKeepsThePreviousMaskConsistent) {
  const std::vector<std::uint8_t> square = readback(256);
  const std::vector<std::uint8_t> wide = readback(144);
  ASSERT_FALSE(square.empty());

  // A clean run: how many allocations the square frame takes, and the
  // masks it leaves.
  long total = 0;
  fx::MaskHistory clean;
  std::vector<std::uint8_t> cleanMask;
  {
    fx::FrameAnalyzer analyzer;
    std::vector<std::uint8_t> mask;
    SceneInfo scene;
    analyzer.analyze(wide.data(), 256, 144, false, kCrop, mask, scene);
    const long before = gAllocations.load();
    analyzer.analyze(square.data(), 256, 256, false, kCrop, mask, scene);
    total = gAllocations.load() - before;
    clean = analyzer.previousMask();
    cleanMask = mask;
  }
  ASSERT_GT(total, 6);

  for (long k = total; k > total - 6; --k) {
    SCOPED_TRACE(k);
    fx::FrameAnalyzer analyzer;
    std::vector<std::uint8_t> mask;
    SceneInfo scene;
    analyzer.analyze(wide.data(), 256, 144, false, kCrop, mask, scene);
    const fx::MaskHistory landscape = analyzer.previousMask();
    gFailAt = gAllocations.load() + k;
    bool threw = false;
    try {
      analyzer.analyze(square.data(), 256, 256, false, kCrop, mask, scene);
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    gFailAt = -1;
    EXPECT_TRUE(threw);
    const fx::MaskHistory& h = analyzer.previousMask();
    ASSERT_EQ(h.values.size(),
              static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height));
    if (h.height == 144) {
      EXPECT_EQ(h.values, landscape.values);  // failed before the copy
    } else {
      EXPECT_EQ(h.height, 256);
      EXPECT_EQ(h.values, clean.values);  // the failed frame's values
    }
    // The analyzer carries on.
    analyzer.analyze(square.data(), 256, 256, false, kCrop, mask, scene);
    EXPECT_EQ(mask, cleanMask);
    EXPECT_EQ(scene.maskChange, 0.0f);
  }
}

}  // namespace
