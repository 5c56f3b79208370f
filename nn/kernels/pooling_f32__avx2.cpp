// AvgPool2D and MaxPool2D kernels for AVX2 (lanes over channels).
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_avx2.h"

// The kernel template is written against the vector type included above.
#include "nn/kernels/simd/pooling.inl"

void nn::avg_pool2d_f32__avx2(const OpArgs& a) { poolSimd<false>(a); }
void nn::max_pool2d_f32__avx2(const OpArgs& a) { poolSimd<true>(a); }
