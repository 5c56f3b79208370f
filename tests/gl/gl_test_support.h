// Shared by the GL and effect tests: the fixture (the program's context,
// captured log messages), read-back of the bound framebuffer, and a counter
// of uniform lookups.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gl_api.h"
#include "log/log.h"
#include "tests/support/gl_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_gl_stub.h"

namespace gltest {

using testsupport::startLogCapture;
using testsupport::takeLog;

// The program's one context current, GL errors drained, the log captured.
class GlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(testsupport::useSharedGlContext());
    while (glGetError() != GL_NO_ERROR) {
    }
    startLogCapture();
  }
  void TearDown() override {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    SetLogCallback(nullptr);
  }
};

// Reads the currently bound read framebuffer as RGBA floats.
inline std::vector<float> readFloatPixels(int width, int height) {
  std::vector<float> pixels(static_cast<size_t>(width) * height * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return pixels;
}

using testsupport::ScopedGlStub;

// Counts the glGetUniformLocation calls made while alive and passes them on.
class UniformLookupCounter {
 public:
  UniformLookupCounter() : stub_(__glewGetUniformLocation, &counted) {
    real() = stub_.original();
    reset();
  }
  int calls() const { return count(); }
  void reset() { count() = 0; }

 private:
  static int& count() {
    static int calls = 0;
    return calls;
  }
  static PFNGLGETUNIFORMLOCATIONPROC& real() {
    static PFNGLGETUNIFORMLOCATIONPROC function = nullptr;
    return function;
  }
  static GLint GLAPIENTRY counted(GLuint program, const GLchar* name) {
    ++count();
    return real()(program, name);
  }
  ScopedGlStub<PFNGLGETUNIFORMLOCATIONPROC> stub_;
};

}  // namespace gltest
