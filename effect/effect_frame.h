// The inputs of one frame of an effect, filled by the shell on the render
// thread and valid only during fx::Effect::render.
#pragma once

#include <cstdint>

#include "analysis/scene_info.h"

struct EffectFrame {
  std::int32_t width = 0;  // output size in pixels, > 0
  std::int32_t height = 0;
  double time = 0.0;       // seconds since the instance's time origin
  double deltaTime = 0.0;  // 0..0.25 s; 1/60 on the first frame
  std::int64_t frameIndex = 0;
  float bpm = 120.0f;
  float barPhase = 0.0f;  // [0, 1)
  std::uint32_t inputTexture = 0;
  float inputMax[2] = {1.0f, 1.0f};  // used part of the input texture
  std::uint32_t maskTexture = 0;
  bool personMask = false;
  const SceneInfo* scene = nullptr;
  std::uint32_t outputFbo = 0;
  const float* params = nullptr;  // the effect's own values first, in table order
  float mix = 1.0f;
};
