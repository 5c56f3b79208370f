// Real photographs through the embedded networks, fed the way the analysis
// feeds them: captured down to the network size, rows top-down, R G B.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "nn/models/models.h"
#include "nn/network.h"
#include "tests/models/capture_downscale.h"
#include "tests/models/test_image.h"

namespace {

constexpr std::array<float, 4> kWholeFrame = {0.0f, 0.0f, 1.0f, 1.0f};

// The networks are large to load; each is loaded once for the whole run.
Network& loaded(const ModelSpec& spec) {
  static Network square, landscape, face;
  Network& n = &spec == &kSegmentSquareModel      ? square
               : &spec == &kSegmentLandscapeModel ? landscape
                                                  : face;
  if (!n.isLoaded()) n.load(spec);
  return n;
}

void feed(Network& net, const RgbImage& small, float scale, float offset) {
  float* in = net.inputData();
  for (std::size_t i = 0; i < small.rgb.size(); ++i) {
    in[i] = static_cast<float>(small.rgb[i]) * scale + offset;
  }
}

// A segmentation result: one probability per pixel of the analysis image.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<float> p;

  // At a point given as a fraction of the picture, measured from its top.
  float at(float fx, float fyDown) const {
    const int x = std::min(width - 1, static_cast<int>(fx * static_cast<float>(width)));
    const int y = std::min(height - 1, static_cast<int>(fyDown * static_cast<float>(height)));
    return p[static_cast<std::size_t>(y) * width + x];
  }
  float coverage() const {
    int on = 0;
    for (float v : p) on += v >= 0.5f;
    return static_cast<float>(on) / static_cast<float>(p.size());
  }
};

Mask segment(const RgbImage& picture, const std::array<float, 4>& region, bool wide) {
  const ModelSpec& spec = wide ? kSegmentLandscapeModel : kSegmentSquareModel;
  const int w = 256, h = wide ? 144 : 256;
  Network& net = loaded(spec);
  feed(net, captureDownscale(picture, region, w, h), 0.003921569f, 0.0f);
  net.run();
  Mask m;
  m.width = w;
  m.height = h;
  m.p.assign(net.outputData(0), net.outputData(0) + static_cast<std::size_t>(w) * h);
  return m;
}

struct Face {
  bool found = false;
  float score = 0.0f;
  std::array<float, 4> box{};  // x0, y0, x1, y1 in frame coordinates, y up
};

// Best anchor above 0.5, decoded against the anchor grid and mapped back
// through the crop region, as the face stage does it.
Face detectFace(const RgbImage& picture, const std::array<float, 4>& region) {
  Network& net = loaded(kFaceDetectModel);
  feed(net, captureDownscale(picture, region, 128, 128), 0.007843138f, -1.0f);
  net.run();
  std::vector<std::array<float, 2>> anchors;
  for (const auto& [grid, perCell] : {std::array<int, 2>{16, 2}, std::array<int, 2>{8, 6}}) {
    for (int y = 0; y < grid; ++y) {
      for (int x = 0; x < grid; ++x) {
        for (int a = 0; a < perCell; ++a) {
          anchors.push_back({(static_cast<float>(x) + 0.5f) / static_cast<float>(grid),
                             (static_cast<float>(y) + 0.5f) / static_cast<float>(grid)});
        }
      }
    }
  }
  const float* boxes = net.outputData(0);
  const float* logits = net.outputData(1);
  Face face;
  float best = 0.5f;
  int chosen = -1;
  for (int i = 0; i < 896; ++i) {
    const float s = std::clamp(logits[i], -100.0f, 100.0f);
    const float p = 1.0f / (1.0f + std::exp(-s));
    if (p > best) {
      best = p;
      chosen = i;
    }
  }
  if (chosen < 0) return face;
  const float* d = boxes + static_cast<std::size_t>(chosen) * 16;
  const float cx = anchors[chosen][0] + d[0] / 128.0f;
  const float cy = anchors[chosen][1] + d[1] / 128.0f;
  const float w = d[2] / 128.0f, h = d[3] / 128.0f;
  const float left = cx - w / 2, right = cx + w / 2;
  const float top = cy - h / 2, bottom = cy + h / 2;
  face.found = true;
  face.score = best;
  face.box = {region[0] + left * region[2], region[1] + (1 - bottom) * region[3],
              region[0] + right * region[2], region[1] + (1 - top) * region[3]};
  return face;
}

