// useSharedGlContext: one context for the life of the test program.
#include "tests/support/gl_context.h"

#include <gtest/gtest.h>

#include <string>

#include "host/egl_context.h"

namespace testsupport {

void useSharedGlContext() {
  static host::EglContext context;
  if (!context.valid()) {
    ASSERT_TRUE(context.create(4, 1)) << context.error();
    std::string error;
    ASSERT_TRUE(host::loadHostGl(&error)) << error;
  }
  ASSERT_TRUE(context.makeCurrent());
}

}  // namespace testsupport
