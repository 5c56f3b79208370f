// Per-operator tables of small hand-checkable cases, each run through a
// loaded Network on every kernel path the CPU has, compared bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "nn/network.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/test_util.h"

namespace {

using nn_test::bitsOf;
using nn_test::ModelBuilder;
using nn_test::sameFloat;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Loads the description once per path, writes the input, runs, and compares
// the chosen output with `expected` element by element.
void expectOutput(const ModelBuilder& b, int input, int output, const std::vector<float>& x,
                  const std::vector<float>& expected) {
  for (const nn::KernelSet* set : nn_test::runnableSets()) {
    nn_test::ScopedPath path(set->path);
    Network net;
    net.load(b.spec(input, output));
    ASSERT_EQ(net.tensor(input).size(), x.size());
    for (std::size_t i = 0; i < x.size(); ++i) net.inputData()[i] = x[i];
    net.run();
    ASSERT_EQ(net.tensor(output).size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_TRUE(sameFloat(net.outputData(0)[i], expected[i]))
          << set->name << " element " << i << ": got " << net.outputData(0)[i] << " (0x" << std::hex
          << bitsOf(net.outputData(0)[i]) << "), want " << std::dec << expected[i] << " (0x"
          << std::hex << bitsOf(expected[i]) << ")";
    }
  }
}

// One element-wise layer over a list of (input, expected) pairs.
void expectElementwise(OpCode op, const std::vector<std::pair<float, float>>& cases) {
  ModelBuilder b;
  const int in = b.tensor(1, 1, static_cast<int>(cases.size()));
  const int out = b.unary(op, in);
  std::vector<float> x, want;
  for (const auto& c : cases) x.push_back(c.first), want.push_back(c.second);
  expectOutput(b, in, out, x, want);
}

std::vector<float> iota(std::size_t n, float start = 0.0f, float step = 1.0f) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = start + step * static_cast<float>(i);
  return v;
}

TEST(Operators, HardSwish) {
  expectElementwise(kOpHardSwish, {{1.0f, 0.6666667f},
                                   {-1.0f, -0.33333334f},
                                   {3.0f, 3.0f},
                                   {-3.0f, -0.0f},
                                   {0.5f, 0.29166669f},
                                   {10.0f, (10.0f * 6.0f) * 0.16666667f},
                                   {-4.0f, -0.0f},
                                   {kNaN, kNaN},
                                   {kInf, kInf},
                                   {-kInf, kNaN},  // -inf * 0
                                   {0.0f, 0.0f}});
  EXPECT_EQ(bitsOf(0.6666667f), 0x3F2AAAABu);
}

TEST(Operators, ReluAndRelu6) {
  expectElementwise(kOpRelu, {{2.5f, 2.5f},
                              {-1.0f, 0.0f},
                              {-0.0f, 0.0f},
                              {kNaN, 0.0f},
                              {kInf, kInf},
                              {-kInf, 0.0f},
                              {1e-45f, 1e-45f}});
  expectElementwise(kOpRelu6, {{7.0f, 6.0f},
                               {kNaN, kNaN},
                               {-1.0f, 0.0f},
                               {3.5f, 3.5f},
                               {6.0f, 6.0f},
                               {-0.0f, -0.0f},
                               {kInf, 6.0f},
                               {-kInf, 0.0f}});
}

TEST(Operators, Sigmoid) {
  expectElementwise(kOpSigmoid, {{0.0f, 0.5f},
                                 {-100.0f, 0.0f},
                                 {100.0f, 1.0f},
                                 {kNaN, kNaN},
                                 {kInf, 1.0f},
                                 {-kInf, 0.0f},
                                 {-88.0f, 1.0f / (static_cast<float>(std::exp(88.0)) + 1.0f)},
                                 {-89.0f, 0.0f}});
  // exp in double, rounded once to float, the rest in float: a float exp
  // changes the first two, a sigmoid wholly in double the last two.
  using nn_test::fromBits;
  expectElementwise(kOpSigmoid, {{-8.76f, fromBits(0x39247AC7u)},
                                 {-6.2f, fromBits(0x3B04BB3Fu)},
                                 {0.7f, fromBits(0x3F2B0E5Au)}});
}

