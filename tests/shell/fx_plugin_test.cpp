// FxPlugin driven directly, with the plain test descriptor: parameter rows
// and their semantics, beat info, the clock, bypass and resume, GL state after
// every call, and the failure paths with their log texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <regex>

#include "gl/gl_state.h"
#include "log/log.h"
#include "tests/shell/shell_test_support.h"
#include "tests/support/gl_state_expect.h"
#include "tests/support/scoped_gl_stub.h"

namespace {

using shelltest::effectProbe;
using shelltest::FrameArgs;
using shelltest::HostTexture;
using shelltest::PluginProbe;
using shelltest::subjectProbe;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The order is that of the descriptor's rows, because the values are used as parameter indexes and
// also as indexes into the parameter list the effect receives. Mix is last, at 10.
enum Row : FFUInt32 {
  Palette,
  Solarize,
  Shift,
  Cycles,
  Flash,
  Kick,
  Ends,
  Raw,
  OneNum,
  NoOpts,
  Mix
};

// ---------------------------------------------------------------------------
// Parameters (no GL needed)

TEST(FxPluginParams, RowsAreTheDescriptorsThenMix) {
  PluginProbe plugin;
  ASSERT_EQ(plugin.GetNumParams(), 11u);
  const char* names[] = {"Palette", "Solarize", "Shift",  "Cycles", "Flash", "Kick",
                         "Ends",    "Raw",      "OneNum", "NoOpts", "Mix"};
  const FFUInt32 types[] = {FF_TYPE_OPTION,   FF_TYPE_STANDARD, FF_TYPE_STANDARD, FF_TYPE_STANDARD,
                            FF_TYPE_BOOLEAN,  FF_TYPE_EVENT,    FF_TYPE_OPTION,   FF_TYPE_STANDARD,
                            FF_TYPE_STANDARD, FF_TYPE_OPTION,   FF_TYPE_STANDARD};
  // Registered defaults: Range as given (not clamped), Toggle on above 0.5,
  // Event always off.
  const float defaults[] = {0.0f, 0.25f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.5f, 0.5f, 0.0f, 1.0f};
  // The empty strings belong to Flash and Kick, which have no group; Mix has a group of its own.
  const char* groups[] = {"Look", "Look", "Look", "Look", "",   "",
                          "Look", "Look", "Look", "Look", "Mix"};
  for (FFUInt32 i = 0; i < 11; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_STREQ(plugin.GetParamName(i), names[i]);
    EXPECT_EQ(plugin.GetParamType(i), types[i]);
    float value = -1.0f;
    ASSERT_TRUE(plugin.GetParamDefault(i, &value));
    EXPECT_EQ(value, defaults[i]);
    EXPECT_STREQ(plugin.GetParamGroup(i), groups[i]);
  }
  // 11 is one past the last row; the answer is null, not an empty text.
  EXPECT_EQ(plugin.GetParamName(11), nullptr);
  // The values start at the descriptor's defaults as written.
  EXPECT_EQ(plugin.GetFloatParameter(Raw), 1.5f);
  // The registered default and the current value are separate: 0.7 is above 0.5, so Flash
  // registers as 1, while the value itself stays 0.7.
  EXPECT_EQ(plugin.GetFloatParameter(Flash), 0.7f);
  EXPECT_EQ(plugin.GetFloatParameter(Mix), 1.0f);
}

TEST(FxPluginParams, OptionElementsAreSplitAtEveryBar) {
  PluginProbe plugin;
  struct Case {
    FFUInt32 index;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {Palette, {"Rainbow", "Heat Cycle", "Psychedelic", "Ocean", "Candy"}},
      {Ends, {"A", ""}},
      {NoOpts, {""}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(plugin.GetNumParamElements(c.index), c.names.size());
    for (FFUInt32 j = 0; j < c.names.size(); ++j) {
      EXPECT_STREQ(plugin.GetParamElementName(c.index, j), c.names[j].c_str());
      float value = -1.0f;
      ASSERT_TRUE(plugin.GetParamElementValue(c.index, j, &value));
      // An element's value is its position in the list, so the number a host sends back selects
      // the element directly.
      EXPECT_EQ(value, static_cast<float>(j));
    }
    // One past the last element is null, which marks the end and can't be confused with an element
    // whose name is empty.
    EXPECT_EQ(plugin.GetParamElementName(c.index, static_cast<FFUInt32>(c.names.size())), nullptr);
  }
  EXPECT_EQ(plugin.GetNumParamElements(Solarize), 0u);
}

// Options are clamped to 0 and their last index, the other kinds to 0 and 1. Nothing is rounded on
// the way in: Palette keeps 2.4 and Flash keeps 0.3, so rounding is left to whoever reads the
// value. Raw shows that 1.5 is allowed as a default but becomes 1 once it is set.
TEST(FxPluginParams, SetClampsByKindAndRefusesNonFinite) {
  struct Case {
    FFUInt32 index;
    float value;
    FFResult result;
    float stored;
  };
  const Case cases[] = {
      {Palette, 7.3f, FF_SUCCESS, 4.0f},   {Palette, -1.0f, FF_SUCCESS, 0.0f},
      {Palette, 2.4f, FF_SUCCESS, 2.4f},   {Solarize, 1.7f, FF_SUCCESS, 1.0f},
      {Solarize, -0.5f, FF_SUCCESS, 0.0f}, {Solarize, 0.347f, FF_SUCCESS, 0.347f},
      {Ends, 5.0f, FF_SUCCESS, 1.0f},      {NoOpts, 3.0f, FF_SUCCESS, 0.0f},
      {Flash, 0.3f, FF_SUCCESS, 0.3f},     {Kick, 2.0f, FF_SUCCESS, 1.0f},
      {Mix, 0.002f, FF_SUCCESS, 0.002f},   {Raw, 1.5f, FF_SUCCESS, 1.0f},
  };
  for (const Case& c : cases) {
    // A fresh plugin for each case, so a stored value can't be left over from the case before.
    PluginProbe plugin;
    SCOPED_TRACE(testing::Message() << plugin.GetParamName(c.index) << " = " << c.value);
    EXPECT_EQ(plugin.SetFloatParameter(c.index, c.value), c.result);
    EXPECT_EQ(plugin.GetFloatParameter(c.index), c.stored);
  }
  PluginProbe plugin;
  ASSERT_EQ(plugin.SetFloatParameter(Solarize, 0.6f), FF_SUCCESS);
  // Clamping alone wouldn't do: infinity would turn into 1, and NaN fails every comparison. Such
  // values are refused, and the earlier 0.6 stays.
  for (float bad : {kNaN, kInf, -kInf}) {
    EXPECT_EQ(plugin.SetFloatParameter(Solarize, bad), FF_FAIL);
    EXPECT_EQ(plugin.GetFloatParameter(Solarize), 0.6f);
  }
  EXPECT_EQ(plugin.SetFloatParameter(11, 0.5f), FF_FAIL);
  // The largest unsigned index would be -1 as a signed number, and must fail like any other index
  // past the end.
  EXPECT_EQ(plugin.SetFloatParameter(0xFFFFFFFFu, 0.5f), FF_FAIL);
  EXPECT_EQ(plugin.GetFloatParameter(11), 0.0f);
  EXPECT_EQ(plugin.GetFloatParameter(0xFFFFFFFFu), 0.0f);
}

TEST(FxPluginParams, DisplayTexts) {
  struct Case {
    FFUInt32 index;
    float value;
    const char* text;
  };
  const Case cases[] = {
      {Mix, 1.0f, "100 %"},     {Mix, 0.0f, "0 %"},         {Palette, 3.0f, "3.00"},
      {Palette, 2.4f, "2.40"},  {Solarize, 0.347f, "35 %"}, {Solarize, 0.25f, "25 %"},
      {Shift, 1.0f, "360 deg"}, {Shift, 0.5f, "180 deg"},   {Cycles, 0.5f, "2.5"},
      {Cycles, 0.0f, "1.0"},    {Raw, 0.25f, "0.25"},       {OneNum, 0.5f, "5.50"},
      {Flash, 1.0f, "1.00"},    {Kick, 0.0f, "0.00"},       {Ends, 1.0f, "1.00"},
  };
  PluginProbe plugin;
  for (const Case& c : cases) {
    ASSERT_EQ(plugin.SetFloatParameter(c.index, c.value), FF_SUCCESS);
    EXPECT_STREQ(plugin.GetParameterDisplay(c.index), c.text)
        << plugin.GetParamName(c.index) << " = " << c.value;
  }
  // An index out of range gives an empty text and not null, so a caller can print it unchecked.
  EXPECT_STREQ(plugin.GetParameterDisplay(11), "");
  EXPECT_STREQ(plugin.GetParameterDisplay(0xFFFFFFFFu), "");
}

TEST(FxPluginParams, TextParametersDoNotExist) {
  PluginProbe plugin;
  // The first row, the last row, one past it and far past it: text access answers the same for
  // valid and invalid rows.
  for (FFUInt32 index : {0u, 10u, 11u, 5000u}) {
    ASSERT_NE(plugin.GetTextParameter(index), nullptr);
    EXPECT_STREQ(plugin.GetTextParameter(index), "");
    EXPECT_EQ(plugin.SetTextParameter(index, "x"), FF_FAIL);
  }
}

TEST(FxPluginParams, OneInputAndNoTopLeftOrientation) {
  PluginProbe plugin;
  EXPECT_EQ(plugin.GetPluginCaps(FF_CAP_MINIMUM_INPUT_FRAMES), 1u);
  EXPECT_EQ(plugin.GetPluginCaps(FF_CAP_MAXIMUM_INPUT_FRAMES), 1u);
  EXPECT_EQ(plugin.GetPluginCaps(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION), 0u);
}

// Tempo and phase are judged separately, so one can be stored while the other is refused. Tempo
// must be above 0 and below 1000. Phase keeps its fraction, so 3.25 gives 0.25 and -0.25 gives
// 0.75; infinite, NaN and very large phases are refused.
TEST(FxPluginParams, BeatInfoKeepsOnlySaneValues) {
  struct Case {
    float bpm, phase;
    float storedBpm, storedPhase;
  };
  // Each case starts from tempo 90 and phase 0.5.
  const Case cases[] = {
      {128.0f, 0.25f, 128.0f, 0.25f},    {0.0f, 3.25f, 90.0f, 0.25f},
      {1000.0f, -0.25f, 90.0f, 0.75f},   {kInf, 2000000.0f, 90.0f, 0.5f},
      {-kInf, kNaN, 90.0f, 0.5f},        {kNaN, kInf, 90.0f, 0.5f},
      {999.9f, 999999.5f, 999.9f, 0.5f}, {0.001f, 524288.75f, 0.001f, 0.75f},
      {-120.0f, -1e-9f, 90.0f, 0.0f},    {60.0f, 1.0f, 60.0f, 0.0f},
  };
  for (const Case& c : cases) {
    PluginProbe plugin;
    // A known state that differs from the constructor's 120 and 0, so a refused value is seen to
    // keep the old one and not to fall back to the default.
    plugin.SetBeatInfo(90.0f, 0.5f);
    plugin.SetBeatInfo(c.bpm, c.phase);
    EXPECT_EQ(plugin.tempo(), c.storedBpm) << c.bpm << ", " << c.phase;
    // The case -1e-9 is the edge: its fraction, 1 - 1e-9, rounds to 1.0 as a float, and has to be
    // stored as 0 so that phase stays below 1.
    EXPECT_EQ(plugin.phase(), c.storedPhase) << c.bpm << ", " << c.phase;
  }
  PluginProbe plugin;
  EXPECT_EQ(plugin.tempo(), 120.0f);
  EXPECT_EQ(plugin.phase(), 0.0f);
}

TEST(FxPluginParams, ConstructionMakesTheEffectAndTouchesNoSubjectOrGl) {
  // The probes are shared by the whole program, and this test has no fixture, so it clears them
  // itself.
  shelltest::resetProbes();
  {
    PluginProbe plugin;
    EXPECT_EQ(effectProbe().created, 1);
    EXPECT_FALSE(plugin.ready);
  }
  // Checked after the plugin is gone: destroying one whose InitGL never ran makes no release call
  // on the effect.
  EXPECT_EQ(effectProbe().initCalls, 0);
  EXPECT_EQ(effectProbe().releaseCalls, 0);
  EXPECT_EQ(subjectProbe().initCalls, 0);
}

// ---------------------------------------------------------------------------
// GL life cycle and frames

std::uint32_t gradient(int x, int y) {
  // Red is in the low byte, as RGBA bytes read on a little-endian machine. Pixel (1, 2) gives r
  // 37, g 106, b 33, which is 0xFF216A25. Neighbours differ in each channel they should, so a copy
  // that is off by one texel is noticed.
  const auto r = static_cast<std::uint32_t>((x * 37) & 0xFF);
  const auto g = static_cast<std::uint32_t>((y * 53) & 0xFF);
  const auto b = static_cast<std::uint32_t>(((x + y) * 11) & 0xFF);
  return 0xFF000000u | (b << 16) | (g << 8) | r;
}

class FxPluginGl : public shelltest::HostFrameTest {
 protected:
  // 20 x 12 pixels are used in a 32 x 16 allocation, so code that ignores the padding gets a wrong
  // picture.
  FxPluginGl() : HostFrameTest(kWidth, kHeight, 32, 16, gradient) {}

  static constexpr int kWidth = 20;
  static constexpr int kHeight = 12;
};

TEST_F(FxPluginGl, FirstFrameAndClockCases) {
  auto plugin = makeReady();
  struct Step {
    double advance;
    double time, dt;
  };
  // From 100 s: first frame, normal steps, a long step clamped, the same
  // reading, a pause restarting time, a clock going backwards.
  const Step steps[] = {
      {0.0, 0.0, 1.0 / 60.0}, {0.1, 0.1, 0.1},    {0.5, 0.6, 0.25},  {0.0, 0.6, 0.0},
      {1.5, 0.0, 0.25},       {0.02, 0.02, 0.02}, {1.0, 1.02, 0.25}, {-0.5, 0.52, 0.0},
  };
  std::int64_t index = 0;
  for (const Step& s : steps) {
    shelltest::advanceFakeClock(s.advance);
    ASSERT_EQ(frame(*plugin), FF_SUCCESS);
    const EffectFrame& f = effectProbe().lastFrame;
    EXPECT_NEAR(f.time, s.time, 1e-9) << "frame " << index;
    EXPECT_NEAR(f.deltaTime, s.dt, 1e-9) << "frame " << index;
    // The index goes on counting through the pause and the backward step; a restart of effect time
    // doesn't reset it.
    EXPECT_EQ(f.frameIndex, index++);
  }
}

TEST_F(FxPluginGl, ZeroViewportFailsButTheClockAdvances) {
  auto plugin = makeReady();
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);  // t = 100
  const FFGLViewportStruct empty{0, 0, 0, kHeight};
  // Resize accepts an empty viewport; it is the next frame that fails.
  ASSERT_EQ(plugin->Resize(&empty), FF_SUCCESS);
  shelltest::advanceFakeClock(0.1);
  EXPECT_EQ(frame(*plugin), FF_FAIL);
  EXPECT_EQ(effectProbe().renderCalls, 1);
  const FFGLViewportStruct full{0, 0, kWidth, kHeight};
  ASSERT_EQ(plugin->Resize(&full), FF_SUCCESS);
  shelltest::advanceFakeClock(0.05);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_NEAR(effectProbe().lastFrame.deltaTime, 0.05, 1e-9);  // measured from the failed frame
  EXPECT_NEAR(effectProbe().lastFrame.time, 0.15, 1e-9);
  // The failed frame recorded its clock reading but took no index, so the frames before and after
  // it are 0 and 1.
  EXPECT_EQ(effectProbe().lastFrame.frameIndex, 1);
  // A height that is negative as a signed value also fails.
  const FFGLViewportStruct huge{0, 0, kWidth, 0x80000000u};
  ASSERT_EQ(plugin->Resize(&huge), FF_SUCCESS);
  EXPECT_EQ(frame(*plugin), FF_FAIL);
}

TEST_F(FxPluginGl, ClockSurvivesGlReinitialisation) {
  auto plugin = makeReady();
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  shelltest::advanceFakeClock(0.2);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  // The clock belongs to the plugin object and not to its GL objects. Time therefore goes on to
  // 0.2 + 0.1 = 0.3 and the index to 2, although the effect is set up a second time.
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  const FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
  ASSERT_EQ(plugin->InitGL(&viewport), FF_SUCCESS);
  shelltest::advanceFakeClock(0.1);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_NEAR(effectProbe().lastFrame.time, 0.3, 1e-9);
  EXPECT_EQ(effectProbe().lastFrame.frameIndex, 2);
  EXPECT_EQ(effectProbe().initCalls, 2);
}

TEST_F(FxPluginGl, FrameCarriesSizesInputBeatParamsAndDefaults) {
  auto plugin = makeReady();
  HostTexture padded;
  // A used part of 1280 x 720 in 2048 x 1024 gives the texture limits 1280 / 2048 = 0.625 and 720
  // / 1024 = 0.703125, both exact in a float.
  padded.create(1280, 720, 2048, 1024, gradient);
  plugin->SetBeatInfo(133.0f, 3.25f);
  ASSERT_EQ(plugin->SetFloatParameter(Solarize, 0.8f), FF_SUCCESS);
  ASSERT_EQ(plugin->SetFloatParameter(Mix, 0.5f), FF_SUCCESS);
  FrameArgs args(&padded.info, output.framebuffer);
  ASSERT_EQ(plugin->ProcessOpenGL(&args.pgl), FF_SUCCESS);
  const EffectFrame& f = effectProbe().lastFrame;
  // The frame size comes from the viewport, not from the input, which is far larger here.
  EXPECT_EQ(f.width, kWidth);
  EXPECT_EQ(f.height, kHeight);
  EXPECT_EQ(f.inputTexture, padded.name);
  EXPECT_FLOAT_EQ(f.inputMax[0], 0.625f);
  EXPECT_FLOAT_EQ(f.inputMax[1], 0.703125f);
  EXPECT_EQ(f.bpm, 133.0f);
  EXPECT_EQ(f.barPhase, 0.25f);
  EXPECT_EQ(f.outputFbo, output.framebuffer);
  EXPECT_EQ(f.mix, 0.5f);
  EXPECT_EQ(f.maskTexture, plugin->whiteMask.name);
  EXPECT_FALSE(f.personMask);
  // Ten values for eleven rows: Mix isn't in the list and reaches the effect through the frame's
  // own mix field.
  ASSERT_EQ(effectProbe().lastParams.size(), 10u);
  EXPECT_EQ(effectProbe().lastParams[Solarize], 0.8f);
  EXPECT_EQ(effectProbe().lastParams[Raw], 1.0f);  // pushed default, clamped
  // Without a subject stage at work the effect still gets a scene, equal to a default-constructed
  // SceneInfo, so it can read the fields without a check.
  const SceneInfo defaults;
  const SceneInfo& s = effectProbe().lastScene;
  EXPECT_EQ(s.hasPerson, defaults.hasPerson);
  EXPECT_EQ(s.hasFace, defaults.hasFace);
  EXPECT_EQ(0, std::memcmp(s.box, defaults.box, sizeof s.box));
  EXPECT_EQ(0, std::memcmp(s.head, defaults.head, sizeof s.head));
  EXPECT_EQ(0, std::memcmp(s.frameLuma, defaults.frameLuma, sizeof s.frameLuma));
  // Released by hand while the fixture's context is still there.
  padded.release();
}

TEST_F(FxPluginGl, WhiteMaskIsOneOpaqueTexel) {
  auto plugin = makeReady();
  const Texture2D& mask = plugin->whiteMask;
  ASSERT_NE(mask.name, 0u);
  EXPECT_EQ(mask.width, 1);
  EXPECT_EQ(mask.height, 1);
  EXPECT_EQ(mask.internalFormat, static_cast<std::uint32_t>(GL_R8));
  glBindTexture(GL_TEXTURE_2D, mask.name);
  // One byte is expected; the spare ones leave room should the read be padded to the default row
  // alignment.
  unsigned char texel[4] = {};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_BYTE, texel);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  GLint filter = 0, wrap = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  glBindTexture(GL_TEXTURE_2D, 0);
  // 255 reads as 1.0 in a shader. With a single texel and clamped edges each coordinate gives the
  // same answer, so the mask covers the whole frame.
  EXPECT_EQ(texel[0], 255);
  EXPECT_EQ(filter, GL_LINEAR);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);
}

