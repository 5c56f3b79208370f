// One headless context and one opened module for a whole test suite, held as
// a host holds them; the tests reach the module only through plugMain.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/platform/gl_context.h"
#include "host/module.h"

namespace testsupport {

// For SetUpTestSuite: fatal gtest failures when the context, GL or the module
// cannot be had (a test's SetUp then finds module null).
inline void openModuleSuite(const char* path, host::GlContext*& context, host::Module*& module) {
  context = new host::GlContext;
  ASSERT_TRUE(context->create(4, 1)) << context->error();
  std::string error;
  ASSERT_TRUE(host::loadHostGl(&error)) << error;
  module = host::Module::open(path, &error).release();
  ASSERT_NE(module, nullptr) << error;
}

// For TearDownTestSuite: the module goes before its context.
inline void closeModuleSuite(host::GlContext*& context, host::Module*& module) {
  delete module;
  module = nullptr;
  delete context;
  context = nullptr;
}

}  // namespace testsupport
