// The seam between the plug-in shell and person analysis: what an FxPlugin
// drives once per GL life and once per analysed frame. The module's
// registration hands each instance its stage (fx::Subject where the module
// carries the analysis, fx::SubjectOff where it does not); tests hand in a
// recorder.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/scene_info.h"

namespace fx {

// The "Person" parameter's choice of mask.
enum MaskSource : int { Auto = 0, AiPerson = 1, InputAlpha = 2, WholeFrame = 3 };

class SubjectStage {
 public:
  virtual ~SubjectStage() = default;

  // Render thread, host context current. initGL and releaseGL pair up with
  // the plug-in's GL life; releaseGL is safe on a stage never set up.
  virtual bool initGL() = 0;
  // One analysed frame, before the effect draws: inputMax is the used part of
  // the input texture, width x height the frame, now the module clock and dt
  // the frame's step; the stage may draw into its own targets and binds
  // outputFbo again before it returns.
  virtual void update(std::uint32_t inputTexture, const float inputMax[2], std::int32_t width,
                      std::int32_t height, MaskSource source, float soft, bool wantFaces,
                      double now, double dt, std::uint32_t outputFbo) = 0;
  // The mask the effect samples as uMask after update.
  virtual std::uint32_t maskTexture() const = 0;
  virtual void releaseGL() = 0;
  // The record effects read (EffectFrame::scene), alive as long as the stage.
  virtual const SceneInfo& scene() const = 0;
};

// Makes one plug-in instance's stage.
using SubjectStageFactory = std::unique_ptr<SubjectStage> (*)();

}  // namespace fx
