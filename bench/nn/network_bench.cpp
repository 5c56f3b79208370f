// Whole-network runs per kernel path, single thread. Seven repetitions each;
// read the _median rows: time per run (CPU time is the steadier figure on a
// shared machine), multiply-adds per second and the share of the path's
// peak with separate multiply and add.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "bench/nn/bench_networks.h"
#include "nn/kernels/kernels.h"
#include "nn/network.h"

namespace {

int lanesOf(nn::KernelPath path) {
  switch (path) {
    case nn::KernelPath::Sse2:
      return 4;
    case nn::KernelPath::Avx2:
      return 8;
    case nn::KernelPath::Avx512:
      return 16;
    default:
      return 1;
  }
}

void runNetwork(benchmark::State& state, const ModelSpec* spec, nn::KernelPath path) {
  if (!nn::setKernelPath(path)) {
    state.SkipWithError("path not supported on this CPU");
    return;
  }
  Network net;
  net.load(*spec);
  const std::size_t inputs = net.tensor(spec->inputIndex).size();
  for (std::size_t i = 0; i < inputs; ++i)
    net.inputData()[i] = static_cast<float>(i % 255) / 255.0f;
  for (auto _ : state) {
    net.run();
    benchmark::DoNotOptimize(net.outputData(0)[0]);
  }
  const double macs = nn_bench::multiplyAdds(*spec);
  state.counters["MAC/s"] = benchmark::Counter(macs, benchmark::Counter::kIsIterationInvariantRate);
  // The path's peak with separate multiply and add; MAC/s over peak is the
  // share achieved.
  state.counters["peak"] = nn_bench::peakMultiplyAdds(lanesOf(path));
  state.counters["GHz"] = nn_bench::clockHz() / 1e9;
  nn::setKernelPath(nn::KernelPath::Auto);
}

const int kRegistered = [] {
  for (const nn_bench::BenchNetwork& n : nn_bench::benchNetworks()) {
    for (int i = 0; i < nn::kernelSetCount(); ++i) {
      const nn::KernelSet& set = nn::kernelSets()[i];
      if (!set.supported()) continue;
      const std::string name = "network/" + n.name + "/" + set.name;
      benchmark::RegisterBenchmark(name.c_str(), runNetwork, n.spec, set.path)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2)
          ->Repetitions(7)
          ->ReportAggregatesOnly(true);
    }
  }
  return 0;
}();

}  // namespace
