// Each operator kind at the shapes it has in the networks: one iteration
// runs every layer of that kind of the network once, on one kernel path.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/nn/bench_networks.h"
#include "nn/kernels/kernels.h"
#include "nn/network.h"

namespace {

// Calls the kernel of the given set directly on each layer's prepared arguments instead of going
// through net.run(), so the timed loop holds only layers of one kind.
void runKind(benchmark::State& state, const ModelSpec* spec, int op, const nn::KernelSet* set) {
  Network net;
  net.load(*spec);
  std::vector<std::size_t> layers;
  for (std::size_t i = 0; i < net.layers().size(); ++i)
    if (net.layers()[i].op == op) layers.push_back(i);
  for (auto _ : state) {
    for (std::size_t i : layers) nn::kernelFor(set->kernels, op)(net.layerArgs(i));
    // Makes the compiler treat the kernels' writes as observed, so they cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.counters["layers"] = static_cast<double>(layers.size());
}

// The initialiser runs before main, which is what registers the benchmarks; the value itself
// carries nothing. The spec and set pointers handed over are used later, when the benchmarks run.
const int kRegistered = [] {
  for (const nn_bench::BenchNetwork& n : nn_bench::benchNetworks()) {
    if (n.name.find("synthetic") != std::string::npos) continue;
    // Indexed by operation code, with slot 0 left unused. opSlot() is asked first, so a code
    // without a slot never indexes the array.
    bool present[nn::kOpCount + 1] = {};
    for (int i = 0; i < n.spec->layerCount; ++i) {
      const int op = n.spec->layers[i].op;
      if (nn::opSlot(op) != nullptr) present[op] = true;
    }
    for (int op = 1; op <= nn::kOpCount; ++op) {
      if (!present[op]) continue;
      for (int i = 0; i < nn::kernelSetCount(); ++i) {
        const nn::KernelSet& set = nn::kernelSets()[i];
        if (!set.supported()) continue;
        const std::string name =
            std::string("op/") + n.name + "/" + nn::opSlot(op)->name + "/" + set.name;
        benchmark::RegisterBenchmark(name.c_str(), runKind, n.spec, op, &set)
            ->Unit(benchmark::kMicrosecond)
            ->MinTime(0.1);
      }
    }
  }
  return 0;
}();

}  // namespace
