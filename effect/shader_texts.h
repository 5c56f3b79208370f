// The GLSL texts every effect program is assembled from.
#pragma once

#include <string>

#include "gl/shader_prelude.h"

// Standard declarations (vUV, fragColor, uIn..uFLum) and the source and mask
// helpers (autoLevel, srcPM, srcRGB, srcA, person, scanV).
extern const char* const kEffectInterface;
// main(): mix(srcPM(vUV), clamp(effect(vUV), 0, 1), clamp(uMix, 0, 1)).
extern const char* const kCompositeMain;

// "#version 410 core\n" + kShaderPrelude + kEffectInterface + body + kCompositeMain.
std::string buildEffectSource(const char* body);
