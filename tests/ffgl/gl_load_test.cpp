// The GL entry points are loaded once per process: a load that failed (here:
// no context current at the first instantiation) keeps failing later.
#include <gtest/gtest.h>

#include "ffgl/ffgl_plugin_info.h"
#include "host/platform/gl_context.h"

namespace {

class Plain : public CFFGLPlugin {
 public:
  Plain() : CFFGLPlugin(false) {}
};

FFResult createPlain(CFFGLPlugin** instance) {
  *instance = new Plain();
  return FF_SUCCESS;
}

bool instantiateFails() {
  FFGLViewportStruct viewport{0, 0, 8, 8};
  void* handle = plugMain(FF_INSTANTIATE_GL, ffMixedFromPointer(&viewport), nullptr).PointerValue;
  return reinterpret_cast<std::uintptr_t>(handle) == std::uintptr_t{FF_FAIL};
}

TEST(GlLoad, FailedLoadIsRememberedForTheProcess) {
  const CFFGLPluginInfo registration(createPlain, "PLN1", "Plain", 2, 1, 1, 0, FF_EFFECT, "", "");
  EXPECT_TRUE(instantiateFails());  // no context current: nothing can load
  host::GlContext context;
  ASSERT_TRUE(context.create(4, 1)) << context.error();
  EXPECT_TRUE(instantiateFails());
}

}  // namespace
