// What the subject stage's passes share: building a full-screen pass and
// setting a uniform only where the program has it (the compiler may have
// removed it).
#pragma once

#include <cstdint>
#include <string>

#include "gl/gl_api.h"
#include "gl/pass_source.h"
#include "gl/shader_program.h"

namespace fx {

inline bool buildPass(ShaderProgram& program, const char* body, const char* name) {
  const std::string fragment = buildPassSource(body);
  return program.build(kFullscreenVertexShader, fragment.c_str(), name);
}

inline void setInt(ShaderProgram& program, const char* name, GLint value) {
  const std::int32_t loc = program.uniformLocation(name);
  if (loc >= 0) glUniform1i(loc, value);
}

inline void setFloat(ShaderProgram& program, const char* name, float value) {
  const std::int32_t loc = program.uniformLocation(name);
  if (loc >= 0) glUniform1f(loc, value);
}

inline void setVec2(ShaderProgram& program, const char* name, float x, float y) {
  const std::int32_t loc = program.uniformLocation(name);
  if (loc >= 0) glUniform2f(loc, x, y);
}

inline void setVec4(ShaderProgram& program, const char* name, const float v[4]) {
  const std::int32_t loc = program.uniformLocation(name);
  if (loc >= 0) glUniform4f(loc, v[0], v[1], v[2], v[3]);
}

}  // namespace fx