TEST_F(FxPluginGl, BypassCopiesTheUsedPartExactlyAndResumeComesOnce) {
  auto plugin = makeReady();
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_EQ(effectProbe().renderCalls, 1);
  EXPECT_EQ(effectProbe().resumeCalls, 0);  // not after a bypass

  // 0.002 is the largest mix tried that still counts as bypass, and 0.0021 further down already
  // runs the effect. Both sides of the limit are tested because the comparison includes the limit
  // itself.
  ASSERT_EQ(plugin->SetFloatParameter(Mix, 0.002f), FF_SUCCESS);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  // Still 1 from the frame before the bypass: the copy pass draws without calling the effect.
  EXPECT_EQ(effectProbe().renderCalls, 1);
  EXPECT_TRUE(plugin->bypassed);
  // 32 x 16 allocation, 20 x 12 used: the copy shows the used part only.
  const std::vector<std::uint32_t> copied = output.read();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      ASSERT_EQ(copied[static_cast<std::size_t>(y) * kWidth + x], gradient(x, y)) << x << ", " << y;

  ASSERT_EQ(plugin->SetFloatParameter(Mix, 0.0021f), FF_SUCCESS);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_EQ(effectProbe().renderCalls, 2);
  // Resume is reported on the first effect frame after a bypass. Three bypassed frames still lead
  // to one call, and the next effect frame adds none.
  EXPECT_EQ(effectProbe().resumeCalls, 1);
  EXPECT_FALSE(plugin->bypassed);
  ASSERT_EQ(plugin->SetFloatParameter(Mix, 1.0f), FF_SUCCESS);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_EQ(effectProbe().resumeCalls, 1);
  // Effect path at full mix: the inverting test effect drew the frame.
  const std::vector<std::uint32_t> inverted = output.read();
  // Flipping the low 24 bits inverts the colour and keeps alpha. Mix has to be 1 here, as a lower
  // one would blend the input back in.
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      ASSERT_EQ(inverted[static_cast<std::size_t>(y) * kWidth + x], (gradient(x, y) ^ 0x00FFFFFFu))
          << x << ", " << y;
}

