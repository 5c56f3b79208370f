// The three embedded networks, real weights, on every kernel path: each
// tensor equals the forced-scalar run bit for bit.
#include <gtest/gtest.h>

#include <cmath>

#include "nn/models/models.h"
#include "nn/network.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/test_util.h"

namespace {

// A smooth picture with some structure: two gradients and a bright disc.
void fillPicture(float* x, const TensorShape& s, float scale, float offset) {
  for (int y = 0; y < s.h; ++y)
    for (int c = 0; c < s.w; ++c) {
      const float dx = static_cast<float>(c - s.w / 2), dy = static_cast<float>(y - s.h / 3);
      // The disc's radius is a quarter of the height, 64 pixels for 256 rows, centred at mid-width
      // and a third of the way down.
      const bool disc = dx * dx + dy * dy < static_cast<float>(s.h * s.h) / 16.0f;
      // Integer gradients run from 0 up to 254 at a width of 256; the disc replaces them, so the
      // picture also has a sharp edge.
      const int rgb[3] = {disc ? 220 : (c * 255) / s.w, disc ? 180 : (y * 255) / s.h,
                          disc ? 150 : 90};
      for (int ch = 0; ch < 3; ++ch)
        x[(y * s.w + c) * 3 + ch] = static_cast<float>(rgb[ch]) * scale + offset;
    }
}

// Runs the network once on the scalar kernels, then on each other runnable set with the same
// picture, and compares tensor by tensor. Each path gets a fresh Network, so no values carry over
// from the path before.
void expectPathsAgree(const ModelSpec& spec, float scale, float offset) {
  Network reference;
  reference.load(spec);
  {
    // The inner block ends the scalar override before the loop sets its own path.
    nn_test::ScopedPath scalar(nn::KernelPath::Scalar);
    fillPicture(reference.inputData(), spec.shapes[spec.inputIndex], scale, offset);
    reference.run();
  }
  // Matching NaNs or infinities would prove little, so the first output must be finite.
  for (float v : reference.tensor(spec.outputIndex0)) ASSERT_TRUE(std::isfinite(v));
  for (const nn::KernelSet* set : nn_test::runnableSets()) {
    if (set->path == nn::KernelPath::Scalar) continue;
    nn_test::ScopedPath path(set->path);
    Network net;
    net.load(spec);
    fillPicture(net.inputData(), spec.shapes[spec.inputIndex], scale, offset);
    net.run();
    // All tensors are compared, not just outputs, so the lowest failing index shows where the
    // paths part.
    for (int t = 0; t < spec.tensorCount; ++t) {
      const long bad = nn_test::firstMismatch(net.tensor(t).data(), reference.tensor(t).data(),
                                              net.tensor(t).size());
      EXPECT_EQ(bad, -1) << set->name << " tensor " << t;
    }
  }
}

TEST(EmbeddedModels, SquareSegmentationIsBitExactOnEveryPath) {
  // The scale is 1/255, so a byte of 220 becomes about 0.863.
  expectPathsAgree(kSegmentSquareModel, 0.003921569f, 0.0f);
}

TEST(EmbeddedModels, LandscapeSegmentationIsBitExactOnEveryPath) {
  expectPathsAgree(kSegmentLandscapeModel, 0.003921569f, 0.0f);
}

TEST(EmbeddedModels, FaceDetectorIsBitExactOnEveryPath) {
  // The scale is 2/255 and the offset -1, so bytes map to -1..1: 220 becomes about 0.725.
  expectPathsAgree(kFaceDetectModel, 0.007843138f, -1.0f);
}

// The converter's tables and the test builder's hand-written architectures
// come from the same description by separate roads: every record and shape
// must agree, but for fields that nothing reads: the window of the landscape
// pools and the pad code of 1x1 convolutions.
void expectSameStructure(const ModelSpec& real, const ModelSpec& built, const char* name) {
  // Fatal, because the loops below index both tables with the first one's counts.
  ASSERT_EQ(real.tensorCount, built.tensorCount) << name;
  ASSERT_EQ(real.layerCount, built.layerCount) << name;
  EXPECT_EQ(real.weightCount, built.weightCount) << name;
  for (int i = 0; i < real.tensorCount; ++i) {
    const TensorShape& a = real.shapes[i];
    const TensorShape& b = built.shapes[i];
    EXPECT_TRUE(a.n == b.n && a.h == b.h && a.w == b.w && a.c == b.c) << name << " tensor " << i;
  }
  for (int i = 0; i < real.layerCount; ++i) {
    const LayerSpec& a = real.layers[i];
    const LayerSpec& b = built.layers[i];
    const bool sameCore =
        a.op == b.op && a.input == b.input && a.input2 == b.input2 && a.output == b.output;
    const bool pointwise = a.op == kOpConv2D && a.kernelH == 1 && a.kernelW == 1;
    const bool sameFields = a.strideW == b.strideW && a.strideH == b.strideH &&
                            (a.padMode == b.padMode || pointwise) && a.activation == b.activation &&
                            a.weightStart == b.weightStart && a.biasStart == b.biasStart &&
                            a.kernelH == b.kernelH && a.kernelW == b.kernelW;
    // The operation and its tensors must match for every layer; only a global pool is excused from
    // the remaining fields.
    EXPECT_TRUE(sameCore && (sameFields || a.op == kOpGlobalAvgPool)) << name << " layer " << i;
  }
}

TEST(EmbeddedModels, TablesHaveTheSyntheticNetworksStructure) {
  const nn_test::ModelBuilder square = nn_test::segmentationModel(256);
  const nn_test::ModelBuilder landscape = nn_test::segmentationModel(144);
  const nn_test::ModelBuilder face = nn_test::faceDetectorModel();
  expectSameStructure(kSegmentSquareModel, nn_test::segmentationSpec(square), "square");
  expectSameStructure(kSegmentLandscapeModel, nn_test::segmentationSpec(landscape), "landscape");
  expectSameStructure(kFaceDetectModel, nn_test::faceDetectorSpec(face), "face");
}

TEST(EmbeddedModels, LoadedOutputsNameTheRightTensors) {
  struct Case {
    const ModelSpec* spec;
    int output0, output1;
  };
  // The segmentation tables hold -1 as second output, but the loaded network reports output 0 in
  // its place, hence 136 twice.
  for (const Case& c : {Case{&kSegmentSquareModel, 136, 136},
                        Case{&kSegmentLandscapeModel, 136, 136}, Case{&kFaceDetectModel, 90, 89}}) {
    Network net;
    net.load(*c.spec);
    EXPECT_EQ(net.outputIndex0(), c.output0);
    EXPECT_EQ(net.outputIndex1(), c.output1);
    // Compares pointers: outputData must give the tensor's own storage, not a copy.
    EXPECT_EQ(net.outputData(1), net.tensor(c.output1).data());
  }
}

}  // namespace
