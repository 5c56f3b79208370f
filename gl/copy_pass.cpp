// buildCopyProgram and drawCopyPass.
#include "gl/copy_pass.h"

#include <string>

#include "gl/gl_api.h"
#include "gl/pass_source.h"
#include "gl/pass_state.h"

// Builds and draws a pass that samples one texture across the viewport. buildCopyProgram must have
// succeeded, and the triangle's vertex array must exist, before drawCopyPass runs.
bool buildCopyProgram(ShaderProgram& program) {
  const std::string fragment = buildPassSource(kCopyPassBody);
  return program.build(kFullscreenVertexShader, fragment.c_str(), "copy");
}

void drawCopyPass(ShaderProgram& program, const FullscreenTriangle& triangle,
                  std::uint32_t inputTexture, const float inputMax[2]) {
  setPassDrawState();
  glUseProgram(program.program);
  bindPassTexture(0, inputTexture);
  std::int32_t loc = program.uniformLocation("uIn");
  // The sampler takes the unit number, 0, not the texture name; a negative location means there is
  // nothing to set.
  if (loc >= 0) glUniform1i(loc, 0);
  loc = program.uniformLocation("uMax");
  if (loc >= 0) glUniform2f(loc, inputMax[0], inputMax[1]);
  triangle.draw();
}
