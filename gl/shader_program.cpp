// ShaderProgram and compileShaderStage: build, release and the uniform cache.
#include "gl/shader_program.h"

#include <cctype>
#include <cstring>

#include "log/log.h"

namespace {

constexpr GLsizei kInfoLogSize = 4096;

// Drivers end their info logs with a newline; log messages carry none.
void trimTrailingSpace(char* text) {
  std::size_t length = std::strlen(text);
  while (length > 0 && std::isspace(static_cast<unsigned char>(text[length - 1]))) --length;
  text[length] = '\0';
}

}  // namespace

std::uint32_t compileShaderStage(GLenum stageType, const char* source, const char* programName) {
  const GLuint shader = glCreateShader(stageType);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint status = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
  if (status == GL_TRUE) return shader;

  char info[kInfoLogSize] = {};
  glGetShaderInfoLog(shader, kInfoLogSize - 1, nullptr, info);
  trimTrailingSpace(info);
  logMessage("shader '%s' (%s) failed: %s", programName,
             stageType == GL_VERTEX_SHADER ? "vs" : "fs", info);
  glDeleteShader(shader);
  return 0;
}

bool ShaderProgram::build(const char* vertexSource, const char* fragmentSource, const char* name) {
  release();  // no program and an empty cache until the link succeeds
  // Both stages are compiled so a broken vertex stage does not hide the
  // fragment stage's message.
  const GLuint vs = compileShaderStage(GL_VERTEX_SHADER, vertexSource, name);
  const GLuint fs = compileShaderStage(GL_FRAGMENT_SHADER, fragmentSource, name);
  if (vs == 0 || fs == 0) {
    if (vs != 0) glDeleteShader(vs);
    if (fs != 0) glDeleteShader(fs);
    return false;
  }

  const GLuint id = glCreateProgram();
  glAttachShader(id, vs);
  glAttachShader(id, fs);
  glLinkProgram(id);
  // GL keeps the stages alive while they are attached.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint status = GL_FALSE;
  glGetProgramiv(id, GL_LINK_STATUS, &status);
  if (status == GL_TRUE) {
    program = id;
    return true;
  }

  char info[kInfoLogSize] = {};
  glGetProgramInfoLog(id, kInfoLogSize - 1, nullptr, info);
  trimTrailingSpace(info);
  logMessage("program '%s' link failed: %s", name, info);
  glDeleteProgram(id);
  return false;
}

void ShaderProgram::release() {
  if (program != 0) glDeleteProgram(program);
  program = 0;
  uniformCache.clear();
}

std::int32_t ShaderProgram::uniformLocation(const char* name) {
  const std::size_t length = std::strlen(name);
  for (const auto& entry : uniformCache) {
    if (entry.first.size() == length && std::memcmp(entry.first.data(), name, length) == 0) {
      return entry.second;
    }
  }
  const std::int32_t location = program != 0 ? glGetUniformLocation(program, name) : -1;
  uniformCache.emplace_back(name, location);
  return location;
}
