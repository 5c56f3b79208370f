// NetworkMaskPass: guide, runs and stencilled refinement.
#include "analysis/network_mask_pass.h"

#include <string>

#include "analysis/frame_sizes.h"
#include "analysis/pass_uniforms.h"
#include "analysis/subject_passes.h"
#include "gl/gl_api.h"
#include "gl/pass_state.h"
#include "log/log.h"

namespace fx {

namespace {

// Deletes one GL object by its plain record's name and zeroes the name.
template <typename Delete>
void deleteName(Delete glDelete, std::uint32_t& name) {
  // The GL call takes a pointer to GLuint, hence the copy. A zero name is skipped, so releasing
  // twice or after a partial init deletes nothing extra.
  const GLuint held = name;
  if (held != 0) glDelete(1, &held);
  name = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// GL life cycle

bool NetworkMaskPass::initGL() {
  // The chain stops at the first failure, before the vertex array and buffer exist; their names
  // are made only once all programs are built.
  const std::string runsFragment = buildPassSource(kSubjectRunsBody);
  if (!triangle.ensure() || !buildPass(guideProgram, kSubjectGuideBody, "subject-guide") ||
      !runsProgram.build(kSubjectRunsVertex, runsFragment.c_str(), "subject-runs") ||
      !buildPass(refineProgram, kSubjectRefineBody, "subject-refine")) {
    return false;
  }
  // A failure here leaves the pass usable: masks are made again at the first
  // result's size.
  for (Texture2D& mask : masks) mask.create(kAnalysisWidth, kLandscapeHeight, GL_R8, true, false);
  current = 0;
  refinedVertices = filledVertices = 0;

  GLuint array = 0;
  GLuint buffer = 0;
  glGenVertexArrays(1, &array);
  glGenBuffers(1, &buffer);
  runsArray = array;
  runsBuffer = buffer;
  glBindVertexArray(array);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glEnableVertexAttribArray(0);
  // One attribute carries x, y, sx, sy in 16 bytes. The vertex array remembers the buffer bound
  // here, so upload can replace that buffer's storage without setting the pointer again.
  glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  return true;
}

void NetworkMaskPass::releaseGL() {
  guideProgram.release();
  runsProgram.release();
  refineProgram.release();
  triangle.release();
  guideTarget.release();
  for (Texture2D& mask : masks) mask.release();
  deleteName(glDeleteVertexArrays, runsArray);
  deleteName(glDeleteBuffers, runsBuffer);
  deleteName(glDeleteFramebuffers, stencilFramebuffer);
  deleteName(glDeleteRenderbuffers, stencilBuffer);
  // Forgetting the texture and size makes the next ensureStencil allocate storage and check
  // completeness again, even for a target with the same name and size as before.
  stencilTexture = 0;
  stencilWidth = stencilHeight = 0;
  refinedVertices = filledVertices = 0;
}

// ---------------------------------------------------------------------------
// A new mask

void NetworkMaskPass::upload(const std::uint8_t* mask, std::int32_t width, std::int32_t height,
                             const MaskRuns& runs) {
  // The new mask goes into the texture that is not current, so the one that earlier draws read is
  // left alone until the roles swap.
  Texture2D& next = masks[1 - current];
  // A zero name covers a texture whose creation failed in initGL or that was released.
  if (next.name == 0 || next.width != width || next.height != height)
    next.create(width, height, GL_R8, true, false);
  glBindTexture(GL_TEXTURE_2D, next.name);
  beginPixelUpload();
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, mask);
  endPixelUpload();
  glBindTexture(GL_TEXTURE_2D, 0);
  current = 1 - current;

  // These counts are offsets into the vertex buffer filled below and belong to the mask just made
  // current; the three have to change together.
  refinedVertices = runs.refinedVertices;
  filledVertices = runs.filledVertices;
  // New storage for each mask, so the upload never waits for draws that
  // read the previous runs.
  glBindBuffer(GL_ARRAY_BUFFER, runsBuffer);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(runs.vertices.size() * sizeof(float)),
               runs.vertices.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// ---------------------------------------------------------------------------
// Per frame

void NetworkMaskPass::draw(const RenderTarget& target, std::uint32_t inputTexture,
                           const float inputMax[2], float soft, std::uint32_t fallbackFbo) {
  const std::int32_t width = target.texture.width;
  const std::int32_t height = target.texture.height;
  setPassDrawState();
  // If the guide cannot be made, the target is left untouched and only the bindings below are
  // reset.
  if (drawGuide(inputTexture, inputMax, fallbackFbo)) {
    // Without a stencil the refinement covers the whole target: slower, the
    // same mask.
    const bool stencilled = ensureStencil(target);
    // The guide pass and ensureStencil both leave another framebuffer bound, and the guide has its
    // own viewport, so both are set again here.
    glBindFramebuffer(GL_FRAMEBUFFER, stencilled ? stencilFramebuffer : target.framebuffer);
    glViewport(0, 0, width, height);
    if (stencilled) {
      drawRuns(width, height);
      // drawRuns returns early for an all-background mask with the test still off, so it is
      // enabled here rather than relied on. Only pixels marked 1 are refined.
      glEnable(GL_STENCIL_TEST);
      glStencilFunc(GL_EQUAL, 1, 0xFF);
      glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    }
    // With no mixed windows the clear and the filled runs already make the finished mask.
    if (!stencilled || refinedVertices > 0) drawRefinement(inputTexture, inputMax, soft);
    glDisable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 0, ~0u);
  }
  // Unit 1 is cleared first so that unit 0 is left active.
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

bool NetworkMaskPass::drawGuide(std::uint32_t inputTexture, const float inputMax[2],
                                std::uint32_t fallbackFbo) {
  // The guide holds one texel per mask cell plus a border on each side, so its size follows the
  // network mask and not the target. It is redrawn each frame because it also reads the input
  // texture.
  const Texture2D& mask = masks[current];
  const std::int32_t width = mask.width + 2 * kGuideBorder;
  const std::int32_t height = mask.height + 2 * kGuideBorder;
  if (!guideTarget.ensure(width, height, GL_RGBA32F, false, false)) return false;
  guideTarget.bind(fallbackFbo);
  glViewport(0, 0, width, height);
  useOverCells(guideProgram, "uMask", mask.name, inputTexture, inputMax);
  triangle.draw();
  return true;
}

bool NetworkMaskPass::ensureStencil(const RenderTarget& target) {
  // A target without a framebuffer of its own takes the unstencilled path in draw.
  if (target.framebuffer == 0) return false;
  const std::uint32_t texture = target.texture.name;
  const std::int32_t width = target.texture.width;
  const std::int32_t height = target.texture.height;
  // Storage and the completeness check depend on these three values alone, so an unchanged target
  // costs only the two attachments below.
  const bool remade = texture != stencilTexture || width != stencilWidth || height != stencilHeight;
  if (remade) {
    stencilTexture = texture;
    stencilWidth = width;
    stencilHeight = height;
    // The name is generated once and kept; a later change of size only replaces its storage.
    if (stencilBuffer == 0) {
      GLuint renderbuffer = 0;
      glGenRenderbuffers(1, &renderbuffer);
      stencilBuffer = renderbuffer;
    }
    glBindRenderbuffer(GL_RENDERBUFFER, stencilBuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (stencilFramebuffer == 0) {
      GLuint framebuffer = 0;
      glGenFramebuffers(1, &framebuffer);
      stencilFramebuffer = framebuffer;
    }
  }
  // Attached on every frame: a target texture remade under the same name is
  // a new texture, which our framebuffer would not see otherwise.
  glBindFramebuffer(GL_FRAMEBUFFER, stencilFramebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                            stencilBuffer);
  // The stored answer is reused, including a failure, so an incomplete framebuffer is logged once
  // per change and not on every frame.
  if (!remade) return stencilComplete;
  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  stencilComplete = status == GL_FRAMEBUFFER_COMPLETE;
  if (!stencilComplete) {
    logMessage("fbo incomplete 0x%x (%dx%d fmt 0x%x)", status, static_cast<int>(width),
               static_cast<int>(height), static_cast<unsigned>(GL_DEPTH24_STENCIL8));
  }
  return stencilComplete;
}

void NetworkMaskPass::drawRuns(std::int32_t width, std::int32_t height) {
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClearStencil(0);
  // The stencil write mask also limits glClear, so it is opened before the clear.
  glStencilMask(~0u);
  // Clearing gives background pixels their final 0 without drawing them, and unmarks every pixel
  // for the refinement.
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  if (refinedVertices + filledVertices == 0) return;
  const Texture2D& mask = masks[current];
  glUseProgram(runsProgram.program);
  setVec2(runsProgram, "uMaskSize", static_cast<float>(mask.width),
          static_cast<float>(mask.height));
  glBindVertexArray(runsArray);
  // Wholly person: exactly 1.
  setVec2(runsProgram, "uMargin", 0.0f, 0.0f);
  // Filled runs lie behind the refined ones in the buffer, hence the start offset. They are drawn
  // before the stencil test is on, so they leave no mark and the refinement skips them except
  // where a widened mixed run overlaps.
  glDrawArrays(GL_TRIANGLES, refinedVertices, filledVertices);
  // Mixed, a pixel wider all round, so that a pixel on a run's edge is
  // refined whichever base cell its own arithmetic puts it in.
  glEnable(GL_STENCIL_TEST);
  // The test passes everywhere and writes 1, which is the value draw later compares with.
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
  // This draw marks the stencil only; the colour of mixed pixels comes from drawRefinement, which
  // needs the mask reopened below.
  glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
  // The margin is one target pixel as a fraction of the target, 1/1280 across a mask 1280 wide,
  // unlike the vertex positions, which are in mask cells.
  setVec2(runsProgram, "uMargin", 1.0f / static_cast<float>(width),
          1.0f / static_cast<float>(height));
  glDrawArrays(GL_TRIANGLES, 0, refinedVertices);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  glBindVertexArray(0);
}

void NetworkMaskPass::drawRefinement(std::uint32_t inputTexture, const float inputMax[2],
                                     float soft) {
  useOverCells(refineProgram, "uGuide", guideTarget.texture.name, inputTexture, inputMax);
  // Set after useOverCells, because a uniform goes to the program in use.
  setFloat(refineProgram, "uSoft", soft);
  triangle.draw();
}

void NetworkMaskPass::useOverCells(ShaderProgram& program, const char* cellsName,
                                   std::uint32_t cells, std::uint32_t inputTexture,
                                   const float inputMax[2]) {
  // Both programs get the size of the network mask, even when the cells come from the larger,
  // bordered guide. Units 0 and 1 are the ones draw unbinds at its end.
  const Texture2D& mask = masks[current];
  glUseProgram(program.program);
  bindPassTexture(0, cells);
  setInt(program, cellsName, 0);
  bindPassTexture(1, inputTexture);
  setInt(program, "uIn", 1);
  setVec2(program, "uMax", inputMax[0], inputMax[1]);
  setVec2(program, "uMaskSize", static_cast<float>(mask.width), static_cast<float>(mask.height));
}

}  // namespace fx
