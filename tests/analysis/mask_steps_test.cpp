// The analysis steps between the network and the scene record, driven with
// hand-made probability and input tables: input writing, temporal blend,
// person component, luma, alpha, coverage, box and mask bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "analysis/frame_analyzer.h"
#include "analysis/luma_stats.h"
#include "analysis/mask_blend.h"
#include "analysis/mask_bytes.h"
#include "analysis/mask_summary.h"
#include "analysis/person_components.h"
#include "analysis/segment_input.h"

namespace {

// A blended mask and the network input beside it (mid grey by default).
struct Frame {
  std::int32_t width, height;
  std::vector<float> values;
  std::vector<float> input;
  Frame(std::int32_t w, std::int32_t h, float grey = 0.5f)
      : width(w),
        height(h),
        values(static_cast<std::size_t>(w) * h, 0.0f),
        input(static_cast<std::size_t>(w) * h * 3, grey) {}
  std::int32_t n() const { return width * height; }
  void on(std::int32_t x, std::int32_t y, float v = 1.0f) {
    values[static_cast<std::size_t>(y) * width + x] = v;
  }
  void rect(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    for (std::int32_t y = y0; y <= y1; ++y)
      for (std::int32_t x = x0; x <= x1; ++x) on(x, y);
  }
  // Pixels first .. first + count - 1 in scan order.
  void run(std::int32_t first, std::int32_t count) {
    for (std::int32_t i = first; i < first + count; ++i) values[static_cast<std::size_t>(i)] = 1.0f;
  }
  void colour(std::int32_t i, float v) {
    for (int c = 0; c < 3; ++c) input[static_cast<std::size_t>(i) * 3 + c] = v;
  }
  SceneInfo summarize(std::int32_t alphaCount = 0) {
    fx::ComponentScratch scratch;
    SceneInfo s;
    s.hasFace = true;  // summarizeMask clears the face fields
    s.face[2] = 1.0f;
    s.faceScore = 0.9f;
    fx::summarizeMask(values.data(), input.data(), width, height, alphaCount, scratch, s);
    return s;
  }
};

void expectBox(const SceneInfo& s, float x0, float y0, float x1, float y1) {
  EXPECT_FLOAT_EQ(s.box[0], x0);
  EXPECT_FLOAT_EQ(s.box[1], y0);
  EXPECT_FLOAT_EQ(s.box[2], x1);
  EXPECT_FLOAT_EQ(s.box[3], y1);
}

// ---- input ------------------------------------------------------------------

TEST(SegmentInput, ReversesRowsScalesColourAndCountsLowAlpha) {
  // 2 x 2, rows bottom-up: bottom row bytes 0.., top row bytes 100..
  const std::uint8_t pixels[16] = {0,   1,   2,   127, 3,   4,   5,   128,   // bottom
                                   100, 101, 102, 0,   255, 254, 253, 255};  // top
  float tensor[12];
  EXPECT_EQ(fx::writeSegmentInput(pixels, 2, 2, tensor), 2);  // alpha 127 and 0
  const std::uint8_t want[12] = {100, 101, 102, 255, 254, 253, 0, 1, 2, 3, 4, 5};
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(tensor[i], static_cast<float>(want[i]) * 0.003921569f) << i;

  std::vector<std::uint8_t> crop(128 * 128 * 4, 0);
  crop[(127 * 128) * 4 + 0] = 255;  // the crop's top-left pixel, last row of the bytes
  crop[0] = 128;                    // its bottom-left pixel
  std::vector<float> face(128 * 128 * 3);
  fx::writeFaceInput(crop.data(), face.data());
  EXPECT_EQ(face[0], 255.0f * 0.007843138f - 1.0f);
  EXPECT_EQ(face[1], -1.0f);
  EXPECT_EQ(face[127 * 128 * 3], 128.0f * 0.007843138f - 1.0f);
}

// ---- temporal blend -----------------------------------------------------------

TEST(MaskBlend, FirstAnalysisIsNotBlended) {
  fx::MaskHistory history;
  float current[2] = {0.9f, 0.3f};
  EXPECT_EQ(fx::blendMask(current, 2, 1, history), 0.0f);
  EXPECT_EQ(current[0], 0.9f);
  EXPECT_EQ(current[1], 0.3f);
  EXPECT_EQ(history.values, (std::vector<float>{0.9f, 0.3f}));
  EXPECT_EQ(history.width, 2);
  EXPECT_EQ(history.height, 1);
}

TEST(MaskBlend, ConfidentPixelsFollowUncertainOnesMoveLittle) {
  fx::MaskHistory history{{0.2f, 0.0f, 0.7f}, 3, 1};
  float current[3] = {0.9f, 0.5f, 0.7f};
  const float change = fx::blendMask(current, 3, 1, history);
  EXPECT_FLOAT_EQ(current[0], 0.809f);  // weight 0.87
  EXPECT_FLOAT_EQ(current[1], 0.175f);  // weight 0.35
  EXPECT_EQ(current[2], 0.7f);
  EXPECT_FLOAT_EQ(change, (0.7f + 0.5f) / 3.0f);
  EXPECT_EQ(history.values, (std::vector<float>{current[0], current[1], current[2]}));
}

TEST(MaskBlend, SizeChangeStartsOver) {
  // The frame's aspect crossed 1.3: 256 x 256 before, 256 x 144 now.
  fx::MaskHistory history{std::vector<float>(256 * 256, 1.0f), 256, 256};
  std::vector<float> current(256 * 144, 0.25f);
  EXPECT_EQ(fx::blendMask(current.data(), 256, 144, history), 0.0f);
  EXPECT_EQ(current[0], 0.25f);
  EXPECT_EQ(history.width, 256);
  EXPECT_EQ(history.height, 144);
  EXPECT_EQ(history.values.size(), 256u * 144u);
  // Same count of values but another shape also starts over.
  std::vector<float> tall(144 * 256, 1.0f);
  EXPECT_EQ(fx::blendMask(tall.data(), 144, 256, history), 0.0f);
  EXPECT_EQ(tall[0], 1.0f);
}

// ---- person component and box ----------------------------------------------------

TEST(PersonComponent, SizeLimitIsOneFourHundredthOfThePixels) {
  struct Row {
    std::int32_t width, height, size;
    bool person;
  };
  for (const Row& r : {Row{256, 256, 163, false}, Row{256, 256, 164, true},
                       Row{256, 144, 92, false}, Row{256, 144, 93, true}}) {
    Frame f(r.width, r.height);
    f.run(10 * r.width + 5, r.size);  // one row, columns 5 .. 5 + size - 1
    const SceneInfo s = f.summarize();
    EXPECT_EQ(s.hasPerson, r.person) << r.height << " " << r.size;
    if (r.person) {
      expectBox(s, 5.0f / 256, 1.0f - 11.0f / r.height, (5.0f + r.size) / 256,
                1.0f - 10.0f / r.height);
    }
  }
}

TEST(PersonComponent, FourConnectedAndTheEarlierOfEqualSizesWins) {
  Frame f(256, 256);
  f.rect(100, 100, 119, 109);  // 200 pixels, first pixel at row 100
  f.rect(10, 150, 29, 159);    // 200 pixels, later in scan order
  f.rect(200, 10, 210, 10);    // 11 pixels, first of all
  // Touching the first block only at a corner: another component.
  f.rect(120, 110, 139, 119);
  std::vector<std::int32_t> labels, stack;
  const fx::PersonComponent c = fx::findPersonComponent(f.values.data(), 256, 256, labels, stack);
  EXPECT_EQ(c.label, 2);  // the 11-pixel run is 1
  EXPECT_EQ(c.size, 200);
  EXPECT_EQ(c.minX, 100);
  EXPECT_EQ(c.maxX, 119);
  EXPECT_EQ(c.minY, 100);
  EXPECT_EQ(c.maxY, 109);
  EXPECT_EQ(labels[110 * 256 + 120], 3);
  EXPECT_EQ(labels[150 * 256 + 10], 4);
  EXPECT_EQ(labels[0], 0);
}

TEST(PersonComponent, ShapesThatNeedEveryDirection) {
  // A U whose arms are only joined at the bottom, and a comb hanging from a
  // bar: the fill must go up, down, left and right.
  Frame f(64, 64);
  f.rect(5, 5, 7, 40);
  f.rect(30, 5, 32, 40);
  f.rect(5, 41, 32, 43);
  for (int x = 40; x < 60; x += 2) f.rect(x, 20, x, 30);
  f.rect(40, 31, 58, 31);
  std::vector<std::int32_t> labels, stack;
  const fx::PersonComponent c = fx::findPersonComponent(f.values.data(), 64, 64, labels, stack);
  EXPECT_EQ(c.size, 3 * 36 * 2 + 28 * 3);
  EXPECT_EQ(labels[40 * 64 + 31], 1);
  EXPECT_EQ(labels[20 * 64 + 58], 2);
  EXPECT_EQ(labels[31 * 64 + 40], 2);
}

TEST(PersonComponent, ThresholdIsAtLeastOneHalfAndNaNIsOff) {
  Frame f(32, 32);
  f.rect(0, 0, 31, 31);
  f.on(5, 0, 0.5f);
  f.on(6, 0, 0.49999997f);
  f.on(7, 0, std::numeric_limits<float>::quiet_NaN());
  std::vector<std::int32_t> labels, stack;
  const fx::PersonComponent c = fx::findPersonComponent(f.values.data(), 32, 32, labels, stack);
  EXPECT_EQ(c.size, 32 * 32 - 2);
  EXPECT_EQ(labels[5], 1);
  EXPECT_EQ(labels[6], 0);
  EXPECT_EQ(labels[7], 0);
}

TEST(MaskSummary, PersonTouchingEveryEdgeFillsTheFrame) {
  for (std::int32_t h : {256, 144}) {
    Frame f(256, h);
    f.rect(0, 0, 255, h - 1);
    const SceneInfo s = f.summarize();
    EXPECT_TRUE(s.hasPerson);
    expectBox(s, 0.0f, 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(s.coverage, 1.0f);
    EXPECT_FALSE(s.hasFace);
    EXPECT_EQ(s.faceScore, 0.0f);
    for (float v : s.face) EXPECT_EQ(v, 0.0f);
  }
}

TEST(MaskSummary, NoPersonGivesTheDefaults) {
  Frame f(256, 144);
  for (float& v : f.values) v = 0.4999f;
  for (std::int32_t i = 0; i < f.n(); ++i) f.colour(i, i % 2 ? 1.0f : 0.0f);
  f.run(0, 92);  // too small to count, but on: it counts toward coverage
  const SceneInfo s = f.summarize();
  const SceneInfo defaults;
  EXPECT_FALSE(s.hasPerson);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s.box[i], defaults.box[i]);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.head[i], defaults.head[i]);
  EXPECT_FLOAT_EQ(s.coverage, 92.0f / (256 * 144));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.personLuma[i], s.frameLuma[i]);
  EXPECT_FALSE(s.hasFace);
}

