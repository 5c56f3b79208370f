// The description as a graph on tensor ids: each tensor's shape and size,
// and each layer's operator, tensors and parameters in a record of the
// operator's own. The description reuses integer fields across operators
// (Pad keeps its pads in the stride fields, Concat its axis); they are read
// here, once, and nothing after this reads the description's fields again.
// Fusion rewrites the graph; the memory plan and the runtime's calls are
// made from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <variant>
#include <vector>

#include "nn/kernels/op_args.h"
#include "nn/model_spec.h"

namespace nn {

// Conv2D, DepthwiseConv2D, AvgPool2D, MaxPool2D.
struct WindowParams {
  int kernelH = 0, kernelW = 0, strideH = 0, strideW = 0;
  bool same = false;  // Same pads, worked out from the sizes; Valid: none
  Activation activation = kActNone;
  bool operator==(const WindowParams&) const = default;
};
// TransposeConv2D: no pad mode and no activation; the crop comes from the
// sizes.
struct TransposeConvParams {
  int kernelH = 0, kernelW = 0, strideH = 0, strideW = 0;
  bool operator==(const TransposeConvParams&) const = default;
};
// Add, Mul.
struct BinaryParams {
  Activation activation = kActNone;
  bool operator==(const BinaryParams&) const = default;
};
struct ResizeParams {
  bool alignCorners = false, halfPixel = false;
  bool nearest = false;  // otherwise bilinear
  bool operator==(const ResizeParams&) const = default;
};
// The leading pads; the trailing ones are what the output shape leaves.
struct PadParams {
  int top = 0, left = 0, front = 0;
  bool operator==(const PadParams&) const = default;
};
struct ConcatParams {
  bool channels = false;  // position by position; otherwise the flat buffers in turn
  bool operator==(const ConcatParams&) const = default;
};
// GlobalAvgPool, the element-wise operators and Reshape take none.
using OpParams = std::variant<std::monostate, WindowParams, TransposeConvParams, BinaryParams,
                              ResizeParams, PadParams, ConcatParams>;

// Reads the fields an operator gives meaning to; an Activation other than
// Relu or Relu6 acts as none and reads as none.
OpParams readParams(const LayerSpec& layer);

// A layer folded into the node that produces its input (fusion.h): applied
// to each value the node stores, after the node's own activation, in order.
struct FoldedStep {
  int op = 0;                        // Relu, Relu6, HardSwish, Add or Mul
  int operand = -1;                  // Add/Mul: the other input
  bool full = false;                 // operand: one value per output element, else one per channel
  bool operandFirst = false;         // the operand is the layer's first input (b + v, b * v)
  Activation activation = kActNone;  // Add/Mul: its own
  int operandChannels = 0;           // full: > 0 when the operand is a folded channel Pad's input
};

struct GraphTensor {
  TensorShape shape{};
  std::size_t count = 0;  // elements: n * h * w * c
};

struct Node {
  int op = 0;      // OpCode; 0: nothing to do (an unknown code, or folded away)
  int layer = -1;  // the description's layer whose operator and weights this runs
  int input = -1;
  int input2 = -1;  // Add, Mul, Concat; -1 for one input
  int output = -1;
  OpParams params;
  std::array<FoldedStep, OpArgs::kMaxEpilogue> folded{};
  int foldedCount = 0;
};

struct Graph {
  std::vector<GraphTensor> tensors;
  // In run order, node i at first running layer i. A fold moves a node to
  // the place of the layer it takes in (which then runs another layer:
  // layer != i) and leaves an empty node (op 0, layer -1) where it was.
  std::vector<Node> nodes;
  int input = 0;
  int output0 = 0;
  int output1 = 0;  // output0 when the network has one output

  bool isOutput(int t) const { return t == output0 || t == output1; }
  bool sameShape(int u, int v) const;
};

// Reads a description and checks, once, what would otherwise read or write
// outside an array: a negative or overflowing count or size throws
// std::length_error, a tensor index or a weight range outside its array
// std::out_of_range. Layers with an unknown code do nothing and are not
// checked.
Graph readDescription(const ModelSpec& spec);

bool isWeighted(int op);  // Conv2D, DepthwiseConv2D, TransposeConv2D

// The stored kernel of a weighted node: Cout from its output, Cin from its
// input (1 for DepthwiseConv2D), and the KH * KW * Cout * Cin values.
struct KernelSize {
  std::int64_t cout = 0, cin = 0, kernelH = 0, kernelW = 0, count = 0;
};
KernelSize kernelSize(const Graph& g, const Node& node);

}  // namespace nn
