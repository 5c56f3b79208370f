// The greedy arena plan.
#include "nn/memory_planner.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace nn {
namespace {

constexpr std::size_t kMaxSize = std::numeric_limits<std::size_t>::max();

std::size_t checkedSum(std::size_t a, std::size_t b) {
  if (a > kMaxSize - b) throw std::length_error("memory plan: the arena size overflows");
  return a + b;
}

struct Block {
  std::size_t offset, size;
  int first, last;
  bool zeros;  // never written: may share bytes with other such blocks
  bool overlaps(const Block& o) const {
    if (zeros && o.zeros) return false;
    return o.first <= last && first <= o.last && o.offset < offset + size &&
           offset < o.offset + o.size;
  }
};

}  // namespace

MemoryPlan planMemory(const std::vector<BufferUse>& buffers, std::size_t alignment) {
  const auto touched = [&](std::size_t i) { return buffers[i].first >= 0; };
  std::vector<std::size_t> order(buffers.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t u, std::size_t v) {
    if (touched(u) != touched(v)) return touched(u);
    return buffers[u].size > buffers[v].size;
  });

  MemoryPlan plan;
  plan.offsets.assign(buffers.size(), 0);
  std::vector<Block> placed;
  placed.reserve(buffers.size());
  for (std::size_t i : order) {
    const BufferUse& use = buffers[i];
    if (use.size == 0) continue;
    Block b{0, checkedSum(use.size, alignment - 1) / alignment * alignment, use.first, use.last,
            !use.pinned && !touched(i)};
    if (use.pinned || !touched(i))
      b.first = std::numeric_limits<int>::min(), b.last = std::numeric_limits<int>::max();
    // Up past every placed block that overlaps, until none does: each jump
    // skips only offsets where that block is in the way.
    for (bool moved = true; moved;) {
      moved = false;
      for (const Block& o : placed) {
        if (b.overlaps(o)) {
          b.offset = o.offset + o.size;
          checkedSum(b.offset, b.size);  // so the next comparisons cannot wrap
          moved = true;
        }
      }
    }
    const std::size_t end = checkedSum(b.offset, b.size);
    placed.push_back(b);
    plan.offsets[i] = b.offset;
    plan.size = std::max(plan.size, end);
    if (touched(i)) plan.touchedSize = std::max(plan.touchedSize, end);
  }
  return plan;
}

}  // namespace nn
