// One headless context and one opened module for a whole test suite, held as
// a host holds them; the tests reach the module only through plugMain.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/egl_context.h"
#include "host/module.h"

namespace testsupport {

// For SetUpTestSuite: fatal gtest failures when the context, GL or the module
// cannot be had (a test's SetUp then finds module null).
inline void openModuleSuite(const char* path, host::EglContext*& context, host::Module*& module) {
  context = new host::EglContext;
  ASSERT_TRUE(context->create(4, 1)) << context->error();
  std::string error;
  ASSERT_TRUE(host::loadHostGl(&error)) << error;
  module = host::Module::open(path, &error).release();
  ASSERT_NE(module, nullptr) << error;
}

// For TearDownTestSuite: the module goes before its context.
inline void closeModuleSuite(host::EglContext*& context, host::Module*& module) {
  delete module;
  module = nullptr;
  delete context;
  context = nullptr;
}

// A test suite over one module, opened once: each test finds the context
// current and the module's messages cleared, and must leave none behind.
// Derived names the module file as `static constexpr const char* kModulePath`.
template <typename Derived>
class ModuleSuiteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { openModuleSuite(Derived::kModulePath, context_, module_); }
  static void TearDownTestSuite() { closeModuleSuite(context_, module_); }
  void SetUp() override {
    ASSERT_NE(module_, nullptr);
    ASSERT_TRUE(context_->makeCurrent());
    module_->clearMessages();
  }
  void TearDown() override { EXPECT_TRUE(module_->messages().empty()); }

  static inline host::EglContext* context_ = nullptr;
  static inline host::Module* module_ = nullptr;
};

}  // namespace testsupport
