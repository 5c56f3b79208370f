// The runtime form of one layer, as the description has it: its twelve
// fields unchanged and its weights widened to float.
#pragma once

#include <cstdint>
#include <vector>

struct LayerRecord {
  std::int32_t op;
  std::int32_t input;
  std::int32_t input2;
  std::int32_t output;
  std::int32_t strideW;
  std::int32_t strideH;
  std::int32_t padMode;
  std::int32_t activation;
  std::int32_t weightStart;
  std::int32_t biasStart;
  std::int32_t kernelH;
  std::int32_t kernelW;
  // Conv2D: [KH][KW][Cin][Cout]; DepthwiseConv2D [KH][KW][C];
  // TransposeConv2D [Cout][KH][KW][Cin]. Empty for the other operations.
  std::vector<float> kernel;
  std::vector<float> bias;  // Cout entries for the weighted operations
};
