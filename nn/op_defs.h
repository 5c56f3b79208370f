// The operators, one row each, in code order: the one list that OpCode, the
// kernel table (its members, slots and names) and each instruction set's
// kernel declarations are generated from, so they cannot disagree. The codes
// are the description format's: a row's code never changes, and a new
// operator takes the next one.
//
// X(code, Name, member, name, inputs, kernels)
//   Name     the OpCode enumerator kOp<Name>
//   member   its member of nn::OpKernels
//   name     the name tests and benchmarks print, and the kernels' stem
//            (<name>_f32__scalar, <name>_f32__avx2, ...)
//   inputs   tensors the layer reads: 1 (input) or 2 (input and input2)
//   kernels  VECTOR: a kernel per instruction set; SCALAR: the scalar loop on
//            every path (operators that only move data)
#pragma once

// clang-format off
#define QELFX_NN_OPS(X)                                                   \
  X(1,  Conv2D,          conv2d,          conv2d,           1, VECTOR)    \
  X(2,  DepthwiseConv2D, depthwiseConv2d, depthwise_conv2d, 1, VECTOR)    \
  X(3,  HardSwish,       hardSwish,       hard_swish,       1, VECTOR)    \
  X(4,  Relu,            relu,            relu,             1, VECTOR)    \
  X(5,  Relu6,           relu6,           relu6,            1, VECTOR)    \
  X(6,  Sigmoid,         sigmoid,         sigmoid,          1, VECTOR)    \
  X(7,  Add,             add,             add,              2, VECTOR)    \
  X(8,  Mul,             mul,             mul,              2, VECTOR)    \
  X(9,  GlobalAvgPool,   globalAvgPool,   global_avg_pool,  1, VECTOR)    \
  X(10, AvgPool2D,       avgPool2d,       avg_pool2d,       1, VECTOR)    \
  X(11, MaxPool2D,       maxPool2d,       max_pool2d,       1, VECTOR)    \
  X(12, ResizeImage,     resizeImage,     resize_image,     1, VECTOR)    \
  X(13, Pad,             pad,             pad,              1, SCALAR)    \
  X(14, Reshape,         reshape,         reshape,          1, SCALAR)    \
  X(15, Concat,          concat,          concat,           2, SCALAR)    \
  X(16, TransposeConv2D, transposeConv2d, transpose_conv2d, 1, VECTOR)
// clang-format on
