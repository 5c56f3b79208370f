// DepthwiseConv2D kernel for AVX-512F (lanes over channels).
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_avx512.h"

// The kernel template is written against the vector type included above.
#include "nn/kernels/simd/depthwise_conv2d.inl"

void nn::depthwise_conv2d_f32__avx512(const OpArgs& a) { depthwiseConv2dSimd(a); }