// ---- luma -----------------------------------------------------------------------

TEST(Luma, BlackWhiteAndHalfAndHalf) {
  struct Row {
    int blackPixels;  // of 65536, the first ones in scan order
    float want[3];
  };
  const float lo = 0.0078125f, hi = 0.9921875f;
  for (const Row& r : {Row{65536, {lo, lo, lo}}, Row{0, {hi, hi, hi}}, Row{32768, {lo, lo, hi}}}) {
    Frame f(256, 256);
    // Full-scale bytes as the input writer makes them: 255 x 0.003921569
    // lies just above 1 and must land in the top bin.
    for (std::int32_t i = 0; i < f.n(); ++i)
      f.colour(i, i < r.blackPixels ? 0.0f : 255.0f * 0.003921569f);
    const SceneInfo s = f.summarize();
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(s.frameLuma[i], r.want[i]) << r.blackPixels << " " << i;
      EXPECT_EQ(s.personLuma[i], r.want[i]);  // no person: the frame's
    }
  }
}

TEST(Luma, PersonPercentilesNeedMoreThanOneFourHundredthOfThePixels) {
  Frame f(256, 256, 0.0f);
  // The person is white; 164 pixels are enough, 163 are not.
  for (int count : {163, 164}) {
    Frame g = f;
    g.run(0, count);
    for (std::int32_t i = 0; i < count; ++i) g.colour(i, 1.0f);
    const SceneInfo s = g.summarize();
    const float want = count > 163 ? 0.9921875f : 0.0078125f;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s.personLuma[i], want) << count;
  }
}

