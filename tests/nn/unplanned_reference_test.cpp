// The loaded network folds element-wise layers into convolutions and lets
// tensors share storage. Its outputs must equal, bit for bit, a plain run
// of the description: one buffer per tensor, every layer on its own with the
// scalar reference kernels, in table order.
#include <gtest/gtest.h>

#include <random>

#include "nn/models/models.h"
#include "nn/network.h"
#include "nn/same_pad.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/test_util.h"

namespace {

// Each test draws one random input, loads a network description and computes every tensor with the
// scalar kernels, one layer at a time. The loaded network then runs the same input once for each
// kernel set this CPU supports, and its outputs are compared with that single reference. Both
// sides take their layer records from the same loaded network, so loading must come before the
// reference run.
std::size_t count(const TensorShape& s) { return static_cast<std::size_t>(s.n) * s.h * s.w * s.c; }

// The description run the plain way; returns every tensor.
std::vector<std::vector<float>> plainRun(const ModelSpec& spec, const Network& weights,
                                         const std::vector<float>& input) {
  std::vector<std::vector<float>> t(static_cast<std::size_t>(spec.tensorCount));
  // Zero filling also fixes the contents of a tensor whose layer is skipped below: it stays all
  // zeros for later readers.
  for (int i = 0; i < spec.tensorCount; ++i) t[i].assign(count(spec.shapes[i]), 0.0f);
  t[spec.inputIndex] = input;
  const nn::KernelSet& scalar = *nn::kernelSet(nn::KernelPath::Scalar);
  for (int i = 0; i < spec.layerCount; ++i) {
    const LayerRecord& r = weights.layers()[i];
    if (nn::opSlot(r.op) == nullptr) continue;
    const TensorShape &xs = spec.shapes[r.input], &ys = spec.shapes[r.output];
    nn::OpArgs a;
    a.op = r.op;
    a.x = t[r.input].data(), a.xCount = static_cast<std::ptrdiff_t>(t[r.input].size());
    a.y = t[r.output].data(), a.yCount = static_cast<std::ptrdiff_t>(t[r.output].size());
    a.hin = xs.h, a.win = xs.w, a.cin = xs.c, a.hout = ys.h, a.wout = ys.w, a.cout = ys.c;
    // Only these three ops read a second tensor; for the others x2, x2Count and c2 keep their
    // OpArgs defaults.
    if (r.op == kOpAdd || r.op == kOpMul || r.op == kOpConcat) {
      a.x2 = t[r.input2].data(), a.x2Count = static_cast<std::ptrdiff_t>(t[r.input2].size());
      a.c2 = spec.shapes[r.input2].c;
    }
    a.kernel = r.kernel.data(), a.bias = r.bias.data();
    a.kh = r.kernelH, a.kw = r.kernelW, a.sh = r.strideH, a.sw = r.strideW, a.act = r.activation;
    if ((r.op == kOpConv2D || r.op == kOpDepthwiseConv2D || r.op == kOpAvgPool2D ||
         r.op == kOpMaxPool2D) &&
        r.padMode == kPadSame) {
      a.padTop = nn::samePad(ys.h, r.strideH, r.kernelH, xs.h);
      a.padLeft = nn::samePad(ys.w, r.strideW, r.kernelW, xs.w);
    }
    // The sizes swap roles here: the layer's input takes the place of the convolution's output, so
    // xs comes first and ys last.
    if (r.op == kOpTransposeConv2D) {
      a.padTop = nn::samePad(xs.h, r.strideH, r.kernelH, ys.h);
      a.padLeft = nn::samePad(xs.w, r.strideW, r.kernelW, ys.w);
      a.act = kActNone;
    }
    // Resize, pad and concat have no stride or padding mode of their own, so their options travel
    // in those record fields, and the front pad in weightStart.
    if (r.op == kOpResizeImage)
      a.alignCorners = r.strideW, a.halfPixel = r.strideH, a.nearest = r.padMode;
    if (r.op == kOpPad) a.padTop = r.strideW, a.padLeft = r.padMode, a.padFront = r.weightStart;
    if (r.op == kOpConcat) a.axis = r.strideW;
    nn::kernelFor(scalar.kernels, r.op)(a);
  }
  return t;
}

void expectPlainOutputs(const ModelSpec& spec, float lo, float hi) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> input(count(spec.shapes[spec.inputIndex]));
  for (float& v : input) v = d(rng);
  Network net;
  net.load(spec);
  const std::vector<std::vector<float>> want = plainRun(spec, net, input);
  // The limit is four bytes per float over all reference tensors, so three tensors of 100 floats
  // give 1200 bytes. Staying strictly below it shows that storage is shared.
  EXPECT_LT(
      net.touchedBytes(), 4 * [&] {
        std::size_t all = 0;
        for (const auto& t : want) all += t.size();
        return all;
      }());
  for (const nn::KernelSet* set : nn_test::runnableSets()) {
    nn_test::ScopedPath path(set->path);
    // Refilled for each kernel set, so no pass depends on what the previous one left in the shared
    // storage.
    std::copy(input.begin(), input.end(), net.inputData());
    net.run();
    for (int k = 0; k < spec.outputCount; ++k) {
      const std::vector<float>& w = want[k == 0 ? spec.outputIndex0 : spec.outputIndex1];
      // A result of -1 means no element differs. Zeros of opposite sign count as a mismatch, two
      // NaNs do not.
      EXPECT_EQ(nn_test::firstMismatch(net.outputData(k), w.data(), w.size()), -1)
          << set->name << " output " << k;
    }
    // The input is still the caller's.
    EXPECT_EQ(nn_test::firstMismatch(net.inputData(), input.data(), input.size()), -1) << set->name;
  }
}

TEST(PlannedNetwork, SquareSegmentationEqualsThePlainRun) {
  expectPlainOutputs(kSegmentSquareModel, 0.0f, 1.0f);
}
TEST(PlannedNetwork, LandscapeSegmentationEqualsThePlainRun) {
  expectPlainOutputs(kSegmentLandscapeModel, 0.0f, 1.0f);
}
// Inputs here span -1 to 1, while the segmentation models get 0 to 1.
TEST(PlannedNetwork, FaceDetectorEqualsThePlainRun) {
  expectPlainOutputs(kFaceDetectModel, -1.0f, 1.0f);
}
TEST(PlannedNetwork, SyntheticNetworksEqualThePlainRun) {
  const nn_test::ModelBuilder square = nn_test::segmentationModel(256);
  const nn_test::ModelBuilder face = nn_test::faceDetectorModel();
  expectPlainOutputs(nn_test::segmentationSpec(square), 0.0f, 1.0f);
  expectPlainOutputs(nn_test::faceDetectorSpec(face), -1.0f, 1.0f);
}

}  // namespace
