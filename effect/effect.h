// The effect interface the shell drives. Virtual slots in this order: the
// destructors, initGL, releaseGL, render, usesSubject, resume.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "effect/effect_frame.h"

namespace fx {

class Effect {
 public:
  virtual ~Effect() = default;
  // Creates every GL resource; false makes the plug-in's GL set-up fail.
  virtual bool initGL() = 0;
  virtual void releaseGL() = 0;
  // Draws the frame into frame.outputFbo.
  virtual void render(const EffectFrame& frame) = 0;
  // Asked on every rendered frame of an effect with kNeedsSubject.
  virtual bool usesSubject(const float* params) {
    (void)params;
    return true;
  }
  // Called once before the first rendered frame after a bypassed stretch.
  virtual void resume() {}

  // Handed in by whoever creates the effect, before initGL: the display name
  // (the program name in GL messages), how many of EffectFrame::params are
  // the effect's own and, for the shader's named accessors, their row names
  // in table order (static texts; none for a body that reads uP alone). The
  // effect reads no module-wide descriptor.
  void describe(const char* name, std::int32_t count, std::vector<const char*> rowNames = {}) {
    displayName = name ? name : "";
    paramCount = count;
    paramNames = std::move(rowNames);
  }

 protected:
  const char* displayName = "";  // static text, not owned
  std::int32_t paramCount = 0;
  std::vector<const char*> paramNames;  // static texts, not owned
};

}  // namespace fx
