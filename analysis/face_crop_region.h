// Where the render thread takes the next face crop from.
#pragma once

#include "analysis/scene_info.h"

namespace fx {

// For a published scene with hasPerson: a square of 2.1 face heights around
// the face, or of 4.2 head radii around the head without one (0.06..1 frame
// heights), as x0, y0, w, h on a frame of width / height frameAspect. Not
// clamped to the frame. Without a person, region keeps its value.
void nextFaceCropRegion(const SceneInfo& scene, float frameAspect, float region[4]);

}  // namespace fx
