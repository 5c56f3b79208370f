// The GLSL texts every effect program is assembled from.
#pragma once

#include <string>

#include "gl/shader_prelude.h"

// The size of uP, the effect's own parameters in GLSL: the one number both
// kEffectInterface's declaration and fx::kMaxParams (how many values a pass
// uploads) are made from.
#define QELFX_MAX_PARAMS 32

namespace fx {
inline constexpr int kMaxParams = QELFX_MAX_PARAMS;
}  // namespace fx

// Standard declarations (vUV, fragColor, uIn..uFLum) and the source and mask
// helpers (autoLevel, srcPM, srcRGB, srcA, person, scanV).
extern const char* const kEffectInterface;
// main(): mix(srcPM(vUV), clamp(effect(vUV), 0, 1), clamp(uMix, 0, 1)).
extern const char* const kCompositeMain;

// "#version 410 core\n" + kShaderPrelude + kEffectInterface + accessors +
// body + kCompositeMain; accessors are the row defines of
// fx::paramAccessorDefines (none when empty).
std::string buildEffectSource(const char* body, const std::string& accessors = {});
