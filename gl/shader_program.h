// A linked GLSL program with a cached uniform-location lookup.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gl/gl_api.h"

// Compiles one stage; 0 on failure (the info log goes to the log channel).
std::uint32_t compileShaderStage(GLenum stageType, const char* source, const char* programName);

struct ShaderProgram {
  std::uint32_t program = 0;  // 0 = not built or build failed
  // Every name asked for since the last build, in first-asked order, with the
  // location GL gave (-1 kept for absent names).
  std::vector<std::pair<std::string, std::int32_t>> uniformCache;

  bool build(const char* vertexSource, const char* fragmentSource, const char* name);
  void release();
  // Cached after the first call for a name: no GL query, no allocation.
  std::int32_t uniformLocation(const char* name);
};
