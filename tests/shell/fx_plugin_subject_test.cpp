// FxPlugin with a descriptor that asks for person analysis and faces: the two
// extra rows, and the points where the shell sets up, drives and releases the
// subject stage it is handed: the recording stage, and the real one in the
// same program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "analysis/subject.h"
#include "analysis/subject_off.h"
#include "tests/shell/shell_test_support.h"

namespace {

using shelltest::effectProbe;
using shelltest::PluginProbe;
using shelltest::subjectProbe;

// Absolute indexes into the parameter table. Rows 0 to 6 come before Mix, and the two subject rows
// come after it, so Mix keeps its place when they are added.
enum Row : FFUInt32 { Solarize = 1, Mix = 7, Person = 8, EdgeSoft = 9 };

// Needs no GL: the rows exist as soon as the plugin is constructed.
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
  // Four elements give the range 0 to 3, so 9 is accepted and stored as 3, the last element.
  EXPECT_EQ(plugin.SetFloatParameter(Person, 9.0f), FF_SUCCESS);
  EXPECT_EQ(plugin.GetFloatParameter(Person), 3.0f);
}

std::uint32_t grey(int x, int y) {
  (void)y;
  // The largest value is 15 * 10 = 150, which fits a byte. Equal colour channels make the channel
  // order irrelevant.
  const auto v = static_cast<std::uint32_t>(x * 10);
  return 0xFF000000u | (v << 16) | (v << 8) | v;
}

class FxPluginSubject : public shelltest::HostFrameTest {
 protected:
  // The used size equals the allocation, so the input has no padding here.
  FxPluginSubject() : HostFrameTest(16, 8, 16, 8, grey) {}
};

// Exact counts: a second set-up would leak GL objects, and a missing release would leave them
// behind.
TEST_F(FxPluginSubject, SetUpAndReleaseOncePerGlLifeCycle) {
  auto plugin = makeReady();
  EXPECT_EQ(subjectProbe().initCalls, 1);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(subjectProbe().releaseCalls, 1);
  EXPECT_TRUE(shelltest::takeLog().empty());
}

TEST_F(FxPluginSubject, FailedSubjectSetUpFailsInitGl) {
  // Must be set before makeReady, which runs InitGL.
  subjectProbe().initAnswer = false;
  auto plugin = makeReady(FF_FAIL);
  EXPECT_EQ(shelltest::takeLog(), std::vector<std::string>{"Subject FX: GL init failed"});
  EXPECT_EQ(effectProbe().initCalls, 1);  // the effect came first
  // DeInitGL succeeds after a failed InitGL and still releases the stage, so a set-up that stopped
  // halfway can be cleaned up.
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(subjectProbe().releaseCalls, 1);
}

TEST_F(FxPluginSubject, EarlierFailureSkipsSubjectSetUpButNotItsRelease) {
  // The undeclared name breaks the effect's shader. The effect is set up before the stage, so
  // InitGL stops before reaching the stage.
  effectProbe().body = "\nvec4 effect(vec2 uv) { return nope; }\n";
  auto plugin = makeReady(FF_FAIL);
  EXPECT_EQ(subjectProbe().initCalls, 0);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(subjectProbe().releaseCalls, 1);
  // Empties the log without checking it, because the compiler's error text differs between
  // drivers.
  shelltest::takeLog();
}

TEST_F(FxPluginSubject, EachFrameDrivesTheStageWithTheMaskSource) {
  GLuint mask = 0;
  glGenTextures(1, &mask);
  // The recording stage hands out this name as its mask, so finding it in the effect's frame shows
  // the value was passed through.
  subjectProbe().maskName = mask;
  auto plugin = makeReady();
  ASSERT_EQ(plugin->SetFloatParameter(EdgeSoft, 0.6f), FF_SUCCESS);
  struct Case {
    float person;
    fx::MaskSource source;
    bool personMask;
  };
  // The option value is rounded to the nearest element, halves upwards: 0.49 gives 0, 0.5 gives 1,
  // 2.49 gives 2 and 2.5 gives 3. Whole Frame is the source that reports no person mask.
  const Case cases[] = {
      {0.0f, fx::Auto, true},        {0.49f, fx::Auto, true},       {0.5f, fx::AiPerson, true},
      {2.49f, fx::InputAlpha, true}, {2.5f, fx::WholeFrame, false}, {3.0f, fx::WholeFrame, false},
  };
  int calls = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.person);
    ASSERT_EQ(plugin->SetFloatParameter(Person, c.person), FF_SUCCESS);
    // The clock also moves before the first frame, which is why the module clock and effect time
    // differ by one step at the end.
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
  // Effect time starts at 0 on the first frame, so six frames cover five steps: 5 * 0.04 = 0.2.
  // The module clock has moved six steps, from 100 to 100.24.
  EXPECT_NEAR(effectProbe().lastFrame.time, 0.2, 1e-9);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  glDeleteTextures(1, &mask);
}

