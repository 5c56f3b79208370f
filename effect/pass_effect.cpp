// fx::PassEffect: program assembly, standard uniforms and the draw.
#include "effect/pass_effect.h"

#include <algorithm>

#include "effect/param_accessors.h"
#include "effect/shader_texts.h"
#include "gl/gl_api.h"
#include "gl/pass_source.h"
#include "gl/pass_state.h"
#include "log/log.h"

namespace fx {

namespace {

// Builds one GLSL program from an effect's body text and its parameter names, then draws it as a
// fullscreen triangle into the frame's output framebuffer. initGL has to succeed before render,
// and releaseGL undoes it. Each render runs beforePass, binds the output, sets the standard
// uniforms, lets setPassUniforms add or replace some, and draws. The constant bounds the frame
// number sent to the shader: a float holds whole numbers exactly only up to 16777216.
constexpr std::int64_t kFrameWrap = 100000;

}  // namespace

bool PassEffect::initGL() {
  // Each step returns at the first failure without undoing the earlier ones; releaseGL is what
  // frees them.
  if (!triangle.ensure()) return false;
  std::string accessors;
  std::string problem;
  if (!paramAccessorDefines(paramNames, kMaxParams, &accessors, &problem)) {
    logMessage("shader '%s': %s", displayName, problem.c_str());
    return false;
  }
  const std::string fragment = buildEffectSource(body, accessors);
  if (!program.build(kFullscreenVertexShader, fragment.c_str(), displayName)) {
    return false;
  }
  // The hook runs last, so a derived effect can rely on the triangle and the main program.
  // releaseGL goes through the same resources in reverse.
  return initPassResources();
}

void PassEffect::releaseGL() {
  releasePassResources();
  program.release();
  triangle.release();
}

void PassEffect::render(const EffectFrame& frame) {
  // Has to precede the output bindings: a hook such as Person Key's blur leaves its own
  // framebuffer, viewport and program bound.
  beforePass(frame);
  glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFbo);
  glViewport(0, 0, frame.width, frame.height);
  setPassDrawState();
  setStandardUniforms(frame, paramCount);
  // The program is current by now, so the hook's glUniform calls reach it.
  setPassUniforms(frame, program);
  triangle.draw();
}

void PassEffect::setStandardUniforms(const EffectFrame& frame, int count) {
  // A frame without a scene record reads as "no analysis".
  static const SceneInfo kDefaultScene;
  const SceneInfo& scene = frame.scene ? *frame.scene : kDefaultScene;

  glUseProgram(program.program);
  // A negative location means the linked program does not use the uniform. The texture is bound
  // regardless, and only the upload is skipped.
  std::int32_t loc = program.uniformLocation("uIn");
  bindPassTexture(0, frame.inputTexture);
  if (loc >= 0) glUniform1i(loc, 0);
  loc = program.uniformLocation("uMask");
  bindPassTexture(1, frame.maskTexture);
  if (loc >= 0) glUniform1i(loc, 1);
  if ((loc = program.uniformLocation("uMax")) >= 0) {
    glUniform2f(loc, frame.inputMax[0], frame.inputMax[1]);
  }
  if ((loc = program.uniformLocation("uRes")) >= 0) {
    glUniform2f(loc, static_cast<float>(frame.width), static_cast<float>(frame.height));
  }
  if ((loc = program.uniformLocation("uTime")) >= 0) {
    glUniform1f(loc, static_cast<float>(frame.time));
  }
  if ((loc = program.uniformLocation("uMix")) >= 0) glUniform1f(loc, frame.mix);

  // All 32 elements in one call; rows past the effect's own stay zero.
  float values[kMaxParams] = {};
  // Null params give 0, which makes the copy below an empty range. A count of 40 would copy 32
  // values, a count of 7 copies 7.
  const int used = frame.params ? std::clamp(count, 0, kMaxParams) : 0;
  std::copy(frame.params, frame.params + used, values);
  // The array is looked up by its first element, then by its bare name, so either spelling finds
  // it.
  loc = program.uniformLocation("uP[0]");
  if (loc < 0) loc = program.uniformLocation("uP");
  if (loc >= 0) glUniform1fv(loc, kMaxParams, values);

  if ((loc = program.uniformLocation("uBox")) >= 0) {
    glUniform4f(loc, scene.box[0], scene.box[1], scene.box[2], scene.box[3]);
  }
  if ((loc = program.uniformLocation("uHead")) >= 0) {
    glUniform3f(loc, scene.head[0], scene.head[1], scene.head[2]);
  }
  if ((loc = program.uniformLocation("uFace")) >= 0) {
    glUniform4f(loc, scene.face[0], scene.face[1], scene.face[2], scene.face[3]);
  }
  if ((loc = program.uniformLocation("uHasFace")) >= 0) {
    glUniform1f(loc, scene.hasFace ? 1.0f : 0.0f);
  }
  if ((loc = program.uniformLocation("uHasPerson")) >= 0) {
    glUniform1f(loc, scene.hasPerson ? 1.0f : 0.0f);
  }
  if ((loc = program.uniformLocation("uPerson")) >= 0) {
    // Comes from the frame's mask, not from the scene record, so it can differ from uHasPerson.
    glUniform1f(loc, frame.personMask ? 1.0f : 0.0f);
  }
  if ((loc = program.uniformLocation("uBeat")) >= 0) glUniform1f(loc, frame.barPhase);
  if ((loc = program.uniformLocation("uFrame")) >= 0) {
    // Frame 100005 is sent as 5, so a shader sees the number jump back to 0 at each multiple of
    // 100000.
    glUniform1f(loc, static_cast<float>(frame.frameIndex % kFrameWrap));
  }
  if ((loc = program.uniformLocation("uPLum")) >= 0) {
    glUniform3f(loc, scene.personLuma[0], scene.personLuma[1], scene.personLuma[2]);
  }
  if ((loc = program.uniformLocation("uFLum")) >= 0) {
    glUniform3f(loc, scene.frameLuma[0], scene.frameLuma[1], scene.frameLuma[2]);
  }
}

}  // namespace fx