TEST_F(FxPluginGl, GlStateIsDefaultAfterEveryCall) {
  // Hosts can leave any state behind, so it is spoilt before InitGL and again before each frame.
  // Finding the defaults afterwards then shows that the plugin set them, and not that they were
  // there all along.
  shelltest::dirtyHostState(false);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  auto plugin = makeReady();
  {
    SCOPED_TRACE("InitGL");
    testsupport::expectDefaultGlState(0);
  }
  // Full effect, copy pass, blended effect, and the copy pass at its limit: each path has to leave
  // the defaults.
  for (float mix : {1.0f, 0.0f, 0.5f, 0.002f}) {
    SCOPED_TRACE(testing::Message() << "ProcessOpenGL, Mix " << mix);
    ASSERT_EQ(plugin->SetFloatParameter(Mix, mix), FF_SUCCESS);
    shelltest::dirtyHostState(true);
    // Bound again after the state was spoilt, because the plugin is expected to leave the host's
    // framebuffer bound.
    glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
    FrameArgs args(&input.info, output.framebuffer);
    ASSERT_EQ(plugin->ProcessOpenGL(&args.pgl), FF_SUCCESS);
    testsupport::expectDefaultGlState(output.framebuffer);
  }
  // Debug builds check the state after every call: nothing to say here.
  EXPECT_TRUE(shelltest::takeLog().empty());
  resetGlState();
}

