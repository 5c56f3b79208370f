// useSharedGlContext: one context for the life of the test program.
#include "tests/support/gl_context.h"

#include <gtest/gtest.h>

#include <string>

#include "host/platform/gl_context.h"

namespace testsupport {

void useSharedGlContext() {
  static host::GlContext context;
  if (!context.valid()) {
    ASSERT_TRUE(context.create(4, 1)) << context.error();
    std::string error;
    ASSERT_TRUE(host::loadHostGl(&error)) << error;
  }
  ASSERT_TRUE(context.makeCurrent());
}

}  // namespace testsupport
