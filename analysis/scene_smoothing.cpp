// Frame-derived sizes, take-over and easing of the scene record.
#include "analysis/scene_smoothing.h"

#include <algorithm>
#include <cmath>

namespace fx {

namespace {

constexpr std::int32_t kMaskMaxSide = 1280;
constexpr float kLandscapeAspect = 1.3f;

float toward(float value, float target, float fraction) {
  return value + (target - value) * fraction;
}

}  // namespace

void maskTargetSize(std::int32_t width, std::int32_t height, std::int32_t& maskWidth,
                    std::int32_t& maskHeight) {
  std::int32_t mw = height > width ? std::min(width, width * kMaskMaxSide / std::max(height, 1))
                                   : std::min(width, kMaskMaxSide);
  if (mw <= 1) mw = 1;
  maskWidth = mw;
  maskHeight = std::max(1, height * mw / std::max(width, 1));
}

float frameAspectOf(std::int32_t width, std::int32_t height) {
  return static_cast<float>(width) / static_cast<float>(std::max(height, 1));
}

std::int32_t analysisHeightFor(float aspect) { return aspect >= kLandscapeAspect ? 144 : 256; }

void takeOverScene(SceneInfo& smoothed, bool smoothedValid, const SceneInfo& result) {
  if (!smoothedValid) {
    smoothed = result;
    return;
  }
  smoothed.hasPerson = result.hasPerson;
  smoothed.hasFace = result.hasFace;
  smoothed.faceScore = result.faceScore;
  smoothed.coverage = result.coverage;
  smoothed.maskChange = result.maskChange;
  smoothed.inputHasAlpha = result.inputHasAlpha;
}

void easeScene(SceneInfo& smoothed, const SceneInfo& target, double dt) {
  if (dt < 0.0) dt = 0.0;
  const auto k = static_cast<float>(1.0 - std::exp(-14.0 * dt));
  const auto k3 = static_cast<float>(1.0 - std::exp(-3.0 * dt));
  for (int i = 0; i < 4; ++i) {
    smoothed.box[i] = toward(smoothed.box[i], target.box[i], k);
    if (target.hasFace) {
      // Per coordinate, in order: once x1 has jumped, y1 already eases.
      smoothed.face[i] =
          smoothed.face[2] > 0.0f ? toward(smoothed.face[i], target.face[i], k) : target.face[i];
    }
  }
  for (int i = 0; i < 3; ++i) smoothed.head[i] = toward(smoothed.head[i], target.head[i], k);
  for (int i = 0; i < 3; ++i) {
    smoothed.personLuma[i] = toward(smoothed.personLuma[i], target.personLuma[i], k3);
    smoothed.frameLuma[i] = toward(smoothed.frameLuma[i], target.frameLuma[i], k3);
  }
}

}  // namespace fx
