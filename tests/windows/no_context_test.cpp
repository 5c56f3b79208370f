// What a Windows host meets before it has a GL context: the module loaded by
// LoadLibrary refuses an instance cleanly and keeps answering, and the
// Solarize display texts come out of the Windows C runtime as on Linux.
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/ffgl_abi.h"
#include "shell/fx_plugin.h"

namespace {

struct Module {
  HMODULE library = nullptr;
  PlugMainFunc plugMain = nullptr;
  SetLogCallbackFunc setLogCallback = nullptr;
};

const Module& module() {
  static const Module loaded = [] {
    Module m;
    m.library = LoadLibraryA(QELFX_MODULE_PATH);
    if (m.library) {
      m.plugMain = reinterpret_cast<PlugMainFunc>(
          reinterpret_cast<void*>(GetProcAddress(m.library, "plugMain")));
      m.setLogCallback = reinterpret_cast<SetLogCallbackFunc>(
          reinterpret_cast<void*>(GetProcAddress(m.library, "SetLogCallback")));
    }
    return m;
  }();
  return loaded;
}

std::vector<std::string>& messages() {
  static std::vector<std::string> list;
  return list;
}
void FF_CALL collect(char* text) { messages().emplace_back(text); }

TEST(NoContext, InstanceIsRefusedAndTheModuleKeepsAnswering) {
  const Module& m = module();
  ASSERT_NE(m.library, nullptr) << "LoadLibrary " QELFX_MODULE_PATH ": error " << GetLastError();
  ASSERT_NE(m.plugMain, nullptr);
  ASSERT_NE(m.setLogCallback, nullptr);
  m.setLogCallback(collect);
  ASSERT_EQ(m.plugMain(FF_INITIALISE_V2, ffMixedFromUInt(0), nullptr).UIntValue, FF_SUCCESS);
  FFGLViewportStruct viewport{0, 0, 64, 36};
  for (int attempt = 0; attempt < 2; ++attempt) {
    const FFMixed answer = m.plugMain(FF_INSTANTIATE_GL, ffMixedFromPointer(&viewport), nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(answer.PointerValue), std::uintptr_t{FF_FAIL});
  }
  EXPECT_EQ(m.plugMain(FF_GET_NUM_PARAMETERS, ffMixedFromUInt(0), nullptr).UIntValue, 8u);
  EXPECT_EQ(m.plugMain(FF_DEINITIALISE, ffMixedFromUInt(0), nullptr).UIntValue, FF_SUCCESS);
  m.setLogCallback(nullptr);
}

TEST(DisplayTexts, SolarizeRowsFormatAsOnLinux) {
  struct Case {
    FFUInt32 index;
    float value;
    const char* text;
  };
  // Exact halves included: the runtime's printf must round them to even.
  const Case cases[] = {
      {0, 3.0f, "3.00"},    {1, 0.347f, "35 %"},     {1, 0.125f, "12 %"},
      {1, 0.375f, "38 %"},  {2, 0.5f, "180 deg"},    {2, 1.0f, "360 deg"},
      {3, 0.5f, "2.5"},     {3, 0.0f, "1.0"},        {4, 1.0f, "100 %"},
      {5, 0.35f, "35 %"},   {6, 0.005f, "0 %"},      {7, 0.0f, "0 %"},
  };
  FxPlugin plugin;
  for (const Case& c : cases) {
    ASSERT_EQ(plugin.SetFloatParameter(c.index, c.value), FF_SUCCESS);
    EXPECT_STREQ(plugin.GetParameterDisplay(c.index), c.text)
        << plugin.GetParamName(c.index) << " = " << c.value;
  }
  EXPECT_STREQ(plugin.GetParameterDisplay(8), "");
}

}  // namespace
