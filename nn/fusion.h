// Folding element-wise layers into the node that produces their input, so
// the value is transformed as it is stored instead of in a pass of its own.
//
// A chain starts at a Conv2D, DepthwiseConv2D, Add or Mul and takes in, one
// at a time, the one layer that reads its output, up to
// OpArgs::kMaxEpilogue steps. The node moves to the place of the layer it
// takes in, and writes that layer's output: its inputs are written once and
// never change, and nothing in between reads the intermediate tensor (it has
// one reader and is no output), so the order of every read and write the
// run sees stays the same, and each stored value gets the folded layer's
// arithmetic in the same order as the separate layer would: the same bits.
// The unread intermediate tensor keeps its zeros.
//
// Each pattern is one function, tried in turn on the chain's sole reader.
#pragma once

#include <vector>

#include "nn/graph.h"

namespace nn {

// Readers and writers of each tensor, counted on the description before
// anything folds. A fold moves a read to a later place and never adds one
// that a later decision looks at, so the counts stay what they say.
struct TensorUses {
  std::vector<int> readers;     // layers that read the tensor
  std::vector<int> lastReader;  // the last of them, or -1
  std::vector<int> writers;     // layers that write it
  std::vector<int> lastWriter;  // the last of them, or -1
};
TensorUses countUses(const Graph& g);

// The place of the one layer that reads the output of the chain at `place` and
// may be taken in, or -1: the output is no network input or output and has
// that one reader, which comes later, still runs its own layer, and writes a
// tensor of the same shape.
int soleReader(const Graph& g, const TensorUses& uses, int place);

// Relu, Relu6 or HardSwish at `reader` folds into the chain at `place`.
bool foldActivation(Graph& g, int place, int reader);

// Add or Mul at `reader` folds into the chain at `place` when its other operand
// is full size or one value per channel (and is not the chain's output too).
// A Conv2D chain's full-size operand may be a channel Pad: see
// foldChannelPad.
bool foldBinary(Graph& g, const TensorUses& uses, int place, int reader);

// The full-size operand of an Add or Mul folded into a Conv2D chain at
// `place`, when it is the output of a Pad of channels only (zeros after each
// position's channels) that only this step reads: the step reads the Pad's
// input and takes zeros for the padded channels (the same arithmetic on the
// same values), and the Pad does nothing. The Pad's input is then read at the
// chain's place instead of the Pad's, so it must be written once, before
// the Pad.
bool foldChannelPad(Graph& g, const TensorUses& uses, int place, FoldedStep& step);

// Every chain, in run order.
void fuse(Graph& g);

}  // namespace nn
