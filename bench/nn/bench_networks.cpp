// Benchmark networks and the work they do.
#include "bench/nn/bench_networks.h"

#include <time.h>

#include "nn/models/models.h"
#include "tests/nn/model_builder.h"

namespace nn_bench {

// The specs are made from the builders and the table stores the specs' addresses, so all of them
// are function-local statics, declared in the order they depend on each other. They are built
// once, on the first call, and the returned reference stays valid afterwards.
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
  // Kept in double, with the first factor of each product cast, so large layers cannot overflow
  // int. A 3x3 convolution from 8 to 16 channels with a 10x10 output adds 10 * 10 * 16 * 9 * 8 =
  // 115200.
  double total = 0;
  for (int i = 0; i < spec.layerCount; ++i) {
    const LayerSpec& l = spec.layers[i];
    const TensorShape& x = spec.shapes[l.input];
    const TensorShape& y = spec.shapes[l.output];
    const double taps = static_cast<double>(l.kernelH) * l.kernelW;
    if (l.op == kOpConv2D) total += static_cast<double>(y.h) * y.w * y.c * taps * x.c;
    if (l.op == kOpDepthwiseConv2D) total += static_cast<double>(y.h) * y.w * y.c * taps;
    // A transpose convolution spreads each input value over the kernel in every output channel, so
    // its positions are counted on the input side. Taps that fall outside the border count too.
    if (l.op == kOpTransposeConv2D) total += static_cast<double>(x.h) * x.w * x.c * taps * y.c;
  }
  return total;
}

namespace {

// CPU time of this thread: other work on a shared machine does not count.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

}  // namespace

double clockHz() {
  static const double hz = [] {
#if defined(__x86_64__)
    double best = 0;
    // Interruptions and a low clock only lengthen an attempt, so the highest of five results is
    // kept.
    for (int attempt = 0; attempt < 5; ++attempt) {
      long count = 20000000, x = 1;
      const double start = threadSeconds();
      // imul: three cycles of latency on every current x86 core, and unlike
      // add-immediate never folded away by the renamer.
      long one = 1;
      asm volatile(
          "1:\n\t"
          "imul %2, %0\n\timul %2, %0\n\timul %2, %0\n\timul %2, %0\n\t"
          "sub $1, %1\n\tjnz 1b"
          : "+r"(x), "+r"(count)
          : "r"(one));
      const double seconds = threadSeconds() - start;
      // Each pass runs four dependent multiplies, 12 cycles; at 3 GHz the 240 million cycles take
      // 0.08 s.
      const double hz = 12.0 * 20000000.0 / seconds;
      if (hz > best) best = hz;
    }
    return best;
#else
    return 2.6e9;
#endif
  }();
  return hz;
}

double peakMultiplyAdds(int lanes) { return clockHz() * 2.0 * lanes / 2.0; }

}  // namespace nn_bench
