// Benchmark networks and the work they do.
#include "bench/nn/bench_networks.h"

#include "nn/models/models.h"
#include "tests/nn/model_builder.h"

namespace nn_bench {

const std::vector<BenchNetwork>& benchNetworks() {
  static const nn_test::ModelBuilder square = nn_test::segmentationModel(256);
  static const nn_test::ModelBuilder landscape = nn_test::segmentationModel(144);
  static const nn_test::ModelBuilder face = nn_test::faceDetectorModel();
  static const ModelSpec squareSpec = nn_test::segmentationSpec(square);
  static const ModelSpec landscapeSpec = nn_test::segmentationSpec(landscape);
  static const ModelSpec faceSpec = nn_test::faceDetectorSpec(face);
  static const std::vector<BenchNetwork> networks = {
      {"square", &kSegmentSquareModel},
      {"landscape", &kSegmentLandscapeModel},
      {"face", &kFaceDetectModel},
      {"square-synthetic", &squareSpec},
      {"landscape-synthetic", &landscapeSpec},
      {"face-synthetic", &faceSpec},
  };
  return networks;
}

double multiplyAdds(const ModelSpec& spec) {
  double total = 0;
  for (int i = 0; i < spec.layerCount; ++i) {
    const LayerSpec& l = spec.layers[i];
    const TensorShape& x = spec.shapes[l.input];
    const TensorShape& y = spec.shapes[l.output];
    const double taps = static_cast<double>(l.kernelH) * l.kernelW;
    if (l.op == kOpConv2D) total += static_cast<double>(y.h) * y.w * y.c * taps * x.c;
    if (l.op == kOpDepthwiseConv2D) total += static_cast<double>(y.h) * y.w * y.c * taps;
    if (l.op == kOpTransposeConv2D) total += static_cast<double>(x.h) * x.w * x.c * taps * y.c;
  }
  return total;
}

double peakMultiplyAdds(int lanes) { return kAssumedClockHz * 2.0 * lanes / 2.0; }

}  // namespace nn_bench
