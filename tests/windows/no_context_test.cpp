// What a Windows host meets before it has a GL context: the module loads,
// answers and unloads again and again, refuses an instance cleanly and keeps
// answering, and the Solarize display texts come out of the Windows C
// runtime as on Linux.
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

// Hosts load every module of a folder to list it and unload the ones not in
// use: a module unloaded after its queries must load and answer again. Runs
// before anything else of this program holds the module.
TEST(Reload, UnloadedModuleLoadsAndAnswersAgain) {
  ASSERT_EQ(GetModuleHandleA(QELFX_MODULE_PATH), nullptr) << "already loaded";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    HMODULE library = LoadLibraryA(QELFX_MODULE_PATH);
    ASSERT_NE(library, nullptr) << "error " << GetLastError();
    const auto plugMain = reinterpret_cast<PlugMainFunc>(
        reinterpret_cast<void*>(GetProcAddress(library, "plugMain")));
    const auto setLogCallback = reinterpret_cast<SetLogCallbackFunc>(
        reinterpret_cast<void*>(GetProcAddress(library, "SetLogCallback")));
    ASSERT_NE(plugMain, nullptr);
    ASSERT_NE(setLogCallback, nullptr);
    setLogCallback(collect);
    const auto* info = static_cast<const PluginInfoStruct*>(
        plugMain(FF_GET_INFO, ffMixedFromUInt(0), nullptr).PointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(std::string(info->PluginUniqueID, 4), "QX11");
    EXPECT_EQ(plugMain(FF_INITIALISE_V2, ffMixedFromUInt(0), nullptr).UIntValue, FF_SUCCESS);
    EXPECT_EQ(plugMain(FF_GET_NUM_PARAMETERS, ffMixedFromUInt(0), nullptr).UIntValue, 8u);
    EXPECT_EQ(plugMain(FF_DEINITIALISE, ffMixedFromUInt(0), nullptr).UIntValue, FF_SUCCESS);
    setLogCallback(nullptr);
    ASSERT_TRUE(FreeLibrary(library));
    EXPECT_EQ(GetModuleHandleA(QELFX_MODULE_PATH), nullptr) << "still loaded";
  }
}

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
      {0, 3.0f, "3.00"},    {1, 0.347f, "35 %"},  {1, 0.125f, "12 %"}, {1, 0.375f, "38 %"},
      {2, 0.5f, "180 deg"}, {2, 1.0f, "360 deg"}, {3, 0.5f, "2.5"},    {3, 0.0f, "1.0"},
      {4, 1.0f, "100 %"},   {5, 0.35f, "35 %"},   {6, 0.005f, "0 %"},  {7, 0.0f, "0 %"},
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
