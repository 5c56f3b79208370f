// The subject stage of modules whose effect analyses nothing (no
// kNeedsSubject): the default scene record and nothing else, so the
// networks, the worker and the capture passes stay out of the module.
#pragma once

#include "analysis/subject_stage.h"

namespace fx {

class SubjectOff final : public SubjectStage {
 public:
  // A descriptor that does ask for analysis in such a module fails its GL
  // set-up with a message instead of silently analysing nothing.
  bool initGL() override;
  void update(std::uint32_t, const float*, std::int32_t, std::int32_t, MaskSource, float, bool,
              double, double, std::uint32_t) override {}
  std::uint32_t maskTexture() const override { return 0; }
  void releaseGL() override {}
  const SceneInfo& scene() const override { return defaults; }

 private:
  SceneInfo defaults;
};

}  // namespace fx
