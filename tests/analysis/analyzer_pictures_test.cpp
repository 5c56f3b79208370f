// The whole analysis on real photographs, fed as the capture pass feeds it:
// captured down to the analysis size, rows bottom-up, straight colour,
// alpha 255.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "analysis/frame_analyzer.h"
#include "tests/models/capture_downscale.h"
#include "tests/models/test_image.h"

namespace {

using Region = std::array<float, 4>;

constexpr Region kWholeFrame = {0.0f, 0.0f, 1.0f, 1.0f};
// A 16:9 band from the top of a square picture: the frame the landscape
// network sees.
constexpr Region kTopBand = {0.0f, 0.4375f, 1.0f, 0.5625f};

RgbImage picture(const char* name) {
  RgbImage img = loadTestImage(name);
  EXPECT_GT(img.width, 0) << "cannot read tests/data/" << name;
  return img;
}

// Appends a capture as the read-back delivers it: RGBA, rows bottom-up.
void appendCapture(const RgbImage& small, std::vector<std::uint8_t>& out) {
  for (int y = small.height - 1; y >= 0; --y) {
    for (int x = 0; x < small.width; ++x) {
      const std::uint8_t* p = &small.rgb[(static_cast<std::size_t>(y) * small.width + x) * 3];
      out.insert(out.end(), {p[0], p[1], p[2], 255});
    }
  }
}

// A region given in the frame's uv, as a region of the whole picture.
Region inPicture(const Region& frame, const float r[4]) {
  return {frame[0] + r[0] * frame[2], frame[1] + r[1] * frame[3], r[2] * frame[2], r[3] * frame[3]};
}

// One frame of a picture: the part `frame` of it captured at 256 x height,
// plus the face crop of `crop` (frame uv) when given.
struct Analysis {
  SceneInfo scene;
  std::vector<std::uint8_t> mask;
};

Analysis analyzeFrame(fx::FrameAnalyzer& analyzer, const RgbImage& img, const Region& frame,
                      int height, const float* crop = nullptr) {
  std::vector<std::uint8_t> pixels;
  appendCapture(captureDownscale(img, frame, 256, height), pixels);
  const float none[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (crop != nullptr)
    appendCapture(captureDownscale(img, inPicture(frame, crop), 128, 128), pixels);
  Analysis a;
  a.scene.hasFace = true;  // every field must be written
  a.scene.faceScore = -1.0f;
  analyzer.analyze(pixels.data(), 256, height, crop != nullptr, crop != nullptr ? crop : none,
                   a.mask, a.scene);
  return a;
}

// A point of the picture as fractions from its left and top edges, in the
// frame's uv (y up).
std::array<float, 2> uvOf(const Region& frame, float fx, float fyDown) {
  return {(fx - frame[0]) / frame[2], (1.0f - fyDown - frame[1]) / frame[3]};
}

void expectInside(const float box[4], const Region& frame, float fx, float fyDown,
                  const char* what) {
  const auto uv = uvOf(frame, fx, fyDown);
  EXPECT_TRUE(box[0] < uv[0] && uv[0] < box[2] && box[1] < uv[1] && uv[1] < box[3])
      << what << " (" << uv[0] << ", " << uv[1] << ") outside box " << box[0] << ", " << box[1]
      << ", " << box[2] << ", " << box[3];
}

// The head estimate must sit within the head's extent (fractions of the
// picture, from its top-left).
void expectHeadWithin(const SceneInfo& s, const Region& frame, float x0, float x1, float y0Down,
                      float y1Down) {
  const auto lo = uvOf(frame, x0, y1Down);
  const auto hi = uvOf(frame, x1, y0Down);
  EXPECT_GT(s.head[0], lo[0]);
  EXPECT_LT(s.head[0], hi[0]);
  EXPECT_GT(s.head[1], lo[1]);
  EXPECT_LT(s.head[1], hi[1]);
  EXPECT_GT(s.head[2], 0.02f);  // frame heights: a few pixels at least
  EXPECT_LT(s.head[2], 0.2f);
}

void print(const char* what, const SceneInfo& s) {
  std::printf(
      "%s: person %d box %.3f %.3f %.3f %.3f head %.3f %.3f %.3f face %d %.3f %.3f %.3f "
      "%.3f score %.3f coverage %.3f change %.4f pluma %.4f %.4f %.4f fluma %.4f %.4f "
      "%.4f\n",
      what, s.hasPerson, s.box[0], s.box[1], s.box[2], s.box[3], s.head[0], s.head[1], s.head[2],
      s.hasFace, s.face[0], s.face[1], s.face[2], s.face[3], s.faceScore, s.coverage, s.maskChange,
      s.personLuma[0], s.personLuma[1], s.personLuma[2], s.frameLuma[0], s.frameLuma[1],
      s.frameLuma[2]);
}

struct Band {
  const char* name;
  Region frame;
  int height;
  float aspect;
};
const Band kBands[] = {{"square", kWholeFrame, 256, 1.0f},
                       {"landscape", kTopBand, 144, 16.0f / 9.0f}};

TEST(AnalyzerPictures, FindsTheAstronautAndHerHead) {
  const RgbImage img = picture("astronaut.jpg");
  ASSERT_GT(img.width, 0);
  for (const Band& band : kBands) {
    SCOPED_TRACE(band.name);
    fx::FrameAnalyzer analyzer;
    const SceneInfo s = analyzeFrame(analyzer, img, band.frame, band.height).scene;
    print(band.name, s);
    ASSERT_TRUE(s.hasPerson);
    expectInside(s.box, band.frame, 0.43f, 0.22f, "face");
    expectInside(s.box, band.frame, 0.40f, 0.50f, "body");
    expectHeadWithin(s, band.frame, 160.0f / 512, 285.0f / 512, 30.0f / 512, 185.0f / 512);
    EXPECT_FALSE(s.hasFace);  // no crop
    EXPECT_EQ(s.faceScore, 0.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s.face[i], 0.0f);
    EXPECT_EQ(s.maskChange, 0.0f);  // nothing to blend with yet
    EXPECT_FALSE(s.inputHasAlpha);
    EXPECT_GT(s.coverage, 0.2f);
  }
}

TEST(AnalyzerPictures, FindsHerFaceInTheCropPlacedFromTheHead) {
  const RgbImage img = picture("astronaut.jpg");
  ASSERT_GT(img.width, 0);
  fx::FrameAnalyzer analyzer;
  const Analysis first = analyzeFrame(analyzer, img, kWholeFrame, 256);
  ASSERT_TRUE(first.scene.hasPerson);
  // The crop is placed from this analysis, as the worker publishes it.
  float crop[4] = {0.35f, 0.55f, 0.3f, 0.3f};
  fx::nextFaceCropRegion(first.scene, 1.0f, crop);
  const Analysis second = analyzeFrame(analyzer, img, kWholeFrame, 256, crop);
  print("square with crop", second.scene);
  const SceneInfo& f = second.scene;
  ASSERT_TRUE(f.hasFace);
  EXPECT_GT(f.faceScore, 0.75f);
  EXPECT_LE(f.faceScore, 1.0f);
  // On her face (x 160..285, y 40..185 of 512, top-down) around its centre.
  expectInside(f.face, kWholeFrame, 222.0f / 512, 112.0f / 512, "face centre");
  EXPECT_GT(f.face[0], 160.0f / 512);
  EXPECT_LT(f.face[2], 285.0f / 512);
  EXPECT_GT(f.face[1], 1.0f - 185.0f / 512);
  EXPECT_LT(f.face[3], 1.0f - 40.0f / 512);
  // The same picture again: the blend changes nothing.
  EXPECT_EQ(f.maskChange, 0.0f);
  EXPECT_EQ(second.mask, first.mask);

  // The next crop follows the face: 2.1 face heights, centred on it.
  float next[4];
  std::copy(crop, crop + 4, next);
  fx::nextFaceCropRegion(f, 1.0f, next);
  EXPECT_FLOAT_EQ(next[3], 2.1f * (f.face[3] - f.face[1]));
  const Analysis third = analyzeFrame(analyzer, img, kWholeFrame, 256, next);
  EXPECT_TRUE(third.scene.hasFace);
  expectInside(third.scene.face, kWholeFrame, 222.0f / 512, 112.0f / 512, "face centre");
}

// In the 16:9 band she is cut off at the frame's bottom, so the head radius
// (0.09 of the visible rows) is small and the crop it places (4.2 radii,
// centred one radius below her hair line) holds only the top of her head:
// the detector finds no face there.
TEST(AnalyzerPictures, HeadPlacedCropInTheLandscapeBandMissesHerFace) {
  const RgbImage img = picture("astronaut.jpg");
  ASSERT_GT(img.width, 0);
  fx::FrameAnalyzer analyzer;
  const SceneInfo s = analyzeFrame(analyzer, img, kTopBand, 144).scene;
  ASSERT_TRUE(s.hasPerson);
  float crop[4] = {0.35f, 0.55f, 0.3f, 0.3f};
  fx::nextFaceCropRegion(s, 16.0f / 9.0f, crop);
  const SceneInfo f = analyzeFrame(analyzer, img, kTopBand, 144, crop).scene;
  print("landscape with crop", f);
  EXPECT_TRUE(f.hasPerson);
  EXPECT_FALSE(f.hasFace);
  EXPECT_EQ(f.faceScore, 0.0f);
}

// Another picture at the same size blends; a size change (the frame's aspect
// crossing 1.3) starts over unblended.
TEST(AnalyzerPictures, BlendsOnlyAtTheSameSize) {
  const RgbImage astronaut = picture("astronaut.jpg");
  const RgbImage camera = picture("camera.png");
  ASSERT_GT(astronaut.width, 0);
  ASSERT_GT(camera.width, 0);
  fx::FrameAnalyzer analyzer;
  analyzeFrame(analyzer, astronaut, kWholeFrame, 256);
  const Analysis blended = analyzeFrame(analyzer, camera, kWholeFrame, 256);
  EXPECT_GT(blended.scene.maskChange, 0.05f);
  fx::FrameAnalyzer fresh;
  EXPECT_NE(blended.mask, analyzeFrame(fresh, camera, kWholeFrame, 256).mask);

  const Analysis switched = analyzeFrame(analyzer, camera, kTopBand, 144);
  EXPECT_EQ(switched.scene.maskChange, 0.0f);
  EXPECT_EQ(switched.mask, analyzeFrame(fresh, camera, kTopBand, 144).mask);
  EXPECT_EQ(analyzer.previousMask().width, 256);
  EXPECT_EQ(analyzer.previousMask().height, 144);
}

TEST(AnalyzerPictures, FindsTheCameramanAndHisHead) {
  const RgbImage img = picture("camera.png");
  ASSERT_GT(img.width, 0);
  for (const Band& band : kBands) {
    SCOPED_TRACE(band.name);
    fx::FrameAnalyzer analyzer;
    const SceneInfo s = analyzeFrame(analyzer, img, band.frame, band.height).scene;
    print(band.name, s);
    ASSERT_TRUE(s.hasPerson);
    expectInside(s.box, band.frame, 0.40f, 0.25f, "head");
    expectInside(s.box, band.frame, 0.20f, 0.50f, "coat");
    expectHeadWithin(s, band.frame, 150.0f / 512, 275.0f / 512, 60.0f / 512, 200.0f / 512);
    EXPECT_FALSE(s.hasFace);
  }
}

TEST(AnalyzerPictures, NoPersonOnTheRocket) {
  const RgbImage img = picture("rocket.jpg");
  ASSERT_GT(img.width, 0);
  for (const Band& band : kBands) {
    SCOPED_TRACE(band.name);
    fx::FrameAnalyzer analyzer;
    // A crop comes along, but without a person the face detector never runs.
    const float crop[4] = {0.3f, 0.3f, 0.4f, 0.4f};
    const Analysis a = analyzeFrame(analyzer, img, kWholeFrame, band.height, crop);
    print(band.name, a.scene);
    const SceneInfo defaults;
    EXPECT_FALSE(a.scene.hasPerson);
    EXPECT_FALSE(a.scene.hasFace);
    EXPECT_EQ(a.scene.faceScore, 0.0f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(a.scene.box[i], defaults.box[i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(a.scene.head[i], defaults.head[i]);
    EXPECT_LT(a.scene.coverage, 0.01f);
  }
}

// No person in the picture, but both networks take the cup and saucer
// for one; pinned here as they behave. The face detector finds no face in
// the crop placed from that "head".
TEST(AnalyzerPictures, CoffeeCupPassesForAPerson) {
  const RgbImage img = picture("coffee.png");
  ASSERT_GT(img.width, 0);
  struct Pinned {
    int height;
    float aspect;
    float box[4];
    float minCoverage, maxCoverage;
  };
  // 600 x 400: landscape is what the capture would choose; square for both.
  const Pinned pinned[] = {{256, 1.5f, {0.312f, 0.172f, 0.711f, 0.898f}, 0.15f, 0.23f},
                           {144, 1.5f, {0.121f, 0.0f, 0.801f, 0.958f}, 0.45f, 0.57f}};
  for (const Pinned& p : pinned) {
    SCOPED_TRACE(p.height);
    fx::FrameAnalyzer analyzer;
    const SceneInfo s = analyzeFrame(analyzer, img, kWholeFrame, p.height).scene;
    print("coffee", s);
    ASSERT_TRUE(s.hasPerson);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s.box[i], p.box[i], 0.02f) << i;
    EXPECT_GT(s.coverage, p.minCoverage);
    EXPECT_LT(s.coverage, p.maxCoverage);
    expectInside(s.box, kWholeFrame, 290.0f / 600, 150.0f / 400, "cup");
    float crop[4] = {0.35f, 0.55f, 0.3f, 0.3f};
    fx::nextFaceCropRegion(s, p.aspect, crop);
    const SceneInfo f = analyzeFrame(analyzer, img, kWholeFrame, p.height, crop).scene;
    EXPECT_FALSE(f.hasFace) << "score " << f.faceScore;
  }
}

}  // namespace
