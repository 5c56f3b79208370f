// Take-over and easing of the scene record.
#include "analysis/scene_smoothing.h"

#include <cmath>

namespace fx {

namespace {

float toward(float value, float target, float fraction) {
  return value + (target - value) * fraction;
}

}  // namespace

// Once a result is held, box, head, face and the luma points are not copied here: easeScene moves
// them, and a copy would make them jump.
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
  // A negative dt would make both fractions negative and push values away from their targets.
  if (dt < 0.0) dt = 0.0;
  // Exponential decay makes the easing independent of frame rate: two steps of dt / 2 close the
  // same gap as one of dt. At dt = 1/60, k is about 0.21 and k3 about 0.05.
  const auto k = static_cast<float>(1.0 - std::exp(-14.0 * dt));
  const auto k3 = static_cast<float>(1.0 - std::exp(-3.0 * dt));
  for (int i = 0; i < 4; ++i) {
    smoothed.box[i] = toward(smoothed.box[i], target.box[i], k);
    // Without a face the last rectangle stays, so a returning face eases from there.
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