#ifndef NDEBUG
// A driver that drops the calls back to the default: the reset runs, the
// state stays.
PFNGLACTIVETEXTUREPROC gRealActiveTexture = nullptr;
// Plain globals, because a GL entry point has no user argument. Each is filled from the stub's
// saved original before the next GL call can go through the replacement.
PFNGLUSEPROGRAMPROC gRealUseProgram = nullptr;
PFNGLBINDVERTEXARRAYPROC gRealBindVertexArray = nullptr;
// Selecting unit 0 is ignored and other units go through, so the active unit stays at the last
// non-zero one.
void GLAPIENTRY activeTextureKeepingUnit(GLenum unit) {
  if (unit != GL_TEXTURE0) gRealActiveTexture(unit);
}
// Drops the unbind alone: real programs are still bound, so drawing works and the last one stays
// current.
void GLAPIENTRY useProgramKeepingBinding(GLuint program) {
  if (program != 0) gRealUseProgram(program);
}
void GLAPIENTRY bindVertexArrayKeepingBinding(GLuint array) {
  if (array != 0) gRealBindVertexArray(array);
}
#endif

// The first report of each kind is the process's only one (the check keeps
// its record for the life of the process), so this test runs once.
TEST_F(FxPluginGl, DebugBuildsLogStateLeftBehindOncePerKind) {
#ifdef NDEBUG
  // Release builds leave the check out, so there would be no message to compare.
  GTEST_SKIP() << "the state check is in debug builds only";
#else
  using testsupport::ScopedGlStub;
  std::unique_ptr<PluginProbe> plugin;
  {
    ScopedGlStub<PFNGLACTIVETEXTUREPROC> stub(__glewActiveTexture, activeTextureKeepingUnit);
    // Set after the stub is in but before makeReady makes its first GL call, which would otherwise
    // go through a null pointer.
    gRealActiveTexture = stub.original();
    plugin = makeReady();
    ASSERT_TRUE(plugin->ready);
  }
  // The reset walks the units from 7 down; unit 1 is the last one it reached.
  EXPECT_EQ(shelltest::takeLog(),
            std::vector<std::string>{"gl state after init: texture unit 1 active"});
  // The stub is gone at this point, so this reset reaches the driver and the leftover unit doesn't
  // leak into the next part.
  resetGlState();

  // Object names are chosen by the driver, so the expected messages are built from the names the
  // effect reported.
  const std::string program = std::to_string(effectProbe().program);
  const std::string vertexArray = std::to_string(effectProbe().vertexArray);
  {
    ScopedGlStub<PFNGLUSEPROGRAMPROC> stub(__glewUseProgram, useProgramKeepingBinding);
    gRealUseProgram = stub.original();
    // Three frames leave the program bound three times, yet one message is expected: a kind
    // already reported stays quiet.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(*plugin), FF_SUCCESS);
    EXPECT_EQ(shelltest::takeLog(),
              std::vector<std::string>{"gl state after frame: program " + program + " bound"});
    // Said once: the program again, and a vertex array new to the log.
    ScopedGlStub<PFNGLBINDVERTEXARRAYPROC> arrayStub(__glewBindVertexArray,
                                                     bindVertexArrayKeepingBinding);
    gRealBindVertexArray = arrayStub.original();
    for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(*plugin), FF_SUCCESS);
    EXPECT_EQ(shelltest::takeLog(), std::vector<std::string>{"gl state after frame: vertex array " +
                                                             vertexArray + " bound"});
  }
  // The check only looked: with a sound driver the state is back after a frame.
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  testsupport::expectDefaultGlState(output.framebuffer);
  EXPECT_TRUE(shelltest::takeLog().empty());