TEST(Operators, Conv2DSamePadsWithOddTotalSkipTheLastRow) {
  // 3x3 stride 2 from 256 to 128 rows: t = 1, padTop 0. One column, so only
  // the kernel's middle column meets the input (padLeft 1).
  ModelBuilder b;
  const int in = b.tensor(256, 1, 1);
  const int w = b.weights({0, 1, 0, 0, 10, 0, 0, 100, 0});
  const int bias = b.weights({0.5f});
  const int out = b.layer({kOpConv2D, in, -1, 0, 2, 2, kPadSame, 0, w, bias, 3, 3}, 128, 1, 1);
  std::vector<float> want(128);
  for (int r = 0; r < 128; ++r) {
    const float x0 = static_cast<float>(2 * r), x1 = x0 + 1, x2 = x0 + 2;
    want[r] = r == 127 ? 0.5f + x0 + 10 * x1 : 0.5f + x0 + 10 * x1 + 100 * x2;
  }
  EXPECT_EQ(want[0], 210.5f);
  EXPECT_EQ(want[127], 2804.5f);  // rows 254, 255; row 256 skipped
  expectOutput(b, in, out, iota(256), want);
}

TEST(Operators, Conv2DMultiChannelAndFusedActivations) {
  // One 1x1 pixel, Cin 2, Cout 3: y = b + k*v in ci order, then act.
  for (int act : {0, 1, 2, 7}) {
    ModelBuilder b;
    const int in = b.tensor(1, 1, 2);
    const int w = b.weights({1, -2, 3, 4, -5, 2});  // [Cout][Cin]
    const int bias = b.weights({1, 0, -8});
    const int out = b.layer({kOpConv2D, in, -1, 0, 1, 1, kPadValid, act, w, bias, 1, 1}, 1, 1, 3);
    // x = (2, 3): co0 = 1 + 2 - 6 = -3; co1 = 0 + 6 + 12 = 18; co2 = -8 - 10 + 6 = -12.
    std::vector<float> want = {-3, 18, -12};
    if (act == 1) want = {0, 18, 0};
    if (act == 2) want = {0, 6, 0};
    expectOutput(b, in, out, {2, 3}, want);
  }
}

TEST(Operators, ConvolutionsStartFromTheBiasAndAddTapsInOrder) {
  // 1 + 2^24 rounds back to 2^24, so (1 + 2^24) - 2^24 = 0, while adding the
  // bias last, the taps column-first or the input channels backwards gives 1.
  const float big = 16777216.0f;  // 2^24
  for (int op : {kOpConv2D, kOpDepthwiseConv2D}) {
    ModelBuilder b;
    const int in = b.tensor(2, 2, 1);
    const int w = b.weights({0.0f, 1.0f, -1.0f, 0.0f});  // only taps (0,1) and (1,0) count
    const int bias = b.weights({1.0f});
    const int out = b.layer({op, in, -1, 0, 1, 1, kPadValid, 0, w, bias, 2, 2}, 1, 1, 1);
    expectOutput(b, in, out, {5.0f, big, big, 7.0f}, {0.0f});
  }
  ModelBuilder b;
  const int in = b.tensor(1, 1, 2);
  const int w = b.weights({1.0f, -1.0f});
  const int bias = b.weights({1.0f});
  const int out = b.layer({kOpConv2D, in, -1, 0, 1, 1, kPadValid, 0, w, bias, 1, 1}, 1, 1, 1);
  expectOutput(b, in, out, {big, big}, {0.0f});
}

