// The kernel list: one table of operator kernels per instruction set. The
// same list drives dispatch, the tests and the benchmarks.
#pragma once

#include "nn/kernel_path.h"
#include "nn/kernels/op_args.h"
#include "nn/model_spec.h"

namespace nn {

// One kernel per operator, a member per row of the operator list
// (nn/op_defs.h), in code order. The tables fill it with designated
// initialisers from the same rows (see kernel_list.cpp).
struct OpKernels {
#define QELFX_NN_OP_MEMBER(code, Name, member, name, inputs, kernels) KernelFn member = nullptr;
  QELFX_NN_OPS(QELFX_NN_OP_MEMBER)
#undef QELFX_NN_OP_MEMBER
};

// Operation code -> member of OpKernels, with the name tests and benchmarks
// print and the number of tensors the layer reads. Row i holds code i + 1
// (checked below).
struct OpSlot {
  OpCode op;
  KernelFn OpKernels::*kernel;
  const char* name;
  int inputs;
};
inline constexpr OpSlot kOpSlots[] = {
#define QELFX_NN_OP_SLOT(code, Name, member, name, inputs, kernels) \
  {kOp##Name, &OpKernels::member, #name, inputs},
    QELFX_NN_OPS(QELFX_NN_OP_SLOT)
#undef QELFX_NN_OP_SLOT
};
inline constexpr int kOpCount = static_cast<int>(sizeof kOpSlots / sizeof kOpSlots[0]);
constexpr bool opSlotsInCodeOrder() {
  for (int i = 0; i < kOpCount; ++i)
    if (kOpSlots[i].op != i + 1) return false;
  return true;
}
// Codes index the slots: the list must run 1, 2, 3, ... without a gap.
static_assert(opSlotsInCodeOrder(), "nn/op_defs.h: one row per code, in code order from 1");

// The slot of an operation code, or null for a code that does nothing.
inline const OpSlot* opSlot(int op) {
  return op >= 1 && op <= kOpCount ? &kOpSlots[op - 1] : nullptr;
}
inline KernelFn kernelFor(const OpKernels& kernels, int op) {
  const OpSlot* slot = opSlot(op);
  return slot != nullptr ? kernels.*(slot->kernel) : nullptr;
}

struct KernelSet {
  KernelPath path;
  const char* name;
  bool (*supported)();
  OpKernels kernels;
};

// Every set compiled into this build, scalar first, best last.
const KernelSet* kernelSets();
int kernelSetCount();
const KernelSet* kernelSet(KernelPath path);  // null when not compiled in
const KernelSet& activeKernels();

// Scalar reference loops, one per operator (nn/ops/<name>.cpp).
#define QELFX_NN_DECLARE_SCALAR(code, Name, member, name, inputs, kernels) \
  void name##_f32__scalar(const OpArgs& a);
QELFX_NN_OPS(QELFX_NN_DECLARE_SCALAR)
#undef QELFX_NN_DECLARE_SCALAR
// One element of the scalar Sigmoid (out of line: the vector kernels call it
// for the lanes they hand back).
float sigmoidOf(float x);

#if defined(QELFX_NN_X86)
// Each instruction set's kernels, for the rows that have them.
#define QELFX_NN_DECLARE_VECTOR_KERNEL(name, isa) void name##_f32__##isa(const OpArgs& a);
#define QELFX_NN_DECLARE_SCALAR_KERNEL(name, isa)
#define QELFX_NN_DECLARE_SSE2(code, Name, member, name, inputs, kernels) \
  QELFX_NN_DECLARE_##kernels##_KERNEL(name, sse2)
#define QELFX_NN_DECLARE_AVX2(code, Name, member, name, inputs, kernels) \
  QELFX_NN_DECLARE_##kernels##_KERNEL(name, avx2)
#define QELFX_NN_DECLARE_AVX512(code, Name, member, name, inputs, kernels) \
  QELFX_NN_DECLARE_##kernels##_KERNEL(name, avx512)
QELFX_NN_OPS(QELFX_NN_DECLARE_SSE2)
QELFX_NN_OPS(QELFX_NN_DECLARE_AVX2)
QELFX_NN_OPS(QELFX_NN_DECLARE_AVX512)
#undef QELFX_NN_DECLARE_SSE2
#undef QELFX_NN_DECLARE_AVX2
#undef QELFX_NN_DECLARE_AVX512
#undef QELFX_NN_DECLARE_VECTOR_KERNEL
#undef QELFX_NN_DECLARE_SCALAR_KERNEL
#endif

}  // namespace nn
