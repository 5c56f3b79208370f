// Reading a description into the graph, with its one check.
#include "nn/graph.h"

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "nn/kernels/kernels.h"

namespace nn {
namespace {

Activation activationOf(std::int32_t v) {
  return v == kActRelu || v == kActRelu6 ? static_cast<Activation>(v) : kActNone;
}

// The product of the factors, or nothing when it leaves the 64-bit range.
std::optional<std::int64_t> product(std::initializer_list<std::int64_t> factors) {
  // Gives up at the first step that overflows, so a zero factor after that point doesn't rescue
  // the product.
  std::int64_t r = 1;
  for (std::int64_t f : factors)
    if (__builtin_mul_overflow(r, f, &r)) return std::nullopt;
  return r;
}

std::string where(int layer) { return "network description: layer " + std::to_string(layer); }

// Elements of a shape. A negative count cannot be allocated, which is what
// the format says of it; nor can one whose bytes do not fit an address.
std::size_t elementCount(const TensorShape& s, int t) {
  // With 64-bit addresses and 4-byte floats this is 2^61 - 1 elements.
  constexpr std::int64_t kMax = std::numeric_limits<std::ptrdiff_t>::max() / sizeof(float);
  const std::optional<std::int64_t> n = product({s.n, s.h, s.w, s.c});
  // The empty case is tested first, since *n may only be read when the product fitted. An overflow
  // is reported as too large, whatever the signs of the factors.
  if (!n || *n < 0 || *n > kMax)
    throw std::length_error("network description: tensor " + std::to_string(t) +
                            (n && *n < 0 ? " has a negative size" : " is too large"));
  return static_cast<std::size_t>(*n);
}

std::int32_t nonNegative(std::int32_t n, const char* what) {
  if (n < 0) throw std::length_error(std::string("network description: negative ") + what);
  return n;
}

// Tensor t exists. `role` says who names it: the network (layer -1) or a
// layer.
void checkTensor(const ModelSpec& spec, int t, int layer, const char* role) {
  if (t >= 0 && t < spec.tensorCount) return;
  const std::string who = layer >= 0 ? where(layer) + " " : "network description: ";
  throw std::out_of_range(who + role + " names tensor " + std::to_string(t) + " of " +
                          std::to_string(spec.tensorCount));
}

// `count` values from `start` lie inside the weights.
void checkWeights(const ModelSpec& spec, std::int64_t start, std::int64_t count, int layer,
                  const char* what) {
  if (count < 0) throw std::length_error(where(layer) + " " + what + " size is negative");
  // Subtracting, once start is known to lie within the count, avoids an overflow in start + count.
  // With 100 weights, start 90 takes a count of 10 but not 11, and start 100 takes only 0.
  if (start < 0 || start > spec.weightCount || count > spec.weightCount - start)
    throw std::out_of_range(where(layer) + " " + what + " [" + std::to_string(start) + ", +" +
                            std::to_string(count) + ") lies outside the " +
                            std::to_string(spec.weightCount) + " weights");
}

}  // namespace

OpParams readParams(const LayerSpec& s) {
  switch (s.op) {
    case kOpConv2D:
    case kOpDepthwiseConv2D:
    case kOpAvgPool2D:
    case kOpMaxPool2D:
      return WindowParams{s.kernelH,
                          s.kernelW,
                          s.strideH,
                          s.strideW,
                          s.padMode == kPadSame,
                          activationOf(s.activation)};
    case kOpTransposeConv2D:
      return TransposeConvParams{s.kernelH, s.kernelW, s.strideH, s.strideW};
    case kOpAdd:
    case kOpMul:
      return BinaryParams{activationOf(s.activation)};
    case kOpResizeImage:  // alignCorners, halfPixel, nearest
      return ResizeParams{s.strideW != 0, s.strideH != 0, s.padMode == 1};
    // The weight start is free to hold a pad because isWeighted excludes Pad, so readDescription
    // never checks it as a weight offset.
    case kOpPad:  // padTop, padLeft, padFront
      return PadParams{s.strideW, s.padMode, s.weightStart};
    // Axis 3 is the channel axis in n, h, w, c order; any other value selects joining the flat
    // buffers.
    case kOpConcat:  // axis
      return ConcatParams{s.strideW == 3};
    default:
      return std::monostate{};
  }
}

// Compares each dimension, not the element count: 1x2x3x4 and 1x3x2x4 both hold 24 values but
// differ. Both ids index the tensors unchecked, so they must already be valid.
bool Graph::sameShape(int u, int v) const {
  const TensorShape &a = tensors[static_cast<std::size_t>(u)].shape,
                    &b = tensors[static_cast<std::size_t>(v)].shape;
  return a.n == b.n && a.h == b.h && a.w == b.w && a.c == b.c;
}

// Decides which layers get their kernel and bias ranges checked in readDescription. An operator
// that reads weights must be listed here and have its kernel sides picked up in kernelSize.
bool isWeighted(int op) {
  return op == kOpConv2D || op == kOpDepthwiseConv2D || op == kOpTransposeConv2D;
}

// Needs a node whose tensor ids are checked and whose params are set, as it indexes the tensors
// directly. A 3x3 Conv2D from 8 to 16 channels has 3 * 3 * 16 * 8 = 1152 values; the depthwise
// form with 16 outputs has 144.
KernelSize kernelSize(const Graph& g, const Node& node) {
  KernelSize k;
  k.cout = g.tensors[static_cast<std::size_t>(node.output)].shape.c;
  k.cin =
      node.op == kOpDepthwiseConv2D ? 1 : g.tensors[static_cast<std::size_t>(node.input)].shape.c;
  if (const auto* w = std::get_if<WindowParams>(&node.params))
    k.kernelH = w->kernelH, k.kernelW = w->kernelW;
  else if (const auto* t = std::get_if<TransposeConvParams>(&node.params))
    k.kernelH = t->kernelH, k.kernelW = t->kernelW;
  const std::optional<std::int64_t> n = product({k.kernelH, k.kernelW, k.cout, k.cin});
  if (!n) throw std::length_error(where(node.layer) + " kernel is too large");
  k.count = *n;
  return k;
}

Graph readDescription(const ModelSpec& spec) {
  Graph g;
  // The sign is checked before the cast, which would turn a negative count into a huge size.
  g.tensors.resize(static_cast<std::size_t>(nonNegative(spec.tensorCount, "tensor count")));
  for (int t = 0; t < spec.tensorCount; ++t)
    g.tensors[static_cast<std::size_t>(t)] = {spec.shapes[t], elementCount(spec.shapes[t], t)};

  checkTensor(spec, spec.inputIndex, -1, "the input");
  checkTensor(spec, spec.outputIndex0, -1, "output 0");
  g.input = spec.inputIndex;
  // With one output both ids are equal, so isOutput needs no special case.
  g.output0 = g.output1 = spec.outputIndex0;
  if (spec.outputCount >= 2) {
    checkTensor(spec, spec.outputIndex1, -1, "output 1");
    g.output1 = spec.outputIndex1;
  }

  g.nodes.resize(static_cast<std::size_t>(nonNegative(spec.layerCount, "layer count")));
  for (int i = 0; i < spec.layerCount; ++i) {
    const LayerSpec& s = spec.layers[i];
    Node& node = g.nodes[static_cast<std::size_t>(i)];
    // Set before the skip below, so a layer with an unknown code keeps its own number with op 0,
    // while a place emptied by a fold has layer -1.
    node.layer = i;
    const OpSlot* slot = opSlot(s.op);
    if (slot == nullptr) continue;  // does nothing: nothing of it is read
    checkTensor(spec, s.input, i, "input");
    checkTensor(spec, s.output, i, "output");
    // A one-input operator's input2 is neither checked nor kept; the -1 stored below makes
    // countUses pass over it.
    if (slot->inputs == 2) checkTensor(spec, s.input2, i, "input2");
    node.op = s.op;
    node.input = s.input;
    node.input2 = slot->inputs == 2 ? s.input2 : -1;
    node.output = s.output;
    node.params = readParams(s);
    // Comes after the ids and params are stored, because kernelSize reads them from the node.
    if (isWeighted(s.op)) {
      const KernelSize k = kernelSize(g, node);
      checkWeights(spec, s.weightStart, k.count, i, "kernel");
      // The kernel check can miss a negative channel count: -4 outputs times -2 inputs is
      // positive. It is tested even without a bias, when the next check doesn't run.
      if (k.cout < 0) throw std::length_error(where(i) + " bias size is negative");
      // A negative bias start means there is no bias range to check; otherwise the bias has one
      // value per output channel.
      if (s.biasStart >= 0) checkWeights(spec, s.biasStart, k.cout, i, "bias");
    }
  }
  return g;
}

}  // namespace nn