// The helper must keep the picture upright and left-right, and average
// over each output pixel's footprint.
TEST(CaptureDownscale, KeepsOrientationAndAveragesTheFootprint) {
  // 8 x 8: top half red, bottom half blue, green ramp 0..255 across the
  // right half only.
  RgbImage img;
  img.width = img.height = 8;
  img.rgb.resize(8 * 8 * 3);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      std::uint8_t* p = &img.rgb[(static_cast<std::size_t>(y) * 8 + x) * 3];
      p[0] = y < 4 ? 255 : 0;
      p[1] = x < 4 ? 0 : 255;
      p[2] = y < 4 ? 0 : 255;
    }
  }
  const RgbImage small = captureDownscale(img, kWholeFrame, 2, 2);
  ASSERT_EQ(small.rgb.size(), 12u);
  const std::uint8_t want[12] = {255, 0, 0,   255, 255, 0,     // top row
                                 0,   0, 255, 0,   255, 255};  // bottom row
  for (int i = 0; i < 12; ++i) EXPECT_EQ(small.rgb[i], want[i]) << i;
  // One output pixel over the whole picture: the 4 x 4 grid straddles both
  // halves evenly.
  const RgbImage one = captureDownscale(img, kWholeFrame, 1, 1);
  EXPECT_EQ(one.rgb[0], 128);
  EXPECT_EQ(one.rgb[1], 128);
  // A region picks its part: the top-right quarter is red and green.
  const RgbImage quarter = captureDownscale(img, {0.5f, 0.5f, 0.5f, 0.5f}, 1, 1);
  EXPECT_EQ(quarter.rgb[0], 255);
  EXPECT_EQ(quarter.rgb[1], 255);
  EXPECT_EQ(quarter.rgb[2], 0);
}

RgbImage picture(const char* name) {
  RgbImage img = loadTestImage(name);
  EXPECT_GT(img.width, 0) << "cannot read tests/data/" << name;
  return img;
}

// A point of a picture, as fractions from its left and top edges.
struct Spot {
  float x, y;
};

struct PersonCase {
  const char* file;
  bool wide;                    // landscape network
  std::array<float, 4> region;  // part of the picture captured
  std::vector<Spot> person;     // inside the person, in the captured image
  std::vector<Spot> background;
  float minCoverage, maxCoverage;
};

void PrintTo(const PersonCase& c, std::ostream* os) {
  *os << c.file << (c.wide ? " landscape" : " square");
}

class PersonPicture : public ::testing::TestWithParam<PersonCase> {};

TEST_P(PersonPicture, SegmentationFindsThePerson) {
  const PersonCase& c = GetParam();
  const RgbImage img = picture(c.file);
  ASSERT_GT(img.width, 0);
  const Mask m = segment(img, c.region, c.wide);
  for (const Spot& s : c.person) {
    EXPECT_GE(m.at(s.x, s.y), 0.5f) << "person at " << s.x << ", " << s.y;
  }
  for (const Spot& s : c.background) {
    EXPECT_LT(m.at(s.x, s.y), 0.5f) << "background at " << s.x << ", " << s.y;
  }
  EXPECT_GE(m.coverage(), c.minCoverage);
  EXPECT_LE(m.coverage(), c.maxCoverage);
}

// Square pictures go to the square network whole; the landscape network
// gets a 16:9 band from the top of the same pictures.
const std::array<float, 4> kTopBand = {0.0f, 0.4375f, 1.0f, 0.5625f};

