// Facts of the three embedded network tables: counts, shapes, the layer
// records that pin the layout, weight ranges and the source checksum.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "nn/model_spec.h"
#include "nn/models/models.h"

namespace {

using Record = std::array<std::int32_t, 12>;

// Positions in the array matter: the tests below read the operation at [0], the input tensor at
// [1] and the output tensor at [3], and write expected records in this same order.
Record fields(const LayerSpec& l) {
  return {l.op,      l.input,      l.input2,      l.output,    l.strideW, l.strideH,
          l.padMode, l.activation, l.weightStart, l.biasStart, l.kernelH, l.kernelW};
}

bool sameShape(const TensorShape& a, const TensorShape& b) {
  return a.n == b.n && a.h == b.h && a.w == b.w && a.c == b.c;
}

std::string str(const TensorShape& s) {
  return std::to_string(s.n) + "x" + std::to_string(s.h) + "x" + std::to_string(s.w) + "x" +
         std::to_string(s.c);
}

// Widening the first factor makes the whole left-to-right product 64-bit, so the sums and
// multiply-add counts built on it do not overflow in 32 bits.
std::int64_t elements(const TensorShape& s) { return std::int64_t{s.n} * s.h * s.w * s.c; }

bool weighted(std::int32_t op) {
  return op == kOpConv2D || op == kOpDepthwiseConv2D || op == kOpTransposeConv2D;
}

bool twoInputs(std::int32_t op) { return op == kOpAdd || op == kOpMul || op == kOpConcat; }

// 32-bit FNV-1a over the values, low byte first whatever the host's byte order, so the checksum
// does not depend on the machine. A count of zero returns the starting value.
std::uint32_t fnv1a(const std::uint16_t* values, std::int32_t count) {
  std::uint32_t h = 0x811C9DC5u;
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::uint8_t byte :
         {static_cast<std::uint8_t>(values[i] & 0xFF), static_cast<std::uint8_t>(values[i] >> 8)}) {
      h = (h ^ byte) * 0x01000193u;
    }
  }
  return h;
}

// Output size of a Same window: ceil(in / stride).
std::int32_t sameOut(std::int32_t in, std::int32_t stride) { return (in + stride - 1) / stride; }

// Expected values for one network. The rows are initialised by position, so a member added or
// moved here must be matched in each row of allModels().
struct ModelFacts {
  const char* name;
  const ModelSpec* spec;
  std::uint32_t checksum;
  std::int32_t tensors, layers, weights;
  TensorShape input;
  std::int32_t output0;
  TensorShape output0Shape;
  std::int32_t output1;  // -1 with one output
  TensorShape output1Shape;
  std::int32_t outputCount;
  // Compared as a whole map, so an operation missing here but present in the network fails too.
  std::map<std::int32_t, int> opCounts;
  double floatMiB;  // every tensor as float, as the loader allocates them
  double megaMacs;  // multiply-adds of the convolutions per run
};

// Both segmentation networks share these counts; they add up to 136, the layer count of their
// rows.
const std::map<std::int32_t, int> kSegmentOps = {
    {kOpConv2D, 43},     {kOpDepthwiseConv2D, 11}, {kOpHardSwish, 11}, {kOpRelu, 22},
    {kOpSigmoid, 11},    {kOpGlobalAvgPool, 10},   {kOpMul, 10},       {kOpAdd, 14},
    {kOpResizeImage, 3}, {kOpTransposeConv2D, 1}};

const std::map<std::int32_t, int> kFaceOps = {
    {kOpConv2D, 21}, {kOpDepthwiseConv2D, 16}, {kOpRelu, 17},   {kOpAdd, 16},
    {kOpPad, 11},    {kOpMaxPool2D, 3},        {kOpReshape, 4}, {kOpConcat, 2}};

