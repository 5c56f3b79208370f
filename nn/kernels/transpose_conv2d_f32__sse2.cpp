// TransposeConv2D kernel for SSE2 (lanes over input pixels of a row).
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_sse2.h"

// The kernel template is written against the vector type included above.
#include "nn/kernels/simd/transpose_conv2d.inl"

void nn::transpose_conv2d_f32__sse2(const OpArgs& a) { transposeConv2dSimd(a); }
