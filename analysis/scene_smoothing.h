// What the render thread does with the worker's scene records: the take-over
// of a new result and the easing of the record effects read.
#pragma once

#include "analysis/scene_info.h"

namespace fx {

// A new result reaches the smoothed record: hasPerson always; the unsmoothed
// fields (hasFace, faceScore, coverage, maskChange, inputHasAlpha) when the
// record already holds a result, every field when it does not.
void takeOverScene(SceneInfo& smoothed, bool smoothedValid, const SceneInfo& result);

// Eases smoothed toward target over dt seconds: box, face (which jumps where
// it is still empty) and head with 1 - exp(-14 dt), the luma points with
// 1 - exp(-3 dt).
void easeScene(SceneInfo& smoothed, const SceneInfo& target, double dt);

}  // namespace fx
