// describeGlStateDifference on a real context: silent after resetGlState,
// names each changed item, and changes nothing itself.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "gl/copy_pass.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl_state.h"
#include "gl/shader_program.h"
#include "tests/gl/gl_test_support.h"
#include "tests/support/gl_state_expect.h"
#include "tests/support/host_gl_objects.h"

namespace {

using gltest::GlTest;

// One answer of the check: found holds a bit for each differing item, and text names those items
// in words, separated by commas.
struct Described {
  std::uint32_t found;
  std::string text;
};

// Without a framebuffer the two framebuffer bindings are left out of the check; bits set in skip
// are left out as well. The buffer starts out full of 'x', so an empty text can only mean that the
// call wrote the terminator itself, even with nothing to report.
Described describe(std::optional<GLuint> hostFramebuffer, std::uint32_t skip = 0) {
  char text[512];
  std::memset(text, 'x', sizeof text);
  const std::uint32_t found = describeGlStateDifference(text, sizeof text, hostFramebuffer, skip);
  return {found, text};
}

int bitCount(std::uint32_t bits) {
  int n = 0;
  // bits & (bits - 1) clears the lowest set bit, so the loop runs once for each set bit: 1100
  // becomes 1000, then 0, which counts 2.
  for (; bits; bits &= bits - 1) ++n;
  return n;
}

// Two host framebuffers and the GL objects the cases bind.
class GlStateCheck : public GlTest {
 protected:
  // The base set-up runs first because the calls below need a context. The reset comes after all
  // creation, which may leave bindings behind, and the host framebuffer is bound last, so each
  // test starts from a state with nothing to report.
  void SetUp() override {
    GlTest::SetUp();
    host.create(4, 4);
    other.create(4, 4);
    texture.create(1, 1, 1, 1, [](int, int) { return 0xFF000000u; });
    ASSERT_TRUE(buildCopyProgram(program));
    ASSERT_TRUE(triangle.ensure());
    glGenBuffers(1, &buffer);
    resetGlState();
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
  }
  // The reset unbinds everything before the objects are deleted, and the base class goes last
  // because the releases still need the context.
  void TearDown() override {
    resetGlState();
    glDeleteBuffers(1, &buffer);
    triangle.release();
    program.release();
    texture.release();
    other.release();
    host.release();
    GlTest::TearDown();
  }

  // What a careless call could leave behind, one item at a time.
  void dirtyEverything() {
    glUseProgram(program.program);
    glBindVertexArray(triangle.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    // The unit is selected before the texture is bound, so the two calls make two differences: the
    // active unit, and the binding on unit 7.
    glActiveTexture(GL_TEXTURE7);
    glBindTexture(GL_TEXTURE_2D, texture.name);
    glEnable(GL_BLEND);
    glBlendEquation(GL_MAX);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_SCISSOR_TEST);
    glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE);
    // GL_FRAMEBUFFER sets the draw and the read binding together, so this one call changes two
    // items.
    glBindFramebuffer(GL_FRAMEBUFFER, other.framebuffer);
  }

  testsupport::HostTarget host;
  testsupport::HostTarget other;
  testsupport::HostTexture texture;
  ShaderProgram program;
  FullscreenTriangle triangle;
  GLuint buffer = 0;
};

TEST_F(GlStateCheck, NothingToSayAfterReset) {
  // Runs once with the framebuffer check and once without it; a clean state must give no bits and
  // an empty text both times.
  for (std::optional<GLuint> fbo :
       {std::optional<GLuint>(host.framebuffer), std::optional<GLuint>()}) {
    const Described d = describe(fbo);
    EXPECT_EQ(d.found, 0u);
    EXPECT_EQ(d.text, "");
  }
  // Reset after a full mess, too: every item the reset touches is back.
  dirtyEverything();
  resetGlState();
  // The mess left the other framebuffer bound. The host's is bound again here because the
  // framebuffer bindings do not count among the items the reset puts back.
  glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
  const Described d = describe(host.framebuffer);
  EXPECT_EQ(d.found, 0u) << d.text;
}