#endif
}

TEST_F(FxPluginGl, BadFramesFailAndDrawNothing) {
  // Each copy of the good description has a single field zeroed, so a failure points at one check.
  // create() isn't called on them; only the description is used.
  HostTexture zeroHandle;
  zeroHandle.info = input.info;
  zeroHandle.info.Handle = 0;
  HostTexture zeroWidth;
  zeroWidth.info = input.info;
  zeroWidth.info.HardwareWidth = 0;
  HostTexture zeroHeight;
  zeroHeight.info = input.info;
  zeroHeight.info.HardwareHeight = 0;

  {
    PluginProbe notReady;  // InitGL never ran
    FrameArgs args(&input.info, output.framebuffer);
    EXPECT_EQ(notReady.ProcessOpenGL(&args.pgl), FF_FAIL);
  }
  auto plugin = makeReady();
  glBindFramebuffer(GL_FRAMEBUFFER, output.framebuffer);
  // A known colour in the output, so that any drawing by a refused frame shows up when the pixels
  // are compared again.
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  const std::vector<std::uint32_t> before = output.read();

  EXPECT_EQ(plugin->ProcessOpenGL(nullptr), FF_FAIL);
  // The cast gives the null entry the same type as the others; the list's element type can't be
  // deduced from a mix of nullptr and pointers.
  for (FFGLTextureStruct* bad : {static_cast<FFGLTextureStruct*>(nullptr), &zeroHandle.info,
                                 &zeroWidth.info, &zeroHeight.info}) {
    FrameArgs args(bad, output.framebuffer);
    EXPECT_EQ(plugin->ProcessOpenGL(&args.pgl), FF_FAIL);
  }
  FrameArgs noInputs(&input.info, output.framebuffer);
  // The array is still valid but the count says it is empty; the case after it is the reverse, a
  // missing array. The count and the array pointer need separate checks.
  noInputs.pgl.numInputTextures = 0;
  EXPECT_EQ(plugin->ProcessOpenGL(&noInputs.pgl), FF_FAIL);
  FrameArgs noArray(&input.info, output.framebuffer);
  noArray.pgl.inputTextures = nullptr;
  EXPECT_EQ(plugin->ProcessOpenGL(&noArray.pgl), FF_FAIL);

  EXPECT_EQ(output.read(), before);
  EXPECT_EQ(effectProbe().renderCalls, 0);
  // None of these frames started the clock: the next good one is the first.
  shelltest::advanceFakeClock(3.0);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  EXPECT_EQ(effectProbe().lastFrame.deltaTime, 1.0 / 60.0);
  EXPECT_EQ(effectProbe().lastFrame.frameIndex, 0);

  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(frame(*plugin), FF_FAIL);  // not ready after DeInitGL
}

