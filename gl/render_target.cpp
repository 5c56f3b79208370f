// RenderTarget: a texture attached to its own framebuffer object.
#include "gl/render_target.h"

#include "gl/pass_state.h"
#include "log/log.h"

// The requested size is clamped before the comparison because Texture2D::create clamps and records
// it the same way. A request for 0x0 stores 1x1, so the next 0x0 request matches instead of
// reallocating on each call. A reused target keeps its old pixels; only allocate clears.
bool RenderTarget::ensure(std::int32_t w, std::int32_t h, GLenum format, bool linearFilter,
                          bool repeatWrap) {
  if (w <= 0) w = 1;
  if (h <= 0) h = 1;
  if (framebuffer != 0 && texture.name != 0 && texture.width == w && texture.height == h &&
      texture.internalFormat == format) {
    return true;
  }
  return allocate(w, h, format, linearFilter, repeatWrap);
}

bool RenderTarget::allocate(std::int32_t w, std::int32_t h, GLenum format, bool linearFilter,
                            bool repeatWrap) {
  release();
  if (!texture.create(w, h, format, linearFilter, repeatWrap)) return false;

  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  // Recorded before the completeness check so that release() on the failure path deletes this
  // framebuffer along with the texture.
  framebuffer = fbo;
  GLint previous = 0;
  // The binding found here is put back on both the success and the failure exit, so allocating in
  // the middle of a pass does not redirect its draws.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.name, 0);

  const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status == GL_FRAMEBUFFER_COMPLETE) {
    // A host's scissor box or colour mask would leave part of it uncleared.
    setPassDrawState();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    return true;
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  // Logged before release(), which zeroes the size and format printed here.
  logMessage("fbo incomplete 0x%x (%dx%d fmt 0x%x)", status, static_cast<int>(texture.width),
             static_cast<int>(texture.height), texture.internalFormat);
  release();
  return false;
}

void RenderTarget::release() {
  if (framebuffer != 0) {
    const GLuint fbo = framebuffer;
    glDeleteFramebuffers(1, &fbo);
  }
  framebuffer = 0;
  texture.release();
}

void RenderTarget::bind(std::uint32_t fallbackFramebuffer) const {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer != 0 ? framebuffer : fallbackFramebuffer);
}