TEST(Operators, DepthwiseCornerTakesFourTapsAndTheBiasOnce) {
  ModelBuilder b;
  const int in = b.tensor(4, 4, 2);
  // Channel 0 taps 1..9, channel 1 taps 10..90.
  std::vector<float> k;
  for (int t = 1; t <= 9; ++t) k.push_back(static_cast<float>(t)), k.push_back(10.0f * t);
  const int w = b.weights(k);
  const int bias = b.weights({0.25f, 0.5f});
  const int out =
      b.layer({kOpDepthwiseConv2D, in, -1, 0, 1, 1, kPadSame, 0, w, bias, 3, 3}, 4, 4, 2);
  std::vector<float> x(32, 1.0f);
  std::vector<float> want(32);
  for (int oy = 0; oy < 4; ++oy)
    for (int ox = 0; ox < 4; ++ox)
      for (int c = 0; c < 2; ++c) {
        float s = 0;
        for (int kh = 0; kh < 3; ++kh)
          for (int kw = 0; kw < 3; ++kw) {
            const int iy = oy - 1 + kh, ix = ox - 1 + kw;
            if (iy >= 0 && iy < 4 && ix >= 0 && ix < 4) s += k[(kh * 3 + kw) * 2 + c];
          }
        want[(oy * 4 + ox) * 2 + c] = s + (c == 0 ? 0.25f : 0.5f);
      }
  EXPECT_EQ(want[0], 28.25f);                // taps (1,1) (1,2) (2,1) (2,2): 5+6+8+9
  EXPECT_EQ(want[(1 * 4 + 1) * 2], 45.25f);  // interior: all nine
  expectOutput(b, in, out, x, want);
}

TEST(Operators, DepthwiseLandscape18To9AddsOneRowOnTopTwoAtTheBottom) {
  // 5x5 stride 2, 18 -> 9 rows: t = 3, padTop 1.
  ModelBuilder b;
  const int in = b.tensor(18, 1, 1);
  std::vector<float> k(25, 0.0f);
  const float rowWeight[5] = {1, 10, 100, 1000, 10000};
  for (int kh = 0; kh < 5; ++kh) k[kh * 5 + 2] = rowWeight[kh];
  const int w = b.weights(k);
  const int out = b.layer({kOpDepthwiseConv2D, in, -1, 0, 2, 2, kPadSame, 0, w, -1, 5, 5}, 9, 1, 1);
  std::vector<float> want(9);
  for (int r = 0; r < 9; ++r) {
    float s = 0;
    for (int kh = 0; kh < 5; ++kh) {
      const int iy = 2 * r - 1 + kh;
      if (iy >= 0 && iy < 18) s += rowWeight[kh] * static_cast<float>(iy + 1);
    }
    want[r] = s;
  }
  EXPECT_EQ(want[0], 43210.0f);  // rows 0..3 with taps 1..4
  EXPECT_EQ(want[8], 1986.0f);   // rows 15..17, rows 18 and 19 skipped
  expectOutput(b, in, out, iota(18, 1.0f), want);
}

TEST(Operators, AvgPoolDividesByTheTapsInside) {
  ModelBuilder b;
  const int in = b.tensor(3, 3, 1);
  const int out = b.layer({kOpAvgPool2D, in, -1, 0, 1, 1, kPadSame, 0, 0, 0, 3, 3}, 3, 3, 1);
  // Input 1..9: corner (0,0) = (1+2+4+5)/4, edge (0,1) = 21/6, centre 45/9.
  expectOutput(b, in, out, iota(9, 1.0f), {3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f, 6.5f, 7.0f});
  // A window with no tap inside divides its empty sum by 1, not by 0.
  ModelBuilder e;
  const int one = e.tensor(1, 1, 1);
  const int wide = e.layer({kOpAvgPool2D, one, -1, 0, 1, 1, kPadSame, 0, 0, 0, 1, 1}, 3, 3, 1);
  expectOutput(e, one, wide, {5.0f}, {0, 0, 0, 0, 5.0f, 0, 0, 0, 0});
}

