// Network::load: widening, the Conv2D re-ordering, biases, outputs, zeroed
// buffers and re-loading.
#include <gtest/gtest.h>

#include <stdexcept>

#include "nn/network.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/test_util.h"

namespace {

using nn_test::ModelBuilder;

// Builds small networks in memory with ModelBuilder, loads them into a Network and checks what
// load leaves in layers(), the tensors and the outputs, sometimes after a run. Tensor indices
// follow the order of building: the input is added first and gets 0, then each layer appends its
// own output, so a literal 1 or 2 passed to spec() names the first or second layer's result. The
// spec points into the builder's arrays, so it is taken after the last layer is added and the
// builder outlives the load.
TEST(NetworkLoad, Conv2DKernelIsReorderedToInputChannelRowsOverOutputs) {
  ModelBuilder b;
  const int in = b.tensor(1, 1, 3);
  // Stored [Cout][KH][KW][Cin]: a0 a1 a2 b0 b1 b2.
  const int w = b.weights({1, 2, 3, 4, 5, 6});
  b.layer({kOpConv2D, in, -1, 0, 1, 1, kPadValid, 0, w, -1, 1, 1}, 1, 1, 2);
  Network net;
  net.load(b.spec(in, 1));
  EXPECT_EQ(net.layers()[0].kernel, (std::vector<float>{1, 4, 2, 5, 3, 6}));  // a0 b0 a1 b1 a2 b2
}

// The stored values are their own indices, so a misplaced tap shows up as a wrong number. For
// output 1 at the first tap and channel, the stored index is ((1*2+0)*3+0)*3+0 = 18, and the
// loaded kernel must hold that 18 at position 1.
TEST(NetworkLoad, Conv2DReorderingHoldsForEveryTap) {
  ModelBuilder b;
  const int cin = 3, cout = 5, kh = 2, kw = 3;
  const int in = b.tensor(4, 4, cin);
  std::vector<float> stored;
  for (int i = 0; i < cout * kh * kw * cin; ++i) stored.push_back(static_cast<float>(i));
  const int w = b.weights(stored);
  b.layer({kOpConv2D, in, -1, 0, 1, 1, kPadSame, 0, w, -1, kh, kw}, 4, 4, cout);
  Network net;
  net.load(b.spec(in, 1));
  const std::vector<float>& k = net.layers()[0].kernel;
  ASSERT_EQ(k.size(), stored.size());
  for (int o = 0; o < cout; ++o)
    for (int i = 0; i < kh; ++i)
      for (int j = 0; j < kw; ++j)
        for (int c = 0; c < cin; ++c)
          EXPECT_EQ(k[((i * kw + j) * cin + c) * cout + o],
                    stored[((o * kh + i) * kw + j) * cin + c]);
}

// All weights share one array, so the second layer's kernel starts at offset 10, after 8 kernel
// values and 2 biases. Reading 10 at its index 9 therefore checks both the start offset and the
// unchanged order. The values used are exact in half precision, which is why plain equality works
// after widening.
TEST(NetworkLoad, DepthwiseAndTransposeKeepStoredOrderAndWidenBias) {
  ModelBuilder b;
  const int in = b.tensor(2, 2, 2);
  const int dw = b.weights({1, 2, 3, 4, 5, 6, 7, 8});  // [1][2][2][2]
  const int dwBias = b.weights({0.5f, -0.25f});
  const int d =
      b.layer({kOpDepthwiseConv2D, in, -1, 0, 1, 1, kPadSame, 0, dw, dwBias, 2, 2}, 2, 2, 2);
  const int tw =
      b.weights({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});  // [2][2][2][2]
  b.layer({kOpTransposeConv2D, d, -1, 0, 2, 2, kPadValid, 0, tw, -1, 2, 2}, 4, 4, 2);
  Network net;
  net.load(b.spec(in, 2));
  EXPECT_EQ(net.layers()[0].kernel, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(net.layers()[0].bias, (std::vector<float>{0.5f, -0.25f}));
  EXPECT_EQ(net.layers()[1].kernel.size(), 16u);
  EXPECT_EQ(net.layers()[1].kernel[9], 10.0f);
  EXPECT_EQ(net.layers()[1].bias, (std::vector<float>{0.0f, 0.0f}));  // biasStart -1
}

// The builder leaves 0, not -1, in the weight and bias starts of these layers, and 0 is a legal
// offset. The arrays must stay empty because of the operator, not because of a marker in those
// fields.
TEST(NetworkLoad, OnlyWeightedLayersGetArrays) {
  ModelBuilder b;
  const int in = b.tensor(2, 2, 4);
  const int r = b.unary(kOpRelu, in);
  b.globalAvgPool(r, true);
  Network net;
  net.load(b.spec(in, 2));
  for (const LayerRecord& l : net.layers()) {
    EXPECT_TRUE(l.kernel.empty());
    EXPECT_TRUE(l.bias.empty());
  }
  // Passing true to globalAvgPool made it write the input's width, 2, as the stride and 1 as the
  // pad mode.
  EXPECT_EQ(net.layers()[1].strideW, 2);  // fields copied unchanged
  EXPECT_EQ(net.layers()[1].padMode, 1);
}

TEST(NetworkLoad, OneOutputNetworkAnswersTheSameBufferForBothOutputs) {
  ModelBuilder b;
  const int in = b.tensor(1, 1, 4);
  const int r = b.unary(kOpRelu, in);
  ModelSpec spec = b.spec(in, r);
  // Index 0 is the input tensor, a valid buffer, so a load that honoured this field would answer
  // the input instead of r.
  spec.outputIndex1 = 0;  // whatever it holds, one output means output 0
  Network net;
  net.load(spec);
  EXPECT_EQ(net.outputData(0), net.outputData(1));
  EXPECT_EQ(net.outputData(0), net.tensor(r).data());

  // With two outputs the second index counts, and it may even name the input tensor. Pointers are
  // fetched again after the load, not kept from the earlier one.
  spec.outputIndex1 = in;
  spec.outputCount = 2;
  net.load(spec);
  EXPECT_EQ(net.outputData(1), net.tensor(in).data());
  EXPECT_EQ(net.outputData(0), net.tensor(r).data());
}

TEST(NetworkLoad, StartsEmptyThenZeroesEveryTensor) {
  Network net;
  EXPECT_FALSE(net.isLoaded());
  ModelBuilder b;
  const int in = b.tensor(3, 5, 7);
  b.unary(kOpSigmoid, in);
  net.load(b.spec(in, 1));
  EXPECT_TRUE(net.isLoaded());
  ASSERT_EQ(net.shapes().size(), 2u);
  for (int t = 0; t < 2; ++t) {
    ASSERT_EQ(net.tensor(t).size(), 105u);
    // Comparing bits rather than values also rejects negative zero, which would compare equal to
    // 0.0f.
    for (float v : net.tensor(t)) EXPECT_EQ(nn_test::bitsOf(v), 0u);
  }
}

TEST(NetworkLoad, LoadingTwiceReplacesEverything) {
  ModelBuilder b;
  const int in = b.tensor(2, 2, 3);
  const int r = b.unary(kOpRelu6, in);
  const int w = b.weights({1, 1, 1});
  b.layer({kOpConv2D, r, -1, 0, 1, 1, kPadValid, 0, w, -1, 1, 1}, 2, 2, 1);
  Network net;
  net.load(b.spec(in, 2));
  // Relu6 leaves the ones as they are, and the 1x1 convolution with weights 1, 1, 1 sums three
  // channels to 3. This makes the buffers nonzero, so the zero check after the second load means
  // something.
  for (int i = 0; i < 12; ++i) net.inputData()[i] = 1.0f;
  net.run();
  EXPECT_EQ(net.outputData(0)[0], 3.0f);

  net.load(b.spec(in, 2));
  EXPECT_EQ(net.layers().size(), 2u);  // one set of layers, not two
  EXPECT_EQ(net.layers()[1].kernel.size(), 3u);
  for (int t = 0; t < 3; ++t)
    for (float v : net.tensor(t)) EXPECT_EQ(v, 0.0f);  // input and outputs zero again

  // A smaller network replaces the larger one. Its input is never written: the run gives
  // sigmoid(0) = 0.5 only if the load zeroed the new input.
  ModelBuilder other;
  const int in2 = other.tensor(1, 1, 1);
  other.unary(kOpSigmoid, in2);
  net.load(other.spec(in2, 1));
  EXPECT_EQ(net.layers().size(), 1u);
  EXPECT_EQ(net.shapes().size(), 2u);
  net.run();
  EXPECT_EQ(net.outputData(0)[0], 0.5f);
}

TEST(NetworkLoad, GlobalAvgPoolWindowFieldsAreIgnored) {
  // The same pool is built without and with stride, pad and kernel fields, and both must average
  // the whole 3x2 image. The printed flag tells which variant failed.
  for (bool window : {false, true}) {
    ModelBuilder b;
    const int in = b.tensor(3, 2, 2);
    b.globalAvgPool(in, window);
    Network net;
    net.load(b.spec(in, 1));
    for (int i = 0; i < 12; ++i) net.inputData()[i] = static_cast<float>(i);
    net.run();
    // Channel 0: (0+2+4+6+8+10)/6, channel 1: (1+3+5+7+9+11)/6.
    EXPECT_EQ(net.outputData(0)[0], 5.0f) << window;
    EXPECT_EQ(net.outputData(0)[1], 6.0f) << window;
  }
}

TEST(NetworkLoad, NegativeSizeFailsWithLengthError) {
  ModelBuilder b;
  // ModelBuilder::tensor stores sizes unchecked, so the negative width reaches load, which has to
  // reject it. No layer is needed, since the input doubles as the output.
  const int in = b.tensor(1, -2, 3);
  ModelSpec spec = b.spec(in, in);
  Network net;
  EXPECT_THROW(net.load(spec), std::length_error);
}

// A load that throws part-way must not leave layers whose prepared calls
// point into buffers the failed load replaced: the network reads as not
// loaded, a run does nothing, and the next load starts over.
TEST(NetworkLoad, FailedReloadLeavesTheNetworkUnloaded) {
  ModelBuilder good;
  const int in = good.tensor(4, 4, 3);
  // The inner call is added first, giving hard-swish tensor 1 and relu tensor 2.
  const int r = good.unary(kOpRelu, good.unary(kOpHardSwish, in));
  Network net;
  net.load(good.spec(in, r));
  ASSERT_TRUE(net.isLoaded());

  ModelBuilder bad;
  const int badIn = bad.tensor(1, -2, 3);
  EXPECT_THROW(net.load(bad.spec(badIn, badIn)), std::length_error);
  EXPECT_FALSE(net.isLoaded());
  net.run();

  net.load(good.spec(in, r));
  ASSERT_TRUE(net.isLoaded());
  for (int i = 0; i < 48; ++i) net.inputData()[i] = 1.0f;
  net.run();
  // The last of the 4*4*3 = 48 elements: hard-swish of 1 is 1*(1+3)/6 = 0.6666667, and relu passes
  // it on.
  EXPECT_EQ(net.outputData(0)[47], 0.6666667f);
}

}  // namespace
