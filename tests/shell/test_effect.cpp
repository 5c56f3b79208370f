// A recording fx::PassEffect for the shell tests: counts the calls the shell
// makes and keeps the last EffectFrame; optionally fails its set-up with an
// incomplete framebuffer.
#include "effect/pass_effect.h"
#include "gl/render_target.h"
#include "shell/effect_descriptor.h"
#include "tests/shell/shell_test_support.h"

namespace shelltest {

const char* const kInvertBody = R"GLSL(
vec4 effect(vec2 uv) {
  float a = srcA(uv);
  return vec4((vec3(1.0) - srcRGB(uv)) * a, a);
}
)GLSL";

EffectProbe& effectProbe() {
  static EffectProbe probe;
  return probe;
}

namespace {

class TestEffect : public fx::PassEffect {
 public:
  TestEffect() : fx::PassEffect(effectProbe().body) { ++effectProbe().created; }

  bool initGL() override {
    ++effectProbe().initCalls;
    const bool ok = fx::PassEffect::initGL();
    effectProbe().program = program.program;
    effectProbe().vertexArray = triangle.vertexArray;
    return ok;
  }
  void releaseGL() override {
    ++effectProbe().releaseCalls;
    fx::PassEffect::releaseGL();
  }
  bool initPassResources() override {
    if (!effectProbe().incompleteTarget) return true;
    // Shared-exponent RGB is a texture format but not a colour-renderable one.
    const bool ok = target.allocate(8, 8, GL_RGB9_E5, false, false);
    effectProbe().targetTexture = target.texture.name;
    effectProbe().targetFramebuffer = target.framebuffer;
    return ok;
  }
  void releasePassResources() override { target.release(); }
  void render(const EffectFrame& frame) override {
    EffectProbe& probe = effectProbe();
    ++probe.renderCalls;
    probe.lastFrame = frame;
    probe.lastScene = frame.scene ? *frame.scene : SceneInfo{};
    probe.lastParams.assign(frame.params, frame.params + paramCount);
    fx::PassEffect::render(frame);
  }
  bool usesSubject(const float* params) override {
    (void)params;
    ++effectProbe().usesSubjectCalls;
    return effectProbe().usesSubjectAnswer;
  }
  void resume() override { ++effectProbe().resumeCalls; }

 private:
  RenderTarget target;
};

}  // namespace

fx::Effect* createTestEffect() { return new TestEffect(); }

}  // namespace shelltest
