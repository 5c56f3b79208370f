// What the render thread does with the worker's scene records: sizes it
// derives from the frame, the take-over of a new result and the easing of the
// record effects read.
#pragma once

#include <cstdint>

#include "analysis/scene_info.h"

namespace fx {

// The mask target keeps the frame's aspect with its longer side at most 1280
// (1920 x 1080 gives 1280 x 720). 32-bit integer arithmetic, truncating.
void maskTargetSize(std::int32_t width, std::int32_t height, std::int32_t& maskWidth,
                    std::int32_t& maskHeight);

// Frames at least 1.3 times wider than tall are analysed at 256 x 144, all
// others at 256 x 256.
float frameAspectOf(std::int32_t width, std::int32_t height);
std::int32_t analysisHeightFor(float aspect);

// A new result reaches the smoothed record: hasPerson always; the unsmoothed
// fields (hasFace, faceScore, coverage, maskChange, inputHasAlpha) when the
// record already holds a result, every field when it does not.
void takeOverScene(SceneInfo& smoothed, bool smoothedValid, const SceneInfo& result);

// Eases smoothed toward target over dt seconds: box, face (which jumps where
// it is still empty) and head with 1 - exp(-14 dt), the luma points with
// 1 - exp(-3 dt).
void easeScene(SceneInfo& smoothed, const SceneInfo& target, double dt);

}  // namespace fx