TEST_F(FxPluginGl, SubjectStageIsReleasedButNeverRunWithoutTheFlag) {
  auto plugin = makeReady();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  const FFGLViewportStruct viewport{0, 0, kWidth, kHeight};
  ASSERT_EQ(plugin->InitGL(&viewport), FF_SUCCESS);
  // Two full GL life cycles, so the release counts of 2 mean one per DeInitGL, for the stage as
  // well as for the effect.
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(subjectProbe().initCalls, 0);
  EXPECT_EQ(subjectProbe().updateCalls, 0);
  EXPECT_EQ(subjectProbe().releaseCalls, 2);
  EXPECT_EQ(effectProbe().usesSubjectCalls, 0);
  EXPECT_EQ(effectProbe().releaseCalls, 2);
}

// ---------------------------------------------------------------------------
// Failure paths

struct GlNames {
  // A copy of the names taken before DeInitGL, so the later check doesn't depend on what the
  // owners still hold after releasing. A name is 0 where set-up didn't get that far.
  std::uint32_t copyProgram, triangle, whiteMask, effectProgram, effectVertexArray, targetTexture,
      targetFramebuffer;
};

// Gathers names from two owners: the first three belong to the shell, the rest to the test effect,
// which reports them through its probe.
GlNames namesOf(const PluginProbe& plugin) {
  return {plugin.copyProgram.program,     plugin.triangle.vertexArray, plugin.whiteMask.name,
          effectProbe().program,          effectProbe().vertexArray,   effectProbe().targetTexture,
          effectProbe().targetFramebuffer};
}

