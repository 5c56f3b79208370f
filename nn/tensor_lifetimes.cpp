// Tensor lifetimes in run order.
#include "nn/tensor_lifetimes.h"

#include <cstddef>
#include <cstdint>

namespace nn {
namespace {

// Whether a node overwrites every element of its output. The invariants
// promise it; Reshape and Concat with inconsistent sizes break it.
bool writesWholeOutput(const Graph& g, const Node& n) {
  const auto count = [&](int t) {
    return static_cast<std::int64_t>(g.tensors[static_cast<std::size_t>(t)].count);
  };
  // A longer input still fills the output, so only a shorter one counts as a partial write.
  if (n.op == kOpReshape) return count(n.input) >= count(n.output);
  if (n.op != kOpConcat) return true;
  if (!std::get<ConcatParams>(n.params).channels)
    return count(n.input) + count(n.input2) == count(n.output);
  // Joining by channel takes ca values from the first input and cb from the second at each
  // position. With ca = 2, cb = 3 and 8 values in the first input there are 4 positions, so the
  // output must hold exactly 20 and the second input at least 12.
  const std::int64_t ca = g.tensors[static_cast<std::size_t>(n.input)].shape.c;
  const std::int64_t cb = g.tensors[static_cast<std::size_t>(n.input2)].shape.c;
  // ca is tested first, which keeps zero out of the modulo and the division.
  if (ca <= 0 || count(n.input) % ca != 0) return false;
  const std::int64_t positions = count(n.input) / ca;
  return positions * (ca + cb) == count(n.output) && count(n.input2) >= positions * cb;
}

}  // namespace

std::vector<BufferUse> tensorLifetimes(const Graph& g) {
  std::vector<BufferUse> uses(g.tensors.size());
  std::vector<bool> written(g.tensors.size(), false);
  for (std::size_t t = 0; t < uses.size(); ++t) uses[t].size = g.tensors[t].count;
  for (std::size_t i = 0; i < g.nodes.size(); ++i) {
    const Node& n = g.nodes[i];
    // A skipped node extends no lifetime and does not count as writing its output.
    if (n.op == 0) continue;
    const auto touch = [&](int t) {
      if (t < 0) return;
      BufferUse& u = uses[static_cast<std::size_t>(t)];
      // Set by the first toucher only, while last moves on each time: touched by nodes 2, 5 and 7,
      // a tensor gets 2 and 7.
      if (u.first < 0) u.first = static_cast<int>(i);
      u.last = static_cast<int>(i);
    };
    touch(n.input);
    touch(n.input2);
    // Folded operands are read when this node runs, so their buffers must last until then.
    for (int s = 0; s < n.foldedCount; ++s) touch(n.folded[static_cast<std::size_t>(s)].operand);
    touch(n.output);
    written[static_cast<std::size_t>(n.output)] = true;
    if (!writesWholeOutput(g, n)) uses[static_cast<std::size_t>(n.output)].pinned = true;
  }
  for (std::size_t t = 0; t < uses.size(); ++t) {
    const int id = static_cast<int>(t);
    const bool readAsZeros = !written[t] && uses[t].first >= 0;
    if (readAsZeros || id == g.input || g.isOutput(id)) uses[t].pinned = true;
  }
  return uses;
}

}  // namespace nn