INSTANTIATE_TEST_SUITE_P(
    Photos, PersonPicture,
    ::testing::Values(PersonCase{"astronaut.jpg",
                                 false,
                                 kWholeFrame,
                                 {{0.43f, 0.22f}, {0.40f, 0.70f}, {0.15f, 0.80f}},
                                 {{0.05f, 0.15f}, {0.80f, 0.20f}, {0.90f, 0.50f}},
                                 0.40f,
                                 0.70f},
                      PersonCase{"camera.png",
                                 false,
                                 kWholeFrame,
                                 {{0.40f, 0.25f}, {0.20f, 0.50f}, {0.10f, 0.85f}},
                                 {{0.70f, 0.10f}, {0.80f, 0.70f}, {0.05f, 0.05f}},
                                 0.22f,
                                 0.45f},
                      PersonCase{"astronaut.jpg",
                                 true,
                                 kTopBand,
                                 {{0.43f, 0.35f}, {0.40f, 0.85f}},
                                 {{0.05f, 0.25f}, {0.85f, 0.30f}},
                                 0.20f,
                                 0.45f},
                      PersonCase{"camera.png",
                                 true,
                                 kTopBand,
                                 {{0.40f, 0.45f}, {0.25f, 0.85f}},
                                 {{0.75f, 0.15f}, {0.05f, 0.10f}},
                                 0.20f,
                                 0.45f}),
    [](const ::testing::TestParamInfo<PersonCase>& info) {
      std::string name = info.param.file;
      name = name.substr(0, name.find('.'));
      return name + (info.param.wide ? "Landscape" : "Square");
    });

TEST(NoPersonPicture, SegmentationFindsNextToNothingOnTheRocket) {
  const RgbImage img = picture("rocket.jpg");
  ASSERT_GT(img.width, 0);
  // A 640 x 427 frame goes to the landscape network; try both.
  for (bool wide : {true, false}) {
    const Mask m = segment(img, kWholeFrame, wide);
    EXPECT_LT(m.coverage(), 0.01f) << (wide ? "landscape" : "square");
  }
}

TEST(FacePicture, BestAnchorDecodesOntoTheAstronautsFace) {
  const RgbImage img = picture("astronaut.jpg");
  ASSERT_GT(img.width, 0);
  // Her face spans about x 175..270 and y 60..165 of the 512-pixel picture.
  // The crop is about 2.1 face heights wide, centred on it, as the face
  // stage places it from the head estimate.
  const std::array<float, 4> crop = {0.23f, 0.58f, 0.41f, 0.41f};
  const Face f = detectFace(img, crop);
  ASSERT_TRUE(f.found);
  EXPECT_GT(f.score, 0.75f);
  const float faceX = 222.0f / 512.0f, faceY = 1.0f - 112.0f / 512.0f;
  EXPECT_LT(f.box[0], faceX);
  EXPECT_GT(f.box[2], faceX);
  EXPECT_LT(f.box[1], faceY);
  EXPECT_GT(f.box[3], faceY);
  // On the face, not around the head: inside x 160..285, y 40..185 (top-down).
  EXPECT_GT(f.box[0], 160.0f / 512.0f);
  EXPECT_LT(f.box[2], 285.0f / 512.0f);
  EXPECT_GT(f.box[1], 1.0f - 185.0f / 512.0f);
  EXPECT_LT(f.box[3], 1.0f - 40.0f / 512.0f);
  const float height = f.box[3] - f.box[1];
  EXPECT_GT(height, 60.0f / 512.0f);
  EXPECT_LT(height, 130.0f / 512.0f);
}

TEST(FacePicture, NoFaceInTheRocketCrop) {
  const RgbImage img = picture("rocket.jpg");
  ASSERT_GT(img.width, 0);
  const Face f = detectFace(img, {0.3f, 0.3f, 0.4f, 0.4f});
  EXPECT_FALSE(f.found) << "score " << f.score;
}

}  // namespace