std::vector<ModelFacts> allModels() {
  return {
      {"square",
       &kSegmentSquareModel,
       kSegmentSquareWeightsFnv1a,
       137,
       136,
       106401,
       {1, 256, 256, 3},
       136,
       {1, 256, 256, 1},
       -1,
       {},
       1,
       kSegmentOps,
       28.6,
       59.0},
      {"landscape",
       &kSegmentLandscapeModel,
       kSegmentLandscapeWeightsFnv1a,
       137,
       136,
       106401,
       {1, 144, 256, 3},
       136,
       {1, 144, 256, 1},
       -1,
       {},
       1,
       kSegmentOps,
       16.1,
       33.0},
      {"face",
       &kFaceDetectModel,
       kFaceDetectWeightsFnv1a,
       91,
       90,
       101390,
       {1, 128, 128, 3},
       90,
       {1, 1, 896, 16},
       89,
       {1, 1, 896, 1},
       2,
       kFaceOps,
       9.4,
       31.0},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModelFacts; without it a failing case prints the raw bytes of the struct.
void PrintTo(const ModelFacts& f, std::ostream* os) { *os << f.name; }

class EmbeddedModel : public ::testing::TestWithParam<ModelFacts> {};

TEST_P(EmbeddedModel, CountsIndicesAndShapes) {
  const ModelFacts& f = GetParam();
  const ModelSpec& m = *f.spec;
  EXPECT_EQ(m.tensorCount, f.tensors);
  EXPECT_EQ(m.layerCount, f.layers);
  EXPECT_EQ(m.weightCount, f.weights);
  EXPECT_EQ(m.inputIndex, 0);
  EXPECT_EQ(m.outputCount, f.outputCount);
  EXPECT_EQ(m.outputIndex0, f.output0);
  EXPECT_EQ(m.outputIndex1, f.output1);
  // Repeats the count check as a fatal one, because the lines below index shapes with the expected
  // tensor numbers and must not run past a shorter table.
  ASSERT_EQ(m.tensorCount, f.tensors);
  EXPECT_TRUE(sameShape(m.shapes[0], f.input)) << str(m.shapes[0]);
  EXPECT_TRUE(sameShape(m.shapes[f.output0], f.output0Shape)) << str(m.shapes[f.output0]);
  // With one output the index is -1, which must not reach the shapes array.
  if (f.output1 >= 0) {
    EXPECT_TRUE(sameShape(m.shapes[f.output1], f.output1Shape)) << str(m.shapes[f.output1]);
  }
  std::map<std::int32_t, int> counts;
  for (std::int32_t i = 0; i < m.layerCount; ++i) ++counts[m.layers[i].op];
  EXPECT_EQ(counts, f.opCounts);
}

// Layer i writes tensor i + 1 and reads only tensors already written, so
// tensors are numbered in production order; no record uses a fused
// activation; one-input layers say so with input2 = -1.
TEST_P(EmbeddedModel, LayersWriteInOrderAndReadEarlierTensors) {
  const ModelSpec& m = *GetParam().spec;
  for (std::int32_t i = 0; i < m.layerCount; ++i) {
    const LayerSpec& l = m.layers[i];
    SCOPED_TRACE("layer " + std::to_string(i));
    EXPECT_EQ(l.output, i + 1);
    EXPECT_GE(l.input, 0);
    // Layer i may read at most tensor i, the output of the layer just before it; layer 0 can
    // therefore read only tensor 0, the network input.
    EXPECT_LE(l.input, i);
    if (twoInputs(l.op)) {
      EXPECT_GE(l.input2, 0);
      EXPECT_LE(l.input2, i);
    } else {
      EXPECT_EQ(l.input2, -1);
    }
    // Pad is exempt because its record uses the activation field as an amount of column padding,
    // as the shape test below shows.
    if (l.op != kOpPad) {
      EXPECT_EQ(l.activation, 0);
    }
  }
}

// Kernel then bias for every weighted layer, in layer order, back to back,
// filling the array exactly; the sizes follow the stored layouts.
TEST_P(EmbeddedModel, WeightRangesAreContiguousAndFillTheArray) {
  const ModelSpec& m = *GetParam().spec;
  std::int64_t cursor = 0;
  for (std::int32_t i = 0; i < m.layerCount; ++i) {
    const LayerSpec& l = m.layers[i];
    if (!weighted(l.op)) continue;
    SCOPED_TRACE("layer " + std::to_string(i));
    const std::int64_t cout = m.shapes[l.output].c;
    // A depthwise kernel has one input channel per output channel, so its size has no input
    // factor.
    const std::int64_t cin = l.op == kOpDepthwiseConv2D ? 1 : m.shapes[l.input].c;
    if (l.op == kOpDepthwiseConv2D) {
      EXPECT_EQ(m.shapes[l.input].c, cout);
    }
    EXPECT_EQ(l.weightStart, cursor);
    // In the square network layer 0 maps 3 channels to 16 with a 3x3 kernel: 16 x 3 x 3 x 3 = 432
    // weights, so its bias starts at 432 and the next kernel at 448.
    cursor += cout * l.kernelH * l.kernelW * cin;
    EXPECT_EQ(l.biasStart, cursor);
    cursor += cout;
    EXPECT_LE(cursor, m.weightCount);
  }
  // For the square network the last weighted layer starts at 106336, adds 2 x 2 x 16 kernel values
  // and one bias, and ends at 106401, the full count.
  EXPECT_EQ(cursor, m.weightCount);
}

// Shapes agree with each operation, as the interpreter takes them on trust.
TEST_P(EmbeddedModel, ShapesAgreeWithEachOperation) {
  const ModelSpec& m = *GetParam().spec;
  for (std::int32_t i = 0; i < m.tensorCount; ++i) {
    EXPECT_EQ(m.shapes[i].n, 1);
  }
  for (std::int32_t i = 0; i < m.layerCount; ++i) {
    const LayerSpec& l = m.layers[i];
    const TensorShape& x = m.shapes[l.input];
    const TensorShape& y = m.shapes[l.output];
    SCOPED_TRACE("layer " + std::to_string(i) + ": " + str(x) + " -> " + str(y));
    switch (l.op) {
      case kOpConv2D:
      case kOpDepthwiseConv2D:
      case kOpMaxPool2D:
        // A larger window must use Same padding, where the output size is the input divided by the
        // stride, rounded up: 256 rows at stride 2 give (256 + 1) / 2 = 128.
        if (l.kernelH > 1 || l.kernelW > 1) {
          EXPECT_EQ(l.padMode, kPadSame);
          EXPECT_EQ(y.h, sameOut(x.h, l.strideH));
          EXPECT_EQ(y.w, sameOut(x.w, l.strideW));
        } else {
          // A 1x1 window pads nothing, so its pad code is left unchecked and the size must stay as
          // it is.
          EXPECT_EQ(l.strideH, 1);
          EXPECT_EQ(l.strideW, 1);
          EXPECT_EQ(y.h, x.h);
          EXPECT_EQ(y.w, x.w);
        }
        if (l.op == kOpMaxPool2D) {
          EXPECT_EQ(y.c, x.c);
        }
        break;
      case kOpTransposeConv2D:
        EXPECT_EQ(l.padMode, kPadValid);
        // With stride 2 and kernel 2, 128 rows grow to 127 x 2 + 2 = 256.
        EXPECT_EQ(y.h, (x.h - 1) * l.strideH + l.kernelH);
        EXPECT_EQ(y.w, (x.w - 1) * l.strideW + l.kernelW);
        break;
      case kOpHardSwish:
      case kOpRelu:
      case kOpSigmoid:
        EXPECT_TRUE(sameShape(x, y));
        break;
      case kOpAdd:
      case kOpMul:
        // Either operand may be the smaller one, so both are checked: it has as many elements as
        // the output or is a 1x1 vector with the output's channels, applied across rows and
        // columns.
        for (const TensorShape& s : {x, m.shapes[l.input2]}) {
          EXPECT_TRUE(elements(s) == elements(y) || (s.h == 1 && s.w == 1 && s.c == y.c)) << str(s);
        }
        break;
      case kOpGlobalAvgPool:
        EXPECT_TRUE(sameShape(y, TensorShape{1, 1, 1, x.c}));
        break;
      case kOpResizeImage:
        EXPECT_EQ(l.strideW, 0);  // alignCorners
        EXPECT_EQ(l.strideH, 1);  // halfPixel
        EXPECT_EQ(l.padMode, 0);  // bilinear
        EXPECT_TRUE(sameShape(y, TensorShape{1, 2 * x.h, 2 * x.w, x.c}));
        break;
      case kOpPad:
        // Pad keeps its six amounts in fields named for other uses: strides for rows, pad mode and
        // activation for columns, weight and bias starts for channels. The face network's layer 8
        // has 4 in biasStart and so gains 4 channels.
        EXPECT_EQ(y.h, x.h + l.strideW + l.strideH);
        EXPECT_EQ(y.w, x.w + l.padMode + l.activation);
        EXPECT_EQ(y.c, x.c + l.weightStart + l.biasStart);
        break;
      case kOpReshape:
        EXPECT_EQ(elements(x), elements(y));
        break;
      case kOpConcat: {
        const TensorShape& b = m.shapes[l.input2];
        EXPECT_EQ(elements(y), elements(x) + elements(b));
        // Flat joining is right only with ones before the joined axis.
        EXPECT_EQ(y.h, 1);
        EXPECT_EQ(x.h, 1);
        EXPECT_EQ(b.h, 1);
        EXPECT_EQ(x.c, b.c);
        break;
      }
      default:
        // An operation without a rule above fails here instead of passing unchecked.
        ADD_FAILURE() << "unexpected op " << l.op;
    }
  }
}

// Memory and work follow from the shapes; a wrong shape anywhere shows here.
TEST_P(EmbeddedModel, BufferSizeAndWorkMatchTheArchitecture) {
  const ModelFacts& f = GetParam();
  const ModelSpec& m = *f.spec;
  std::int64_t floats = 0;
  for (std::int32_t i = 0; i < m.tensorCount; ++i) floats += elements(m.shapes[i]);
  std::int64_t macs = 0;
  for (std::int32_t i = 0; i < m.layerCount; ++i) {
    const LayerSpec& l = m.layers[i];
    const TensorShape& x = m.shapes[l.input];
    const TensorShape& y = m.shapes[l.output];
    const std::int64_t taps = std::int64_t{l.kernelH} * l.kernelW;
    if (l.op == kOpConv2D) macs += elements(y) * taps * x.c;
    if (l.op == kOpDepthwiseConv2D) macs += elements(y) * taps;
    // A transposed convolution spreads each input element over the window for each output channel,
    // so the work is counted from the input: 128 x 128 x 16 inputs x 4 taps x 1 channel is 1048576
    // in the square network.
    if (l.op == kOpTransposeConv2D) macs += elements(x) * taps * y.c;
  }
  // The expected figures are rounded to one decimal for memory and to whole millions for work, and
  // the tolerances cover just that rounding.
  EXPECT_NEAR(static_cast<double>(floats) * 4.0 / (1024.0 * 1024.0), f.floatMiB, 0.05);
  EXPECT_NEAR(static_cast<double>(macs) / 1e6, f.megaMacs, 0.5);
}

TEST_P(EmbeddedModel, EmbeddedWeightsMatchTheSourceChecksum) {
  const ModelFacts& f = GetParam();
  EXPECT_EQ(fnv1a(f.spec->weights, f.spec->weightCount), f.checksum);
}

// Trained half weights: finite everywhere, with some subnormals kept as is.
TEST_P(EmbeddedModel, WeightsAreFiniteHalves) {
  const ModelSpec& m = *GetParam().spec;
  int nonFinite = 0, subnormal = 0;
  for (std::int32_t i = 0; i < m.weightCount; ++i) {
    // A half has 5 exponent bits above 10 mantissa bits. Exponent 31 means infinity or NaN, as in
    // 0x7C00; exponent 0 with a non-zero mantissa is subnormal, as in 0x0001, while plain zero
    // counts as neither.
    const std::uint16_t e = (m.weights[i] >> 10) & 0x1F;
    const std::uint16_t mant = m.weights[i] & 0x3FF;
    if (e == 31) ++nonFinite;
    if (e == 0 && mant != 0) ++subnormal;
  }
  EXPECT_EQ(nonFinite, 0);
  EXPECT_GT(subnormal, 0);
  EXPECT_LT(subnormal, 1000);
}

INSTANTIATE_TEST_SUITE_P(Models, EmbeddedModel, ::testing::ValuesIn(allModels()),
                         [](const ::testing::TestParamInfo<ModelFacts>& info) {
                           return std::string(info.param.name);
                         });

struct TellingRecord {
  const char* model;
  const ModelSpec* spec;
  std::int32_t layer;
  Record record;
};

TEST(EmbeddedModels, TellingLayerRecords) {
  // Columns follow fields(). In the first face row 24 kernels of 5x5 over 3 channels take 1800
  // weights, which is why the bias starts there.
  const TellingRecord cases[] = {
      {"square", &kSegmentSquareModel, 0, {1, 0, -1, 1, 2, 2, 0, 0, 0, 432, 3, 3}},
      {"square", &kSegmentSquareModel, 6, {9, 6, -1, 7, 64, 64, 1, 0, 0, 0, 64, 64}},
      {"square", &kSegmentSquareModel, 89, {12, 89, -1, 90, 0, 1, 0, 0, 0, 0, 0, 0}},
      {"square", &kSegmentSquareModel, 134, {16, 134, -1, 135, 2, 2, 1, 0, 106336, 106400, 2, 2}},
      {"square", &kSegmentSquareModel, 135, {6, 135, -1, 136, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"landscape", &kSegmentLandscapeModel, 6, {9, 6, -1, 7, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"face", &kFaceDetectModel, 0, {1, 0, -1, 1, 2, 2, 0, 0, 0, 1800, 5, 5}},
      {"face", &kFaceDetectModel, 8, {13, 6, -1, 9, 0, 0, 0, 0, 0, 4, 0, 0}},
      {"face", &kFaceDetectModel, 12, {11, 11, -1, 13, 2, 2, 0, 0, 0, 0, 2, 2}},
      {"face", &kFaceDetectModel, 88, {15, 85, 86, 89, 1, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const TellingRecord& c : cases) {
    ASSERT_LT(c.layer, c.spec->layerCount);
    EXPECT_EQ(fields(c.spec->layers[c.layer]), c.record) << c.model << " layer " << c.layer;
  }
}

// The landscape network is the square one with fewer rows: same records
// (but for the zero windows of its pools), rows mapped 256 -> 144 and so on,
// and weights of its own.
TEST(EmbeddedModels, LandscapeMirrorsSquareWithOwnWeights) {
  const ModelSpec& sq = kSegmentSquareModel;
  const ModelSpec& ls = kSegmentLandscapeModel;
  ASSERT_EQ(sq.layerCount, ls.layerCount);
  ASSERT_EQ(sq.tensorCount, ls.tensorCount);
  // Rows shrink to nine sixteenths, and pooled vectors stay at one row. A row count missing from
  // this map would make at() throw, so the loop asserts its presence first.
  const std::map<std::int32_t, std::int32_t> rows = {{256, 144}, {128, 72}, {64, 36},
                                                     {32, 18},   {16, 9},   {1, 1}};
  for (std::int32_t i = 0; i < sq.tensorCount; ++i) {
    const TensorShape& a = sq.shapes[i];
    const TensorShape& b = ls.shapes[i];
    ASSERT_TRUE(rows.count(a.h)) << "tensor " << i << " " << str(a);
    EXPECT_TRUE(sameShape(b, TensorShape{a.n, rows.at(a.h), a.w, a.c}))
        << "tensor " << i << " " << str(a) << " vs " << str(b);
  }
  for (std::int32_t i = 0; i < sq.layerCount; ++i) {
    Record a = fields(sq.layers[i]);
    const Record b = fields(ls.layers[i]);
    // The square pools record a window as large as their input, the landscape ones zeros. The
    // square record is checked first, then replaced by the zero form so that the general
    // comparison below holds for it.
    if (a[0] == kOpGlobalAvgPool) {
      const TensorShape& x = sq.shapes[a[1]];
      EXPECT_EQ(a, (Record{9, a[1], -1, a[3], x.w, x.h, 1, 0, 0, 0, x.h, x.w}))
          << "square layer " << i;
      a = {9, a[1], -1, a[3], 0, 0, 0, 0, 0, 0, 0, 0};
    }
    EXPECT_EQ(a, b) << "layer " << i;
  }
  std::int32_t differing = 0;
  for (std::int32_t i = 0; i < sq.weightCount; ++i) {
    differing += sq.weights[i] != ls.weights[i];
  }
  // More than half the values must differ, so two tables filled from one source would fail.
  EXPECT_GT(differing, sq.weightCount / 2);
}

}  // namespace