TEST(Operators, MaxPool2x2Stride2HasFullWindows) {
  ModelBuilder b;
  const int in = b.tensor(64, 64, 1);
  const int out = b.maxPool(in, 2, 2);
  std::vector<float> x = iota(64 * 64);
  x[0] = kNaN;  // never wins: window 0 gives max(1, 64, 65)
  std::vector<float> want(32 * 32);
  for (int oy = 0; oy < 32; ++oy)
    for (int ox = 0; ox < 32; ++ox)
      want[oy * 32 + ox] = static_cast<float>((2 * oy + 1) * 64 + 2 * ox + 1);
  expectOutput(b, in, out, x, want);
}

TEST(Operators, MaxPoolWindowWithoutTapsGivesMinusOneE30) {
  // 1x1 input, 3x3 output, 1x1 window, Same: t = 2, pads of 1 put every
  // border window outside the input.
  for (int act : {0, 1}) {
    ModelBuilder b;
    const int in = b.tensor(1, 1, 1);
    const int out = b.layer({kOpMaxPool2D, in, -1, 0, 1, 1, kPadSame, act, 0, 0, 1, 1}, 3, 3, 1);
    const float none = act == 1 ? 0.0f : -1.0e30f;
    expectOutput(b, in, out, {kNaN}, {none, none, none, none, none, none, none, none, none});
    expectOutput(b, in, out, {2.0f}, {none, none, none, none, 2.0f, none, none, none, none});
  }
  EXPECT_EQ(bitsOf(-1.0e30f), 0xF149F2CAu);
}

TEST(Operators, BilinearResizeHalfPixel16To32) {
  ModelBuilder b;
  const int in = b.tensor(16, 16, 1);
  const int out = b.resize2x(in);
  Network net;  // exact expectations at a few positions, then every path against them
  net.load(b.spec(in, out));
  const std::vector<float> x = iota(256);  // X[y][x] = 16y + x
  for (std::size_t i = 0; i < x.size(); ++i) net.inputData()[i] = x[i];
  net.run();
  const float* y = net.outputData(0);
  EXPECT_EQ(y[0], 0.0f);
  EXPECT_EQ(y[1], 0.25f);           // row 0: sy = -0.25 on input row 0 alone
  EXPECT_EQ(y[1 * 32 + 1], 4.25f);  // row 1: 0.75 row 0 + 0.25 row 1
  EXPECT_EQ(y[1 * 32 + 0], 4.0f);
  EXPECT_EQ(y[31 * 32 + 31], 255.0f);  // sy = 15.25, y1 clamped to 15
  EXPECT_EQ(y[31 * 32 + 0], 240.0f);
  std::vector<float> want(y, y + 32 * 32);
  // Row 0 equals input row 0 interpolated across columns.
  for (int ox = 0; ox < 32; ++ox) EXPECT_EQ(want[ox], want[1 * 32 + ox] - 4.0f) << ox;
  expectOutput(b, in, out, x, want);
}

