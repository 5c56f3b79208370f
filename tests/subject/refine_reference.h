// The person-mask refinement as first written: sixteen full-size lookups of
// the input and of the network mask for every mask pixel. The stage's guided
// refinement is held to it (within 1/255) by the tests and timed against it
// by the subject benchmark.
#pragma once

#include <cstdint>

#include "gl/fullscreen_triangle.h"
#include "gl/shader_program.h"

namespace testsupport {

class ReferenceRefine {
 public:
  bool build();
  // Draws into the bound framebuffer over the current viewport: the network
  // mask (R8, linear, clamped) on unit 0, the input on unit 1.
  void draw(std::uint32_t networkMask, std::int32_t maskWidth, std::int32_t maskHeight,
            std::uint32_t input, const float inputMax[2], float soft);
  void release();

 private:
  ShaderProgram program;
  FullscreenTriangle triangle;
};

}  // namespace testsupport
