// Reading a description into the graph: each operator's overloaded fields
// into its parameter record, and the one check of indices, weight ranges
// and sizes (through Network::load too, which is then not loaded).
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "nn/graph.h"
#include "nn/network.h"
#include "tests/nn/test_util.h"

namespace {

struct ParamsCase {
  const char* name;
  LayerSpec layer;  // op, input, input2, output, strideW, strideH, padMode, activation,
                    // weightStart, biasStart, kernelH, kernelW
  nn::OpParams want;
};

// The records put height before width, while a layer stores strideW before strideH. In the first
// row strides 2, 1 and kernel 3, 5 become {3, 5, 1, 2}; the transposed row turns strides 2, 3 and
// kernel 2, 4 into {2, 4, 3, 2}. Unequal numbers make a swapped pair show.
const ParamsCase kParamsCases[] = {
    {"conv2d_same_relu6",
     {kOpConv2D, 0, -1, 1, 2, 1, kPadSame, kActRelu6, 10, 20, 3, 5},
     nn::WindowParams{3, 5, 1, 2, true, kActRelu6}},
    {"depthwise_valid_unknown_activation_reads_as_none",
     {kOpDepthwiseConv2D, 0, -1, 1, 1, 1, kPadValid, 7, 0, -1, 3, 3},
     nn::WindowParams{3, 3, 1, 1, false, kActNone}},
    {"avg_pool_any_nonzero_pad_mode_is_valid",
     {kOpAvgPool2D, 0, -1, 1, 2, 2, 5, kActRelu, 0, 0, 2, 2},
     nn::WindowParams{2, 2, 2, 2, false, kActRelu}},
    {"max_pool_same",
     {kOpMaxPool2D, 0, -1, 1, 2, 2, kPadSame, kActNone, 0, 0, 2, 2},
     nn::WindowParams{2, 2, 2, 2, true, kActNone}},
    {"transpose_conv_ignores_pad_mode_and_activation",
     {kOpTransposeConv2D, 0, -1, 1, 2, 3, kPadSame, kActRelu, 4, 8, 2, 4},
     nn::TransposeConvParams{2, 4, 3, 2}},
    {"add_relu", {kOpAdd, 0, 1, 2, 0, 0, 0, kActRelu, 0, 0, 0, 0}, nn::BinaryParams{kActRelu}},
    {"mul_unknown_activation", {kOpMul, 0, 1, 2, 0, 0, 0, -3, 0, 0, 0, 0}, nn::BinaryParams{}},
    {"resize_align_corners_nearest",
     {kOpResizeImage, 0, -1, 1, 1, 0, 1, 0, 0, 0, 0, 0},
     nn::ResizeParams{true, false, true}},
    {"resize_half_pixel_bilinear_when_nearest_is_not_one",
     {kOpResizeImage, 0, -1, 1, 0, 5, 2, 0, 0, 0, 0, 0},
     nn::ResizeParams{false, true, false}},
    // top, bottom, left, right, front, back in the stride, pad-mode,
    // activation and weight fields; the trailing three come from the shapes.
    {"pad_leading_amounts", {kOpPad, 0, -1, 1, 1, 2, 3, 4, 5, 6, 0, 0}, nn::PadParams{1, 3, 5}},
    {"concat_axis_3_by_channel",
     {kOpConcat, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0},
     nn::ConcatParams{true}},
    {"concat_other_axis_flat",
     {kOpConcat, 0, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0},
     nn::ConcatParams{false}},
    {"global_avg_pool_window_ignored",
     {kOpGlobalAvgPool, 0, -1, 1, 8, 8, 1, 0, 0, 0, 8, 8},
     std::monostate{}},
    {"relu_none", {kOpRelu, 0, -1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, std::monostate{}},
    {"reshape_none", {kOpReshape, 0, -1, 1, 0, 0, 0, 0, 0, 0, 0, 0}, std::monostate{}},
    {"unknown_code_none", {17, 0, -1, 1, 2, 2, 0, 1, 0, 0, 3, 3}, std::monostate{}},
};

class ReadParams : public testing::TestWithParam<ParamsCase> {};

TEST_P(ReadParams, FillsTheOperatorsRecord) {
  // Equality covers the kind of record as well as its fields, so an operator read into the wrong
  // record fails even if the numbers are alike.
  EXPECT_TRUE(nn::readParams(GetParam().layer) == GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadParams, testing::ValuesIn(kParamsCases),
                         nn_test::rowName<ParamsCase>);

// A small description held in vectors the rows may change: a 1x1 Conv2D
// (weights 0..5, bias 6..7), a Relu and an Add of the two.
struct Description {
  // Tensor 0 is the input, 1 the convolution's result, 2 the Relu's and 3 the sum. The rows below
  // refer to these positions, so inserting a tensor or a layer changes what they test.
  std::vector<TensorShape> shapes{{1, 4, 4, 3}, {1, 4, 4, 2}, {1, 4, 4, 2}, {1, 4, 4, 2}};
  std::vector<LayerSpec> layers{
      {kOpConv2D, 0, -1, 1, 1, 1, kPadValid, 0, 0, 6, 1, 1},
      {kOpRelu, 1, -1, 2, 0, 0, 0, 0, 0, 0, 0, 0},
      {kOpAdd, 2, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0},
  };
  // The convolution needs 1 * 1 * 3 * 2 = 6 weights and 2 biases, which fill the 8 halves exactly.
  // A kernel start of 3 ends at 3 + 6 = 9 and a bias start of 7 at 7 + 2 = 9, so both run past the
  // end.
  std::vector<std::uint16_t> weights = std::vector<std::uint16_t>(8, 0x3C00);
  // The counts are literals, not taken from the vectors, so a row can set one to -1; a row that
  // resizes a vector must change its count as well. The null pointers are filled in by finished().
  ModelSpec spec{nullptr, 4, nullptr, 3, nullptr, 8, 0, 3, -1, 1};

  // Call this after the row's change: the pointers lead into this object's vectors, so the
  // returned spec is usable while the Description lives and its vectors are not reallocated.
  // Counts and indices pass through as the row left them.
  ModelSpec finished() {
    spec.shapes = shapes.data();
    spec.layers = layers.data();
    spec.weights = weights.data();
    return spec;
  }
};

enum class Expect { Loads, OutOfRange, LengthError };

struct CheckCase {
  const char* name;
  void (*change)(Description& d);
  Expect expect;
};

const CheckCase kCheckCases[] = {
    {"valid", [](Description&) {}, Expect::Loads},
    {"input_past_the_tensors", [](Description& d) { d.spec.inputIndex = 4; }, Expect::OutOfRange},
    {"negative_output", [](Description& d) { d.spec.outputIndex0 = -1; }, Expect::OutOfRange},
    {"second_output_past_the_tensors",
     [](Description& d) { d.spec.outputCount = 2, d.spec.outputIndex1 = 9; }, Expect::OutOfRange},
    {"second_output_unread_with_one_output", [](Description& d) { d.spec.outputIndex1 = 9; },
     Expect::Loads},
    {"layer_input_past_the_tensors", [](Description& d) { d.layers[1].input = 4; },
     Expect::OutOfRange},
    {"layer_output_negative", [](Description& d) { d.layers[0].output = -2; }, Expect::OutOfRange},
    {"missing_second_input", [](Description& d) { d.layers[2].input2 = -1; }, Expect::OutOfRange},
    {"second_input_of_a_one_input_layer_unread", [](Description& d) { d.layers[1].input2 = 99; },
     Expect::Loads},
    {"unknown_code_reads_nothing",
     [](Description& d) { d.layers[1] = {17, 99, 99, 99, 0, 0, 0, 0, -5, -5, 9, 9}; },
     Expect::Loads},
    {"kernel_past_the_weights", [](Description& d) { d.layers[0].weightStart = 3; },
     Expect::OutOfRange},
    {"kernel_before_the_weights", [](Description& d) { d.layers[0].weightStart = -1; },
     Expect::OutOfRange},
    {"bias_past_the_weights", [](Description& d) { d.layers[0].biasStart = 7; },
     Expect::OutOfRange},
    {"no_stored_bias", [](Description& d) { d.layers[0].biasStart = -1; }, Expect::Loads},
    {"negative_kernel_size", [](Description& d) { d.layers[0].kernelH = -1; }, Expect::LengthError},
    {"negative_tensor_size", [](Description& d) { d.shapes[2].h = -4; }, Expect::LengthError},
    {"tensor_size_overflows",
     [](Description& d) {
       // Each size fits an int, but the product is 2^30 * 2^30 * 2^30 * 4 = 2^92, beyond 64 bits.
       d.shapes[2] = {1 << 30, 1 << 30, 1 << 30, 4};
     },
     Expect::LengthError},
    {"negative_tensor_count", [](Description& d) { d.spec.tensorCount = -1; }, Expect::LengthError},
    {"negative_layer_count", [](Description& d) { d.spec.layerCount = -1; }, Expect::LengthError},
};

// The two exception types are siblings under std::logic_error, so the order of the handlers does
// not matter. Any other exception passes through and fails the test instead of being taken for one
// of the answers.
template <typename Fn>
Expect outcome(Fn fn) {
  try {
    fn();
  } catch (const std::out_of_range&) {
    return Expect::OutOfRange;
  } catch (const std::length_error&) {
    return Expect::LengthError;
  }
  return Expect::Loads;
}

class CheckDescription : public testing::TestWithParam<CheckCase> {};

TEST_P(CheckDescription, AnswersTheRowsError) {
  Description d;
  GetParam().change(d);
  const ModelSpec spec = d.finished();
  EXPECT_EQ(outcome([&] { nn::readDescription(spec); }), GetParam().expect);

  Description good;
  Network net;
  // The network first holds a valid description, so the last check shows that a failed load leaves
  // it unloaded, not still holding the earlier one.
  net.load(good.finished());
  EXPECT_EQ(outcome([&] { net.load(spec); }), GetParam().expect);
  EXPECT_EQ(net.isLoaded(), GetParam().expect == Expect::Loads);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckDescription, testing::ValuesIn(kCheckCases),
                         nn_test::rowName<CheckCase>);

}  // namespace