TEST(Operators, BilinearResizeRoundsInTheDefinedOrder) {
  // 2x2 -> 3x3, scale 2/3: each output is ((t00 + t01) + t10) + t11 with
  // t = value * row weight * column weight. Regrouping the weights, pairing
  // the sums or taking the column weight first each changes some of these.
  using nn_test::fromBits;
  ModelBuilder b;
  const int in = b.tensor(2, 2, 1);
  const int out = b.layer({kOpResizeImage, in, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, 3, 1);
  expectOutput(b, in, out, {4.2f, 3.2f, 6.8f, 5.2f},
               {fromBits(0x40866666u), fromBits(0x40622222u), fromBits(0x404CCCCDu),
                fromBits(0x40BDDDDEu), fromBits(0x40A00000u), fromBits(0x40911111u),
                fromBits(0x40D9999Au), fromBits(0x40B77777u), fromBits(0x40A66666u)});
}

TEST(Operators, ResizeAlignCornersAndNearest) {
  ModelBuilder b;
  const int in = b.tensor(2, 2, 1);
  const int aligned = b.layer({kOpResizeImage, in, -1, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 3, 3, 1);
  expectOutput(b, in, aligned, {0, 2, 4, 6}, {0, 1, 2, 2, 3, 4, 4, 5, 6});
  ModelBuilder n;
  const int in2 = n.tensor(2, 2, 2);
  const int nearest = n.layer({kOpResizeImage, in2, -1, 0, 1, 1, 1, 0, 0, 0, 0, 0}, 4, 3, 2);
  // rows 0 0 1 1; columns (2*ox) div 3 = 0 0 1.
  expectOutput(n, in2, nearest, {1, 2, 3, 4, 5, 6, 7, 8},
               {1, 2, 1, 2, 3, 4, 1, 2, 1, 2, 3, 4, 5, 6, 5, 6, 7, 8, 5, 6, 5, 6, 7, 8});
}

// Bilinear downscales, one row per case. X[y][x][c] = 100c + 10y + x. With
// both alignCorners and halfPixel, a 3x downscale puts the last source row
// and column past the input (9 -> 3: sy = 9.5); both neighbours clamp to the
// last row, the fraction is measured from it (dy = 1.5) and the weights
// -0.5 and 1.5 fall on that one row, as at the top border.
struct ResizeCase {
  const char* name;
  int hin, win, c, hout, wout, alignCorners, halfPixel;
  // Source rows and columns of each output: {lower, upper} neighbour.
  std::vector<std::pair<int, int>> rows, cols;
};

TEST(Operators, BilinearDownscales) {
  const ResizeCase cases[] = {
      {"9x9 -> 3x3 align+half",
       9,
       9,
       1,
       3,
       3,
       1,
       1,
       {{1, 2}, {5, 6}, {8, 8}},
       {{1, 2}, {5, 6}, {8, 8}}},
      {"9x11 -> 3x3 align+half, 17 channels",
       9,
       11,
       17,
       3,
       3,
       1,
       1,
       {{1, 2}, {5, 6}, {8, 8}},
       {{2, 2}, {7, 7}, {10, 10}}},
      {"13x1 -> 3x1 align+half (4x)", 13, 1, 3, 3, 1, 1, 1, {{2, 3}, {8, 9}, {12, 12}}, {{0, 0}}},
  };
  for (const ResizeCase& t : cases) {
    SCOPED_TRACE(t.name);
    ModelBuilder b;
    const int in = b.tensor(t.hin, t.win, t.c);
    const int out =
        b.layer({kOpResizeImage, in, -1, 0, t.alignCorners, t.halfPixel, 0, 0, 0, 0, 0, 0}, t.hout,
                t.wout, t.c);
    std::vector<float> x(static_cast<std::size_t>(t.hin * t.win * t.c));
    for (int y = 0; y < t.hin; ++y)
      for (int c = 0; c < t.win; ++c)
        for (int ch = 0; ch < t.c; ++ch)
          x[(y * t.win + c) * t.c + ch] = static_cast<float>(100 * ch + 10 * y + c);
    // Every fraction is 0.5 between two neighbours, or any weight pair on a
    // single clamped one: the result is the exact mean of the neighbours.
    std::vector<float> want;
    for (const auto& r : t.rows)
      for (const auto& col : t.cols)
        for (int ch = 0; ch < t.c; ++ch)
          want.push_back(static_cast<float>(100 * ch) +
                         5.0f * static_cast<float>(r.first + r.second) +
                         0.5f * static_cast<float>(col.first + col.second));
    expectOutput(b, in, out, x, want);
  }
}

TEST(Operators, AddBroadcastsByChannelMulIsElementWise) {
  const int n = 32 * 32 * 24;
  const std::vector<float> x = iota(n, -100.0f, 0.25f);
  {
    // Add of a 1x1x1x24 tensor (the first 24 input values) and the 32x32x24 input.
    ModelBuilder b;
    const int in = b.tensor(32, 32, 24);
    const int vec = b.reshape(in, 1, 1, 24);
    const int out = b.binary(kOpAdd, vec, in);
    std::vector<float> want(n);
    for (int i = 0; i < n; ++i) want[i] = x[i % 24] + x[i];
    expectOutput(b, in, out, x, want);
  }
  {
    ModelBuilder b;
    const int in = b.tensor(32, 32, 24);
    const int same = b.reshape(in, 32, 32, 24);
    const int out = b.binary(kOpMul, in, same);
    std::vector<float> want(n);
    for (int i = 0; i < n; ++i) want[i] = x[i] * x[i];
    expectOutput(b, in, out, x, want);
  }
  {
    // Fused Relu6 on a broadcast Mul (second input broadcast, odd channels).
    ModelBuilder b;
    const int in = b.tensor(3, 5, 7);
    const int vec = b.reshape(in, 1, 1, 7);
    const int out = b.layer({kOpMul, in, vec, 0, 0, 0, 0, 2, 0, 0, 0, 0}, 3, 5, 7);
    std::vector<float> xs = iota(105, -3.0f, 0.5f);
    std::vector<float> want(105);
    for (int i = 0; i < 105; ++i) {
      const float v = xs[i] * xs[i % 7];
      want[i] = v < 0 ? 0.0f : (v > 6 ? 6.0f : v);
    }
    expectOutput(b, in, out, xs, want);
  }
}

TEST(Operators, GlobalAvgPoolSumsInRasterOrderThenDivides) {
  ModelBuilder b;
  const int in = b.tensor(1, 3, 1);
  const int out = b.globalAvgPool(in, false);
  // (1e8 + 1) + (-1e8) = 0 in float, raster order; divided by 3.
  expectOutput(b, in, out, {1e8f, 1.0f, -1e8f}, {0.0f});
  expectOutput(b, in, out, {1.0f, 2.0f, 4.0f}, {7.0f / 3.0f});
}

TEST(Operators, ConcatOnBothAxes) {
  {
    ModelBuilder b;
    const int in = b.tensor(1, 512, 1);
    const int part = b.reshape(in, 1, 384, 1);  // the first 384 values
    const int out = b.concat(in, part, 1, 1, 896, 1);
    const std::vector<float> x = iota(512, 1.0f);
    std::vector<float> want = x;
    want.insert(want.end(), x.begin(), x.begin() + 384);
    expectOutput(b, in, out, x, want);
  }
  {
    ModelBuilder b;
    const int in = b.tensor(2, 2, 3);
    const int part = b.reshape(in, 2, 2, 1);  // values 0..3
    const int out = b.concat(in, part, 3, 2, 2, 4);
    expectOutput(b, in, out, iota(12), {0, 1, 2, 0, 3, 4, 5, 1, 6, 7, 8, 2, 9, 10, 11, 3});
  }
  {
    // A first input with no elements has no positions: nothing is written.
    ModelBuilder b;
    const int in = b.tensor(1, 1, 2);
    const int empty = b.reshape(in, 0, 1, 3);
    const int out = b.concat(empty, in, 3, 1, 1, 5);
    expectOutput(b, in, out, {7, 8}, {0, 0, 0, 0, 0});
  }
}

TEST(Operators, PadPlacesTheInputAndZeroesTheRest) {
  ModelBuilder b;
  const int in = b.tensor(2, 2, 2);
  // padTop 1, padBottom 0 (implied 1 by the shape), padLeft 1, padFront 1.
  const int out = b.layer({kOpPad, in, -1, 0, 1, 0, 1, 0, 1, 0, 0, 0}, 4, 4, 4);
  std::vector<float> want(64, 0.0f);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 2; ++c)
        want[((y + 1) * 4 + x + 1) * 4 + 1 + c] = static_cast<float>((y * 2 + x) * 2 + c + 1);
  expectOutput(b, in, out, iota(8, 1.0f), want);
}

TEST(Operators, PadOfChannelsOnlyKeepsEveryPixelInPlace) {
  // The face detector's shortcut widening: padFront 1, padBack 2, no rows or
  // columns added. NaN and -0.0 are copied as they are.
  ModelBuilder b;
  const int in = b.tensor(2, 3, 2);
  const int out = b.layer({kOpPad, in, -1, 0, 0, 0, 0, 0, 1, 2, 0, 0}, 2, 3, 5);
  std::vector<float> x = iota(12, 1.0f);
  x[3] = kNaN, x[4] = -0.0f;
  std::vector<float> want(30, 0.0f);
  for (int p = 0; p < 6; ++p)
    for (int c = 0; c < 2; ++c) want[p * 5 + 1 + c] = x[p * 2 + c];
  expectOutput(b, in, out, x, want);
}

TEST(Operators, ReshapeCopiesInOrder) {
  ModelBuilder b;
  const int in = b.tensor(2, 3, 4);
  const int out = b.reshape(in, 1, 1, 24);
  expectOutput(b, in, out, iota(24, 5.0f), iota(24, 5.0f));
  // Only the smaller count is copied: a longer output keeps its zeros.
  ModelBuilder g;
  const int in2 = g.tensor(1, 1, 6);
  const int longer = g.reshape(in2, 2, 2, 2);
  expectOutput(g, in2, longer, iota(6, 1.0f), {1, 2, 3, 4, 5, 6, 0, 0});
}

TEST(Operators, TransposeConv2x2Stride2) {
  ModelBuilder b;
  const int in = b.tensor(128, 128, 16);
  std::vector<float> k(4 * 16);
  for (int i = 0; i < 64; ++i) k[i] = static_cast<float>((i * 7) % 11) - 5.0f;
  const int w = b.weights(k);
  const int bias = b.weights({0.5f});
  const int out =
      b.layer({kOpTransposeConv2D, in, -1, 0, 2, 2, kPadValid, 0, w, bias, 2, 2}, 256, 256, 1);
  std::vector<float> x(128 * 128 * 16);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>((i * 13) % 9) - 4.0f;
  x[(5 * 128 + 9) * 16 + 3] = kNaN;
  std::vector<float> want(256 * 256);
  for (int i = 0; i < 128; ++i)
    for (int j = 0; j < 128; ++j)
      for (int a = 0; a < 2; ++a)
        for (int bb = 0; bb < 2; ++bb) {
          float d = 0;
          for (int ci = 0; ci < 16; ++ci)
            d += x[(i * 128 + j) * 16 + ci] * k[(a * 2 + bb) * 16 + ci];
          want[(2 * i + a) * 256 + 2 * j + bb] = 0.5f + d;
        }
  EXPECT_TRUE(std::isnan(want[(10 * 256) + 18 + 1]));
  expectOutput(b, in, out, x, want);
}

TEST(Operators, TransposeConvCropsAndAddsOverlapsInInputOrder) {
  // 1x2 -> 1x3 with a 1x3 kernel, stride 2: t = 2, so padLeft 1 crops one
  // column at each side. Output column 1 gets input 0's last tap, then input
  // 1's first: (1 + 2^24) - 2^24 = 0, where the other order would give 1.
  ModelBuilder b;
  const int in = b.tensor(1, 2, 1);
  const int w = b.weights({-1.0f, 0.5f, 1.0f});
  const int bias = b.weights({1.0f});
  const int out =
      b.layer({kOpTransposeConv2D, in, -1, 0, 2, 1, kPadValid, 0, w, bias, 1, 3}, 1, 3, 1);
  const float big = 16777216.0f;  // 2^24
  expectOutput(b, in, out, {big, big}, {8388609.0f, 0.0f, 8388609.0f});
}

TEST(Operators, UnknownCodesChangeNothingAndTheRunGoesOn) {
  for (int code : {0, 17, -3}) {
    ModelBuilder b;
    const int in = b.tensor(1, 1, 3);
    const int skipped = b.layer({code, in, -1, 0, 1, 1, 0, 0, 0, 0, 1, 1}, 1, 1, 3);
    const int out = b.unary(kOpRelu, in);
    expectOutput(b, in, skipped, {1, -2, 3}, {0, 0, 0});
    expectOutput(b, in, out, {1, -2, 3}, {1, 0, 3});
  }
}

}  // namespace
