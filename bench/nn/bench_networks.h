// The networks the benchmarks run: the embedded tables, and synthetic
// copies of their structure with random weights.
#pragma once

#include <string>
#include <vector>

#include "nn/model_spec.h"

namespace nn_bench {

struct BenchNetwork {
  std::string name;  // e.g. "square", "square-synthetic"
  const ModelSpec* spec;
};

const std::vector<BenchNetwork>& benchNetworks();

// Multiply-adds of the convolutions of one run.
double multiplyAdds(const ModelSpec& spec);

// Core clock, measured once with a chain of dependent integer multiplies
// (three cycles each); 2.6 GHz, the nominal clock of the build machine, where that
// cannot be measured.
double clockHz();

// Peak multiply-adds per second of a path with separate multiply and add:
// two vector operations per multiply-add per lane, two vector operations per
// cycle (the two 512-bit / two FP ports), at clockHz().
double peakMultiplyAdds(int lanes);

}  // namespace nn_bench
