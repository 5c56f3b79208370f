// The kernel list: one table of operator kernels per instruction set. The
// same list drives dispatch, the tests and the benchmarks.
#pragma once

#include "nn/kernel_path.h"
#include "nn/kernels/op_args.h"
#include "nn/model_spec.h"

namespace nn {

// One kernel per operator, each member named after its operator. The tables
// fill it with designated initialisers from the operator names (see
// kernel_list.cpp), so a row cannot land under another operator.
struct OpKernels {
  KernelFn conv2d = nullptr;
  KernelFn depthwiseConv2d = nullptr;
  KernelFn hardSwish = nullptr;
  KernelFn relu = nullptr;
  KernelFn relu6 = nullptr;
  KernelFn sigmoid = nullptr;
  KernelFn add = nullptr;
  KernelFn mul = nullptr;
  KernelFn globalAvgPool = nullptr;
  KernelFn avgPool2d = nullptr;
  KernelFn maxPool2d = nullptr;
  KernelFn resizeImage = nullptr;
  KernelFn pad = nullptr;
  KernelFn reshape = nullptr;
  KernelFn concat = nullptr;
  KernelFn transposeConv2d = nullptr;
};

// Operation code -> member of OpKernels, with the name tests and benchmarks
// print. Row i holds code i + 1 (checked below).
struct OpSlot {
  OpCode op;
  KernelFn OpKernels::*kernel;
  const char* name;
};
inline constexpr OpSlot kOpSlots[] = {
    {kOpConv2D, &OpKernels::conv2d, "conv2d"},
    {kOpDepthwiseConv2D, &OpKernels::depthwiseConv2d, "depthwise_conv2d"},
    {kOpHardSwish, &OpKernels::hardSwish, "hard_swish"},
    {kOpRelu, &OpKernels::relu, "relu"},
    {kOpRelu6, &OpKernels::relu6, "relu6"},
    {kOpSigmoid, &OpKernels::sigmoid, "sigmoid"},
    {kOpAdd, &OpKernels::add, "add"},
    {kOpMul, &OpKernels::mul, "mul"},
    {kOpGlobalAvgPool, &OpKernels::globalAvgPool, "global_avg_pool"},
    {kOpAvgPool2D, &OpKernels::avgPool2d, "avg_pool2d"},
    {kOpMaxPool2D, &OpKernels::maxPool2d, "max_pool2d"},
    {kOpResizeImage, &OpKernels::resizeImage, "resize_image"},
    {kOpPad, &OpKernels::pad, "pad"},
    {kOpReshape, &OpKernels::reshape, "reshape"},
    {kOpConcat, &OpKernels::concat, "concat"},
    {kOpTransposeConv2D, &OpKernels::transposeConv2d, "transpose_conv2d"},
};
inline constexpr int kOpCount = static_cast<int>(sizeof kOpSlots / sizeof kOpSlots[0]);
constexpr bool opSlotsInCodeOrder() {
  for (int i = 0; i < kOpCount; ++i)
    if (kOpSlots[i].op != i + 1) return false;
  return true;
}
static_assert(kOpCount == 16 && opSlotsInCodeOrder(), "kOpSlots: one row per code, in code order");
static_assert(sizeof(OpKernels) == kOpCount * sizeof(KernelFn),
              "OpKernels: one member per operator");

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

// Scalar reference loops, one per operator (nn/ops/).
void conv2d_f32__scalar(const OpArgs& a);
void depthwise_conv2d_f32__scalar(const OpArgs& a);
void hard_swish_f32__scalar(const OpArgs& a);
void relu_f32__scalar(const OpArgs& a);
void relu6_f32__scalar(const OpArgs& a);
void sigmoid_f32__scalar(const OpArgs& a);
// One element of the scalar Sigmoid (out of line: the vector kernels call it
// for the lanes they hand back).
float sigmoidOf(float x);
void add_f32__scalar(const OpArgs& a);
void mul_f32__scalar(const OpArgs& a);
void global_avg_pool_f32__scalar(const OpArgs& a);
void avg_pool2d_f32__scalar(const OpArgs& a);
void max_pool2d_f32__scalar(const OpArgs& a);
void resize_image_f32__scalar(const OpArgs& a);
void pad_f32__scalar(const OpArgs& a);
void reshape_f32__scalar(const OpArgs& a);
void concat_f32__scalar(const OpArgs& a);
void transpose_conv2d_f32__scalar(const OpArgs& a);

#if defined(QELFX_NN_X86)
#define QELFX_NN_DECLARE_ISA(isa)                    \
  void conv2d_f32__##isa(const OpArgs& a);           \
  void depthwise_conv2d_f32__##isa(const OpArgs& a); \
  void transpose_conv2d_f32__##isa(const OpArgs& a); \
  void hard_swish_f32__##isa(const OpArgs& a);       \
  void relu_f32__##isa(const OpArgs& a);             \
  void relu6_f32__##isa(const OpArgs& a);            \
  void sigmoid_f32__##isa(const OpArgs& a);          \
  void add_f32__##isa(const OpArgs& a);              \
  void mul_f32__##isa(const OpArgs& a);              \
  void avg_pool2d_f32__##isa(const OpArgs& a);       \
  void max_pool2d_f32__##isa(const OpArgs& a);       \
  void resize_image_f32__##isa(const OpArgs& a);     \
  void global_avg_pool_f32__##isa(const OpArgs& a);
QELFX_NN_DECLARE_ISA(sse2)
QELFX_NN_DECLARE_ISA(avx2)
QELFX_NN_DECLARE_ISA(avx512)
#undef QELFX_NN_DECLARE_ISA
#endif

}  // namespace nn
