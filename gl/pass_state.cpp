// setPassDrawState, bindPassTexture and the pixel-store state of uploads and
// read-backs.
#include "gl/pass_state.h"

#include "gl/gl_api.h"

namespace {

constexpr GLenum kPassCapabilitiesOff[] = {
    GL_DEPTH_TEST, GL_STENCIL_TEST,     GL_SCISSOR_TEST,   GL_RASTERIZER_DISCARD,
    GL_CULL_FACE,  GL_FRAMEBUFFER_SRGB, GL_COLOR_LOGIC_OP, GL_BLEND,
};

}  // namespace

void setPassDrawState() {
  for (GLenum capability : kPassCapabilitiesOff) glDisable(capability);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void bindPassTexture(std::uint32_t unit, std::uint32_t texture) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, texture);
  glBindSampler(unit, 0);
}

// Swapping bytes would reorder the halves of GL_HALF_FLOAT texels; the other
// pixel-store settings only matter to formats and targets the module does not
// use.
void beginPixelUpload() {
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
}

void endPixelUpload() { glPixelStorei(GL_UNPACK_ALIGNMENT, 4); }

void beginPixelRead(std::uint32_t packBuffer) {
  glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SWAP_BYTES, GL_FALSE);
}

void endPixelRead() {
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
}