// Skips names that are 0, as those objects were not created. It uses EXPECT and not ASSERT, so one
// run lists all objects left behind.
void expectNoGlObjectLeft(const GlNames& n) {
  EXPECT_FALSE(n.copyProgram && glIsProgram(n.copyProgram));
  EXPECT_FALSE(n.triangle && glIsVertexArray(n.triangle));
  EXPECT_FALSE(n.whiteMask && glIsTexture(n.whiteMask));
  EXPECT_FALSE(n.effectProgram && glIsProgram(n.effectProgram));
  EXPECT_FALSE(n.effectVertexArray && glIsVertexArray(n.effectVertexArray));
  EXPECT_FALSE(n.targetTexture && glIsTexture(n.targetTexture));
  EXPECT_FALSE(n.targetFramebuffer && glIsFramebuffer(n.targetFramebuffer));
}

// The two bodies fail at different stages. An undeclared name stops the compiler, whereas a
// function that is declared but has no body compiles and fails at linking. The log has to tell the
// two apart.
TEST_F(FxPluginGl, BrokenShaderReachesTheLogAndInitFails) {
  struct Case {
    const char* body;
    const char* firstMessage;  // regular expression
  };
  const Case cases[] = {
      {"\nvec4 effect(vec2 uv) { return undefinedThing; }\n",
       "shader 'Test FX' \\(fs\\) failed: [\\s\\S]+"},
      {"\nvec3 neverDefined(vec2 uv);\nvec4 effect(vec2 uv) { return vec4(neverDefined(uv), 1.0); "
       "}\n",
       "program 'Test FX' link failed: [\\s\\S]+"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.firstMessage);
    // Clears what the earlier case left in the shared probes; otherwise the release count at the
    // end would be 2 on the second pass.
    shelltest::resetProbes();
    effectProbe().body = c.body;
    auto plugin = makeReady(FF_FAIL);
    EXPECT_FALSE(plugin->ready);
    const std::vector<std::string> log = shelltest::takeLog();
    ASSERT_EQ(log.size(), 2u);
    // The whole message has to match. The pattern uses [\s\S] because driver logs can span several
    // lines and a dot doesn't match a line break.
    EXPECT_TRUE(std::regex_match(log[0], std::regex(c.firstMessage))) << log[0];
    EXPECT_EQ(log[1], "Test FX: GL init failed");
    // A failed set-up leaves through the same clean-up, so the host gets the default state back
    // here too.
    testsupport::expectDefaultGlState(0);
    const GlNames names = namesOf(*plugin);
    EXPECT_NE(names.copyProgram, 0u);  // the steps before the effect succeeded
    ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
    expectNoGlObjectLeft(names);
    EXPECT_EQ(subjectProbe().releaseCalls, 1);
  }
}