TEST_F(GlStateCheck, NamesEachChangedItem) {
  // GL picks the object names at run time, so the expected texts are put together from them.
  const std::string p = std::to_string(program.program);
  const std::string t = std::to_string(texture.name);
  const std::string h = std::to_string(host.framebuffer);
  const std::string o = std::to_string(other.framebuffer);
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string expected;
  };
  const Case cases[] = {
      {"program", [&] { glUseProgram(program.program); }, "program " + p + " bound"},
      {"vertex array", [&] { glBindVertexArray(triangle.vertexArray); },
       "vertex array " + std::to_string(triangle.vertexArray) + " bound"},
      {"unpack buffer", [&] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer); },
       "pixel unpack buffer " + std::to_string(buffer) + " bound"},
      {"blend on", [] { glEnable(GL_BLEND); }, "blend on"},
      {"blend mode",
       [] {
         // Blending itself stays off, so this also shows that the mode is reported without it. The
         // separate call gives colour GL_FUNC_ADD (0x8006) and alpha GL_MAX (0x8008); glBlendFunc
         // sets both halves alike, hence the same pair (0x302, 0x1) twice.
         glBlendEquationSeparate(GL_FUNC_ADD, GL_MAX);
         glBlendFunc(GL_SRC_ALPHA, GL_ONE);
       },
       "blend equation 0x8006/0x8008, blend func (0x302, 0x1)/(0x302, 0x1)"},
      {"texture on unit 5",
       [&] {
         glActiveTexture(GL_TEXTURE5);
         glBindTexture(GL_TEXTURE_2D, texture.name);
         // Going back to unit 0 leaves the binding on unit 5 as the only difference. The next case
         // leaves out this step and so expects the active unit to be named too.
         glActiveTexture(GL_TEXTURE0);
       },
       "texture " + t + " on unit 5"},
      {"texture on unit 5, unit 5 active",
       [&] {
         glActiveTexture(GL_TEXTURE5);
         glBindTexture(GL_TEXTURE_2D, texture.name);
       },
       "texture " + t + " on unit 5, texture unit 5 active"},
      {"scissor", [] { glEnable(GL_SCISSOR_TEST); }, "scissor on"},
      {"colour mask", [] { glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE); },
       "colour mask 1 0 1 0"},
      {"wrong framebuffer", [&] { glBindFramebuffer(GL_FRAMEBUFFER, other.framebuffer); },
       "draw framebuffer " + o + " bound, not the host's " + h + ", read framebuffer " + o +
           " bound, not the host's " + h},
      {"read framebuffer only", [&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, 0); },
       "read framebuffer 0 bound, not the host's " + h},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts over from the clean state with the host framebuffer bound; otherwise the
    // changes would pile up and the texts would name earlier cases too.
    resetGlState();
    glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
    c.change();
    const Described first = describe(host.framebuffer);
    EXPECT_EQ(first.text, c.expected);
    EXPECT_NE(first.found, 0u);
    // The check itself moved nothing: asked again, it sees the same.
    const Described again = describe(host.framebuffer);
    // Looking at the bindings of all units means switching the active one, so a check that did not
    // switch back would give itself away here.
    EXPECT_EQ(again.found, first.found);
    EXPECT_EQ(again.text, first.text);
  }
}

TEST_F(GlStateCheck, FramebufferIsCheckedOnlyWhenGiven) {
  // The same binding is judged three ways: not looked at, compared with the wrong framebuffer, and
  // compared with the right one.
  glBindFramebuffer(GL_FRAMEBUFFER, other.framebuffer);
  EXPECT_EQ(describe(std::nullopt).found, 0u);
  EXPECT_NE(describe(host.framebuffer).found, 0u);
  EXPECT_EQ(describe(other.framebuffer).found, 0u);
}

TEST_F(GlStateCheck, EveryItemHasItsOwnBitAndSkippedBitsStaySilent) {
  dirtyEverything();
  const Described all = describe(host.framebuffer);
  // 12 items the reset owns and the two framebuffer bindings.
  EXPECT_EQ(bitCount(all.found), 14) << all.text;
  // Feeding the found bits back in as skip must silence the check entirely, in the mask and in the
  // text.
  EXPECT_EQ(describe(host.framebuffer, all.found).found, 0u);
  EXPECT_EQ(describe(host.framebuffer, all.found).text, "");

  resetGlState();
  glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer);
  glEnable(GL_SCISSOR_TEST);
  const Described scissor = describe(host.framebuffer);
  ASSERT_EQ(bitCount(scissor.found), 1);
  // Skips the bits of the full mess except the scissor's. The scissor is still reported, so its
  // bit is the same one in both runs and no other item shares it.
  EXPECT_EQ(describe(host.framebuffer, all.found & ~scissor.found).text, "scissor on");
  EXPECT_EQ(describe(host.framebuffer, scissor.found).found, 0u);
}

TEST_F(GlStateCheck, ShortBufferIsCutAndTerminated) {
  dirtyEverything();
  const std::uint32_t full = describe(host.framebuffer).found;
  char small[12];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(describeGlStateDifference(small, sizeof small, host.framebuffer), full);
  // Twelve bytes hold 11 characters and the terminator. With program 3, for example, "program 3
  // bound" is cut to "program 3 b".
  EXPECT_EQ(std::string(small),
            ("program " + std::to_string(program.program) + " bound").substr(0, 11));
  // A null buffer of size 0 asks for the bits alone. The mask does not depend on how much of the
  // text fits, so it equals the one from the full buffer.
  EXPECT_EQ(describeGlStateDifference(nullptr, 0, host.framebuffer), full);
}

}  // namespace