TEST(Luma, WeightsAndPercentileRule) {
  // Pure green 0.5: 0.7152 x 0.5 = 0.3576, bin 22.
  Frame f(16, 16, 0.0f);
  for (std::int32_t i = 0; i < f.n(); ++i) f.input[static_cast<std::size_t>(i) * 3 + 1] = 0.5f;
  const fx::LumaSummary l = fx::measureLuma(f.input.data(), f.values.data(), f.n());
  EXPECT_EQ(l.frame[1], 22.5f / 64);
  EXPECT_EQ(l.personCount, 0);
  // Threshold floor(T x f), at least 1; an empty histogram gives 1.0.
  fx::LumaHistogram h{};
  h[3] = 1;
  h[40] = 9;
  EXPECT_EQ(fx::histogramPercentile(h, 10, 0.1f), 3.5f / 64);   // threshold 1
  EXPECT_EQ(fx::histogramPercentile(h, 10, 0.09f), 3.5f / 64);  // 0 raised to 1
  EXPECT_EQ(fx::histogramPercentile(h, 10, 0.2f), 40.5f / 64);
  EXPECT_EQ(fx::histogramPercentile(fx::LumaHistogram{}, 0, 0.5f), 1.0f);
}

// ---- alpha ------------------------------------------------------------------------

