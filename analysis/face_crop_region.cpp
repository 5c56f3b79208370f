/*
 * Aims the next face crop at the face found in the scene, or at the head when there is none.
 */
#include "analysis/face_crop_region.h"

#include <algorithm>

namespace fx {

void nextFaceCropRegion(const SceneInfo& scene, float frameAspect, float region[4]) {
  if (!scene.hasPerson) return;
  float cx, cy, size;
  if (scene.hasFace) {
    cx = (scene.face[0] + scene.face[2]) / 2.0f;
    cy = (scene.face[1] + scene.face[3]) / 2.0f;
    size = 4.2f * (scene.face[3] - scene.face[1]) / 2.0f;
  } else {
    cx = scene.head[0];
    cy = scene.head[1];
    size = 4.2f * scene.head[2];
  }
  size = std::clamp(size, 0.06f, 1.0f);
  const float aspect = frameAspect > 0.1f ? frameAspect : 0.1f;
  region[0] = cx - size / aspect / 2.0f;
  region[1] = cy - size / 2.0f;
  // Dividing by the aspect keeps the crop square in pixels: size 0.5 at aspect 2 is 0.25 wide.
  region[2] = size / aspect;
  region[3] = size;
}

}  // namespace fx
