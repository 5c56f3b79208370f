// A loaded network's run: one arena, allocated once, and one prepared
// kernel call per node with every pointer bound at load, so that a run only
// dispatches.
#pragma once

#include <cstddef>
#include <vector>

#include "nn/graph.h"
#include "nn/kernels/op_args.h"
#include "nn/layer_record.h"
#include "nn/memory_planner.h"

namespace nn {

class Runtime {
 public:
  // Allocates the arena the plan asks for (zeroed; its storage is reused
  // when it is large enough) and prepares the call of every node: buffers
  // from the plan, weights from the node's layer record.
  void bind(const Graph& g, const std::vector<LayerRecord>& layers, const MemoryPlan& plan);
  void clear();

  // Every call once, in order, in the default float environment.
  // Allocates nothing.
  void run();

  // Tensor t's storage; null for an empty tensor or an index outside the
  // bound graph.
  float* data(int t) const;
  std::size_t count(int t) const;
  const OpArgs& call(std::size_t i) const { return calls_[i]; }

 private:
  struct View {
    float* data = nullptr;
    std::size_t count = 0;
  };
  std::vector<float> arena_;
  std::vector<View> views_;  // per tensor, into arena_
  std::vector<OpArgs> calls_;
};

}  // namespace nn