TEST(MaskSummary, InputHasAlphaAboveOneTwoHundredthOfThePixels) {
  struct Row {
    std::int32_t height, alphaCount;
    bool hasAlpha;
  };
  for (const Row& r :
       {Row{256, 327, false}, Row{256, 328, true}, Row{144, 184, false}, Row{144, 185, true}}) {
    Frame f(256, r.height);
    EXPECT_EQ(f.summarize(r.alphaCount).inputHasAlpha, r.hasAlpha)
        << r.height << " " << r.alphaCount;
  }
}

// ---- mask bytes ---------------------------------------------------------------------

TEST(MaskBytes, ClampRoundHalfAwayFromZeroAndFlipRows) {
  struct Row {
    float v;
    std::uint8_t want;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Row& r :
       {Row{-1.0f, 0}, Row{0.0f, 0}, Row{nan, 0}, Row{-nan, 0}, Row{1e-30f, 0}, Row{1.0f, 255},
        Row{7.0f, 255}, Row{std::numeric_limits<float>::infinity(), 255}, Row{0.5f, 128},  // 127.5
        Row{2.5f / 255.0f, 3},  // exactly 2.5: away from zero, not to even
        Row{0.9999f, 255}, Row{0.99f, 252}}) {
    EXPECT_EQ(fx::maskByte(r.v), r.want) << r.v;
  }
  const float values[6] = {1.0f, 0.0f, 1.0f,   // top row
                           0.0f, 0.5f, 0.0f};  // bottom row
  std::uint8_t bytes[6];
  fx::writeMaskBytes(values, 3, 2, bytes);
  const std::uint8_t want[6] = {0, 128, 0, 255, 0, 255};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(bytes[i], want[i]) << i;
}

// ---- analyzer input ---------------------------------------------------------------

// Only the two sizes the networks take are analysed: any other would read
// past the read-back or the input tensor. Nothing is touched then.
TEST(FrameAnalyzer, RejectsSizesTheNetworksDoNotTake) {
  fx::FrameAnalyzer analyzer;
  EXPECT_EQ(analyzer.faceAnchors().size(), 896u);
  const std::vector<std::uint8_t> pixels(256 * 256 * 4 + 128 * 128 * 4, 0);
  const float crop[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  std::vector<std::uint8_t> mask(7, 1);
  SceneInfo scene;
  for (const auto& [w, h] : {std::pair{256, 200}, std::pair{128, 144}, std::pair{0, 0},
                             std::pair{256, -256}, std::pair{512, 256}}) {
    EXPECT_THROW(analyzer.analyze(pixels.data(), w, h, true, crop, mask, scene),
                 std::invalid_argument)
        << w << " x " << h;
  }
  EXPECT_EQ(analyzer.previousMask().width, 0);
  EXPECT_TRUE(analyzer.previousMask().values.empty());
  EXPECT_EQ(mask.size(), 7u);
}

}  // namespace
