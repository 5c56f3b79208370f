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
#endif

// A row's kernel in a set: the scalar set takes every scalar loop; an
// instruction set takes its own kernel where the row has one (VECTOR) and the
// scalar loop where the operator only moves data (SCALAR).
#define QELFX_NN_SCALAR_ROW(code, Name, member, name, inputs, kernels) .member = name##_f32__scalar,
#define QELFX_NN_VECTOR_KERNEL(name, isa) name##_f32__##isa
#define QELFX_NN_SCALAR_KERNEL(name, isa) name##_f32__scalar
#define QELFX_NN_SSE2_ROW(code, Name, member, name, inputs, kernels) \
  .member = QELFX_NN_##kernels##_KERNEL(name, sse2),
#define QELFX_NN_AVX2_ROW(code, Name, member, name, inputs, kernels) \
  .member = QELFX_NN_##kernels##_KERNEL(name, avx2),
#define QELFX_NN_AVX512_ROW(code, Name, member, name, inputs, kernels) \
  .member = QELFX_NN_##kernels##_KERNEL(name, avx512),

const KernelSet kSets[] = {
    {KernelPath::Scalar, "scalar", always, {QELFX_NN_OPS(QELFX_NN_SCALAR_ROW)}},
#if defined(QELFX_NN_X86)
    {KernelPath::Sse2, "sse2", hasSse2, {QELFX_NN_OPS(QELFX_NN_SSE2_ROW)}},
    {KernelPath::Avx2, "avx2", hasAvx2, {QELFX_NN_OPS(QELFX_NN_AVX2_ROW)}},
    {KernelPath::Avx512, "avx512", hasAvx512, {QELFX_NN_OPS(QELFX_NN_AVX512_ROW)}},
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