TEST_F(FxPluginSubject, EffectThatDoesNotUseTheSubjectGetsTheWholeFrame) {
  // A marker that would show up in maskTexture if the stage's mask were used in spite of the
  // effect's answer.
  subjectProbe().maskName = 12345;
  effectProbe().usesSubjectAnswer = false;
  auto plugin = makeReady();
  ASSERT_EQ(plugin->SetFloatParameter(Person, 1.0f), FF_SUCCESS);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_EQ(effectProbe().usesSubjectCalls, 1);
  EXPECT_EQ(subjectProbe().updateCalls, 0);
  // The one-texel white mask stands for the whole frame, so the effect can sample a mask without a
  // special case.
  EXPECT_EQ(effectProbe().lastFrame.maskTexture, plugin->whiteMask.name);
  EXPECT_FALSE(effectProbe().lastFrame.personMask);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
}

TEST_F(FxPluginSubject, BypassedFramesNeverRunTheStage) {
  auto plugin = makeReady();
  // At Mix 0 the shell copies the input and returns before it even asks the effect whether it uses
  // the subject.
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

// The real stage behind the same seam: "Input Alpha" makes the mask the
// effect samples the input's alpha, and the scene the effect reads is the
// stage's own record.
std::uint32_t alphaRamp(int x, int y) {
  // Alpha differs for each pixel and peaks at 15 * 16 + 7 = 247, so a shifted or flipped mask
  // fails. Colour is half of alpha, so reading the wrong channel fails too, except where alpha is
  // 0.
  const auto a = static_cast<std::uint32_t>(x * 16 + y);
  return (a << 24) | (a / 2 << 16) | (a / 2 << 8) | (a / 2);
}

class FxPluginRealSubject : public shelltest::HostFrameTest {
 protected:
  FxPluginRealSubject() : HostFrameTest(16, 8, 16, 8, alphaRamp) {}
};

TEST_F(FxPluginRealSubject, TheRealStageHandedInDrawsTheInputAlphaMask) {
  auto stage = std::make_unique<fx::Subject>();
  // Taken before the stage is moved into the plugin. Moving a unique_ptr leaves the object where
  // it is, so the address can be compared after the frame.
  const SceneInfo* scene = &stage->scene();
  auto plugin = makeReady(std::move(stage));
  ASSERT_EQ(plugin->SetFloatParameter(Person, 2.0f), FF_SUCCESS);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_EQ(subjectProbe().updateCalls, 0);  // the recorder is not involved
  const EffectFrame& seen = effectProbe().lastFrame;
  EXPECT_EQ(seen.scene, scene);
  EXPECT_TRUE(seen.personMask);
  // Guards the readback: the white texture would mean that no mask had been drawn.
  ASSERT_NE(seen.maskTexture, plugin->whiteMask.name);

  GLuint framebuffer = 0;
  // The mask is attached to a framebuffer of the test's own, since glReadPixels reads from a
  // framebuffer and not from a texture.
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, seen.maskTexture,
                         0);
  std::vector<std::uint8_t> mask(16 * 8);
  // Alignment 1 packs the rows without padding, as the index y * 16 + x expects; 4 is GL's default
  // and is put back afterwards.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, 16, 8, GL_RED, GL_UNSIGNED_BYTE, mask.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &framebuffer);
  // Compared exactly, as mask and input have the same size. The pixel at x 3, y 2 must read 3 * 16
  // + 2 = 50.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x)
      ASSERT_EQ(mask[static_cast<std::size_t>(y) * 16 + x], alphaRamp(x, y) >> 24) << x << "," << y;
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  EXPECT_TRUE(shelltest::takeLog().empty());
}

// The stage a module without analysis carries refuses a descriptor that asks
// for analysis, with a message, rather than analysing nothing in silence.
TEST_F(FxPluginRealSubject, TheStageWithoutAnalysisFailsSetUpForThisDescriptor) {
  auto plugin = makeReady(std::make_unique<fx::SubjectOff>(), FF_FAIL);
  // The order matters: the stage gives its reason first, then the shell reports that InitGL
  // failed.
  EXPECT_EQ(shelltest::takeLog(),
            (std::vector<std::string>{"person analysis is not built into this module",
                                      "Subject FX: GL init failed"}));
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
}

}  // namespace
