// Element-wise layers folded into the convolution that produces their input
// give the same bits as the separate layers. The reference is the same
// description with the intermediate tensor named as the second output,
// which keeps every layer separate.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "nn/network.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/test_util.h"

namespace {

using nn_test::ModelBuilder;

// The rows are built on a 6x13x12 input x, so the channel counts in the builders follow from 12.
// The second index returned goes to spec() as the extra output of the separate network, so it must
// name a tensor inside the chain that would fold.
struct FusionCase {
  const char* name;
  // Builds the layers from input x; returns {final output, first intermediate}.
  std::pair<int, int> (*build)(ModelBuilder& b, int x);
  // Compared exactly with the number of layers whose op reads 0 after loading, so a fold that
  // stops happening fails the row even when the bits still agree.
  int folded;  // layers that fold away
};

int sameConv(ModelBuilder& b, int x, int cout) { return b.conv(x, cout, 3, 1); }

const FusionCase kCases[] = {
    {"conv_relu",
     [](ModelBuilder& b, int x) {
       const int c = sameConv(b, x, 17);
       return std::make_pair(b.unary(kOpRelu, c), c);
     },
     1},
    {"conv_relu6",
     [](ModelBuilder& b, int x) {
       const int c = b.conv(x, 8, 1, 1);
       return std::make_pair(b.unary(kOpRelu6, c), c);
     },
     1},
    {"depthwise_hardswish",
     [](ModelBuilder& b, int x) {
       const int d = b.depthwise(x, 5, 1);
       return std::make_pair(b.unary(kOpHardSwish, d), d);
     },
     1},
    {"conv_then_four_activations_three_fold",
     [](ModelBuilder& b, int x) {
       const int c = sameConv(b, x, 9);
       // Four activations follow the convolution but the row expects three folds, so one
       // activation has to remain a layer of its own.
       const int h = b.unary(kOpHardSwish, b.unary(kOpRelu6, b.unary(kOpHardSwish, c)));
       return std::make_pair(b.unary(kOpRelu, h), c);
     },
     3},
    {"conv_add_residual_then_relu",
     [](ModelBuilder& b, int x) {
       const int c = b.conv(x, b.shape(x).c, 1, 1);
       const int s = b.binary(kOpAdd, x, c);  // residual first, as in the face blocks
       return std::make_pair(b.unary(kOpRelu, s), c);
     },
     2},
    {"conv_add_channel_pad_then_relu",
     [](ModelBuilder& b, int x) {
       // 19 is the 12 channels of x plus the 7 padded ones, so the operands of the sum match in
       // size. The three folds are the pad, the add and the Relu.
       const int c = b.conv(x, 19, 1, 1);
       const int s = b.binary(kOpAdd, b.padChannels(x, 7), c);  // as in the face blocks
       return std::make_pair(b.unary(kOpRelu, s), c);
     },
     3},
    {"conv_add_channel_pad_second",
     [](ModelBuilder& b, int x) {
       const int c = b.conv(x, 16, 3, 1);
       return std::make_pair(b.binary(kOpAdd, c, b.padChannels(x, 4)), c);
     },
     2},
    {"conv_add_channel_pad_read_twice",
     [](ModelBuilder& b, int x) {
       const int c = b.conv(x, 16, 1, 1);
       const int p = b.padChannels(x, 4);
       // The Mul below reads p as well, so p has to be written out; the two folds expected are
       // this add and the Mul.
       const int s = b.binary(kOpAdd, p, c);
       return std::make_pair(b.binary(kOpMul, s, p), c);  // the pad stays
     },
     2},
    {"depthwise_relu_add",
     [](ModelBuilder& b, int x) {
       const int d = b.depthwise(x, 3, 1);
       const int r = b.unary(kOpRelu, d);
       return std::make_pair(b.binary(kOpAdd, x, r), d);
     },
     2},
    {"conv_mul_by_channel_with_relu6",
     [](ModelBuilder& b, int x) {
       const int c = b.conv(x, 9, 1, 1);
       const int g = b.globalAvgPool(c, false);
       // The mean g needs the whole of c before the first product can be formed, so the Mul cannot
       // run while c is being written. The Relu6 sits in the Mul's own activation field, hence the
       // raw layer in place of binary().
       const int m = b.layer({kOpMul, c, g, 0, 0, 0, 0, kActRelu6, 0, 0, 0, 0}, b.shape(c).h,
                             b.shape(c).w, 9);
       return std::make_pair(m, c);  // c is read twice: not folded, still correct
     },
     0},
    {"conv_mul_by_earlier_vector",
     [](ModelBuilder& b, int x) {
       const int g = b.globalAvgPool(x, false);
       // v is complete before the convolution c starts, so its 11 factors are ready when c's
       // values are produced. In the row above the vector comes from c itself.
       const int v = b.conv(g, 11, 1, 1);
       const int c = b.conv(x, 11, 3, 1);
       const int m = b.binary(kOpMul, v, c);  // broadcast operand first
       return std::make_pair(b.unary(kOpHardSwish, m), c);
     },
     2},
    {"mul_then_add_as_in_the_decoder",
     [](ModelBuilder& b, int x) {
       const int u = b.conv(x, 12, 1, 1);
       const int t = b.binary(kOpAdd, x, u);  // u is read twice: it stays
       const int g = b.unary(kOpSigmoid, b.conv(b.globalAvgPool(t, false), 12, 1, 1));
       const int m = b.binary(kOpMul, x, g);
       return std::make_pair(b.binary(kOpAdd, m, u), m);
     },
     1},
    {"conv_add_operand_written_later",
     [](ModelBuilder& b, int x) {
       const int c = b.conv(x, 7, 1, 1);
       const int later = b.conv(x, 7, 3, 1);  // written after c: the fold must wait for it
       return std::make_pair(b.binary(kOpAdd, later, c), c);
     },
     1},
};

class Fusion : public testing::TestWithParam<FusionCase> {};

TEST_P(Fusion, GivesTheBitsOfSeparateLayers) {
  ModelBuilder b(3);
  const int x = b.tensor(6, 13, 12);
  const auto [out, mid] = GetParam().build(b, x);
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(-3.0f, 3.0f);
  std::vector<float> input(6 * 13 * 12);
  for (float& v : input) v = d(rng);
  for (const nn::KernelSet* set : nn_test::runnableSets()) {
    nn_test::ScopedPath path(set->path);
    // Both networks get the same layers, input and kernel path; the list of outputs is the one
    // difference, so a differing bit comes from folding. Only the final output is compared.
    Network folded, separate;
    folded.load(b.spec(x, out));
    separate.load(b.spec(x, out, mid));
    std::copy(input.begin(), input.end(), folded.inputData());
    std::copy(input.begin(), input.end(), separate.inputData());
    folded.run();
    separate.run();
    const std::size_t n = folded.tensor(out).size();
    EXPECT_EQ(nn_test::firstMismatch(folded.outputData(0), separate.outputData(0), n), -1)
        << set->name;
    int skipped = 0;
    for (std::size_t i = 0; i < folded.layers().size(); ++i)
      skipped += folded.layerArgs(i).op == 0 ? 1 : 0;
    EXPECT_EQ(skipped, GetParam().folded);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Fusion, testing::ValuesIn(kCases), nn_test::rowName<FusionCase>);

}  // namespace
