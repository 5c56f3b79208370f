// Sigmoid kernel for AVX2.
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_avx2.h"

// The kernel template is written against the vector type included above.
#include "nn/kernels/simd/sigmoid.inl"

void nn::sigmoid_f32__avx2(const OpArgs& a) { sigmoidSimd(a); }
