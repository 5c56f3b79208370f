// Shader texts shared by every pass: the vertex stage and the assembly of
// utility fragment sources.
#pragma once

#include <string>

// "#version 410 core" vertex stage writing vUV (0..1, y up) for a fullscreen
// triangle drawn with 3 vertices.
extern const char* const kFullscreenVertexShader;

// "#version 410 core\n" + kShaderPrelude + body.
std::string buildPassSource(const char* body);

// Fragment body of the "copy" pass: uIn at clamp(vUV, 0, 1) * uMax.
extern const char* const kCopyPassBody;
