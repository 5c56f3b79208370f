// GlobalAvgPool kernel for SSE2 (lanes over channels).
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_sse2.h"

// The kernel template is written against the vector type included above.
#include "nn/kernels/simd/global_avg_pool.inl"

void nn::global_avg_pool_f32__sse2(const OpArgs& a) { globalAvgPoolSimd(a); }
