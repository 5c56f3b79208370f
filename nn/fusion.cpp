// The fusion patterns and the pass that grows each chain.
#include "nn/fusion.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace nn {
namespace {

Node& node(Graph& g, int i) { return g.nodes[static_cast<std::size_t>(i)]; }
const Node& node(const Graph& g, int i) { return g.nodes[static_cast<std::size_t>(i)]; }
const GraphTensor& tensor(const Graph& g, int t) { return g.tensors[static_cast<std::size_t>(t)]; }
int of(const std::vector<int>& v, int t) { return v[static_cast<std::size_t>(t)]; }

// The chain at `place` takes in the layer at `reader` as its next step: it
// moves there and writes that layer's output; its old place runs nothing.
void takeIn(Graph& g, int place, int reader, const FoldedStep& step) {
  Node chain = std::move(node(g, place));
  chain.output = node(g, reader).output;
  chain.folded[static_cast<std::size_t>(chain.foldedCount++)] = step;
  node(g, reader) = std::move(chain);
  node(g, place) = Node{};
}

// A Pad that appends zero channels to every position and nothing else, with
// buffers that hold exactly those positions.
bool channelPadOnly(const Graph& g, const Node& pad) {
  if (pad.op != kOpPad) return false;
  const PadParams& p = std::get<PadParams>(pad.params);
  if (p.top != 0 || p.left != 0 || p.front != 0) return false;
  const GraphTensor &x = tensor(g, pad.input), &y = tensor(g, pad.output);
  if (x.shape.h != y.shape.h || x.shape.w != y.shape.w || x.shape.c <= 0 || x.shape.c > y.shape.c)
    return false;
  const std::int64_t positions = static_cast<std::int64_t>(x.shape.h) * x.shape.w;
  return static_cast<std::int64_t>(x.count) == positions * x.shape.c &&
         static_cast<std::int64_t>(y.count) == positions * y.shape.c;
}

// Whether a chain may start at this node. Add and Mul write their output
// element by element: its channel count must divide it into positions (it
// does when the shapes hold; checked so a broadcast read stays inside its
// operand).
bool startsChain(const Graph& g, const Node& n) {
  if (n.op == kOpConv2D || n.op == kOpDepthwiseConv2D) return true;
  if (n.op != kOpAdd && n.op != kOpMul) return false;
  const GraphTensor& y = tensor(g, n.output);
  return y.shape.c > 0 && y.count % static_cast<std::size_t>(y.shape.c) == 0;
}

}  // namespace

TensorUses countUses(const Graph& g) {
  const std::size_t n = g.tensors.size();
  TensorUses u{std::vector<int>(n, 0), std::vector<int>(n, -1), std::vector<int>(n, 0),
               std::vector<int>(n, -1)};
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const Node& l = g.nodes[i];
    if (l.op == 0) continue;
    for (int t : {l.input, l.input2}) {
      if (t < 0) continue;
      ++u.readers[static_cast<std::size_t>(t)];
      u.lastReader[static_cast<std::size_t>(t)] = static_cast<int>(i);
    }
    ++u.writers[static_cast<std::size_t>(l.output)];
    u.lastWriter[static_cast<std::size_t>(l.output)] = static_cast<int>(i);
  }
  return u;
}

int soleReader(const Graph& g, const TensorUses& uses, int place) {
  const int t = node(g, place).output;
  if (t == g.input || g.isOutput(t) || of(uses.readers, t) != 1) return -1;
  const int reader = of(uses.lastReader, t);
  const Node& r = node(g, reader);
  if (reader <= place || r.op == 0 || r.layer != reader) return -1;
  return g.sameShape(t, r.output) ? reader : -1;
}

bool foldActivation(Graph& g, int place, int reader) {
  const int op = node(g, reader).op;
  if (op != kOpRelu && op != kOpRelu6 && op != kOpHardSwish) return false;
  FoldedStep step;
  step.op = op;
  takeIn(g, place, reader, step);
  return true;
}

bool foldBinary(Graph& g, const TensorUses& uses, int place, int reader) {
  const Node& r = node(g, reader);
  if (r.op != kOpAdd && r.op != kOpMul) return false;
  const int t = node(g, place).output;
  const int other = r.input == t ? r.input2 : r.input;
  if (other == t) return false;
  FoldedStep step;
  step.op = r.op;
  step.operand = other;
  step.operandFirst = r.input == other;
  step.activation = std::get<BinaryParams>(r.params).activation;
  if (tensor(g, other).count == tensor(g, t).count)
    step.full = true;
  else if (tensor(g, other).count != static_cast<std::size_t>(tensor(g, t).shape.c))
    return false;
  foldChannelPad(g, uses, place, step);
  takeIn(g, place, reader, step);
  return true;
}

bool foldChannelPad(Graph& g, const TensorUses& uses, int place, FoldedStep& step) {
  if (!step.full || node(g, place).op != kOpConv2D) return false;
  const int operand = step.operand;
  const int q = of(uses.lastWriter, operand);
  if (q < 0 || !channelPadOnly(g, node(g, q))) return false;
  const int padIn = node(g, q).input;
  if (!g.sameShape(operand, node(g, place).output) || of(uses.writers, operand) != 1 ||
      of(uses.writers, padIn) > 1 || of(uses.lastWriter, padIn) >= q ||
      of(uses.readers, operand) != 1 || g.isOutput(operand))
    return false;
  step.operand = padIn;
  step.operandChannels = tensor(g, padIn).shape.c;
  node(g, q).op = 0;
  return true;
}

void fuse(Graph& g) {
  const TensorUses uses = countUses(g);
  for (int p = 0; p < static_cast<int>(g.nodes.size()); ++p) {
    // A place that already holds a chain holds it because it stopped there.
    if (node(g, p).layer != p || !startsChain(g, node(g, p))) continue;
    int place = p;
    while (node(g, place).foldedCount < OpArgs::kMaxEpilogue) {
      const int reader = soleReader(g, uses, place);
      if (reader < 0) break;
      if (!foldActivation(g, place, reader) && !foldBinary(g, uses, place, reader)) break;
      place = reader;
    }
  }
}

}  // namespace nn
