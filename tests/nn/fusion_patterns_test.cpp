// Each fusion pattern on its own, on graphs read from small descriptions:
// one table per pattern of what folds and what the folded step says. (The
// bits of folded networks against separate layers: fusion_test.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "nn/fusion.h"
#include "nn/graph.h"
#include "tests/nn/model_builder.h"
#include "tests/nn/test_util.h"

namespace {

using nn_test::ModelBuilder;

// The description's place `place` runs the chain, and the layer at `reader`
// is the one that reads its output.
struct Setup {
  // Places in the graph, counted from 0. The defaults suit a description whose first layer is the
  // chain and whose second reads it.
  int place = 0;
  int reader = 1;
  int output1 = -1;  // a second network output, or -1
};

nn::Graph graphOf(const ModelBuilder& b, int x, int out, int output1 = -1) {
  return nn::readDescription(b.spec(x, out, output1));
}

// What a fold leaves behind: the chain moves into the reader's node, which then carries the
// chain's layer but keeps the reader's output, and the chain's old node is emptied with op 0 and
// layer -1. Node numbers stay the same, so places remain valid after a fold.
void expectFolded(const nn::Graph& g, int place, int reader, int layer, int output) {
  const nn::Node& moved = g.nodes[static_cast<std::size_t>(reader)];
  EXPECT_EQ(moved.layer, layer);
  EXPECT_EQ(moved.output, output);
  EXPECT_EQ(g.nodes[static_cast<std::size_t>(place)].op, 0);
  EXPECT_EQ(g.nodes[static_cast<std::size_t>(place)].layer, -1);
}

// --- foldActivation --------------------------------------------------------

struct ActivationCase {
  const char* name;
  // Appends the layer under test after tensor c and returns its output. The lambdas below capture
  // nothing, so they convert to plain function pointers.
  int (*reader)(ModelBuilder& b, int c);
  bool folds;
};

const ActivationCase kActivationCases[] = {
    {"relu", [](ModelBuilder& b, int c) { return b.unary(kOpRelu, c); }, true},
    {"relu6", [](ModelBuilder& b, int c) { return b.unary(kOpRelu6, c); }, true},
    {"hard_swish", [](ModelBuilder& b, int c) { return b.unary(kOpHardSwish, c); }, true},
    {"sigmoid_stays", [](ModelBuilder& b, int c) { return b.unary(kOpSigmoid, c); }, false},
    {"max_pool_stays", [](ModelBuilder& b, int c) { return b.maxPool(c, 3, 1); }, false},
    {"add_is_another_pattern",
     [](ModelBuilder& b, int c) { return b.binary(kOpAdd, c, b.tensor(5, 6, 8)); }, false},
};

class FoldActivation : public testing::TestWithParam<ActivationCase> {};

TEST_P(FoldActivation, TakesInTheReader) {
  ModelBuilder b;
  const int x = b.tensor(5, 6, 4);
  const int c = b.conv(x, 8, 1, 1);
  const int out = GetParam().reader(b, c);
  nn::Graph g = graphOf(b, x, out);
  const nn::Node reader = g.nodes[1];
  // Confirms the setup: layer 1 is the sole reader of the convolution's output, so a refusal below
  // is due to the reader's kind.
  ASSERT_EQ(nn::soleReader(g, nn::countUses(g), 0), 1);
  ASSERT_EQ(nn::foldActivation(g, 0, 1), GetParam().folds);
  // A refusal must leave the graph as it was: node 1 still runs layer 1.
  if (!GetParam().folds) {
    EXPECT_EQ(g.nodes[0].op, kOpConv2D);
    EXPECT_EQ(g.nodes[1].layer, 1);
    return;
  }
  expectFolded(g, 0, 1, 0, out);
  EXPECT_EQ(g.nodes[1].op, kOpConv2D);
  ASSERT_EQ(g.nodes[1].foldedCount, 1);
  EXPECT_EQ(g.nodes[1].folded[0].op, reader.op);
  EXPECT_EQ(g.nodes[1].folded[0].operand, -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldActivation, testing::ValuesIn(kActivationCases),
                         nn_test::rowName<ActivationCase>);

// --- foldBinary --------------------------------------------------------------

struct BinaryRow {
  Setup at;
  bool folds;
  // The fields stand in the order operation, operand tensor, full, operandFirst, activation,
  // operandChannels. A full operand has as many elements as the chain's output; otherwise it holds
  // one value per channel.
  nn::FoldedStep step;  // when it folds
  int out;              // the reader's output
};

struct BinaryCase {
  const char* name;
  BinaryRow (*build)(ModelBuilder& b, int x);  // x is 5 x 6 x 4
};

const BinaryCase kBinaryCases[] = {
    {"residual_first",
     [](ModelBuilder& b, int x) {
       // x is the Add's left operand and has the chain's whole shape, so both flags are true.
       const int c = b.conv(x, 4, 1, 1);
       const int s = b.binary(kOpAdd, x, c);
       return BinaryRow{{}, true, {kOpAdd, x, true, true, kActNone, 0}, s};
     }},
    {"residual_second_with_relu6",
     [](ModelBuilder& b, int x) {
       // Built as a raw record to give the Add a fused activation, which must travel into the
       // step.
       const int c = b.conv(x, 4, 3, 1);
       const int s = b.layer({kOpAdd, c, x, 0, 0, 0, 0, kActRelu6, 0, 0, 0, 0}, 5, 6, 4);
       return BinaryRow{{}, true, {kOpAdd, x, true, false, kActRelu6, 0}, s};
     }},
    {"mul_by_an_earlier_channel_vector",
     [](ModelBuilder& b, int x) {
       // The pool takes place 0, so the chain is at 1 and its reader at 2. Its 1x1x4 result gives
       // one value per channel, hence full is false.
       const int g = b.globalAvgPool(x, false);
       const int c = b.depthwise(x, 3, 1);
       const int m = b.binary(kOpMul, c, g);
       return BinaryRow{{1, 2}, true, {kOpMul, g, false, false, kActNone, 0}, m};
     }},
    {"after_an_add_chain",
     [](ModelBuilder& b, int x) {
       // The chain may itself start from an Add. The vector is made after x and s, so it is tensor
       // 2, and being the left operand it sets operandFirst.
       const int s = b.binary(kOpAdd, x, x);
       const int m = b.binary(kOpMul, b.tensor(1, 1, 4), s);
       return BinaryRow{{}, true, {kOpMul, 2, false, true, kActNone, 0}, m};
     }},
    {"reads_the_chain_twice",
     [](ModelBuilder& b, int x) {
       // Both operands are the chain's own output, which would no longer be written as a tensor
       // after a fold, leaving the step nothing to read.
       const int c = b.conv(x, 4, 1, 1);
       return BinaryRow{{}, false, {}, b.binary(kOpAdd, c, c)};
     }},
    {"operand_neither_full_nor_by_channel",
     [](ModelBuilder& b, int x) {
       // 1x2x4 is neither the full 5x6x4 nor one value per channel, so the step has no way to
       // describe it.
       const int c = b.conv(x, 4, 1, 1);
       return BinaryRow{{}, false, {}, b.binary(kOpAdd, c, b.tensor(1, 2, 4))};
     }},
    {"relu_is_another_pattern",
     [](ModelBuilder& b, int x) {
       return BinaryRow{{}, false, {}, b.unary(kOpRelu, b.conv(x, 4, 1, 1))};
     }},
};

class FoldBinary : public testing::TestWithParam<BinaryCase> {};

TEST_P(FoldBinary, TakesInTheReaderWithItsOperand) {
  ModelBuilder b;
  const int x = b.tensor(5, 6, 4);
  const BinaryRow row = GetParam().build(b, x);
  nn::Graph g = graphOf(b, x, row.out);
  const nn::TensorUses uses = nn::countUses(g);
  const int layer = g.nodes[static_cast<std::size_t>(row.at.place)].layer;
  ASSERT_EQ(nn::foldBinary(g, uses, row.at.place, row.at.reader), row.folds);
  const nn::Node& n = g.nodes[static_cast<std::size_t>(row.at.reader)];
  if (!row.folds) {
    // In a freshly read graph node i runs layer i, so the reader's place is also its layer.
    EXPECT_EQ(n.layer, row.at.reader);
    EXPECT_EQ(n.foldedCount, 0);
    return;
  }
  expectFolded(g, row.at.place, row.at.reader, layer, row.out);
  ASSERT_EQ(n.foldedCount, 1);
  const nn::FoldedStep& s = n.folded[0];
  EXPECT_EQ(s.op, row.step.op);
  EXPECT_EQ(s.operand, row.step.operand);
  EXPECT_EQ(s.full, row.step.full);
  EXPECT_EQ(s.operandFirst, row.step.operandFirst);
  EXPECT_EQ(s.activation, row.step.activation);
  // Stays 0 here; foldChannelPad sets it when the operand has fewer channels than the chain.
  EXPECT_EQ(s.operandChannels, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldBinary, testing::ValuesIn(kBinaryCases),
                         nn_test::rowName<BinaryCase>);

// --- foldChannelPad ----------------------------------------------------------

// A Conv2D (place 0) of x, 5 x 6 x 4, to 7 channels, and the Pad of a
// tensor to 7 channels that the Add's step reads.
struct PadRow {
  int place = 0;
  int pad;        // the Pad's place
  int padInput;   // the tensor the step reads when it folds
  int padOutput;  // the step's operand before
  bool full = true;
  int output1 = -1;
  bool folds;
};

struct PadCase {
  const char* name;
  PadRow (*build)(ModelBuilder& b, int x, int& out);
  // Edits the graph after it is read, to give a tensor a second writer.
  void (*change)(nn::Graph& g, const PadRow& row) = nullptr;
};

const PadCase kPadCases[] = {
    {"channel_pad",
     [](ModelBuilder& b, int x, int& out) {
       // The Pad adds 3 channels to the 4 of x to match the convolution's 7, so the step can read
       // x directly and cover just the first 4.
       const int c = b.conv(x, 7, 1, 1);
       const int p = b.padChannels(x, 3);
       out = b.binary(kOpAdd, p, c);
       return PadRow{0, 1, x, p, true, -1, true};
     }},
    {"pad_of_an_earlier_layer",
     [](ModelBuilder& b, int x, int& out) {
       const int r = b.unary(kOpRelu, x);
       const int c = b.conv(r, 7, 3, 1);
       const int p = b.padChannels(r, 3);
       out = b.binary(kOpAdd, c, p);
       return PadRow{1, 2, r, p, true, -1, true};
     }},
    {"depthwise_chain_stays",
     [](ModelBuilder& b, int x, int& out) {
       // Here the first Pad takes place 0, the depthwise chain 1 and the second Pad 2. That second
       // Pad has the form that folds in the first case; the chain's kind is what differs.
       const int c = b.depthwise(b.padChannels(x, 3), 3, 1);
       const int p = b.padChannels(x, 3);
       out = b.binary(kOpAdd, p, c);
       return PadRow{1, 2, x, p, true, -1, false};
     }},
    {"by_channel_operand_stays",
     [](ModelBuilder& b, int x, int& out) {
       const int c = b.conv(x, 7, 1, 1);
       const int p = b.padChannels(b.tensor(1, 1, 4), 3);
       out = b.binary(kOpMul, c, p);
       return PadRow{0, 1, -1, p, false, -1, false};
     }},
    {"pad_with_leading_channels_stays",
     [](ModelBuilder& b, int x, int& out) {
       // One channel goes before and two after (4 + 1 + 2 = 7), so the input's channels would no
       // longer line up with the chain's first 4.
       const int c = b.conv(x, 7, 1, 1);
       const int p = b.layer({kOpPad, x, -1, 0, 0, 0, 0, 0, 1, 2, 0, 0}, 5, 6, 7);
       out = b.binary(kOpAdd, p, c);
       return PadRow{0, 1, x, p, true, -1, false};
     }},
    {"pad_of_rows_stays",
     [](ModelBuilder& b, int, int& out) {
       // The channels already match; the Pad adds one row to make 5 from 4, which a channel count
       // cannot express.
       const int c = b.conv(b.tensor(5, 6, 7), 7, 1, 1);
       const int p = b.layer({kOpPad, b.tensor(4, 6, 7), -1, 0, 1, 0, 0, 0, 0, 0, 0, 0}, 5, 6, 7);
       out = b.binary(kOpAdd, p, c);
       return PadRow{0, 1, -1, p, true, -1, false};
     }},
    {"pad_read_twice_stays",
     [](ModelBuilder& b, int x, int& out) {
       // The Mul also reads the Pad's output, so the Pad still has to run.
       const int c = b.conv(x, 7, 1, 1);
       const int p = b.padChannels(x, 3);
       out = b.binary(kOpMul, b.binary(kOpAdd, p, c), p);
       return PadRow{0, 1, x, p, true, -1, false};
     }},
    {"pad_that_is_a_network_output_stays",
     [](ModelBuilder& b, int x, int& out) {
       const int c = b.conv(x, 7, 1, 1);
       const int p = b.padChannels(x, 3);
       out = b.binary(kOpAdd, p, c);
       return PadRow{0, 1, x, p, true, p, false};
     }},
    // The Pad's input is read at the chain's place instead of the Pad's: a
    // write to it after the Pad would then be seen.
    {"pad_input_written_after_the_pad_stays",
     [](ModelBuilder& b, int x, int& out) {
       const int c = b.conv(x, 7, 1, 1);
       const int p = b.padChannels(x, 3);
       b.unary(kOpRelu6, b.tensor(5, 6, 4));  // place 2; made to write x below
       out = b.binary(kOpAdd, p, c);
       return PadRow{0, 1, x, p, true, -1, false};
     },
     [](nn::Graph& g, const PadRow& row) { g.nodes[2].output = row.padInput; }},
    {"pad_input_written_twice_stays",
     [](ModelBuilder& b, int x, int& out) {
       // With the change applied, places 0 and 1 both write r before the convolution at 2 and the
       // Pad at 3.
       const int r = b.unary(kOpRelu, x);
       b.unary(kOpRelu6, x);  // place 1; its output is made r below
       const int c = b.conv(r, 7, 1, 1);
       const int p = b.padChannels(r, 3);
       out = b.binary(kOpAdd, p, c);
       return PadRow{2, 3, r, p, true, -1, false};
     },
     [](nn::Graph& g, const PadRow& row) { g.nodes[1].output = row.padInput; }},
};

class FoldChannelPad : public testing::TestWithParam<PadCase> {};

TEST_P(FoldChannelPad, ReadsThePadsInputInstead) {
  ModelBuilder b;
  const int x = b.tensor(5, 6, 4);
  int out = -1;
  const PadRow row = GetParam().build(b, x, out);
  nn::Graph g = graphOf(b, x, out, row.output1);
  // Must come before countUses, so that the counts describe the changed graph.
  if (GetParam().change != nullptr) GetParam().change(g, row);
  // The step is filled by hand in place of foldBinary's result, so this test depends on one
  // pattern alone.
  nn::FoldedStep step;
  step.op = kOpAdd;
  step.operand = row.padOutput;
  step.full = row.full;
  ASSERT_EQ(nn::foldChannelPad(g, nn::countUses(g), row.place, step), row.folds);
  const nn::Node& pad = g.nodes[static_cast<std::size_t>(row.pad)];
  if (!row.folds) {
    EXPECT_EQ(step.operand, row.padOutput);
    EXPECT_EQ(step.operandChannels, 0);
    EXPECT_EQ(pad.op, kOpPad);
    return;
  }
  EXPECT_EQ(step.operand, row.padInput);
  // The channels of the Pad's input; the chain has 7, and the other 3 were the Pad's.
  EXPECT_EQ(step.operandChannels, 4);
  EXPECT_EQ(pad.op, 0);  // the Pad does nothing now
}

INSTANTIATE_TEST_SUITE_P(Cases, FoldChannelPad, testing::ValuesIn(kPadCases),
                         nn_test::rowName<PadCase>);

// --- the pass ----------------------------------------------------------------

// A chain stops at the epilogue's room, at a tensor that is a network output
// or read twice, and at a reader of another shape; what stops one chain may
// start the next.
TEST(Fuse, GrowsEachChainUntilSomethingStopsIt) {
  ModelBuilder b;
  const int x = b.tensor(5, 6, 4);
  const int c = b.conv(x, 4, 1, 1);  // 0
  int t = c;
  // A node holds three folded steps here, so the fourth Relu keeps its own node at place 4.
  for (int i = 0; i < 4; ++i) t = b.unary(kOpRelu, t);  // 1-4: three fold, one stays
  const int twice = b.binary(kOpAdd, t, x);             // 5: a chain with nothing to take in
  const int a = b.binary(kOpAdd, twice, twice);         // 6: reads 5's output twice
  const int d = b.depthwise(a, 3, 1);                   // 7: stops 6's chain
  const int kept = b.unary(kOpHardSwish, d);            // 8: folds; a network output
  const int after = b.unary(kOpRelu, kept);             // 9: stays
  const int g = b.globalAvgPool(after, false);          // 10
  nn::Graph graph = nn::readDescription(b.spec(x, g, kept));
  nn::fuse(graph);
  std::vector<int> runs;
  // Lists the layer each node runs, or -1 for an emptied one. The convolution ends at place 3,
  // where its third Relu was, and the depthwise of layer 7 at place 8.
  for (const nn::Node& n : graph.nodes) runs.push_back(n.op == 0 ? -1 : n.layer);
  EXPECT_EQ(runs, (std::vector<int>{-1, -1, -1, 0, 4, 5, 6, -1, 7, 9, 10}));
  EXPECT_EQ(graph.nodes[3].foldedCount, 3);
  EXPECT_EQ(graph.nodes[3].output, 4);
  EXPECT_EQ(graph.nodes[8].foldedCount, 1);
  EXPECT_EQ(graph.nodes[8].output, kept);
  EXPECT_EQ(graph.nodes[5].foldedCount, 0);  // its output is read twice
}

}  // namespace
