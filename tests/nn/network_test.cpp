// Whole networks with the embedded structures (random weights): the shapes
// and counts of the descriptions, and runs that equal a forced-scalar run
// bit for bit.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "nn/network.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/test_util.h"

namespace {

using nn_test::ModelBuilder;

// Tallies the layers per op code. An op that no layer uses gets no key, so comparing the map with
// a full table fails on an unexpected op as well as on a wrong count.
std::map<int, int> opCounts(const ModelSpec& spec) {
  std::map<int, int> counts;
  for (int i = 0; i < spec.layerCount; ++i) ++counts[spec.layers[i].op];
  return counts;
}

TEST(SyntheticNetworks, SegmentationStructure) {
  for (int rows : {256, 144}) {
    const ModelBuilder b = nn_test::segmentationModel(rows);
    const ModelSpec spec = nn_test::segmentationSpec(b);
    EXPECT_EQ(spec.tensorCount, 137);
    EXPECT_EQ(spec.layerCount, 136);
    EXPECT_EQ(spec.weightCount, 106401);
    EXPECT_EQ(spec.outputIndex0, 136);
    // The counts add up to the 136 layers; the input is tensor 0 and each layer adds one tensor,
    // hence 137.
    const std::map<int, int> want = {
        {kOpConv2D, 43},     {kOpDepthwiseConv2D, 11}, {kOpHardSwish, 11}, {kOpRelu, 22},
        {kOpSigmoid, 11},    {kOpGlobalAvgPool, 10},   {kOpMul, 10},       {kOpAdd, 14},
        {kOpResizeImage, 3}, {kOpTransposeConv2D, 1}};
    EXPECT_EQ(opCounts(spec), want);
    for (int i = 0; i < spec.layerCount; ++i) EXPECT_EQ(spec.layers[i].output, i + 1);
    const TensorShape out = spec.shapes[136];
    EXPECT_EQ(out.h, rows);
    EXPECT_EQ(out.w, 256);
    EXPECT_EQ(out.c, 1);
    // Telling records.
    const LayerSpec& l0 = spec.layers[0];
    EXPECT_EQ(l0.op, kOpConv2D);
    EXPECT_EQ(l0.biasStart, 432);
    EXPECT_EQ(spec.layers[89].op, kOpResizeImage);
    // A resize has no stride; the two stride fields carry its alignCorners and halfPixel flags.
    EXPECT_EQ(spec.layers[89].strideH, 1);
    // 64 values at 106336 to 106399, then one bias at 106400, the last of the 106401 weights, so
    // layer 135 appends none.
    EXPECT_EQ(spec.layers[134].weightStart, 106336);
    EXPECT_EQ(spec.layers[134].biasStart, 106400);
    EXPECT_EQ(spec.layers[6].op, kOpGlobalAvgPool);
    // Only the square network records the pooling window; at 144 rows the field stays 0.
    EXPECT_EQ(spec.layers[6].kernelH, rows == 256 ? 64 : 0);
  }
}

TEST(SyntheticNetworks, LandscapeRowsHalveTo9) {
  const ModelBuilder b = nn_test::segmentationModel(144);
  const ModelSpec spec = nn_test::segmentationSpec(b);
  std::vector<int> rows;
  for (int i = 0; i < spec.tensorCount; ++i) {
    const int h = spec.shapes[i].h;
    // Keeps new minima only: repeated or larger heights add nothing, and h > 1 leaves out one-row
    // tensors, which would end the list with 1.
    if (h > 1 && (rows.empty() || h < rows.back())) rows.push_back(h);
  }
  EXPECT_EQ(rows, (std::vector<int>{144, 72, 36, 18, 9}));
}

TEST(SyntheticNetworks, FaceDetectorStructure) {
  const ModelBuilder b = nn_test::faceDetectorModel();
  const ModelSpec spec = nn_test::faceDetectorSpec(b);
  EXPECT_EQ(spec.tensorCount, 91);
  EXPECT_EQ(spec.layerCount, 90);
  EXPECT_EQ(spec.weightCount, 101390);
  const std::map<int, int> want = {
      {kOpConv2D, 21}, {kOpDepthwiseConv2D, 16}, {kOpRelu, 17},   {kOpAdd, 16},
      {kOpPad, 11},    {kOpMaxPool2D, 3},        {kOpReshape, 4}, {kOpConcat, 2}};
  EXPECT_EQ(opCounts(spec), want);
  const LayerSpec& pad = spec.layers[8];
  EXPECT_EQ(pad.op, kOpPad);
  EXPECT_EQ(pad.input, 6);
  // A pad has no bias; this field carries padBack, so 4 channels are added behind those of tensor
  // 6.
  EXPECT_EQ(pad.biasStart, 4);
  EXPECT_EQ(spec.layers[12].op, kOpMaxPool2D);
  EXPECT_EQ(spec.layers[12].input, 11);
  EXPECT_EQ(spec.layers[88].input, 85);
  EXPECT_EQ(spec.layers[88].input2, 86);
  EXPECT_EQ(spec.layers[0].biasStart, 1800);
  Network net;
  net.load(spec);
  // Output 0 is the later tensor, 90, and output 1 the one before it, so the order of the two
  // indices matters.
  EXPECT_EQ(net.outputIndex0(), 90);
  EXPECT_EQ(net.outputIndex1(), 89);
}

// Runs on every path; every tensor equals the forced-scalar run.
void expectWholeNetworkAgrees(const ModelSpec& spec, float lo, float hi) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> d(lo, hi);
  Network reference;
  reference.load(spec);
  std::vector<float> x(reference.tensor(spec.inputIndex).size());
  for (float& v : x) v = d(rng);
  {
    // The inner braces end the forced path after this run, before the loop selects its own.
    nn_test::ScopedPath scalar(nn::KernelPath::Scalar);
    std::copy(x.begin(), x.end(), reference.inputData());
    reference.run();
  }
  // The output is a real signal, not saturated or NaN everywhere.
  const std::vector<float>& out = reference.tensor(spec.outputIndex0);
  // Each element has to be finite: a single NaN or infinity makes the count fall short of the
  // size.
  int finite = 0;
  for (float v : out) finite += std::isfinite(v) ? 1 : 0;
  EXPECT_EQ(finite, static_cast<int>(out.size()));
  for (const nn::KernelSet* set : nn_test::runnableSets()) {
    nn_test::ScopedPath path(set->path);
    Network net;
    net.load(spec);
    std::copy(x.begin(), x.end(), net.inputData());
    net.run();
    // The tensors are compared only after this run, so a kernel that adds onto leftovers of the
    // first run, or changes the input, shows up as a mismatch.
    net.run();  // a second run gives the same bits
    for (int t = 0; t < spec.tensorCount; ++t) {
      // Intermediate tensors are compared too, so the lowest failing index points to the first
      // layer that diverges.
      const long bad = nn_test::firstMismatch(net.tensor(t).data(), reference.tensor(t).data(),
                                              net.tensor(t).size());
      EXPECT_EQ(bad, -1) << set->name << " tensor " << t;
    }
  }
}

