// The kernel list: one table of operator kernels per instruction set. The
// same list drives dispatch, the tests and the benchmarks.
#pragma once

#include "nn/kernel_path.h"
#include "nn/kernels/op_args.h"

namespace nn {

constexpr int kOpTableSize = 17;  // indexed by operation code; 0 unused

struct KernelSet {
  KernelPath path;
  const char* name;
  bool (*supported)();
  KernelFn ops[kOpTableSize];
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
#define QELFX_NN_DECLARE_ISA(isa)                          \
  void conv2d_f32__##isa(const OpArgs& a);                 \
  void depthwise_conv2d_f32__##isa(const OpArgs& a);       \
  void transpose_conv2d_f32__##isa(const OpArgs& a);       \
  void hard_swish_f32__##isa(const OpArgs& a);             \
  void relu_f32__##isa(const OpArgs& a);                   \
  void relu6_f32__##isa(const OpArgs& a);                  \
  void add_f32__##isa(const OpArgs& a);                    \
  void mul_f32__##isa(const OpArgs& a);                    \
  void avg_pool2d_f32__##isa(const OpArgs& a);             \
  void max_pool2d_f32__##isa(const OpArgs& a);             \
  void resize_image_f32__##isa(const OpArgs& a);           \
  void global_avg_pool_f32__##isa(const OpArgs& a);
QELFX_NN_DECLARE_ISA(sse2)
QELFX_NN_DECLARE_ISA(avx2)
QELFX_NN_DECLARE_ISA(avx512)
#undef QELFX_NN_DECLARE_ISA
#endif

}  // namespace nn
