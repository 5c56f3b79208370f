#include "analysis/frame_analyzer.h"

#include <cstddef>
#include <stdexcept>

#include "analysis/mask_bytes.h"
#include "analysis/mask_summary.h"
#include "analysis/segment_input.h"
#include "nn/models/models.h"

namespace fx {

namespace {

// Each network loads on first use and stays for the analyzer's lifetime.
Network& loaded(Network& net, const ModelSpec& spec) {
  if (!net.isLoaded()) net.load(spec);
  return net;
}

}  // namespace

FrameAnalyzer::FrameAnalyzer() : faceAnchors_(buildFaceAnchors()) {}

void FrameAnalyzer::analyze(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                            bool hasFaceCrop, const float cropRegion[4],
                            std::vector<std::uint8_t>& maskBytes, SceneInfo& scene) {
  // The networks take exactly these sizes; any other would read past the
  // read-back or the input tensor.
  if (width != kAnalysisWidth || (height != kLandscapeHeight && height != kSquareHeight)) {
    throw std::invalid_argument("analysis image size");
  }
  const bool landscape = height == kLandscapeHeight;
  Network& net =
      landscape ? loaded(landscape_, kSegmentLandscapeModel) : loaded(square_, kSegmentSquareModel);
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);

  float* input = net.inputData();
  const std::int32_t alphaCount = writeSegmentInput(pixels, width, height, input);
  net.run();
  probabilities_.assign(net.outputData(0), net.outputData(0) + n);
  scene.maskChange = blendMask(probabilities_.data(), width, height, previousMask_);

  // The input tensor is read only by the network, so it still holds the
  // frame's colours for the luma statistics.
  summarizeMask(probabilities_.data(), input, width, height, alphaCount, components_, scene);
  if (scene.hasPerson && hasFaceCrop) detectFace(pixels + n * 4, cropRegion, scene);

  maskBytes.resize(n);
  writeMaskBytes(probabilities_.data(), width, height, maskBytes.data());
}

void FrameAnalyzer::detectFace(const std::uint8_t* crop, const float cropRegion[4],
                               SceneInfo& scene) {
  Network& net = loaded(face_, kFaceDetectModel);
  writeFaceInput(crop, net.inputData());
  net.run();
  const FaceChoice choice = chooseFace(net.outputData(1), kFaceAnchorCount);
  if (choice.index < 0) return;  // the face fields stay cleared
  decodeFace(faceAnchors_[static_cast<std::size_t>(choice.index)],
             net.outputData(0) + static_cast<std::size_t>(choice.index) * kFaceRegressorsPerAnchor,
             cropRegion, scene.face);
  scene.hasFace = true;
  scene.faceScore = choice.score;
}

}  // namespace fx