TEST(SyntheticNetworks, SquareSegmentationRunsBitExactOnEveryPath) {
  const ModelBuilder b = nn_test::segmentationModel(256);
  expectWholeNetworkAgrees(nn_test::segmentationSpec(b), 0.0f, 1.0f);
}

TEST(SyntheticNetworks, LandscapeSegmentationRunsBitExactOnEveryPath) {
  const ModelBuilder b = nn_test::segmentationModel(144);
  expectWholeNetworkAgrees(nn_test::segmentationSpec(b), 0.0f, 1.0f);
}

TEST(SyntheticNetworks, FaceDetectorRunsBitExactOnEveryPath) {
  const ModelBuilder b = nn_test::faceDetectorModel();
  expectWholeNetworkAgrees(nn_test::faceDetectorSpec(b), -1.0f, 1.0f);
}

}  // namespace

#if defined(__SSE2__)
#include <xmmintrin.h>

namespace {

// A caller thread with flush-to-zero, denormals-are-zero and rounding toward
// zero still gets the defined results (the weights hold subnormals), and gets
// its own settings back.
TEST(NetworkRun, IgnoresTheCallersFloatEnvironment) {
  nn_test::ModelBuilder b;
  const int in = b.tensor(4, 4, 3);
  const int w = b.weights({1e-6f, 3e-7f, 0.1f, 1.0f / 3.0f, -5e-8f, 0.7f});  // subnormal halves
  // A 1x1 kernel from 3 to 2 channels takes exactly the six weights; biasStart -1 means no bias.
  const int conv = b.layer({kOpConv2D, in, -1, 0, 1, 1, kPadValid, 0, w, -1, 1, 1}, 4, 4, 2);
  const int out = b.unary(kOpSigmoid, b.unary(kOpHardSwish, conv));
  const ModelSpec spec = b.spec(in, out);
  std::vector<float> x(48);
  // Every fifth input is 1e-39, below the smallest normal float (about 1.18e-38), so
  // denormals-are-zero would read it as 0.
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = i % 5 == 0 ? 1e-39f : 0.37f * static_cast<float>(i);

  // The reference runs under the unchanged settings, before the control register is touched.
  Network reference;
  reference.load(spec);
  std::copy(x.begin(), x.end(), reference.inputData());
  reference.run();

  const unsigned saved = _mm_getcsr();
  // 0x8000 is flush-to-zero, 0x0040 denormals-are-zero, and both 0x6000 bits together round toward
  // zero; the exception masks stay as saved.
  const unsigned hostile = (saved & ~0x6000u) | 0x8040u | 0x6000u;  // FTZ, DAZ, toward zero
  for (const nn::KernelSet* set : nn_test::runnableSets()) {
    nn_test::ScopedPath path(set->path);
    Network net;
    net.load(spec);
    std::copy(x.begin(), x.end(), net.inputData());
    // Set only around run(), so loading and the input copy keep the normal settings.
    _mm_setcsr(hostile);
    net.run();
    // Read before restoring, and restore before the checks, so that a failed expectation cannot
    // leave the changed settings in force.
    const unsigned after = _mm_getcsr();
    _mm_setcsr(saved);
    // The low six bits are sticky exception flags that arithmetic may raise, so only the control
    // bits are compared.
    EXPECT_EQ(after & ~0x3Fu, hostile & ~0x3Fu) << "settings given back";
    for (int t = 0; t < static_cast<int>(net.shapes().size()); ++t)
      EXPECT_EQ(nn_test::firstMismatch(net.tensor(t).data(), reference.tensor(t).data(),
                                       net.tensor(t).size()),
                -1)
          << set->name << " tensor " << t;
  }
}

}  // namespace
#endif
