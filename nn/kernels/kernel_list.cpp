// The kernel tables and the run-time choice among them.
#include <atomic>

#include "nn/kernels/kernels.h"

namespace nn {
namespace {

bool always() { return true; }

#if defined(QELFX_NN_X86)
// __builtin_cpu_init first: these may run from static initialisers (the
// benchmarks register per path) before libgcc has probed the CPU.
bool hasSse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}
bool hasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
bool hasAvx512() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx2");
}

// Pad, Reshape and Concat have no vector form: they only move data.
#define QELFX_NN_ISA_SET(path, name, check, isa)                                              \
  {                                                                                           \
    path, name, check, {                                                                      \
      .conv2d = conv2d_f32__##isa, .depthwiseConv2d = depthwise_conv2d_f32__##isa,            \
      .hardSwish = hard_swish_f32__##isa, .relu = relu_f32__##isa, .relu6 = relu6_f32__##isa, \
      .sigmoid = sigmoid_f32__##isa, .add = add_f32__##isa, .mul = mul_f32__##isa,            \
      .globalAvgPool = global_avg_pool_f32__##isa, .avgPool2d = avg_pool2d_f32__##isa,        \
      .maxPool2d = max_pool2d_f32__##isa, .resizeImage = resize_image_f32__##isa,             \
      .pad = pad_f32__scalar, .reshape = reshape_f32__scalar, .concat = concat_f32__scalar,   \
      .transposeConv2d = transpose_conv2d_f32__##isa                                          \
    }                                                                                         \
  }
#endif

const KernelSet kSets[] = {
    {KernelPath::Scalar,
     "scalar",
     always,
     {.conv2d = conv2d_f32__scalar,
      .depthwiseConv2d = depthwise_conv2d_f32__scalar,
      .hardSwish = hard_swish_f32__scalar,
      .relu = relu_f32__scalar,
      .relu6 = relu6_f32__scalar,
      .sigmoid = sigmoid_f32__scalar,
      .add = add_f32__scalar,
      .mul = mul_f32__scalar,
      .globalAvgPool = global_avg_pool_f32__scalar,
      .avgPool2d = avg_pool2d_f32__scalar,
      .maxPool2d = max_pool2d_f32__scalar,
      .resizeImage = resize_image_f32__scalar,
      .pad = pad_f32__scalar,
      .reshape = reshape_f32__scalar,
      .concat = concat_f32__scalar,
      .transposeConv2d = transpose_conv2d_f32__scalar}},
#if defined(QELFX_NN_X86)
    QELFX_NN_ISA_SET(KernelPath::Sse2, "sse2", hasSse2, sse2),
    QELFX_NN_ISA_SET(KernelPath::Avx2, "avx2", hasAvx2, avx2),
    QELFX_NN_ISA_SET(KernelPath::Avx512, "avx512", hasAvx512, avx512),
#endif
};
constexpr int kSetCount = static_cast<int>(sizeof kSets / sizeof kSets[0]);

const KernelSet* bestSet() {
  const KernelSet* best = &kSets[0];
  for (const KernelSet& set : kSets) {
    if (set.supported()) best = &set;
  }
  return best;
}

std::atomic<const KernelSet*>& activeSet() {
  static std::atomic<const KernelSet*> set{bestSet()};
  return set;
}

}  // namespace

const KernelSet* kernelSets() { return kSets; }
int kernelSetCount() { return kSetCount; }

const KernelSet* kernelSet(KernelPath path) {
  if (path == KernelPath::Auto) return bestSet();
  for (const KernelSet& set : kSets) {
    if (set.path == path) return &set;
  }
  return nullptr;
}

const KernelSet& activeKernels() { return *activeSet().load(std::memory_order_relaxed); }

bool kernelPathSupported(KernelPath path) {
  const KernelSet* set = kernelSet(path);
  return set != nullptr && set->supported();
}

bool setKernelPath(KernelPath path) {
  if (!kernelPathSupported(path)) return false;
  activeSet().store(kernelSet(path), std::memory_order_relaxed);
  return true;
}

KernelPath activeKernelPath() { return activeKernels().path; }

const char* kernelPathName(KernelPath path) {
  switch (path) {
    case KernelPath::Auto:
      return "auto";
    case KernelPath::Scalar:
      return "scalar";
    case KernelPath::Sse2:
      return "sse2";
    case KernelPath::Avx2:
      return "avx2";
    case KernelPath::Avx512:
      return "avx512";
  }
  return "unknown";
}

}  // namespace nn
