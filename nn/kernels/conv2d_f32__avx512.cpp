// Conv2D kernel for AVX-512F (lanes over output channels).
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_avx512.h"

// The kernel template is written against the vector type included above.
#include "nn/kernels/simd/conv2d.inl"

void nn::conv2d_f32__avx512(const OpArgs& a) { conv2dSimd(a); }
