// GlobalAvgPool kernel for AVX-512F (lanes over channels).
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_avx512.h"
#include "nn/kernels/simd/global_avg_pool.inl"

void nn::global_avg_pool_f32__avx512(const OpArgs& a) { globalAvgPoolSimd(a); }
