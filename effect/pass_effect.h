// The single-pass effect: one GLSL function `effect` assembled with the shared
// prelude, the standard interface and the composite main, drawn as one
// fullscreen triangle.
#pragma once

#include <string>

#include "effect/effect.h"
#include "gl/fullscreen_triangle.h"
#include "gl/shader_program.h"

namespace fx {

class PassEffect : public Effect {
 public:
  explicit PassEffect(const char* body) : body(body) {}
  ~PassEffect() override = default;

  bool initGL() override;
  void releaseGL() override;
  void render(const EffectFrame& frame) override;
  // usesSubject and resume keep fx::Effect's defaults.

  // Hooks for derived effects (slots 7 to 10).
  virtual bool initPassResources() { return true; }
  virtual void releasePassResources() {}
  virtual void beforePass(const EffectFrame& frame) { (void)frame; }
  virtual void setPassUniforms(const EffectFrame& frame, ShaderProgram& program) {
    (void)frame;
    (void)program;
  }

  // Makes the program current and sets uIn .. uFLum; texture unit 1 is active
  // afterwards.
  void setStandardUniforms(const EffectFrame& frame, int count);

 protected:
  const char* body;  // static text, not owned
  ShaderProgram program;
  FullscreenTriangle triangle;
};

}  // namespace fx
