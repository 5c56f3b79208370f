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

// Peak multiply-adds per second of a path with separate multiply and add:
// two vector operations per multiply-add per lane, two vector operations per
// cycle, at the assumed clock.
double peakMultiplyAdds(int lanes);
constexpr double kAssumedClockHz = 2.6e9;

}  // namespace nn_bench
