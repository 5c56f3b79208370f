// Builds ModelSpec descriptions in memory for tests and benchmarks: tensors,
// layer records and half weights, either given or random.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "nn/model_spec.h"

namespace nn_test {

// Nearest half for values inside the half range (round half to even),
// enough for test data; inf and NaN map to their half forms.
std::uint16_t floatToHalf(float value);

class ModelBuilder {
 public:
  explicit ModelBuilder(std::uint32_t seed = 1) : rng_(seed) {}

  int tensor(int h, int w, int c);  // returns the tensor index
  const TensorShape& shape(int t) const { return shapes_[static_cast<std::size_t>(t)]; }

  // Appends half values (exact halves stay exact) and returns the start.
  int weights(const std::vector<float>& values);
  int randomWeights(int count, float scale);

  // Appends a layer whose output is a new tensor of the given shape.
  int layer(LayerSpec spec, int h, int w, int c);

  // Random-weight layers shaped as in the embedded networks (Same pads for
  // k > 1, the output size ceil(in / stride)).
  int conv(int x, int cout, int k, int stride);
  int depthwise(int x, int k, int stride);
  int unary(OpCode op, int x);
  int binary(OpCode op, int a, int b);  // output shaped like the larger input
  int globalAvgPool(int x, bool carryWindow);
  int resize2x(int x);
  int transposeConv(int x, int cout, int k, int stride);
  int maxPool(int x, int k, int stride);
  int padChannels(int x, int back);
  int reshape(int x, int h, int w, int c);
  int concat(int a, int b, int axis, int h, int w, int c);

  // The description; valid while the builder lives and is not changed.
  ModelSpec spec(int input, int output0, int output1 = -1) const;
  std::int32_t weightCount() const { return static_cast<std::int32_t>(weights_.size()); }
  std::int32_t layerCount() const { return static_cast<std::int32_t>(layers_.size()); }
  std::mt19937& rng() { return rng_; }

 private:
  std::vector<TensorShape> shapes_;
  std::vector<LayerSpec> layers_;
  std::vector<std::uint16_t> weights_;
  std::mt19937 rng_;
};

// Same layer structure and tensor shapes as the embedded networks, with
// random half weights: segmentation at 256 (square) or 144 (landscape) rows,
// and the face detector. The builder keeps the data; take spec() from it.
ModelBuilder segmentationModel(int rows, std::uint32_t seed = 7);
ModelBuilder faceDetectorModel(std::uint32_t seed = 11);
ModelSpec segmentationSpec(const ModelBuilder& b);
ModelSpec faceDetectorSpec(const ModelBuilder& b);

}  // namespace nn_test
