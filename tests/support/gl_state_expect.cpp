// The default-state expectations shared by the GL, shell and kit tests.
#include "tests/support/gl_state_expect.h"

#include <gtest/gtest.h>

#include "gl/gl_api.h"

namespace testsupport {

namespace {

// Starts at -1 because a query that GL rejects writes nothing, and -1 then fails the comparison
// with the zeros and enum values expected below.
GLint integer(GLenum what) {
  GLint value = -1;
  glGetIntegerv(what, &value);
  return value;
}

}  // namespace

// The expectations are non-fatal, so one run reports every item that differs instead of stopping
// at the first.
void expectDefaultGlState() {
  EXPECT_EQ(integer(GL_CURRENT_PROGRAM), 0);
  EXPECT_EQ(integer(GL_VERTEX_ARRAY_BINDING), 0);
  EXPECT_EQ(integer(GL_ARRAY_BUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_PIXEL_PACK_BUFFER_BINDING), 0);
  EXPECT_EQ(integer(GL_PIXEL_UNPACK_BUFFER_BINDING), 0);
  // Before the unit loop below, which changes the active unit.
  EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0);
  // GL reports the 2D binding of the active unit only, so each unit has to be made active before
  // its query.
  for (int unit = 0; unit < 8; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    EXPECT_EQ(integer(GL_TEXTURE_BINDING_2D), 0) << "texture unit " << unit;
  }
  glActiveTexture(GL_TEXTURE0);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_EQ(integer(GL_BLEND_EQUATION_RGB), GL_FUNC_ADD);
  EXPECT_EQ(integer(GL_BLEND_EQUATION_ALPHA), GL_FUNC_ADD);
  EXPECT_EQ(integer(GL_BLEND_SRC_RGB), GL_ONE);
  EXPECT_EQ(integer(GL_BLEND_SRC_ALPHA), GL_ONE);
  EXPECT_EQ(integer(GL_BLEND_DST_RGB), GL_ZERO);
  EXPECT_EQ(integer(GL_BLEND_DST_ALPHA), GL_ZERO);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
  // Starts all false, so a query that wrote nothing would fail the check.
  GLboolean mask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
  glGetBooleanv(GL_COLOR_WRITEMASK, mask);
  for (int c = 0; c < 4; ++c) EXPECT_TRUE(mask[c]) << "colour mask channel " << c;
}

// Drawing and reading have separate bindings, so code that restores just one of them fails here.
void expectDefaultGlState(std::uint32_t hostFramebuffer) {
  expectDefaultGlState();
  EXPECT_EQ(integer(GL_DRAW_FRAMEBUFFER_BINDING), static_cast<GLint>(hostFramebuffer));
  EXPECT_EQ(integer(GL_READ_FRAMEBUFFER_BINDING), static_cast<GLint>(hostFramebuffer));
}

}  // namespace testsupport
