// Host state, the fixtures and the fake clock.
#include "tests/shell/shell_test_support.h"

#include "gl/gl_state.h"
#include "log/log.h"
#include "shell/module_clock.h"
#include "tests/support/gl_context.h"

namespace shelltest {

// ---------------------------------------------------------------------------
// GL state

void dirtyHostState(bool unpackBuffer) {
  // Created on the first call and reused afterwards, so a context must be current by then.
  static GLuint extra[6] = {};
  static GLuint buffer = 0;
  if (!extra[0]) {
    glGenTextures(6, extra);
    for (GLuint t : extra) {
      glBindTexture(GL_TEXTURE_2D, t);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glGenBuffers(1, &buffer);
  }
  // Unit 2 gets extra[0] and unit 7 gets extra[5]; units 0 and 1 keep their bindings.
  for (int unit = 2; unit < 8; ++unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, extra[unit - 2]);
  }
  // The loop leaves unit 7 active, so the active unit is set separately.
  glActiveTexture(GL_TEXTURE5);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
  if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// ---------------------------------------------------------------------------
// Fixture

void ShellGlTest::SetUp() {
  // Returns from SetUp on failure, before any GL call is made without a context.
  ASSERT_NO_FATAL_FAILURE(testsupport::useSharedGlContext());
  // Drains errors left from earlier, so the check in TearDown reports only this test's own.
  while (glGetError() != GL_NO_ERROR) {
  }
  resetProbes();
  testsupport::startLogCapture();
  // Time stands at 100 until the test sets or advances it.
  useFakeClock(100.0);
}

void ShellGlTest::TearDown() {
  resetGlState();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  SetLogCallback(nullptr);
  useRealClock();
}

// Only stores the sizes and the pixel function; the GL objects have to wait for SetUp, which makes
// the context current.
HostFrameTest::HostFrameTest(int width, int height, int hwWidth, int hwHeight,
                             std::uint32_t (*pixel)(int x, int y))
    : width_(width), height_(height), hwWidth_(hwWidth), hwHeight_(hwHeight), pixel_(pixel) {}

void HostFrameTest::SetUp() {
  ShellGlTest::SetUp();
  input.create(width_, height_, hwWidth_, hwHeight_, pixel_);
  output.create(width_, height_);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void HostFrameTest::TearDown() {
  // Released before the base TearDown, while its GL error check can still catch a failure here.
  input.release();
  output.release();
  ShellGlTest::TearDown();
}

std::unique_ptr<PluginProbe> HostFrameTest::makeReady(FFResult expected) {
  return makeReady(std::make_unique<RecordingSubject>(), expected);
}

std::unique_ptr<PluginProbe> HostFrameTest::makeReady(std::unique_ptr<fx::SubjectStage> stage,
                                                      FFResult expected) {
  auto plugin = std::make_unique<PluginProbe>(std::move(stage));
  for (FFUInt32 i = 0; i < plugin->GetNumParams(); ++i) {
    // Starts at 0 for each row, so a row that reports no default doesn't inherit the previous
    // row's value.
    float value = 0.0f;
    plugin->GetParamDefault(i, &value);
    plugin->SetFloatParameter(i, value);
  }
  const FFGLViewportStruct viewport{0, 0, static_cast<FFUInt32>(width_),
                                    static_cast<FFUInt32>(height_)};
  // EXPECT rather than ASSERT: the plug-in is returned even after a failed InitGL, so tests can
  // examine that state.
  EXPECT_EQ(plugin->InitGL(&viewport), expected);
  return plugin;
}

FFResult HostFrameTest::frame(FxPlugin& plugin) {
  // Lives on the stack and points into itself and at input, so its pointers hold only for this
  // call.
  FrameArgs args(&input.info, output.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
  return plugin.ProcessOpenGL(&args.pgl);
}

// ---------------------------------------------------------------------------
// Fake clock

namespace {
// The clock source is a plain function without arguments, so the time it returns has to live at
// file level.
double gFakeNow = 0.0;
double fakeNow() { return gFakeNow; }
}  // namespace

void useFakeClock(double start) {
  // Set before the source is installed, so the first reading is start and not a time left by an
  // earlier test.
  gFakeNow = start;
  clocktesting::setModuleClockSource(fakeNow);
}
void setFakeClock(double seconds) { gFakeNow = seconds; }
void advanceFakeClock(double seconds) { gFakeNow += seconds; }
void useRealClock() { clocktesting::setModuleClockSource(nullptr); }

}  // namespace shelltest