TEST_F(FxPluginGl, IncompleteFramebufferReachesTheLogAndInitFails) {
  // Makes the effect's set-up fail later than a shader error does, with its render target already
  // made, so the clean-up has more to delete.
  effectProbe().incompleteTarget = true;
  auto plugin = makeReady(FF_FAIL);
  const std::vector<std::string> log = shelltest::takeLog();
  ASSERT_EQ(log.size(), 2u);
  // The status code is matched by pattern, because drivers may give different reasons; size and
  // format are fixed by the test effect.
  EXPECT_TRUE(
      std::regex_match(log[0], std::regex("fbo incomplete 0x[0-9a-f]+ \\(8x8 fmt 0x8c3d\\)")))
      << log[0];
  EXPECT_EQ(log[1], "Test FX: GL init failed");
  const GlNames names = namesOf(*plugin);
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  expectNoGlObjectLeft(names);
}

TEST_F(FxPluginGl, SuccessfulInitLeavesNothingBehindAfterDeInit) {
  auto plugin = makeReady();
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  // Draws through the copy pass as well as the effect, so objects that either path makes on first
  // use are part of the check.
  ASSERT_EQ(plugin->SetFloatParameter(Mix, 0.0f), FF_SUCCESS);
  ASSERT_EQ(frame(*plugin), FF_SUCCESS);
  const GlNames names = namesOf(*plugin);
  // Shows that the names were live before DeInitGL, so finding them gone afterwards means they
  // were deleted and not that they were wrong from the start.
  EXPECT_TRUE(glIsProgram(names.copyProgram));
  EXPECT_TRUE(glIsProgram(names.effectProgram));
  ASSERT_EQ(plugin->DeInitGL(), FF_SUCCESS);
  expectNoGlObjectLeft(names);
  EXPECT_TRUE(shelltest::takeLog().empty());
}

}  // namespace
