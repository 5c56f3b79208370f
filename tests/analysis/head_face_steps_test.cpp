// Head estimate, face anchors, the choice and decoding of the face box, and
// the placement of the next face crop, on hand-made tables.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/face_crop_region.h"
#include "analysis/face_detector.h"
#include "analysis/head_estimate.h"
#include "analysis/person_components.h"

namespace {

// ---- head estimate ----------------------------------------------------------------

// A person drawn as row spans (rows from the top), labelled as the analysis
// labels it.
struct Person {
  std::int32_t width, height;
  std::vector<float> values;
  Person(std::int32_t w, std::int32_t h)
      : width(w), height(h), values(static_cast<std::size_t>(w) * h, 0.0f) {}
  void span(std::int32_t y0, std::int32_t y1, std::int32_t x0, std::int32_t x1) {
    for (std::int32_t y = y0; y <= y1; ++y)
      for (std::int32_t x = x0; x <= x1; ++x)
        values[static_cast<std::size_t>(y) * width + x] = 1.0f;
  }
  std::array<float, 3> head() const {
    std::vector<std::int32_t> labels, stack;
    const fx::PersonComponent c =
        fx::findPersonComponent(values.data(), width, height, labels, stack);
    std::array<float, 3> h{};
    fx::estimateHead(labels.data(), width, height, c, h.data());
    return h;
  }
};

TEST(HeadEstimate, TopOfAPersonOfTwoHundredRows) {
  // Rows 20..219; the top 18 rows at most 40 wide (exactly 40 at row 30),
  // the body below much wider.
  Person p(256, 256);
  p.span(20, 29, 110, 129);
  p.span(30, 30, 100, 139);
  p.span(31, 37, 105, 134);
  p.span(38, 219, 60, 199);
  const auto h = p.head();
  // headRows = int(0.08 x 200) + 2 = 18; r = min(18, 20) = 18; drop 19.8
  // limited to the band's 18 rows.
  EXPECT_FLOAT_EQ(h[1], 1.0f - 38.5f / 256);
  EXPECT_FLOAT_EQ(h[2], 18.0f / 256);
  // Mean column of the band's pixels: each span is centred on 119.5.
  EXPECT_FLOAT_EQ(h[0], 120.0f / 256);
}

TEST(HeadEstimate, MeanColumnIsOverTheBandsPixels) {
  // Asymmetric head: 10 rows of columns 50..59, then one row of 50..89.
  Person p(256, 256);
  p.span(0, 9, 50, 59);
  p.span(10, 10, 50, 89);
  p.span(11, 99, 40, 99);
  // boxRows 100: headRows int(8.0000001) + 2 = 10, so row 10 is outside.
  const auto h = p.head();
  EXPECT_FLOAT_EQ(h[0], (54.5f + 0.5f) / 256);
  // r = min(9, 10 / 2) = 5, drop 5.5.
  EXPECT_FLOAT_EQ(h[2], 5.0f / 256);
  EXPECT_FLOAT_EQ(h[1], 1.0f - (5.5f + 0.5f) / 256);
}

TEST(HeadEstimate, NarrowOrShortPeopleGetTheSmallestRadius) {
  struct Row {
    const char* what;
    std::int32_t height;
    std::int32_t topWidth, rows, wideFrom;
  };
  for (const Row& r : {Row{"3-pixel head", 256, 3, 120, 20}, Row{"16 rows", 256, 60, 16, 0},
                       Row{"3-pixel head, landscape", 144, 3, 100, 20}}) {
    Person p(256, r.height);
    p.span(30, 30 + r.wideFrom - 1, 100, 100 + r.topWidth - 1);
    p.span(30 + r.wideFrom, 30 + r.rows - 1, 80, 159);
    const auto h = p.head();
    EXPECT_FLOAT_EQ(h[2], 1.5f / static_cast<float>(r.height)) << r.what;
    EXPECT_FLOAT_EQ(h[1], 1.0f - (1.65f + 30.0f + 0.5f) / static_cast<float>(r.height)) << r.what;
  }
}

TEST(HeadEstimate, LandscapeBandIsATenthOfTheRows) {
  // 256 x 144, rows 10..109: headRows = int(0.1 x 100) + 2 = 12; a 60-wide
  // head gives r = min(9, 30) = 9, drop 9.9.
  Person p(256, 144);
  p.span(10, 21, 20, 79);
  p.span(22, 109, 0, 255);
  const auto h = p.head();
  EXPECT_FLOAT_EQ(h[2], 9.0f / 144);
  EXPECT_FLOAT_EQ(h[1], 1.0f - (9.9f + 10.0f + 0.5f) / 144);
  EXPECT_FLOAT_EQ(h[0], 50.0f / 256);
  // A two-row person: the band is both rows (headRows 2).
  Person tiny(256, 144);
  tiny.span(5, 6, 0, 99);
  const auto t = tiny.head();
  EXPECT_FLOAT_EQ(t[2], 1.5f / 144);
  EXPECT_FLOAT_EQ(t[1], 1.0f - (1.65f + 5.0f + 0.5f) / 144);
}

// ---- anchors ------------------------------------------------------------------------

TEST(FaceAnchors, TwoGridsInTheNetworksOrder) {
  const std::vector<fx::FaceAnchor> a = fx::buildFaceAnchors();
  ASSERT_EQ(a.size(), 896u);
  struct Row {
    int index;
    float x, y;
  };
  for (const Row& r : {Row{0, 1.0f / 32, 1.0f / 32}, Row{1, 1.0f / 32, 1.0f / 32},
                       Row{2, 3.0f / 32, 1.0f / 32}, Row{32, 1.0f / 32, 3.0f / 32},
                       Row{511, 31.0f / 32, 31.0f / 32}, Row{512, 1.0f / 16, 1.0f / 16},
                       Row{517, 1.0f / 16, 1.0f / 16}, Row{518, 3.0f / 16, 1.0f / 16},
                       Row{512 + 48, 1.0f / 16, 3.0f / 16}, Row{895, 15.0f / 16, 15.0f / 16}}) {
    EXPECT_EQ(a[static_cast<std::size_t>(r.index)].x, r.x) << r.index;
    EXPECT_EQ(a[static_cast<std::size_t>(r.index)].y, r.y) << r.index;
  }
}

// ---- choice --------------------------------------------------------------------------

TEST(FaceChoice, BestAboveOneHalfEarlierOnTies) {
  struct Row {
    const char* what;
    std::vector<std::pair<int, float>> logits;  // the rest are -3
    int index;
    float score;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Row rows[] = {
      {"nothing above 0", {{5, 0.0f}}, -1, 0.0f},
      {"all at -250", {}, -1, 0.0f},
      {"250 is 100: p exactly 1", {{7, 250.0f}}, 7, 1.0f},
      {"equal probabilities keep the earlier",
       {{3, 2.0f}, {10, 2.0f}},
       3,
       1.0f / (1.0f + std::exp(-2.0f))},
      {"a later higher one wins", {{3, 2.0f}, {10, 2.5f}}, 10, 1.0f / (1.0f + std::exp(-2.5f))},
      {"clamped to 100, both equal", {{20, 120.0f}, {500, 250.0f}}, 20, 1.0f},
      {"the last anchor counts", {{895, 1.0f}}, 895, 1.0f / (1.0f + std::exp(-1.0f))},
      {"NaN is never chosen", {{4, nan}, {6, 0.5f}}, 6, 1.0f / (1.0f + std::exp(-0.5f))},
  };
  for (const Row& r : rows) {
    std::vector<float> logits(896, r.logits.empty() ? -250.0f : -3.0f);
    for (const auto& [i, v] : r.logits) logits[static_cast<std::size_t>(i)] = v;
    const fx::FaceChoice c = fx::chooseFace(logits.data(), 896);
    EXPECT_EQ(c.index, r.index) << r.what;
    EXPECT_EQ(c.score, r.score) << r.what;
  }
}

// ---- decoding --------------------------------------------------------------------------

TEST(FaceDecode, MapsThroughTheCropRegionFlippingY) {
  // Centre (0.5, 0.4), 0.5 wide, 0.4 high in crop units: left 0.25, right
  // 0.75, top 0.2, bottom 0.6.
  const fx::FaceAnchor anchor{15.0f / 32, 13.0f / 32};
  const float regressors[4] = {4.0f, -0.8f, 64.0f, 51.2f};
  const float region[4] = {0.4f, 0.5f, 0.2f, 0.3f};
  float face[4];
  fx::decodeFace(anchor, regressors, region, face);
  EXPECT_FLOAT_EQ(face[0], 0.45f);
  EXPECT_FLOAT_EQ(face[1], 0.62f);
  EXPECT_FLOAT_EQ(face[2], 0.55f);
  EXPECT_FLOAT_EQ(face[3], 0.74f);
  // Not clamped: a box past the crop's edge stays there.
  const float wide[4] = {0.0f, 0.0f, 256.0f, 256.0f};
  fx::decodeFace({0.5f, 0.5f}, wide, region, face);
  EXPECT_FLOAT_EQ(face[0], 0.3f);
  EXPECT_FLOAT_EQ(face[3], 0.95f);
}

// ---- next crop ---------------------------------------------------------------------------

TEST(FaceCropRegion, SquareOfTwoFaceHeightsOrFourHeadRadii) {
  struct Row {
    const char* what;
    bool hasFace;
    float faceHeight;  // face box y 0.3 .. 0.3 + height, x 0.4 .. 0.6
    float headRadius;  // head at (0.5, 0.7)
    float aspect;
    float want[4];
  };
  const Row rows[] = {
      {"face 0.2 high", true, 0.2f, 0.0f, 1.0f, {0.29f, 0.19f, 0.42f, 0.42f}},
      {"face 0.2 high, 16:9", true, 0.2f, 0.0f, 16.0f / 9, {0.381875f, 0.19f, 0.23625f, 0.42f}},
      {"face 0.5 high: clamped to 1", true, 0.5f, 0.0f, 1.0f, {0.0f, 0.05f, 1.0f, 1.0f}},
      {"face 0.02 high: clamped to 0.06", true, 0.02f, 0.0f, 1.0f, {0.47f, 0.28f, 0.06f, 0.06f}},
      {"head without face", false, 0.2f, 0.1f, 2.0f, {0.395f, 0.49f, 0.21f, 0.42f}},
      {"aspect 0 taken as 0.1", false, 0.0f, 0.1f, 0.0f, {-1.6f, 0.49f, 4.2f, 0.42f}},
  };
  for (const Row& r : rows) {
    SceneInfo s;
    s.hasPerson = true;
    s.hasFace = r.hasFace;
    if (r.hasFace) {
      s.face[0] = 0.4f;
      s.face[1] = 0.3f;
      s.face[2] = 0.6f;
      s.face[3] = 0.3f + r.faceHeight;
    }
    s.head[0] = 0.5f;
    s.head[1] = 0.7f;
    s.head[2] = r.headRadius;
    float region[4] = {9.0f, 9.0f, 9.0f, 9.0f};
    fx::nextFaceCropRegion(s, r.aspect, region);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(region[i], r.want[i], 1e-6f) << r.what << " " << i;
  }
}

TEST(FaceCropRegion, WithoutAPersonTheRegionStays) {
  SceneInfo s;
  s.hasFace = true;
  s.face[3] = 0.5f;
  float region[4] = {0.35f, 0.55f, 0.3f, 0.3f};
  fx::nextFaceCropRegion(s, 1.0f, region);
  EXPECT_EQ(region[0], 0.35f);
  EXPECT_EQ(region[1], 0.55f);
  EXPECT_EQ(region[2], 0.3f);
  EXPECT_EQ(region[3], 0.3f);
}

}  // namespace
