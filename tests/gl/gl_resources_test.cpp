// Texture2D, RenderTarget, ShaderProgram, FullscreenTriangle, the copy pass and
// the state routines on a real context.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "gl/copy_pass.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl_state.h"
#include "gl/pass_source.h"
#include "gl/render_target.h"
#include "gl/shader_prelude.h"
#include "gl/shader_program.h"
#include "gl/texture_2d.h"
#include "tests/gl/gl_test_support.h"
#include "tests/support/gl_state_expect.h"

namespace {

using gltest::GlTest;
using gltest::ScopedGlStub;
using gltest::takeLog;

// Enum parameters come back as plain ints, so the result compares directly with GL_LINEAR and the
// like. The call leaves no 2D texture bound on the active unit, so a test that goes on to use the
// texture must bind it again.
GLint textureParameter(GLuint texture, GLenum pname) {
  GLint value = 0;
  glBindTexture(GL_TEXTURE_2D, texture);
  glGetTexParameteriv(GL_TEXTURE_2D, pname, &value);
  glBindTexture(GL_TEXTURE_2D, 0);
  return value;
}

// compare stops after prefix.size() characters. A text shorter than the prefix simply compares
// unequal, and an empty text cannot throw because position 0 is valid in any string.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------- Texture2D

TEST(PixelTransferTable, DerivesFormatAndTypeFromInternalFormat) {
  struct Row {
    GLenum internal, format, type;
  };
  // The rows for GL_R16 and GL_RGBA32F expect RGBA bytes, not their own channel layout. Pixels
  // passed to create for those two formats are therefore read as four bytes per texel.
  const Row rows[] = {
      {GL_R8, GL_RED, GL_UNSIGNED_BYTE},       {GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
      {GL_R16F, GL_RED, GL_HALF_FLOAT},        {GL_R32F, GL_RED, GL_FLOAT},
      {GL_RG16F, GL_RG, GL_HALF_FLOAT},        {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT},
      {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},   {GL_R16, GL_RGBA, GL_UNSIGNED_BYTE},
      {GL_RGBA32F, GL_RGBA, GL_UNSIGNED_BYTE},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(defaultPixelFormat(row.internal), row.format) << std::hex << row.internal;
    EXPECT_EQ(defaultPixelType(row.internal), row.type) << std::hex << row.internal;
  }
}

TEST_F(GlTest, TextureCreateRecordsSizeFormatAndSampling) {
  Texture2D texture;
  // Zero and negative sides are raised to 1, so 0 x -3 becomes a 1x1 texture. The two flags are
  // the linear filter and the repeating wrap, in that order; the second create below turns both
  // off.
  ASSERT_TRUE(texture.create(0, -3, GL_R8, true, true));
  EXPECT_NE(texture.name, 0u);
  EXPECT_EQ(texture.width, 1);
  EXPECT_EQ(texture.height, 1);
  EXPECT_EQ(texture.internalFormat, static_cast<std::uint32_t>(GL_R8));
  EXPECT_EQ(textureParameter(texture.name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  EXPECT_EQ(textureParameter(texture.name, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
  EXPECT_EQ(textureParameter(texture.name, GL_TEXTURE_WRAP_S), GL_REPEAT);
  EXPECT_EQ(textureParameter(texture.name, GL_TEXTURE_WRAP_T), GL_REPEAT);

  // A second create replaces the first texture.
  const GLuint first = texture.name;
  ASSERT_TRUE(texture.create(3, 2, GL_RGBA8, false, false));
  EXPECT_FALSE(glIsTexture(first));
  EXPECT_EQ(textureParameter(texture.name, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(textureParameter(texture.name, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
  GLint binding = -1;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding);
  EXPECT_EQ(binding, 0);
  // 4 is GL's initial unpack alignment. Whatever alignment create uses for its upload, later
  // uploads in the same context must find this value again.
  GLint alignment = 0;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  EXPECT_EQ(alignment, 4);

  // Release zeroes the record along with deleting the texture, and that is what lets a second
  // release find nothing to delete.
  texture.release();
  EXPECT_EQ(texture.name, 0u);
  EXPECT_EQ(texture.width, 0);
  EXPECT_EQ(texture.internalFormat, 0u);
  texture.release();  // a zero record releases safely
}

TEST_F(GlTest, TextureR16UploadsRgbaBytes) {
  // Two texels given as RGBA bytes. Read as RED bytes instead, texel 1 would
  // get the second byte (0x01).
  const unsigned char pixels[8] = {0x80, 0x01, 0x02, 0x03, 0xFF, 0x04, 0x05, 0x06};
  Texture2D texture;
  ASSERT_TRUE(texture.create(2, 1, GL_R16, false, false, pixels));
  std::uint16_t red[2] = {};
  glBindTexture(GL_TEXTURE_2D, texture.name);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  // Reading back as 16-bit red shows what GL_R16 stored. A byte b widens to b * 257: 0x80 is 128,
  // and 128 * 257 = 32896 = 0x8080, while 0xFF gives 65535 = 0xFFFF. The bytes after the first in
  // each texel have no channel to go to.
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, red);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindTexture(GL_TEXTURE_2D, 0);
  EXPECT_EQ(red[0], 0x8080);
  EXPECT_EQ(red[1], 0xFFFF);
  texture.release();
}

// GL errors stay queued until someone reads them, so create has to empty the queue before its own
// calls or it would blame itself for an earlier error. When the driver refuses the format, the
// record still holds a live texture name and the requested size. The caller therefore has to
// release it even though create returned false, and no message is logged.
TEST_F(GlTest, TextureCreateFailureKeepsNameAndSize) {
  glEnable(GL_TEXTURE_2D);  // a stale error from before the creation (invalid enum in core)
  Texture2D texture;
  EXPECT_TRUE(texture.create(4, 4, GL_RGBA8, false, false)) << "stale errors must not count";
  EXPECT_FALSE(texture.create(5, 6, 0x1234, false, false));
  EXPECT_NE(texture.name, 0u);
  EXPECT_EQ(texture.width, 5);
  EXPECT_EQ(texture.height, 6);
  EXPECT_EQ(texture.internalFormat, 0x1234u);
  EXPECT_TRUE(takeLog().empty());
  texture.release();
  EXPECT_EQ(texture.name, 0u);
}

// Sizes over the limit never reach the driver (Mesa's software driver has
// aborted on some instead of raising an error): refused, nothing made.
TEST_F(GlTest, TextureOverTheSizeLimitIsRefusedWithoutAName) {
  GLint maxSide = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
  ASSERT_GT(maxSide, 0);
  Texture2D texture;
  // Starting from a live 4x4 texture means the zero name in the loop also shows that a refused
  // create gives up the texture it held before.
  ASSERT_TRUE(texture.create(4, 4, GL_RGBA8, false, false));
  // The first two pairs exceed the limit by one on a single side, so each side must be checked by
  // itself. In the third, 4096 * 133169152 is 0x7F00000000, whose low 32 bits are zero: a check on
  // a 32-bit texel count would take it for an empty texture.
  for (const auto& size : {std::pair{maxSide + 1, 1}, std::pair{1, maxSide + 1},
                           std::pair{4096, 133169152}, std::pair{2147483647, 2147483647}}) {
    SCOPED_TRACE(testing::Message() << size.first << "x" << size.second);
    EXPECT_FALSE(texture.create(size.first, size.second, GL_RGBA16F, true, false));
    // Unlike a create that the driver rejects, a refusal for size leaves an empty record, so there
    // is nothing to release.
    EXPECT_EQ(texture.name, 0u);
    EXPECT_EQ(texture.width, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  // The limit itself is allowed; refusal begins at maxSide + 1.
  EXPECT_TRUE(texture.create(maxSide, 1, GL_R8, false, false));
  texture.release();
  EXPECT_TRUE(takeLog().empty());
}

// ---------------------------------------------------------------- RenderTarget

TEST_F(GlTest, RenderTargetEnsureClampsSizeAndStartsCleared) {
  RenderTarget target;
  ASSERT_TRUE(target.ensure(0, -5, GL_RGBA8, false, false));
  EXPECT_NE(target.framebuffer, 0u);
  EXPECT_EQ(target.texture.width, 1);
  EXPECT_EQ(target.texture.height, 1);

  // Dirty it, reallocate at a new size: transparent black again.
  target.bind(0);
  // White stays the context's clear colour during the next ensure. The zeros read back below
  // therefore need ensure to produce transparent black whatever clear colour the caller has set.
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(target.ensure(3, 2, GL_RGBA8, false, false));
  target.bind(0);
  for (float v : gltest::readFloatPixels(3, 2)) EXPECT_EQ(v, 0.0f);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  target.release();
  EXPECT_EQ(target.framebuffer, 0u);
  EXPECT_EQ(target.texture.name, 0u);
}

// Allocating a target has to bind its new framebuffer to attach the texture. Here another target
// is already bound, as when one is allocated in the middle of a pass; if the binding were not put
// back, the caller's next draw would land in the wrong target.
TEST_F(GlTest, RenderTargetAllocateRestoresFramebufferBinding) {
  RenderTarget outer, inner;
  ASSERT_TRUE(outer.ensure(2, 2, GL_RGBA8, false, false));
  outer.bind(0);
  ASSERT_TRUE(inner.ensure(4, 4, GL_R8, true, false));
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), outer.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  inner.release();
  outer.release();
}

// No GL entry point the allocation path needs may run on a matching ensure.
int gFramebufferCalls = 0;
// These stand in for GL entry points, so their signatures and GLAPIENTRY calling convention must
// match the GL prototypes exactly. Plain function pointers carry no state, hence the global
// counter, which the test resets before use.
void GLAPIENTRY countGenFramebuffers(GLsizei, GLuint*) { ++gFramebufferCalls; }
void GLAPIENTRY countBindFramebuffer(GLenum, GLuint) { ++gFramebufferCalls; }
void GLAPIENTRY countDeleteFramebuffers(GLsizei, const GLuint*) { ++gFramebufferCalls; }
// Answering complete keeps a stray call from sending the allocation down its failure path, so the
// test would fail on the count and the names rather than on a log message.
GLenum GLAPIENTRY countCheckFramebuffer(GLenum) {
  ++gFramebufferCalls;
  return GL_FRAMEBUFFER_COMPLETE;
}

TEST_F(GlTest, RenderTargetEnsureSameSizeAndFormatMakesNoGlCall) {
  RenderTarget target;
  ASSERT_TRUE(target.ensure(8, 4, GL_R8, false, false));
  // A copy of the names for comparison only. The GL objects are still released once, through
  // target.
  const RenderTarget before = target;
  gFramebufferCalls = 0;
  {
    // The stubs replace GLEW's function pointers until the inner block ends. They must be gone
    // before the format change further down, which needs the real framebuffer calls to allocate.
    ScopedGlStub gen(__glewGenFramebuffers, &countGenFramebuffers);
    ScopedGlStub bind(__glewBindFramebuffer, &countBindFramebuffer);
    ScopedGlStub del(__glewDeleteFramebuffers, &countDeleteFramebuffers);
    ScopedGlStub check(__glewCheckFramebufferStatus, &countCheckFramebuffer);
    EXPECT_TRUE(target.ensure(8, 4, GL_R8, true, true));  // only filter and wrap differ
  }
  EXPECT_EQ(gFramebufferCalls, 0);
  EXPECT_EQ(target.framebuffer, before.framebuffer);
  EXPECT_EQ(target.texture.name, before.texture.name);
  // Filter and wrap keep the values from the first ensure although the second asked for linear and
  // repeat. Only size and format decide on reallocation, so new sampling flags take effect only
  // when one of those changes too, as the next ensure shows.
  EXPECT_EQ(textureParameter(target.texture.name, GL_TEXTURE_MIN_FILTER), GL_NEAREST);
  EXPECT_EQ(textureParameter(target.texture.name, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);

  // A format change does reallocate.
  ASSERT_TRUE(target.ensure(8, 4, GL_RGBA8, true, false));
  EXPECT_EQ(target.texture.internalFormat, static_cast<std::uint32_t>(GL_RGBA8));
  EXPECT_EQ(textureParameter(target.texture.name, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
  target.release();
}

TEST_F(GlTest, IncompleteFramebufferLogsAndLeavesTargetEmpty) {
  // A compressed colour format creates fine but cannot be rendered to.
  RenderTarget target;
  // A real framebuffer with a nonzero name, so that falling back to it can be told apart from
  // binding framebuffer 0.
  RenderTarget host;
  ASSERT_TRUE(host.ensure(1, 1, GL_RGBA8, false, false));
  EXPECT_FALSE(target.ensure(8, 8, GL_COMPRESSED_RED_RGTC1, false, false));
  EXPECT_EQ(target.framebuffer, 0u);
  EXPECT_EQ(target.texture.name, 0u);
  const auto log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  char expected[128];
  // Both enums print in hex, so the line reads "fbo incomplete 0x8cd6 (8x8 fmt 0x8dbb)". The test
  // compares the whole string, so any change to the wording of the message has to be made here as
  // well.
  std::snprintf(expected, sizeof expected, "fbo incomplete 0x%x (8x8 fmt 0x%x)",
                GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT, GL_COMPRESSED_RED_RGTC1);
  EXPECT_EQ(log[0], expected);

  // The argument of bind is the framebuffer to use when the target has none of its own. After a
  // failed allocation, drawing goes to the host's framebuffer instead of an invalid one.
  target.bind(host.framebuffer);
  GLint bound = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), host.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  host.release();
}

// ---------------------------------------------------------------- ShaderProgram

const char* const kGoodFragment = R"GLSL(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform vec4 uColour;
void main() { fragColor = uColour; }
)GLSL";
// Both broken sources use an undeclared identifier, which fails when the stage is compiled, so
// these failures are reported per stage and not at link.
const char* const kBrokenFragment = "#version 410 core\nvoid main() { nonsense; }\n";
const char* const kBrokenVertex = "#version 410 core\nvoid main() { gl_Position = oops; }\n";

TEST_F(GlTest, FragmentFailureLogsFsAndLookupsSkipGl) {
  ShaderProgram program;
  EXPECT_FALSE(program.build(kFullscreenVertexShader, kBrokenFragment, "broken"));
  EXPECT_EQ(program.program, 0u);
  const auto log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(startsWith(log[0], "shader 'broken' (fs) failed: ")) << log[0];
  EXPECT_GT(log[0].size(), std::strlen("shader 'broken' (fs) failed: ")) << "info log missing";

  // Created after the build, so it counts only the lookups below. With program 0 the answer is -1
  // straight away; asking GL about program 0 would queue an error.
  gltest::UniformLookupCounter lookups;
  EXPECT_EQ(program.uniformLocation("uColour"), -1);
  EXPECT_EQ(program.uniformLocation("uOther"), -1);
  EXPECT_EQ(lookups.calls(), 0);
}

// A failing vertex stage does not stop the build from compiling the fragment stage, so one attempt
// reports the errors of both. No third message follows, because linking is not tried without two
// good stages.
TEST_F(GlTest, BothStagesFailingLogVsFirst) {
  ShaderProgram program;
  EXPECT_FALSE(program.build(kBrokenVertex, kBrokenFragment, "twice"));
  const auto log = takeLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(startsWith(log[0], "shader 'twice' (vs) failed: ")) << log[0];
  EXPECT_TRUE(startsWith(log[1], "shader 'twice' (fs) failed: ")) << log[1];
  EXPECT_EQ(program.program, 0u);
}

TEST_F(GlTest, LinkFailureLogsAndLeavesNoProgram) {
  // Compiles alone, fails at link: the stages disagree on vUV's type.
  const char* fragment =
      "#version 410 core\nin vec3 vUV;\nout vec4 fragColor;\n"
      "void main() { fragColor = vec4(vUV, 1.0); }\n";
  ShaderProgram program;
  ASSERT_TRUE(program.build(kFullscreenVertexShader, kGoodFragment, "relinked"));
  const GLuint old = program.program;
  // Puts an entry in the cache, so the empty cache checked below shows that the failed rebuild
  // cleared it.
  program.uniformLocation("uColour");
  EXPECT_FALSE(program.build(kFullscreenVertexShader, fragment, "mismatch"));
  EXPECT_FALSE(glIsProgram(old)) << "a rebuild releases the old program first";
  EXPECT_EQ(program.program, 0u);
  EXPECT_TRUE(program.uniformCache.empty());
  const auto log = takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(startsWith(log[0], "program 'mismatch' link failed: ")) << log[0];
}

TEST_F(GlTest, FailureMessagesEndWithTheInfoLogNotANewline) {
  // Drivers end info logs with a newline; the host gets one message each,
  // the driver's text kept, nothing trailing.
  const char* mismatch =
      "#version 410 core\nin vec3 vUV;\nout vec4 fragColor;\n"
      "void main() { fragColor = vec4(vUV, 1.0); }\n";
  struct Case {
    const char* vertex;
    const char* fragment;
    const char* prefix;
  };
  // Each row breaks exactly one step, so each build logs exactly one message.
  const Case cases[] = {
      {kBrokenVertex, kGoodFragment, "shader 'trail' (vs) failed: "},
      {kFullscreenVertexShader, kBrokenFragment, "shader 'trail' (fs) failed: "},
      {kFullscreenVertexShader, mismatch, "program 'trail' link failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    ShaderProgram program;
    EXPECT_FALSE(program.build(c.vertex, c.fragment, "trail"));
    const auto log = takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(startsWith(log[0], c.prefix)) << log[0];
    // This has to come before the check of the last character: the prefix itself ends in a space,
    // so a missing info log would otherwise look like trailing whitespace.
    ASSERT_GT(log[0].size(), std::strlen(c.prefix)) << "info log missing";
    // isspace is undefined for negative values, which a plain char can hold when a driver's log
    // has bytes above 0x7F; hence the cast.
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(log[0].back()))) << "[" << log[0] << "]";
  }
}

TEST_F(GlTest, UniformLookupsAreCachedIncludingAbsentNames) {
  ShaderProgram program;
  ASSERT_TRUE(program.build(kFullscreenVertexShader, kGoodFragment, "cached"));
  {
    gltest::UniformLookupCounter lookups;
    const std::int32_t colour = program.uniformLocation("uColour");
    EXPECT_GE(colour, 0);
    EXPECT_EQ(program.uniformLocation("uMissing"), -1);
    // Same bytes from a different pointer, and a prefix of a cached name.
    const std::string again = "uColour";
    EXPECT_EQ(program.uniformLocation(again.c_str()), colour);
    EXPECT_EQ(program.uniformLocation("uMissing"), -1);
    // Four lookups cost two GL calls, one per distinct name. The missing name counts as well: its
    // -1 is kept, so a uniform the compiler dropped is not asked for again on each frame.
    EXPECT_EQ(lookups.calls(), 2);
    // Names must match over their full length. If a prefix matched, "uColo" would return uColour's
    // location without a third GL call.
    EXPECT_EQ(program.uniformLocation("uColo"), -1);
    EXPECT_EQ(lookups.calls(), 3);
  }
  ASSERT_EQ(program.uniformCache.size(), 3u);
  EXPECT_EQ(program.uniformCache[0].first, "uColour");
  EXPECT_EQ(program.uniformCache[1].first, "uMissing");

  // A rebuild empties the cache; a lookup without a program caches -1.
  ASSERT_TRUE(program.build(kFullscreenVertexShader, kGoodFragment, "cached"));
  EXPECT_TRUE(program.uniformCache.empty());
  program.release();
  EXPECT_EQ(program.program, 0u);
  // With no program the -1 is cached too. It would be wrong for the next program, which is why a
  // build has to empty the cache.
  EXPECT_EQ(program.uniformLocation("uColour"), -1);
  EXPECT_EQ(program.uniformCache.size(), 1u);
}

TEST_F(GlTest, CompileShaderStageReturnsNameOrZero) {
  // On success the caller owns the shader object and must delete it. On failure the result is 0
  // and one message is logged, with nothing left to delete.
  const std::uint32_t vs = compileShaderStage(GL_VERTEX_SHADER, kFullscreenVertexShader, "x");
  EXPECT_NE(vs, 0u);
  glDeleteShader(vs);
  EXPECT_EQ(compileShaderStage(GL_FRAGMENT_SHADER, kBrokenFragment, "x"), 0u);
  EXPECT_EQ(takeLog().size(), 1u);
}

// ---------------------------------------------------------------- copy pass

TEST_F(GlTest, CopyPassStretchesUsedPartOverViewport) {
  // 4x4 input of which the lower-left 2x2 is the picture; NEAREST sampling.
  std::vector<unsigned char> pixels(4 * 4 * 4, 0);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      // Red encodes the column and green the row, as 10, 70, 130 or 190, so a pixel read back
      // tells which texel it came from.
      unsigned char* p = &pixels[(y * 4 + x) * 4];
      p[0] = static_cast<unsigned char>(60 * x + 10);
      p[1] = static_cast<unsigned char>(60 * y + 10);
      p[2] = 7;
      p[3] = 255;
    }
  }
  Texture2D input;
  ASSERT_TRUE(input.create(4, 4, GL_RGBA8, false, false, pixels.data()));
  ShaderProgram copy;
  ASSERT_TRUE(buildCopyProgram(copy));
  FullscreenTriangle triangle;
  ASSERT_TRUE(triangle.ensure());
  RenderTarget out;
  ASSERT_TRUE(out.ensure(4, 4, GL_RGBA8, false, false));

  out.bind(0);
  glViewport(0, 0, 4, 4);
  // The picture's share of the texture in each direction: 2 of 4 texels is 0.5.
  const float usedPart[2] = {0.5f, 0.5f};
  drawCopyPass(copy, triangle, input.name, usedPart);
  GLint vao = -1;
  glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
  EXPECT_EQ(vao, 0) << "draw unbinds its vertex array";

  std::vector<unsigned char> result(4 * 4 * 4);
  glReadPixels(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, result.data());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const unsigned char* p = &result[(y * 4 + x) * 4];
      // Each picture texel covers a 2x2 block of output. For x = 3 the pixel centre is 3.5 / 4 =
      // 0.875; times 0.5 that is 0.4375, or 1.75 texels, so NEAREST takes column 1 and red is 70,
      // the same as 60 * (3 / 2) + 10. Values of 130 or 190 would mean the unused part was
      // sampled.
      EXPECT_EQ(p[0], 60 * (x / 2) + 10) << x << "," << y;
      EXPECT_EQ(p[1], 60 * (y / 2) + 10) << x << "," << y;
    }
  }
  resetGlState();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  out.release();
  copy.release();
  triangle.release();
  EXPECT_EQ(triangle.vertexArray, 0u);
  input.release();
}

// GLSL wants the #version line before any other code, so the shared prelude can only go after it.
// This is pure string work and needs no GL context.
TEST(PassSource, AssemblesVersionPreludeAndBody) {
  EXPECT_EQ(buildPassSource("\nBODY"),
            std::string("#version 410 core\n") + kShaderPrelude + "\nBODY");
  // rfind with start position 0 can match only at the beginning, so this checks that the vertex
  // shader opens with the same version line.
  EXPECT_EQ(std::string(kFullscreenVertexShader).rfind("#version 410 core\n", 0), 0u);
}

// ---------------------------------------------------------------- state routines

TEST_F(GlTest, ResetGlStateReturnsEverythingToDefaults) {
  Texture2D texture;
  ASSERT_TRUE(texture.create(1, 1, GL_RGBA8, false, false));
  ShaderProgram program;
  ASSERT_TRUE(program.build(kFullscreenVertexShader, kGoodFragment, "state"));
  FullscreenTriangle triangle;
  ASSERT_TRUE(triangle.ensure());
  GLuint buffers[3];
  glGenBuffers(3, buffers);

  glUseProgram(program.program);
  glBindVertexArray(triangle.vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffers[1]);
  // A bound unpack buffer makes GL treat the pixel pointer of a texture upload as an offset into
  // that buffer, so one left behind would break later uploads.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffers[2]);
  for (int unit = 0; unit < 8; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture.name);
  }
  // Leaves a unit other than 0 active. The reset has to clear the textures of the units filled
  // above and also finish with unit 0 selected, whichever one it started from.
  glActiveTexture(GL_TEXTURE5);
  glEnable(GL_BLEND);
  glBlendEquation(GL_MAX);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);
  glColorMask(GL_FALSE, GL_TRUE, GL_FALSE, GL_FALSE);
  // Four different values that the reset must leave alone. Restoring the viewport is up to whoever
  // set it.
  glViewport(1, 2, 3, 4);

  resetGlState();

  testsupport::expectDefaultGlState();
  GLint viewport[4] = {};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[0], 1) << "the viewport is the caller's";
  EXPECT_EQ(viewport[3], 4);

  glDeleteBuffers(3, buffers);
  triangle.release();
  program.release();
  texture.release();
}

// Queues two errors of different kinds, since GL may hold more than one at a time and a single
// glGetError need not clear them. The drain returns the value that ended its reading, GL_NO_ERROR,
// and not the errors it threw away.
TEST_F(GlTest, DrainGlErrorsEmptiesTheQueue) {
  glEnable(GL_TEXTURE_2D);                 // invalid enum in core
  glBindTexture(GL_TEXTURE_2D, 0xFFFFFF);  // not a name: invalid operation
  EXPECT_EQ(drainGlErrors(), static_cast<GLenum>(GL_NO_ERROR));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
