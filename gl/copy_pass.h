// The "copy" pass: the used part of an input texture stretched over the
// viewport unchanged. The frame pipeline draws it when the effect is
// bypassed; tests and benchmarks draw the same pass.
#pragma once

#include <cstdint>

#include "gl/fullscreen_triangle.h"
#include "gl/shader_program.h"

// kFullscreenVertexShader and kCopyPassBody, built under the name "copy".
bool buildCopyProgram(ShaderProgram& program);

// The pass draw state (setPassDrawState), the program current, inputTexture
// on unit 0 as uIn, uMax = inputMax, one triangle. The caller binds the
// target and sets the viewport.
void drawCopyPass(ShaderProgram& program, const FullscreenTriangle& triangle,
                  std::uint32_t inputTexture, const float inputMax[2]);
