// Bit-level comparison helpers for the interpreter tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "nn/kernels/kernels.h"

namespace nn_test {

inline std::uint32_t bitsOf(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

inline float fromBits(std::uint32_t u) {
  float f;
  std::memcpy(&f, &u, sizeof f);
  return f;
}

// Same bits, or both NaN: the payload and sign of a NaN that meets another
// NaN depend on operand order, which no compiler promises, so only "is NaN"
// is part of the contract for results.
inline bool sameFloat(float a, float b) {
  return bitsOf(a) == bitsOf(b) || (std::isnan(a) && std::isnan(b));
}

// Index of the first differing element, or -1.
inline long firstMismatch(const float* a, const float* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (!sameFloat(a[i], b[i])) return static_cast<long>(i);
  return -1;
}

// The kernel sets this CPU can run, scalar first.
inline std::vector<const nn::KernelSet*> runnableSets() {
  std::vector<const nn::KernelSet*> sets;
  for (int i = 0; i < nn::kernelSetCount(); ++i)
    if (nn::kernelSets()[i].supported()) sets.push_back(&nn::kernelSets()[i]);
  return sets;
}

// Names a table row's test after the row's `name` field.
template <typename Row>
std::string rowName(const testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

// Forces a path for the lifetime of the object.
class ScopedPath {
 public:
  explicit ScopedPath(nn::KernelPath path) : previous_(nn::activeKernelPath()) {
    ok_ = nn::setKernelPath(path);
  }
  ~ScopedPath() { nn::setKernelPath(previous_); }
  bool ok() const { return ok_; }

 private:
  nn::KernelPath previous_;
  bool ok_;
};

}  // namespace nn_test
