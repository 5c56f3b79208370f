// The static description of a network compiled into the module: tensor
// shapes, layer records and half-precision weights. Build-time data: the
// loader checks what would reach outside an array (indices, weight ranges,
// sizes) and trusts the rest.
#pragma once

#include <cstdint>

#include "nn/op_defs.h"

// NHWC, channel fastest. n is counted in buffer sizes and ignored by every
// operator.
struct TensorShape {
  std::int32_t n, h, w, c;
};

// Operation codes; any other code is a layer that does nothing.
enum OpCode : std::int32_t {
#define QELFX_NN_OP_CODE(code, Name, member, name, inputs, kernels) kOp##Name = code,
  QELFX_NN_OPS(QELFX_NN_OP_CODE)
#undef QELFX_NN_OP_CODE
};

enum PadMode : std::int32_t { kPadSame = 0, kPadValid = 1 };
enum Activation : std::int32_t { kActNone = 0, kActRelu = 1, kActRelu6 = 2 };

// Twelve int32 fields; fields 4 to 9 change meaning with the operation (see
// the comments for the ops that reuse them).
struct LayerSpec {
  std::int32_t op;
  std::int32_t input;
  std::int32_t input2;  // -1 for one-input layers
  std::int32_t output;
  std::int32_t strideW;      // ResizeImage: alignCorners; Pad: padTop; Concat: axis
  std::int32_t strideH;      // ResizeImage: halfPixel; Pad: padBottom
  std::int32_t padMode;      // ResizeImage: nearest; Pad: padLeft
  std::int32_t activation;   // Pad: padRight
  std::int32_t weightStart;  // Pad: padFront
  std::int32_t biasStart;    // -1 = zero bias; Pad: padBack
  std::int32_t kernelH;
  std::int32_t kernelW;
};

struct ModelSpec {
  const TensorShape* shapes;
  std::int32_t tensorCount;
  const LayerSpec* layers;
  std::int32_t layerCount;
  const std::uint16_t* weights;  // IEEE 754 half bit patterns
  std::int32_t weightCount;      // elements, not bytes
  std::int32_t inputIndex;
  std::int32_t outputIndex0;
  std::int32_t outputIndex1;  // -1 with one output
  std::int32_t outputCount;   // 1 or 2
};
