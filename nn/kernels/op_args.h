// The one argument record every operator kernel takes: buffers, sizes and
// the layer's parameters, prepared when the network is loaded.
#pragma once

#include <cstddef>

namespace nn {

// An element-wise layer folded into the pass of the convolution that
// produces its input: applied to each output value after the layer's own
// activation, in the order of the steps. Add and Mul take their other
// operand b full size (same index) or repeated by channel. A full-size b
// may be the input of a folded channel Pad: bChannels values per position,
// the position's remaining channels being the Pad's zeros.
struct EpilogueStep {
  int op = 0;                // Relu, Relu6, HardSwish, Add or Mul code
  const float* b = nullptr;  // Add/Mul: the other input
  bool bFull = false;        // b has one value per output element
  bool bFirst = false;       // b is the layer's first operand (b + v, b * v)
  int act = 0;               // Add/Mul: its own fused Activation
  int bChannels = 0;         // bFull: > 0 for a folded Pad's input (its channels)
};

struct OpArgs {
  int op = 0;                 // operation code; 0 = nothing to do
  const float* x = nullptr;   // first input
  const float* x2 = nullptr;  // second input (Add, Mul, Concat)
  float* y = nullptr;         // output
  const float* kernel = nullptr;
  const float* bias = nullptr;
  std::ptrdiff_t xCount = 0, x2Count = 0, yCount = 0;  // elements
  int hin = 0, win = 0, cin = 0;                       // first input
  int c2 = 0;                                          // channels of the second input
  int hout = 0, wout = 0, cout = 0;                    // output
  int kh = 0, kw = 0, sh = 0, sw = 0;
  int padTop = 0, padLeft = 0;                       // window offsets (Same pads, crop, Pad)
  int padFront = 0;                                  // Pad: leading channels
  int act = 0;                                       // fused Activation
  int alignCorners = 0, halfPixel = 0, nearest = 0;  // ResizeImage
  int axis = 0;                                      // Concat
  // Conv2D, DepthwiseConv2D, Add and Mul: the layers folded into this one
  // at load.
  static constexpr int kMaxEpilogue = 3;
  EpilogueStep post[kMaxEpilogue];
  int postCount = 0;
};

using KernelFn = void (*)(const OpArgs&);

}  // namespace nn
