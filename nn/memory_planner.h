// Where each buffer of a run lives in one arena, worked out from sizes and
// lifetimes alone, before anything is allocated.
//
// Greedy by size (as in TFLite Micro's planner): buffers that some step
// touches come first, larger before smaller (ties in index order), each at
// the lowest aligned offset clear of every placed buffer whose lifetime
// overlaps its own. Lifetimes are closed ranges of steps: a buffer last read
// by the step that first writes another overlaps it, since a step may read
// its input while it writes its output, so the two never share bytes.
// Pinned buffers live for the whole run. Untouched ones go after the rest,
// so the bytes a run touches are a prefix of the arena; an untouched buffer
// that is not pinned is never written and holds the arena's zeros from the
// start, so all of them share one place, clear of every other buffer.
#pragma once

#include <cstddef>
#include <vector>

namespace nn {

struct BufferUse {
  std::size_t size = 0;  // elements; 0 needs no storage
  int first = -1;        // first step that touches it; -1: no step does
  int last = -1;         // last step that touches it
  // Its contents matter outside its steps: written before the run, read
  // after it, or read as the zeros it started with.
  bool pinned = false;
};

struct MemoryPlan {
  std::vector<std::size_t> offsets;  // per buffer, in elements (0 for size 0)
  std::size_t size = 0;              // the arena, in elements
  std::size_t touchedSize = 0;       // the prefix holding every touched buffer
};

// `alignment` (elements, > 0) rounds every size and offset. Throws
// std::length_error when the arena's size does not fit a size_t.
MemoryPlan planMemory(const std::vector<BufferUse>& buffers, std::size_t alignment);

}  // namespace nn
