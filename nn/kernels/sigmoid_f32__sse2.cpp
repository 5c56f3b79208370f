// Sigmoid kernel for SSE2 (the scalar loop: no double-precision exp worth vectorising at two
// lanes).
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_sse2.h"

// The kernel template is written against the vector type included above.
#include "nn/kernels/simd/sigmoid.inl"

void nn::sigmoid_f32__sse2(const OpArgs& a) { sigmoidSimd(a); }
