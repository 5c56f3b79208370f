// FxPlugin: the one class the kit sees. It builds the host parameters from
// kEffectDescriptor, owns the effect instance and the subject stage it is
// handed, and runs the frame pipeline: own clock, EffectFrame, copy pass or
// effect, GL state back to defaults.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/subject_stage.h"
#include "effect/effect.h"
#include "ffgl/ffgl_plugin.h"
#include "gl/fullscreen_triangle.h"
#include "gl/shader_program.h"
#include "gl/texture_2d.h"
#include "shell/effect_descriptor.h"

class FxPlugin : public CFFGLPlugin {
 public:
  // The subject stage is the one the module's registration makes (a test's
  // recorder in the shell tests); without one, the stage without analysis.
  explicit FxPlugin(std::unique_ptr<fx::SubjectStage> stage);
  FxPlugin();
  ~FxPlugin() override;
  FxPlugin(const FxPlugin&) = delete;
  FxPlugin& operator=(const FxPlugin&) = delete;

  // For the kit's factory: a new FxPlugin with a stage from makeStage in
  // *instance, FF_SUCCESS; FF_FAIL when either cannot be made.
  static FFResult create(CFFGLPlugin** instance, fx::SubjectStageFactory makeStage);

  FFResult InitGL(const FFGLViewportStruct* viewport) override;
  FFResult DeInitGL() override;
  char* GetParameterDisplay(FFUInt32 index) override;
  FFResult SetFloatParameter(FFUInt32 index, float value) override;
  FFResult SetTextParameter(FFUInt32 index, const char* value) override;
  float GetFloatParameter(FFUInt32 index) override;
  char* GetTextParameter(FFUInt32 index) override;
  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override;
  void SetBeatInfo(float bpm, float barPhase) override;

 protected:
  // Parameters.
  std::vector<ParamSpec> rows;
  std::vector<float> values;
  char displayText[128] = {};
  std::int32_t effectParamCount = 0;
  std::int32_t mixIndex = -1;
  std::int32_t personIndex = -1;
  std::int32_t edgeSoftIndex = -1;

  fx::Effect* effectInstance = nullptr;
  std::unique_ptr<fx::SubjectStage> subject;  // never null

  // GL objects, from InitGL to DeInitGL.
  ShaderProgram copyProgram;
  FullscreenTriangle triangle;
  Texture2D whiteMask;

  bool ready = false;
  bool bypassed = false;

  // Clock, on the module clock; -1 = unset.
  double timeOrigin = -1.0;
  double lastTime = -1.0;
  std::uint64_t frameCounter = 0;

 private:
  void buildParameters();
  char emptyText[1] = {};
};
