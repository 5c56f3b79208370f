// The face detector's anchor table, the choice of the best anchor and the
// decoding of its box into frame coordinates.
#pragma once

#include <cstdint>
#include <vector>

namespace fx {

inline constexpr std::int32_t kFaceAnchorCount = 896;
inline constexpr std::int32_t kFaceRegressorsPerAnchor = 16;

// An anchor centre in crop units: 0..1 across the crop, y from its top.
struct FaceAnchor {
  float x, y;
};

// 16 x 16 cells with 2 anchors each, then 8 x 8 cells with 6 each; cell row
// outer, column middle, repeats inner (the networks' output order).
std::vector<FaceAnchor> buildFaceAnchors();

struct FaceChoice {
  std::int32_t index = -1;  // -1: no anchor above 0.5
  float score = 0.0f;
};

// The anchor with the highest probability strictly above 0.5 (logits clamped
// to -100..100); a tie keeps the earlier anchor.
FaceChoice chooseFace(const float* logits, std::int32_t count);

// Decodes an anchor's first four regressors (centre shift x, y, width,
// height in 128-pixel input units) and maps the box through region (x0, y0,
// w, h, uv, y up) to face = x0, y0, x1, y1 in frame uv, y up. Not clamped.
void decodeFace(const FaceAnchor& anchor, const float* regressors, const float region[4],
                float face[4]);

}  // namespace fx
