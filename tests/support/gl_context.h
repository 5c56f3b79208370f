// The test program's one headless OpenGL 4.1 core context: creating contexts
// per test costs far more than the tests themselves.
#pragma once

namespace testsupport {

// Creates the context and loads GL on first use, then makes it current on
// this thread. Fatal gtest failures when either cannot be done; callers wrap
// it in ASSERT_NO_FATAL_FAILURE.
void useSharedGlContext();

}  // namespace testsupport
