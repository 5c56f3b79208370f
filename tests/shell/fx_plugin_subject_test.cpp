// FxPlugin with a descriptor that asks for person analysis and faces: the two
// extra rows, and the points where the shell sets up, drives and releases the
// subject stage.
#include <gtest/gtest.h>

#include <memory>

#include "tests/shell/shell_test_support.h"

namespace {

using shelltest::effectProbe;
using shelltest::PluginProbe;
using shelltest::subjectProbe;

enum Row : FFUInt32 { Solarize = 1, Mix = 7, Person = 8, EdgeSoft = 9 };

TEST(FxPluginSubjectParams, PersonAndEdgeSoftFollowMix) {
  PluginProbe plugin;
  ASSERT_EQ(plugin.GetNumParams(), 10u);
  EXPECT_STREQ(plugin.GetParamName(Mix), "Mix");
  EXPECT_STREQ(plugin.GetParamGroup(Mix), "Mix");
  EXPECT_STREQ(plugin.GetParamName(Person), "Person");
  EXPECT_EQ(plugin.GetParamType(Person), FF_TYPE_OPTION);
  EXPECT_STREQ(plugin.GetParamGroup(Person), "Person");
  const char* sources[] = {"Auto", "AI Person", "Input Alpha", "Whole Frame"};
  ASSERT_EQ(plugin.GetNumParamElements(Person), 4u);
  for (FFUInt32 j = 0; j < 4; ++j) EXPECT_STREQ(plugin.GetParamElementName(Person, j), sources[j]);
  EXPECT_STREQ(plugin.GetParamName(EdgeSoft), "Edge Soft");
  EXPECT_EQ(plugin.GetParamType(EdgeSoft), FF_TYPE_STANDARD);
  EXPECT_STREQ(plugin.GetParamGroup(EdgeSoft), "Person");
  float value = -1.0f;
  ASSERT_TRUE(plugin.GetParamDefault(EdgeSoft, &value));
  EXPECT_EQ(value, 0.25f);
  EXPECT_STREQ(plugin.GetParameterDisplay(EdgeSoft), "25 %");
  ASSERT_TRUE(plugin.GetParamDefault(Person, &value));
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(plugin.SetFloatParameter(Person, 9.0f), FF_SUCCESS);
  EXPECT_EQ(plugin.GetFloatParameter(Person), 3.0f);
}

std::uint32_t grey(int x, int y) {
  (void)y;
  const auto v = static_cast<std::uint32_t>(x * 10);
  return 0xFF000000u | (v << 16) | (v << 8) | v;
}

class FxPluginSubject : public shelltest::HostFrameTest {
 protected:
  FxPluginSubject() : HostFrameTest(16, 8, 16, 8, grey) {}
};

TEST_F(FxPluginSubject, SetUpAndReleaseOncePerGlLifeCycle) {
  auto plugin = makeReady();
  EXPECT_EQ(subjectProbe().initCalls, 1);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(subjectProbe().releaseCalls, 1);
  EXPECT_TRUE(shelltest::takeLog().empty());
}

TEST_F(FxPluginSubject, FailedSubjectSetUpFailsInitGl) {
  subjectProbe().initAnswer = false;
  auto plugin = makeReady(FF_FAIL);
  EXPECT_EQ(shelltest::takeLog(), std::vector<std::string>{"Subject FX: GL init failed"});
  EXPECT_EQ(effectProbe().initCalls, 1);  // the effect came first
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(subjectProbe().releaseCalls, 1);
}

TEST_F(FxPluginSubject, EarlierFailureSkipsSubjectSetUpButNotItsRelease) {
  effectProbe().body = "\nvec4 effect(vec2 uv) { return nope; }\n";
  auto plugin = makeReady(FF_FAIL);
  EXPECT_EQ(subjectProbe().initCalls, 0);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(subjectProbe().releaseCalls, 1);
  shelltest::takeLog();
}

TEST_F(FxPluginSubject, EachFrameDrivesTheStageWithTheMaskSource) {
  GLuint mask = 0;
  glGenTextures(1, &mask);
  subjectProbe().maskName = mask;
  auto plugin = makeReady();
  ASSERT_EQ(plugin->SetFloatParameter(EdgeSoft, 0.6f), FF_SUCCESS);
  struct Case {
    float person;
    fx::MaskSource source;
    bool personMask;
  };
  const Case cases[] = {
      {0.0f, fx::Auto, true},        {0.49f, fx::Auto, true},       {0.5f, fx::AiPerson, true},
      {2.49f, fx::InputAlpha, true}, {2.5f, fx::WholeFrame, false}, {3.0f, fx::WholeFrame, false},
  };
  int calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.person);
    ASSERT_EQ(plugin->SetFloatParameter(Person, c.person), FF_SUCCESS);
    shelltest::advanceFakeClock(0.04);
    ASSERT_EQ(frame(*plugin), FF_SUCCESS);
    ++calls;
    EXPECT_EQ(subjectProbe().updateCalls, calls);
    EXPECT_EQ(subjectProbe().source, c.source);
    EXPECT_EQ(subjectProbe().soft, 0.6f);
    EXPECT_TRUE(subjectProbe().faces);
    EXPECT_EQ(subjectProbe().width, 16);
    EXPECT_EQ(subjectProbe().height, 8);
    EXPECT_EQ(subjectProbe().outputFbo, output.framebuffer);
    EXPECT_EQ(effectProbe().lastFrame.maskTexture, mask);
    EXPECT_EQ(effectProbe().lastFrame.personMask, c.personMask);
  }
  // The stage runs on the module clock, not on effect time.
  EXPECT_DOUBLE_EQ(subjectProbe().now, 100.0 + 0.04 * 6);
  EXPECT_NEAR(subjectProbe().dt, 0.04, 1e-9);
  EXPECT_NEAR(effectProbe().lastFrame.time, 0.2, 1e-9);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  glDeleteTextures(1, &mask);
}

TEST_F(FxPluginSubject, EffectThatDoesNotUseTheSubjectGetsTheWholeFrame) {
  subjectProbe().maskName = 12345;
  effectProbe().usesSubjectAnswer = false;
  auto plugin = makeReady();
  ASSERT_EQ(plugin->SetFloatParameter(Person, 1.0f), FF_SUCCESS);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_EQ(effectProbe().usesSubjectCalls, 1);
  EXPECT_EQ(subjectProbe().updateCalls, 0);
  EXPECT_EQ(effectProbe().lastFrame.maskTexture, plugin->whiteMask.name);
  EXPECT_FALSE(effectProbe().lastFrame.personMask);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
}

TEST_F(FxPluginSubject, BypassedFramesNeverRunTheStage) {
  auto plugin = makeReady();
  ASSERT_EQ(plugin->SetFloatParameter(Mix, 0.0f), FF_SUCCESS);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_EQ(subjectProbe().updateCalls, 0);
  EXPECT_EQ(effectProbe().usesSubjectCalls, 0);
  ASSERT_EQ(plugin->SetFloatParameter(Mix, 1.0f), FF_SUCCESS);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_EQ(subjectProbe().updateCalls, 1);
  EXPECT_EQ(effectProbe().resumeCalls, 1);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
}

}  // namespace
