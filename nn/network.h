// The loaded form of a network: every layer with its weights widened to
// float, the tensors in one planned arena, and the interpreter that runs it.
// Loading goes through phases that each have a file of their own: the
// description read into a graph on tensor ids (graph.h), element-wise layers
// folded into their producers (fusion.h), the arena planned from tensor
// lifetimes (tensor_lifetimes.h, memory_planner.h), and the runtime that
// allocates it once and binds every call (runtime.h).
#pragma once

#include <cstdint>
#include <vector>

#include "nn/kernels/op_args.h"
#include "nn/layer_record.h"
#include "nn/model_spec.h"
#include "nn/runtime.h"

// Widens one IEEE 754 half bit pattern. Every NaN becomes the default quiet
// NaN (0x7FC00000, sign kept); everything else is exact.
float halfToFloat(std::uint16_t bits);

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
  // The prepared calls point into the arena and the layers' weights; a
  // moved-from vector keeps its storage, a copied one would not.
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;
  Network(Network&&) = default;
  Network& operator=(Network&&) = default;

  // Builds (or rebuilds) every buffer and layer from a description and
  // answers true. All memory of later runs is taken here, in one arena
  // planned before it is allocated. Throws std::length_error for a size that
  // cannot be allocated, std::out_of_range for a tensor index or weight
  // range outside its array, std::bad_alloc; the network is then not loaded.
  bool load(const ModelSpec& spec);
  bool isLoaded() const { return !layers_.empty(); }

  float* inputData() { return runtime_.data(inputIndex_); }
  // k = 0 or 1; with one output both name the same buffer.
  const float* outputData(int k) const {
    return runtime_.data(k == 0 ? outputIndex0_ : outputIndex1_);
  }

  // Executes every layer once, in order. Allocates and converts nothing.
  void run() { runtime_.run(); }

  // Read access for tools and tests.
  const std::vector<TensorShape>& shapes() const { return shapes_; }
  const std::vector<LayerRecord>& layers() const { return layers_; }
  // Tensors share storage where their lifetimes in a run do not overlap
  // (the input and the outputs never do), and a tensor folded into a
  // convolution is never written: after run, only the input, the outputs
  // and the tensors still live at the end hold a layer's result.
  TensorView tensor(int index) const { return {runtime_.data(index), runtime_.count(index)}; }
  // Bytes of tensor storage a run touches (buffers shared where possible).
  std::size_t touchedBytes() const { return touchedBytes_; }
  std::int32_t inputIndex() const { return inputIndex_; }
  std::int32_t outputIndex0() const { return outputIndex0_; }
  std::int32_t outputIndex1() const { return outputIndex1_; }
  // The prepared kernel call of layer i's place (benchmarks time single
  // layers); op 0 where the layer was folded into another.
  const nn::OpArgs& layerArgs(std::size_t i) const { return runtime_.call(i); }

 private:
  void unload();

  std::vector<TensorShape> shapes_;
  std::vector<LayerRecord> layers_;
  nn::Runtime runtime_;
  std::size_t touchedBytes_ = 0;
  std::int32_t inputIndex_ = 0;
  std::int32_t outputIndex0_ = 0;
  std::int32_t outputIndex1_ = 0;
};
