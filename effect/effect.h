// The effect interface the shell drives. Virtual slots in this order: the
// destructors, initGL, releaseGL, render, usesSubject, resume.
#pragma once

#include <cstdint>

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
  // (the program name in GL messages) and how many of EffectFrame::params are
  // the effect's own. The effect reads no module-wide descriptor.
  void describe(const char* name, std::int32_t count) {
    displayName = name ? name : "";
    paramCount = count;
  }

 protected:
  const char* displayName = "";  // static text, not owned
  std::int32_t paramCount = 0;
};

}  // namespace fx
