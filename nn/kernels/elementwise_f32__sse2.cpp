// Element-wise kernels for SSE2: HardSwish, Relu, Relu6, Add, Mul.
#include "nn/kernels/kernels.h"
#include "nn/kernels/vec_sse2.h"

// The kernel template is written against the vector type included above.
#include "nn/kernels/simd/elementwise.inl"

void nn::hard_swish_f32__sse2(const OpArgs& a) { unarySimd<HardSwishOp>(a); }
void nn::relu_f32__sse2(const OpArgs& a) { unarySimd<ReluOp>(a); }
void nn::relu6_f32__sse2(const OpArgs& a) { unarySimd<Relu6Op>(a); }
void nn::add_f32__sse2(const OpArgs& a) { binarySimd<AddOp>(a); }
void nn::mul_f32__sse2(const OpArgs& a) { binarySimd<MulOp>(a); }
