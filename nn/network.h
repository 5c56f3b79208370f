// The loaded form of a network: one float buffer per tensor, every layer with
// its weights widened to float, and the interpreter that runs it.
#pragma once

#include <cstdint>
#include <vector>

#include "nn/kernels/op_args.h"
#include "nn/model_spec.h"

// Widens one IEEE 754 half bit pattern. Every NaN becomes the default quiet
// NaN (0x7FC00000, sign kept); everything else is exact.
float halfToFloat(std::uint16_t bits);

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

// Read-only view of one tensor's buffer (tools and tests).
class TensorView {
 public:
  TensorView(const float* data, std::size_t size) : data_(data), size_(size) {}
  const float* data() const { return data_; }
  std::size_t size() const { return size_; }
  const float& operator[](std::size_t i) const { return data_[i]; }
  const float* begin() const { return data_; }
  const float* end() const { return data_ + size_; }
  operator std::vector<float>() const { return std::vector<float>(begin(), end()); }

 private:
  const float* data_;
  std::size_t size_;
};

class Network {
 public:
  Network() = default;
  // Layers point into the tensor buffers; a moved-from vector keeps its
  // storage, a copied one would not.
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  Network(Network&&) = default;
  Network& operator=(Network&&) = default;

  // Builds (or rebuilds) every buffer and layer from a trusted description.
  // All memory of later runs is taken here. Throws std::length_error or
  // std::bad_alloc when a size cannot be allocated.
  bool load(const ModelSpec& spec);
  bool isLoaded() const { return !layers_.empty(); }

  float* inputData() { return views_[inputIndex_].data; }
  // k = 0 or 1; with one output both name the same buffer.
  const float* outputData(int k) const {
    return views_[k == 0 ? outputIndex0_ : outputIndex1_].data;
  }

  // Executes every layer once, in order. Allocates and converts nothing.
  void run();

  // Read access for tools and tests.
  const std::vector<TensorShape>& shapes() const { return shapes_; }
  const std::vector<LayerRecord>& layers() const { return layers_; }
  // Tensors share storage where their lifetimes in a run do not overlap
  // (the input and the outputs never do), and a tensor folded into a
  // convolution is never written: after run, only the input, the outputs
  // and the tensors still live at the end hold a layer's result.
  TensorView tensor(int index) const { return {views_[index].data, views_[index].count}; }
  // Bytes of tensor storage a run touches (buffers shared where possible).
  std::size_t touchedBytes() const { return touchedBytes_; }
  std::int32_t inputIndex() const { return inputIndex_; }
  std::int32_t outputIndex0() const { return outputIndex0_; }
  std::int32_t outputIndex1() const { return outputIndex1_; }
  // The prepared kernel call of layer i (benchmarks time single layers).
  const nn::OpArgs& layerArgs(std::size_t i) const { return plans_[i]; }

 private:
  // The phases of load, in order.
  void copyShapes(const ModelSpec& spec);    // shapes and tensor indices
  void allocateTensors();                    // one zeroed buffer per tensor
  void expandLayers(const ModelSpec& spec);  // records with float weights
  void widenWeights(const ModelSpec& spec, LayerRecord& r) const;
  void prepareCalls();  // one kernel call per layer
  nn::OpArgs prepareCall(const LayerRecord& r);
  void foldElementwise();  // element-wise layers into convolutions
  void planMemory();       // shared storage, pointers rebound

  std::vector<TensorShape> shapes_;
  std::vector<std::vector<float>> tensors_;  // one buffer each while loading
  struct View {
    float* data;
    std::size_t count;
  };
  std::vector<float> arena_;  // every tensor's storage after load
  std::vector<View> views_;   // per tensor, into arena_
  std::size_t touchedBytes_ = 0;
  std::vector<LayerRecord> layers_;
  std::int32_t inputIndex_ = 0;
  std::int32_t outputIndex0_ = 0;
  std::int32_t outputIndex1_ = 0;
  // One prepared call per layer: buffer pointers, sizes and pads, worked
  // out at load so that run only dispatches.
  std::vector<nn::OpArgs> plans_;
};
