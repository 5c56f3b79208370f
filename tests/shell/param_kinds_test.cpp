// The kinds of parameter row as a host sees them: the colour channel kinds
// registered with the host's colour types, kept and shown like Range, and
// every kind of kParamKinds a type that fxhost knows by name.
#include <gtest/gtest.h>

#include <string>

#include "host/module.h"
#include "shell/param_kinds.h"
#include "tests/shell/shell_test_support.h"

namespace {

constexpr ParamSpec kRows[] = {
    {"Red", ColourRed, 0.0f, "Colour", nullptr, "0|255|%.0f"},
    {"Green", ColourGreen, 0.69f, "Colour", nullptr, "0|255|%.0f"},
    {"Blue", ColourBlue, 1.5f, "Colour", nullptr, nullptr},
};

}  // namespace

const EffectDescriptor kEffectDescriptor = {
    "TST3", "Kinds FX", "kinds-fx",          "Colour rows for the shell tests",
    0,      kRows,      paramCountOf(kRows), shelltest::createTestEffect,
};

namespace {

using shelltest::PluginProbe;

TEST(ParamKinds, EveryKindIsAHostTypeFxhostNames) {
  for (const ParamKindInfo& kind : kParamKinds) {
    const std::string name = host::paramTypeName(kind.hostType);
    EXPECT_NE(name.rfind("type ", 0), 0u) << kind.name << " is registered as " << name;
  }
  EXPECT_EQ(paramKindInfo(kParamKindCount), nullptr);
  EXPECT_EQ(paramKindInfo(-1), nullptr);
}

TEST(ParamKinds, ColourChannelsAreTheHostsColourTypesKeptAndShownLikeRange) {
  PluginProbe plugin;
  const FFUInt32 types[] = {FF_TYPE_RED, FF_TYPE_GREEN, FF_TYPE_BLUE};
  // Registered defaults as written, like Range.
  const float defaults[] = {0.0f, 0.69f, 1.5f};
  for (FFUInt32 i = 0; i < 3; ++i) {
    EXPECT_EQ(plugin.GetParamType(i), types[i]) << kRows[i].paramName;
    float value = -1.0f;
    ASSERT_TRUE(plugin.GetParamDefault(i, &value));
    EXPECT_EQ(value, defaults[i]);
    EXPECT_STREQ(plugin.GetParamGroup(i), "Colour");
  }
  struct Case {
    FFUInt32 index;
    float value;
    float stored;
    const char* display;
  };
  const Case cases[] = {
      {0, 1.7f, 1.0f, "255"},
      {1, 0.5f, 0.5f, "128"},
      {1, -2.0f, 0.0f, "0"},
      {2, 0.25f, 0.25f, "0.25"},  // no format: two decimals
  };
  for (const Case& c : cases) {
    ASSERT_EQ(plugin.SetFloatParameter(c.index, c.value), FF_SUCCESS);
    EXPECT_EQ(plugin.GetFloatParameter(c.index), c.stored);
    EXPECT_STREQ(plugin.GetParameterDisplay(c.index), c.display);
  }
}

}  // namespace
