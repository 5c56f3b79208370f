// Shared by the shell tests: a recording effect and subject stage behind a
// test descriptor, one headless GL context per program, host-side textures
// and framebuffers, captured log messages and host state to put back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/subject_stage.h"
#include "effect/effect_frame.h"
#include "ffgl/ffgl_abi.h"
#include "gl/gl_api.h"
#include "shell/fx_plugin.h"
#include "tests/support/host_gl_objects.h"
#include "tests/support/log_capture.h"

namespace shelltest {

// ---------------------------------------------------------------------------
// Recording effect (tests/shell/test_effect.cpp)

// Inverts the source colour, keeps alpha.
extern const char* const kInvertBody;

struct EffectProbe {
  const char* body = kInvertBody;
  bool incompleteTarget = false;  // initPassResources allocates an unrenderable target
  bool usesSubjectAnswer = true;
  int created = 0;
  int initCalls = 0;
  int releaseCalls = 0;
  int renderCalls = 0;
  int resumeCalls = 0;
  int usesSubjectCalls = 0;
  EffectFrame lastFrame;
  SceneInfo lastScene;
  std::vector<float> lastParams;  // the descriptor's rows, as the effect saw them
  // GL names the effect created in its last initGL.
  std::uint32_t program = 0;
  std::uint32_t vertexArray = 0;
  std::uint32_t targetTexture = 0;
  std::uint32_t targetFramebuffer = 0;
};
EffectProbe& effectProbe();
// The factory the test descriptors name.
fx::Effect* createTestEffect();

// ---------------------------------------------------------------------------
// Recording subject stage (tests/shell/recording_subject.cpp)

// What the recording stage saw and what it answers.
struct SubjectProbe {
  bool initAnswer = true;
  std::uint32_t maskName = 0;  // what maskTexture() answers
  int initCalls = 0;
  int updateCalls = 0;
  int releaseCalls = 0;
  fx::MaskSource source = fx::Auto;
  float soft = -1.0f;
  bool faces = false;
  double now = -1.0;
  double dt = -1.0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::uint32_t outputFbo = 0;
};
SubjectProbe& subjectProbe();

// A subject stage that records into subjectProbe() which of its operations
// the shell calls, with which arguments.
class RecordingSubject final : public fx::SubjectStage {
 public:
  bool initGL() override;
  void update(std::uint32_t inputTexture, const float inputMax[2], std::int32_t width,
              std::int32_t height, fx::MaskSource source, float soft, bool wantFaces, double now,
              double dt, std::uint32_t outputFbo) override;
  std::uint32_t maskTexture() const override;
  void releaseGL() override;
  const SceneInfo& scene() const override { return scene_; }

 private:
  SceneInfo scene_;
};

inline void resetProbes() {
  effectProbe() = EffectProbe{};
  subjectProbe() = SubjectProbe{};
}

// ---------------------------------------------------------------------------
// FxPlugin with its GL members visible to the tests, and the recording
// stage handed in (or the stage the test gives).

class PluginProbe : public FxPlugin {
 public:
  PluginProbe() : FxPlugin(std::make_unique<RecordingSubject>()) {}
  explicit PluginProbe(std::unique_ptr<fx::SubjectStage> stage) : FxPlugin(std::move(stage)) {}
  using FxPlugin::bypassed;
  using FxPlugin::copyProgram;
  using FxPlugin::ready;
  using FxPlugin::triangle;
  using FxPlugin::whiteMask;
  float tempo() const { return bpm; }
  float phase() const { return barPhase; }
};

using testsupport::takeLog;

// ---------------------------------------------------------------------------
// Host-side GL objects

using testsupport::HostTarget;
using testsupport::HostTexture;

// A frame struct pointing at one input.
struct FrameArgs {
  FFGLTextureStruct* inputs[1] = {nullptr};
  ProcessOpenGLStruct pgl{};
  FrameArgs(FFGLTextureStruct* input, std::uint32_t fbo) {
    inputs[0] = input;
    pgl.numInputTextures = 1;
    pgl.inputTextures = inputs;
    pgl.HostFBO = fbo;
  }
};

// Puts state the host's default leaves alone into odd values the plug-in
// must put back: textures on units 2..7, buffers, active unit, blend mode.
// The unpack buffer only when asked: with one bound, texture uploads of
// InitGL read from it, as GL defines.
void dirtyHostState(bool unpackBuffer);

// The program's one context current, probes reset, the log captured and
// the module clock faked.
class ShellGlTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// A host input picture and output framebuffer around each test, and
// plug-ins made ready the way the kit makes them.
class HostFrameTest : public ShellGlTest {
 protected:
  // width x height picture in a hwWidth x hwHeight input; the output and the
  // plug-in's viewport are width x height.
  HostFrameTest(int width, int height, int hwWidth, int hwHeight,
                std::uint32_t (*pixel)(int x, int y));
  void SetUp() override;
  void TearDown() override;

  // Constructed and initialised as the kit does it: defaults pushed first.
  std::unique_ptr<PluginProbe> makeReady(FFResult expected = FF_SUCCESS);
  std::unique_ptr<PluginProbe> makeReady(std::unique_ptr<fx::SubjectStage> stage,
                                         FFResult expected = FF_SUCCESS);
  // One frame from input into output, with output bound as a host binds it.
  FFResult frame(FxPlugin& plugin);

  HostTexture input;
  HostTarget output;

 private:
  int width_, height_, hwWidth_, hwHeight_;
  std::uint32_t (*pixel_)(int x, int y);
};

// Module clock driven by the test.
void useFakeClock(double start);
void setFakeClock(double seconds);
void advanceFakeClock(double seconds);
void useRealClock();

}  // namespace shelltest
