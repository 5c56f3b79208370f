// The mask pass for "AI Person": the worker's coarse network mask refined to
// the mask target, guided by the input's colours (joint bilateral
// upsampling, then a soft threshold). Per frame it costs about a copy of the
// frame, where a 16-tap lookup per mask pixel used to cost several:
// - a guide pass draws each mask cell's centre colour and mask value once
//   (float, so they are the values a per-pixel lookup would give);
// - the runs of cells whose 4 x 4 windows are wholly person are filled with
//   1 and the rest cleared to 0, which is exactly what the refinement gives
//   there;
// - the refinement proper runs only where the stencil marks windows that
//   mix person and background, with the same full-screen triangle, so every
//   pixel it draws is computed exactly as before.
// Masks are uploaded into the texture the last frames did not sample: a
// driver that copies uploads on the calling thread (software GL) would
// otherwise wait for the draws that read the previous mask. The runs come
// with the mask, found by the thread that published it, so the render thread
// only copies them.
#pragma once

#include <cstdint>

#include "analysis/mask_runs.h"
#include "gl/fullscreen_triangle.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "gl/texture_2d.h"

namespace fx {

class NetworkMaskPass {
 public:
  bool initGL();
  void releaseGL();

  // A new network mask: width x height bytes, rows bottom-up, and its runs
  // (findMaskRuns of the same mask).
  void upload(const std::uint8_t* mask, std::int32_t width, std::int32_t height,
              const MaskRuns& runs);
  // Refines the latest mask into target (R8) at its size; inputMax is the
  // used part of the input texture, soft the "Edge Soft" value. Leaves
  // program 0, units 0 and 1 without textures, and the stencil state at its
  // defaults; binds fallbackFbo where a target is missing.
  void draw(const RenderTarget& target, std::uint32_t inputTexture, const float inputMax[2],
            float soft, std::uint32_t fallbackFbo);

  const Texture2D& networkMask() const { return masks[current]; }

 private:
  bool drawGuide(std::uint32_t inputTexture, const float inputMax[2], std::uint32_t fallbackFbo);
  bool ensureStencil(const RenderTarget& target);
  void drawRuns(std::int32_t width, std::int32_t height);
  void drawRefinement(std::uint32_t inputTexture, const float inputMax[2], float soft);
  // The guide and refinement programs in use: a texture of the mask's cells
  // on unit 0 as cellsName, the input on unit 1, uMax and uMaskSize set.
  void useOverCells(ShaderProgram& program, const char* cellsName, std::uint32_t cells,
                    std::uint32_t inputTexture, const float inputMax[2]);

  ShaderProgram guideProgram;   // "subject-guide"
  ShaderProgram runsProgram;    // "subject-runs"
  ShaderProgram refineProgram;  // "subject-refine"
  FullscreenTriangle triangle;
  RenderTarget guideTarget;  // per mask cell: colour and mask value, RGBA32F
  Texture2D masks[2];        // R8; the latest in masks[current]
  int current = 0;

  // The runs of the latest mask, as quads in a vertex buffer: refined
  // first, then filled.
  std::int32_t refinedVertices = 0;
  std::int32_t filledVertices = 0;
  std::uint32_t runsArray = 0;
  std::uint32_t runsBuffer = 0;

  // The target's texture with a stencil buffer, in a framebuffer of ours.
  std::uint32_t stencilFramebuffer = 0;
  std::uint32_t stencilBuffer = 0;
  std::uint32_t stencilTexture = 0;  // the target texture it was made for
  std::int32_t stencilWidth = 0;
  std::int32_t stencilHeight = 0;
  bool stencilComplete = false;
};

}  // namespace fx
