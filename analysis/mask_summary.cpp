/*
 * Derives the scene's person, luma and alpha fields from one blended mask. The component search
 * comes first, because its labels and box feed both the person decision and the head estimate.
 * Coverage, by contrast, counts all mask pixels of at least 0.5, whichever component they belong
 * to.
 */
#include "analysis/mask_summary.h"

#include "analysis/head_estimate.h"
#include "analysis/luma_stats.h"

namespace fx {

PersonComponent summarizeMask(const float* values, const float* input, std::int32_t width,
                              std::int32_t height, std::int32_t alphaCount,
                              ComponentScratch& scratch, SceneInfo& scene) {
  const std::int32_t n = width * height;
  const PersonComponent person =
      findPersonComponent(values, width, height, scratch.labels, scratch.stack);

  const LumaSummary luma = measureLuma(input, values, n);
  for (int i = 0; i < 3; ++i) {
    scene.frameLuma[i] = luma.frame[i];
    scene.personLuma[i] = luma.person[i];
  }
  scene.inputHasAlpha = alphaCount > n / 200;
  scene.coverage = n > 0 ? static_cast<float>(luma.personCount) / static_cast<float>(n) : 0.0f;

  const SceneInfo defaults;
  // The strict comparison also rejects an empty component, so estimateHead gets one with pixels.
  scene.hasPerson = person.size > n / 400;
  if (scene.hasPerson) {
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    // Whole pixels, flipped to y up.
    scene.box[0] = static_cast<float>(person.minX) / w;
    // In an image 144 high, rows 36 to 107 give 1 - 108 / 144 = 0.25 here and 0.75 for the top.
    scene.box[1] = 1.0f - static_cast<float>(person.maxY + 1) / h;
    scene.box[2] = static_cast<float>(person.maxX + 1) / w;
    scene.box[3] = 1.0f - static_cast<float>(person.minY) / h;
    estimateHead(scratch.labels.data(), width, height, person, scene.head);
  } else {
    for (int i = 0; i < 4; ++i) scene.box[i] = defaults.box[i];
    for (int i = 0; i < 3; ++i) scene.head[i] = defaults.head[i];
  }
  // Cleared on every call, so a frame without a detection cannot keep an earlier face.
  scene.hasFace = false;
  for (int i = 0; i < 4; ++i) scene.face[i] = 0.0f;
  scene.faceScore = 0.0f;
  return person;
}

}  // namespace fx
