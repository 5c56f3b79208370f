// Worker time per FrameAnalyzer::analyze on the astronaut photo, square and
// landscape, with and without the face crop, on the best kernel path. The
// bare network runs of the same sizes are the baseline: analysis/<case>
// over network/<case> is what the steps around the networks cost, and
// steps/<size> times those steps alone. Read the
// _median rows (CPU time is the steadier figure on a shared machine).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "analysis/frame_analyzer.h"
#include "analysis/mask_bytes.h"
#include "analysis/mask_summary.h"
#include "analysis/segment_input.h"
#include "nn/kernel_path.h"
#include "nn/models/models.h"
#include "nn/network.h"
#include "tests/models/capture_downscale.h"
#include "tests/models/test_image.h"

namespace {

// The read-back the capture pass would deliver: RGBA, rows bottom-up.
void appendCapture(const RgbImage& small, std::vector<std::uint8_t>& out) {
  for (int y = small.height - 1; y >= 0; --y) {
    for (int x = 0; x < small.width; ++x) {
      const std::uint8_t* p = &small.rgb[(static_cast<std::size_t>(y) * small.width + x) * 3];
      out.insert(out.end(), {p[0], p[1], p[2], 255});
    }
  }
}

const RgbImage& astronaut() {
  static const RgbImage img = loadTestImage("astronaut.jpg");
  return img;
}

// The frame region of the square or landscape band in the photo.
std::array<float, 4> bandFrame(int height) {
  return height == 144 ? std::array<float, 4>{0.0f, 0.4375f, 1.0f, 0.5625f}
                       : std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f};
}

// The photo's band as the capture pass hands it over; false (and the
// benchmark skipped) when the photo cannot be read.
bool captureBand(benchmark::State& state, int height, std::vector<std::uint8_t>& pixels) {
  nn::setKernelPath(nn::KernelPath::Auto);
  if (astronaut().width == 0) {
    state.SkipWithError("cannot read tests/data/astronaut.jpg");
    return false;
  }
  appendCapture(captureDownscale(astronaut(), bandFrame(height), 256, height), pixels);
  return true;
}

// The face crop sits where a first analysis puts it, so the detector sees
// her face as it would in a running stream.
void analysis(benchmark::State& state, int height, bool withCrop) {
  std::vector<std::uint8_t> pixels;
  if (!captureBand(state, height, pixels)) return;
  const RgbImage& img = astronaut();
  const std::array<float, 4> frame = bandFrame(height);
  fx::FrameAnalyzer analyzer;
  std::vector<std::uint8_t> mask;
  SceneInfo scene;
  float crop[4] = {0.35f, 0.55f, 0.3f, 0.3f};
  analyzer.analyze(pixels.data(), 256, height, false, crop, mask, scene);
  if (withCrop) {
    fx::nextFaceCropRegion(scene, height == 144 ? 16.0f / 9.0f : 1.0f, crop);
    const std::array<float, 4> inPicture = {frame[0] + crop[0] * frame[2],
                                            frame[1] + crop[1] * frame[3], crop[2] * frame[2],
                                            crop[3] * frame[3]};
    appendCapture(captureDownscale(img, inPicture, 128, 128), pixels);
  }
  for (auto _ : state) {
    analyzer.analyze(pixels.data(), 256, height, withCrop, crop, mask, scene);
    benchmark::DoNotOptimize(mask.data());
  }
  state.counters["person"] = scene.hasPerson;
  state.counters["face"] = scene.hasFace;
  state.SetLabel(nn::kernelPathName(nn::activeKernelPath()));
}

// The baseline: the networks alone, as many runs as one analysis makes.
void networks(benchmark::State& state, int height, bool withCrop) {
  nn::setKernelPath(nn::KernelPath::Auto);
  Network segment;
  segment.load(height == 144 ? kSegmentLandscapeModel : kSegmentSquareModel);
  Network face;
  if (withCrop) face.load(kFaceDetectModel);
  for (auto _ : state) {
    segment.run();
    if (withCrop) face.run();
    benchmark::DoNotOptimize(segment.outputData(0)[0]);
  }
  state.SetLabel(nn::kernelPathName(nn::activeKernelPath()));
}

// The steps around the network on their own, on the network's mask of the
// photo: input writing, blend, component, luma, head, mask bytes.
void steps(benchmark::State& state, int height) {
  std::vector<std::uint8_t> pixels;
  if (!captureBand(state, height, pixels)) return;
  Network net;
  net.load(height == 144 ? kSegmentLandscapeModel : kSegmentSquareModel);
  const std::size_t n = static_cast<std::size_t>(256) * static_cast<std::size_t>(height);
  std::vector<float> input(n * 3);
  fx::writeSegmentInput(pixels.data(), 256, height, net.inputData());
  net.run();
  const std::vector<float> output(net.outputData(0), net.outputData(0) + n);
  std::vector<float> probabilities;
  fx::MaskHistory history;
  fx::ComponentScratch scratch;
  std::vector<std::uint8_t> mask(n);
  SceneInfo scene;
  for (auto _ : state) {
    const std::int32_t alphaCount = fx::writeSegmentInput(pixels.data(), 256, height, input.data());
    probabilities.assign(output.begin(), output.end());
    scene.maskChange = fx::blendMask(probabilities.data(), 256, height, history);
    fx::summarizeMask(probabilities.data(), input.data(), 256, height, alphaCount, scratch, scene);
    fx::writeMaskBytes(probabilities.data(), 256, height, mask.data());
    benchmark::DoNotOptimize(mask.data());
  }
  state.counters["person"] = scene.hasPerson;
}

const int kRegistered = [] {
  for (const auto& [name, height] :
       {std::pair{"steps/square", 256}, std::pair{"steps/landscape", 144}}) {
    benchmark::RegisterBenchmark(name, steps, height)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(0.2)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
  }
  struct Case {
    const char* name;
    int height;
    bool crop;
  };
  for (const Case& c : {Case{"square", 256, false}, Case{"square+face", 256, true},
                        Case{"landscape", 144, false}, Case{"landscape+face", 144, true}}) {
    for (const auto& [kind, fn] :
         {std::pair{"analysis", &analysis}, std::pair{"network", &networks}}) {
      const std::string name = std::string(kind) + "/" + c.name;
      benchmark::RegisterBenchmark(name.c_str(), fn, c.height, c.crop)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2)
          ->Repetitions(5)
          ->ReportAggregatesOnly(true);
    }
  }
  return 0;
}();

}  // namespace
