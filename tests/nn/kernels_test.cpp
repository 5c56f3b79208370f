// Every vector path against the scalar reference on random shapes and data:
// odd channel counts so every tail runs, NaN and infinities mixed in, bit
// for bit. Paths the CPU lacks are skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <sstream>

#include "nn/network.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/test_util.h"

namespace {

using nn_test::ModelBuilder;

// Random input with a sprinkling of NaN, infinities, zeros of both signs.
std::vector<float> randomInput(std::size_t n, std::mt19937& rng) {
  std::uniform_real_distribution<float> value(-4.0f, 4.0f);
  // Five of the 200 draws pick a special value, so each kind turns up about once in 200 elements
  // and 2.5 percent are special in all; the rest are finite values in [-4, 4).
  std::uniform_int_distribution<int> pick(0, 199);
  std::vector<float> x(n);
  for (float& v : x) {
    switch (pick(rng)) {
      case 0:
        v = std::numeric_limits<float>::quiet_NaN();
        break;
      case 1:
        v = std::numeric_limits<float>::infinity();
        break;
      case 2:
        v = -std::numeric_limits<float>::infinity();
        break;
      case 3:
        v = -0.0f;
        break;
      case 4:
        // The smallest normal float is about 1.18e-38, so this value exposes a path that flushes
        // subnormals to zero.
        v = 1e-41f;
        break;  // subnormal
      default:
        v = value(rng);
    }
  }
  return x;
}

// Runs the network on the scalar path and on every other runnable path;
// every tensor must match.
void expectPathsAgree(const ModelBuilder& b, int input, int output, std::mt19937& rng,
                      const std::string& what) {
  const ModelSpec spec = b.spec(input, output);
  Network reference;
  reference.load(spec);
  // Drawn once, before the loop over paths, so the networks all get the same input and the random
  // sequence does not depend on how many paths the CPU can run.
  const std::vector<float> x = randomInput(reference.tensor(input).size(), rng);
  {
    // The inner block ends the life of the scalar override before the loop sets another path. The
    // reference is run once and its tensors serve all the comparisons.
    nn_test::ScopedPath scalar(nn::KernelPath::Scalar);
    std::copy(x.begin(), x.end(), reference.inputData());
    reference.run();
  }
  for (const nn::KernelSet* set : nn_test::runnableSets()) {
    if (set->path == nn::KernelPath::Scalar) continue;
    nn_test::ScopedPath path(set->path);
    Network net;
    net.load(spec);
    std::copy(x.begin(), x.end(), net.inputData());
    net.run();
    // Walking the tensors by index makes a mismatch name the one it occurs in. firstMismatch
    // answers -1 for equal data, which must not be used as an index, hence the guards in the
    // message.
    for (std::size_t t = 0; t < net.shapes().size(); ++t) {
      const long bad = nn_test::firstMismatch(net.tensor(static_cast<int>(t)).data(),
                                              reference.tensor(static_cast<int>(t)).data(),
                                              net.tensor(static_cast<int>(t)).size());
      EXPECT_EQ(bad, -1) << set->name << " " << what << " tensor " << t << " element " << bad
                         << ": " << (bad >= 0 ? net.tensor(static_cast<int>(t))[bad] : 0.0f)
                         << " vs "
                         << (bad >= 0 ? reference.tensor(static_cast<int>(t))[bad] : 0.0f);
    }
  }
}

// The list must not be empty, as size() - 1 would wrap to the largest size_t. A value listed twice
// is drawn twice as often: {1, 1, 2, 3, 5} gives 1 in two draws of five.
int pickFrom(std::mt19937& rng, std::initializer_list<int> values) {
  std::uniform_int_distribution<std::size_t> d(0, values.size() - 1);
  return *(values.begin() + d(rng));
}

// Same padding rounds in / s up; valid padding counts the windows that fit whole. For in 13, k 3,
// s 2 that is (13 + 1) / 2 = 7 against 10 / 2 + 1 = 6. The stride must not be 0, and valid padding
// needs in >= k.
int outSize(int in, int k, int s, int padMode) {
  return padMode == kPadSame ? (in + s - 1) / s : (in - k) / s + 1;
}

TEST(KernelPaths, ConvolutionsMatchScalar) {
  if (nn_test::runnableSets().size() < 2) GTEST_SKIP() << "scalar path only";
  // One generator with a fixed seed feeds the draws of all iterations, so a failing case comes
  // back on the next run, but adding or removing a draw changes the cases after it.
  std::mt19937 rng(1234);
  for (int iter = 0; iter < 160; ++iter) {
    ModelBuilder b(static_cast<std::uint32_t>(iter) + 1);
    const int op = pickFrom(rng, {kOpConv2D, kOpConv2D, kOpDepthwiseConv2D, kOpTransposeConv2D});
    const int k =
        op == kOpTransposeConv2D ? pickFrom(rng, {1, 2, 3}) : pickFrom(rng, {1, 1, 2, 3, 5});
    const int s = pickFrom(rng, {1, 2});
    const int padMode = pickFrom(rng, {kPadSame, kPadValid});
    const int act = pickFrom(rng, {0, 1, 2});
    // Starting the range at k makes the kernel fit the input, so outSize() gives at least 1 for
    // valid padding too.
    const int hin = std::uniform_int_distribution<int>(k, 13)(rng);
    const int win = std::uniform_int_distribution<int>(k, 40)(rng);
    const int cin = pickFrom(rng, {1, 2, 3, 5, 7, 13, 16, 17, 24, 33});
    const int cout =
        op == kOpDepthwiseConv2D
            ? cin
            : pickFrom(rng, {1, 2, 3, 6, 8, 15, 16, 17, 24, 31, 32, 48, 63, 64, 72, 88, 100});
    const int in = b.tensor(hin, win, cin);
    // A depthwise layer has one k x k kernel per channel, the others have cout kernels spanning
    // all input channels. With k 3, cin 5 and cout 16 that is 9 * 5 = 45 weights against 16 * 9 *
    // 5 = 720.
    const int wCount = op == kOpDepthwiseConv2D ? k * k * cin : cout * k * k * cin;
    const int w = b.randomWeights(wCount, 1.0f);
    // A start of -1 means no stored bias, which every fifth iteration runs with.
    const int bias = iter % 5 == 0 ? -1 : b.randomWeights(cout, 1.0f);
    int hout, wout;
    // The full height is (hin - 1) * s + k, or hin * s plus k - s. For hin 5, s 1, k 3 it is 7,
    // and taking off 2 crops it to 5. With hin 1 and s 1 the crop could go below 1, so std::max
    // keeps one row.
    if (op == kOpTransposeConv2D) {
      // Full size or cropped, so the crop offsets run on the vector paths too.
      hout = std::max(
          1, hin * s + pickFrom(rng, {0, 1}) * (k > s ? k - s : 0) - pickFrom(rng, {0, 2}));
      wout = std::max(1, win * s - pickFrom(rng, {0, 2, 3}));
    } else {
      hout = outSize(hin, k, s, padMode);
      wout = outSize(win, k, s, padMode);
    }
    const int out = b.layer({op, in, -1, 0, s, s, padMode, act, w, bias, k, k}, hout, wout, cout);
    std::ostringstream what;
    what << "op " << op << " k" << k << " s" << s << " pad" << padMode << " act" << act << " "
         << hin << "x" << win << "x" << cin << " -> " << hout << "x" << wout << "x" << cout;
    expectPathsAgree(b, in, out, rng, what.str());
  }
}

TEST(KernelPaths, NonFiniteWeightsMatchScalar) {
  if (nn_test::runnableSets().size() < 2) GTEST_SKIP() << "scalar path only";
  std::mt19937 rng(77);
  for (int op : {kOpConv2D, kOpDepthwiseConv2D, kOpTransposeConv2D}) {
    ModelBuilder b;
    const int cin = op == kOpDepthwiseConv2D ? 19 : 5, cout = 19,
              k = op == kOpTransposeConv2D ? 2 : 3;
    const int in = b.tensor(9, 11, cin);
    std::vector<float> wv(
        static_cast<std::size_t>(op == kOpDepthwiseConv2D ? k * k * cout : cout * k * k * cin));
    std::uniform_real_distribution<float> d(-2, 2);
    // Infinity lands on elements 3, 20, 37 and so on, NaN on 5, 28, 51 and so on. Where both rules
    // meet, as at 258, infinity wins because it is tested first.
    for (std::size_t i = 0; i < wv.size(); ++i)
      wv[i] = i % 17 == 3 ? std::numeric_limits<float>::infinity()
                          : (i % 23 == 5 ? std::numeric_limits<float>::quiet_NaN() : d(rng));
    const int w = b.weights(wv);
    const int bias = b.randomWeights(cout, 1.0f);
    const int s = op == kOpTransposeConv2D ? 2 : 1;
    const int out =
        b.layer({op, in, -1, 0, s, s, kPadSame, 0, w, bias, k, k},
                op == kOpTransposeConv2D ? 18 : 9, op == kOpTransposeConv2D ? 22 : 11, cout);
    expectPathsAgree(b, in, out, rng, "non-finite weights, op " + std::to_string(op));
  }
}

TEST(KernelPaths, ElementWiseAndPoolingMatchScalar) {
  if (nn_test::runnableSets().size() < 2) GTEST_SKIP() << "scalar path only";
  std::mt19937 rng(99);
  for (int iter = 0; iter < 120; ++iter) {
    ModelBuilder b(static_cast<std::uint32_t>(iter) + 100);
    const int h = std::uniform_int_distribution<int>(1, 12)(rng);
    const int w = std::uniform_int_distribution<int>(1, 21)(rng);
    const int c = pickFrom(rng, {1, 3, 4, 5, 8, 9, 15, 16, 17, 31, 33, 64, 65, 129});
    const int in = b.tensor(h, w, c);
    const int kind = iter % 8;
    int out = -1;
    std::ostringstream what;
    what << "kind " << kind << " " << h << "x" << w << "x" << c;
    switch (kind) {
      case 0:
        out = b.unary(kOpHardSwish, in);
        break;
      case 1:
        out = b.unary(
            pickFrom(rng, {kOpRelu, kOpRelu6, kOpSigmoid}) == kOpRelu ? kOpRelu : kOpRelu6, in);
        break;
      case 2:
      case 3: {
        // Broadcast by channel on either side, or full size; random activation.
        const bool broadcast = pickFrom(rng, {0, 1}) == 1;
        const int other = b.reshape(in, broadcast ? 1 : h, broadcast ? 1 : w, c);
        const bool swap = pickFrom(rng, {0, 1}) == 1;
        const int op = kind == 2 ? kOpAdd : kOpMul;
        out = b.layer({op, swap ? other : in, swap ? in : other, 0, 0, 0, 0,
                       pickFrom(rng, {0, 1, 2}), 0, 0, 0, 0},
                      h, w, c);
        break;
      }
      case 4:
        out = b.globalAvgPool(in, false);
        break;
      case 5:
      case 6: {
        const int k = pickFrom(rng, {1, 2, 3}), s = pickFrom(rng, {1, 2});
        const int padMode = pickFrom(rng, {kPadSame, kPadValid});
        // A window larger than the input has no usable valid size: h 1, k 3, s 1 gives (1 - 3) / 1
        // + 1 = -1. A Relu stands in, though the label still says kind 5 or 6.
        if (padMode == kPadValid && (h < k || w < k)) {
          out = b.unary(kOpRelu, in);
          break;
        }
        out = b.layer({kind == 5 ? kOpAvgPool2D : kOpMaxPool2D, in, -1, 0, s, s, padMode,
                       pickFrom(rng, {0, 1, 2}), 0, 0, k, k},
                      outSize(h, k, s, padMode), outSize(w, k, s, padMode), c);
        break;
      }
      case 7: {
        // The resize takes these two flags from the stride fields, and the 0 in the pad-mode field
        // leaves nearest off. They are drawn independently, so both can be set at once.
        const int align = pickFrom(rng, {0, 1}), half = pickFrom(rng, {0, 1});
        const int oh = std::uniform_int_distribution<int>(1, 25)(rng);
        const int ow = std::uniform_int_distribution<int>(1, 25)(rng);
        out = b.layer({kOpResizeImage, in, -1, 0, align, half, 0, 0, 0, 0, 0, 0}, oh, ow, c);
        what << " resize to " << oh << "x" << ow << " align " << align << " half " << half;
        break;
      }
    }
    expectPathsAgree(b, in, out, rng, what.str());
  }
}

}  // namespace

namespace {

// A zero stride is nonsense in a description but must not bring the process
// down: every path gives the reference result.
TEST(KernelPaths, ZeroStrideFallsBackToTheReference) {
  std::mt19937 rng(3);
  for (int op : {kOpConv2D, kOpDepthwiseConv2D}) {
    ModelBuilder b;
    const int in = b.tensor(5, 6, 4);
    const int w = b.randomWeights(op == kOpConv2D ? 4 * 9 * 4 : 9 * 4, 1.0f);
    // The output size is written out because outSize() would divide by the zero stride. Without a
    // skip for scalar-only CPUs, the reference itself still has to get through the layer.
    const int out = b.layer({op, in, -1, 0, 0, 0, kPadSame, 0, w, -1, 3, 3}, 5, 6, 4);
    expectPathsAgree(b, in, out, rng, "zero stride");
  }
}

}  // namespace
