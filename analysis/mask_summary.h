// The scene fields that follow from the blended mask alone: person box and
// head, coverage, luma and the alpha flag. The face fields are the face
// stage's.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/person_components.h"
#include "analysis/scene_info.h"

namespace fx {

// Scratch of the labelling, kept from frame to frame.
struct ComponentScratch {
  std::vector<std::int32_t> labels;
  std::vector<std::int32_t> stack;
};

// values: width x height blended mask values, input: the matching network
// input (R, G, B in 0..1), both in network row order; alphaCount: pixels
// with alpha below one half. Writes hasPerson, box, head, coverage,
// inputHasAlpha, personLuma and frameLuma, and clears the face fields.
// Answers the person component (labelled in scratch.labels).
PersonComponent summarizeMask(const float* values, const float* input, std::int32_t width,
                              std::int32_t height, std::int32_t alphaCount,
                              ComponentScratch& scratch, SceneInfo& scene);

}  // namespace fx
