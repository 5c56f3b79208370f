// ResizeImage kernel for SSE2 (bilinear, lanes over channels).
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_sse2.h"

// The kernel template is written against the vector type included above.
#include "nn/kernels/simd/resize_bilinear.inl"

void nn::resize_image_f32__sse2(const OpArgs& a) { resizeImageSimd(a); }
