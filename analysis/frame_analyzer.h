// One analysis of a read-back frame: segmentation, temporal blend, person
// component, luma, head and face, mask bytes. The worker thread owns one
// FrameAnalyzer for its lifetime; it needs no thread of its own, so tests
// drive it directly.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/face_crop_region.h"
#include "analysis/face_detector.h"
#include "analysis/frame_sizes.h"
#include "analysis/mask_blend.h"
#include "analysis/mask_summary.h"
#include "analysis/scene_info.h"
#include "nn/network.h"

namespace fx {

class FrameAnalyzer {
 public:
  // Builds faceAnchors; the three networks stay unloaded until first used.
  FrameAnalyzer();
  FrameAnalyzer(const FrameAnalyzer&) = delete;
  FrameAnalyzer& operator=(const FrameAnalyzer&) = delete;

  // pixels: width x height straight RGBA bytes, rows bottom-up, followed by
  // the 128 x 128 RGBA face crop (rows bottom-up) when hasFaceCrop.
  // cropRegion: x0, y0, w, h (uv, y up) the crop shows. maskBytes becomes
  // width x height bytes, rows bottom-up; every field of scene is written.
  // The image must be 256 x 144 or 256 x 256 (std::invalid_argument
  // otherwise). May throw std::bad_alloc; previousMask and its size stay a
  // matching pair either way.
  void analyze(const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
               bool hasFaceCrop, const float cropRegion[4], std::vector<std::uint8_t>& maskBytes,
               SceneInfo& scene);

  const MaskHistory& previousMask() const { return previousMask_; }
  const std::vector<FaceAnchor>& faceAnchors() const { return faceAnchors_; }

 private:
  void detectFace(const std::uint8_t* crop, const float cropRegion[4], SceneInfo& scene);

  Network landscape_;
  Network square_;
  Network face_;
  std::vector<FaceAnchor> faceAnchors_;
  MaskHistory previousMask_;
  std::vector<float> probabilities_;
  ComponentScratch components_;
};

}  // namespace fx
