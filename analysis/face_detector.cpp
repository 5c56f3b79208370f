/*
 * Picks the most probable anchor from the network's logits and turns its regressors into a face
 * box in the frame. The chosen index also addresses the anchor table, so buildFaceAnchors has to
 * push anchors in the order of the network's outputs.
 */
#include "analysis/face_detector.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

struct AnchorGrid {
  std::int32_t cells;
  std::int32_t perCell;
};
// 16 x 16 x 2 = 512 and 8 x 8 x 6 = 384 anchors, together kFaceAnchorCount.
constexpr AnchorGrid kAnchorGrids[2] = {{16, 2}, {8, 6}};

}  // namespace

std::vector<FaceAnchor> buildFaceAnchors() {
  std::vector<FaceAnchor> anchors;
  anchors.reserve(kFaceAnchorCount);
  for (const AnchorGrid& g : kAnchorGrids) {
    const float cells = static_cast<float>(g.cells);
    for (std::int32_t j = 0; j < g.cells; ++j) {
      for (std::int32_t i = 0; i < g.cells; ++i) {
        for (std::int32_t a = 0; a < g.perCell; ++a) {
          anchors.push_back(
              {(static_cast<float>(i) + 0.5f) / cells, (static_cast<float>(j) + 0.5f) / cells});
        }
      }
    }
  }
  return anchors;
}

FaceChoice chooseFace(const float* logits, std::int32_t count) {
  FaceChoice choice;
  // Starting at the threshold lets one comparison serve as both the threshold and the maximum.
  float best = 0.5f;
  for (std::int32_t i = 0; i < count; ++i) {
    const float s = std::clamp(logits[i], -100.0f, 100.0f);
    const float p = 1.0f / (1.0f + std::exp(-s));
    if (p > best) {
      best = p;
      choice.index = i;
      choice.score = p;
    }
  }
  return choice;
}

void decodeFace(const FaceAnchor& anchor, const float* regressors, const float region[4],
                float face[4]) {
  const float cx = anchor.x + regressors[0] / 128.0f;
  const float cy = anchor.y + regressors[1] / 128.0f;
  const float w = regressors[2] / 128.0f;
  const float h = regressors[3] / 128.0f;
  const float left = cx - w / 2.0f;
  const float right = cx + w / 2.0f;
  const float top = cy - h / 2.0f;
  const float bottom = cy + h / 2.0f;
  // Crop units run down from the crop's top; the frame's y runs up.
  face[0] = region[0] + left * region[2];
  // The lower edge takes bottom: top 0.2 and bottom 0.6 give 0.4 to 0.8 of the region's height.
  face[1] = region[1] + (1.0f - bottom) * region[3];
  face[2] = region[0] + right * region[2];
  face[3] = region[1] + (1.0f - top) * region[3];
}

}  // namespace fx
