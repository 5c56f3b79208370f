// ResizeImage kernel for AVX2 (bilinear, lanes over channels).
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_avx2.h"
#include "nn/kernels/simd/resize_bilinear.inl"

void nn::resize_image_f32__avx2(const OpArgs& a) { resizeImageSimd(a); }
