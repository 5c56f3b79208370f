// The three embedded networks, real weights, on every kernel path: each
// tensor equals the forced-scalar run bit for bit.
#include <gtest/gtest.h>

#include <cmath>

#include "nn/models/models.h"
#include "nn/network.h"
#include "tests/nn/test_util.h"

namespace {

// A smooth picture with some structure: two gradients and a bright disc.
void fillPicture(float* x, const TensorShape& s, float scale, float offset) {
  for (int y = 0; y < s.h; ++y)
    for (int c = 0; c < s.w; ++c) {
      const float dx = static_cast<float>(c - s.w / 2), dy = static_cast<float>(y - s.h / 3);
      const bool disc = dx * dx + dy * dy < static_cast<float>(s.h * s.h) / 16.0f;
      const int rgb[3] = {disc ? 220 : (c * 255) / s.w, disc ? 180 : (y * 255) / s.h, disc ? 150 : 90};
      for (int ch = 0; ch < 3; ++ch)
        x[(y * s.w + c) * 3 + ch] = static_cast<float>(rgb[ch]) * scale + offset;
    }
}

void expectPathsAgree(const ModelSpec& spec, float scale, float offset) {
  Network reference;
  reference.load(spec);
  {
    nn_test::ScopedPath scalar(nn::KernelPath::Scalar);
    fillPicture(reference.inputData(), spec.shapes[spec.inputIndex], scale, offset);
    reference.run();
  }
  for (float v : reference.tensor(spec.outputIndex0)) ASSERT_TRUE(std::isfinite(v));
  for (const nn::KernelSet* set : nn_test::runnableSets()) {
    if (set->path == nn::KernelPath::Scalar) continue;
    nn_test::ScopedPath path(set->path);
    Network net;
    net.load(spec);
    fillPicture(net.inputData(), spec.shapes[spec.inputIndex], scale, offset);
    net.run();
    for (int t = 0; t < spec.tensorCount; ++t) {
      const long bad = nn_test::firstMismatch(net.tensor(t).data(), reference.tensor(t).data(),
                                              net.tensor(t).size());
      EXPECT_EQ(bad, -1) << set->name << " tensor " << t;
    }
  }
}

TEST(EmbeddedModels, SquareSegmentationIsBitExactOnEveryPath) {
  expectPathsAgree(kSegmentSquareModel, 0.003921569f, 0.0f);
}

TEST(EmbeddedModels, LandscapeSegmentationIsBitExactOnEveryPath) {
  expectPathsAgree(kSegmentLandscapeModel, 0.003921569f, 0.0f);
}

TEST(EmbeddedModels, FaceDetectorIsBitExactOnEveryPath) {
  expectPathsAgree(kFaceDetectModel, 0.007843138f, -1.0f);
}

}  // namespace
