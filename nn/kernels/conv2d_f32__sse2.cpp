// Conv2D kernel for SSE2 (lanes over output channels).
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_sse2.h"

// The kernel template is written against the vector type included above.
#include "nn/kernels/simd/conv2d.inl"

void nn::conv2d_f32__sse2(const OpArgs& a) { conv2dSimd(a); }
