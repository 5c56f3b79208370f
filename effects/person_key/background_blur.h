// The blurred picture Person Key's Blur fill shows where the frame is not
// kept: the frame averaged down by a power of two, then blurred by a
// separable Gaussian at that size, so a wide blur costs about one copy of the
// frame however wide it is. The body samples the result with linear
// filtering at the frame position, which also smooths the way back up.
#pragma once

#include <cstdint>

#include "gl/fullscreen_triangle.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"

struct BackgroundBlur {
  ShaderProgram downProgram;  // "person-key-down"
  ShaderProgram blurProgram;  // "person-key-blur"
  RenderTarget small;         // the result
  RenderTarget across;        // after the horizontal pass

  bool build();
  void release();
  // Draws the frame's used part of `input`, blurred by a Gaussian of sigma
  // output pixels, into `small`, for a frame of width x height. False when a
  // target cannot be made. Leaves its own framebuffer, viewport, program and
  // unit 0's texture bound; the caller binds its own afterwards.
  bool draw(const FullscreenTriangle& triangle, std::uint32_t input, const float inputMax[2],
            std::int32_t width, std::int32_t height, float sigma);
};

// How far the frame is scaled down for a Gaussian of sigma output pixels:
// the smallest power of two from 2 to 16 that leaves sigma under 4 texels.
int blurScaleFor(float sigma);
