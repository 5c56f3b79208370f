// What the memory planner needs of each tensor of a fused graph: its size,
// the places of the first and last node that touches it, and whether its
// contents must outlive those nodes.
#pragma once

#include <vector>

#include "nn/graph.h"
#include "nn/memory_planner.h"

namespace nn {

// One entry per tensor. Pinned: the input (the caller writes it before the
// run), the outputs (read after it), tensors a node reads but none writes
// (they must read as zeros) and outputs of a node that may leave part of
// them unwritten (Reshape and Concat on sizes that disagree). A tensor no
// node touches (one a fold made unread) is left unpinned: it only ever
// holds zeros.
std::vector<BufferUse> tensorLifetimes(const Graph& g);

}  // namespace nn
