// fx::PassEffect on a real context: program assembly, the standard uniforms,
// the composite main and the source helpers. Probe bodies write the values
// under test into a float target, one pixel per value.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "effect/param_accessors.h"
#include "effect/pass_effect.h"
#include "effect/shader_texts.h"
#include "gl/gl_state.h"
#include "gl/render_target.h"
#include "gl/texture_2d.h"
#include "tests/gl/gl_test_support.h"

namespace {

using gltest::GlTest;

// Described as a descriptor with 40 rows would describe it: more than uP holds.
class ProbeEffect : public fx::PassEffect {
 public:
  explicit ProbeEffect(const char* body, std::vector<const char*> names = {})
      : fx::PassEffect(body) {
    describe("Probe FX", 40, std::move(names));
  }
  ShaderProgram& shader() { return program; }
  FullscreenTriangle& vertexArray() { return triangle; }
  void drawOnly() { triangle.draw(); }

  // A per-effect uniform through the hook.
  std::array<float, 4> constant{};
  bool passResources = true;
  bool initPassResources() override { return passResources; }
  void setPassUniforms(const EffectFrame&, ShaderProgram& p) override {
    const std::int32_t loc = p.uniformLocation("uConst");
    if (loc >= 0) glUniform4f(loc, constant[0], constant[1], constant[2], constant[3]);
  }
};

// Everything a probe needs: a float output target, a float source texture
// and the 1x1 white mask the shell would hand over.
class PassEffectTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    const float white = 1.0f;
    ASSERT_TRUE(mask.create(1, 1, GL_R32F, true, false, &white));
    setSource(1, 1, {0.25f, 0.5f, 0.75f, 1.0f});
  }
  void TearDown() override {
    resetGlState();
    output.release();
    source.release();
    mask.release();
    GlTest::TearDown();
  }

  void setSource(int w, int h, const std::vector<float>& rgba) {
    ASSERT_TRUE(source.create(w, h, GL_RGBA32F, false, false, rgba.data(), GL_RGBA, GL_FLOAT));
  }

  EffectFrame makeFrame(int w, int h) {
    EXPECT_TRUE(output.ensure(w, h, GL_RGBA32F, false, false));
    EffectFrame frame;
    frame.width = w;
    frame.height = h;
    frame.inputTexture = source.name;
    frame.maskTexture = mask.name;
    frame.scene = &scene;
    frame.outputFbo = output.framebuffer;
    frame.params = params.data();
    frame.mix = 1.0f;
    return frame;
  }

  std::vector<float> renderAndRead(ProbeEffect& effect, const EffectFrame& frame) {
    effect.render(frame);
    return gltest::readFloatPixels(frame.width, frame.height);
  }

  Texture2D mask;
  Texture2D source;
  RenderTarget output;
  SceneInfo scene;
  std::array<float, 40> params{};
};

// ---------------------------------------------------------------- assembly

TEST(EffectSource, AssemblesInOrderWithoutSeparators) {
  const std::string source = buildEffectSource("\nBODY");
  EXPECT_EQ(source, std::string("#version 410 core\n") + kShaderPrelude + kEffectInterface +
                        "\nBODY" + kCompositeMain);
}

// The accessor defines sit between the interface and the body.
TEST(EffectSource, AccessorsComeBeforeTheBody) {
  const std::string source = buildEffectSource("\nBODY", "#define pA uP[0]\n");
  EXPECT_EQ(source, std::string("#version 410 core\n") + kShaderPrelude + kEffectInterface +
                        "#define pA uP[0]\n\nBODY" + kCompositeMain);
}

// uP is declared with the size the pass uploads: what GL reports for the
// linked program's array is fx::kMaxParams.
TEST_F(PassEffectTest, ParameterArrayIsDeclaredWithTheUploadedSize) {
  ProbeEffect effect(
      "\nvec4 effect(vec2 uv) { return vec4(uP[int(uv.x * 32.0)], 0.0, 0.0, 1.0); }\n");
  ASSERT_TRUE(effect.initGL());
  const GLuint program = effect.shader().program;
  GLint count = 0;
  glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
  GLint size = 0;
  for (GLint i = 0; i < count; ++i) {
    char name[64] = {};
    GLint arraySize = 0;
    GLenum type = 0;
    glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &arraySize, &type,
                       name);
    if (std::string(name) == "uP[0]" || std::string(name) == "uP") size = arraySize;
  }
  EXPECT_EQ(size, fx::kMaxParams);
  effect.releaseGL();
}

// A body reads its rows by name; the names map to the rows' slots.
TEST_F(PassEffectTest, RowsAreReadByTheirAccessors) {
  params[0] = 0.25f;
  params[1] = 0.5f;
  params[2] = 0.75f;
  ProbeEffect effect("\nvec4 effect(vec2 uv) { return vec4(pEdgeSoft, pKeep, pXPos, 1.0); }\n",
                     {"Keep", "x-pos", "Edge Soft"});
  ASSERT_TRUE(effect.initGL());
  const std::vector<float> px = renderAndRead(effect, makeFrame(1, 1));
  EXPECT_EQ(px[0], 0.75f);
  EXPECT_EQ(px[1], 0.25f);
  EXPECT_EQ(px[2], 0.5f);
  effect.releaseGL();
}

// Two rows with the same accessor, or a name that gives none: the program is
// not built, and the message says which rows, not a GLSL error.
TEST_F(PassEffectTest, AccessorProblemsFailInitWithTheRowNames) {
  struct Case {
    std::vector<const char*> names;
    const char* message;
  };
  const Case cases[] = {
      {{"Edge Soft", "EdgeSoft"}, "shader 'Probe FX': parameter 'EdgeSoft' and 'Edge Soft' both"},
      {{"Tint", "--"}, "shader 'Probe FX': parameter '--' gives no shader accessor"},
  };
  for (const Case& c : cases) {
    ProbeEffect effect("\nvec4 effect(vec2 uv) { return vec4(1.0); }\n", c.names);
    EXPECT_FALSE(effect.initGL());
    EXPECT_EQ(effect.shader().program, 0u);
    const auto log = gltest::takeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(c.message, 0), 0u) << log[0];
    effect.releaseGL();
  }
}

TEST_F(PassEffectTest, BrokenBodyFailsInitUnderTheDisplayName) {
  ProbeEffect effect("\nvec4 effect(vec2 uv) { return undefinedThing; }\n");
  EXPECT_FALSE(effect.initGL());
  EXPECT_EQ(effect.shader().program, 0u);
  const auto log = gltest::takeLog();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].rfind("shader 'Probe FX' (fs) failed: ", 0), 0u) << log[0];
  effect.releaseGL();
  EXPECT_EQ(effect.vertexArray().vertexArray, 0u);
}

TEST_F(PassEffectTest, InitReleaseInitRebuildsAndHonoursPassResources) {
  ProbeEffect effect("\nvec4 effect(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n");
  ASSERT_TRUE(effect.initGL());
  const GLuint first = effect.shader().program;
  effect.releaseGL();
  EXPECT_EQ(effect.shader().program, 0u);
  EXPECT_FALSE(glIsProgram(first));
  EXPECT_EQ(effect.vertexArray().vertexArray, 0u);
  ASSERT_TRUE(effect.initGL());
  EXPECT_NE(effect.shader().program, 0u);
  effect.releaseGL();
  effect.passResources = false;
  EXPECT_FALSE(effect.initGL());
  effect.releaseGL();
  EXPECT_TRUE(gltest::takeLog().empty());
}

// ---------------------------------------------------------------- uniforms

const char* const kParamProbe = R"GLSL(
vec4 effect(vec2 uv) {
  int i = int(uv.x * 32.0);
  return vec4(uP[i], 0.0, 0.0, 1.0);
}
)GLSL";

TEST_F(PassEffectTest, ParameterArrayTakesAtMost32AndZeroFillsTheRest) {
  for (std::size_t i = 0; i < params.size(); ++i) params[i] = static_cast<float>(i + 1) / 64.0f;
  ProbeEffect effect(kParamProbe);
  ASSERT_TRUE(effect.initGL());
  const EffectFrame frame = makeFrame(32, 1);

  struct Case {
    int count;
    int expectedFromParams;
  };
  for (const Case c : {Case{7, 7}, Case{40, 32}, Case{0, 0}, Case{-3, 0}}) {
    glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFbo);
    glViewport(0, 0, 32, 1);
    effect.setStandardUniforms(frame, c.count);
    effect.drawOnly();
    const std::vector<float> pixels = gltest::readFloatPixels(32, 1);
    for (int i = 0; i < 32; ++i) {
      const float expected = i < c.expectedFromParams ? params[i] : 0.0f;
      EXPECT_NEAR(pixels[i * 4], expected, 1e-6f) << "count " << c.count << " element " << i;
    }
  }
  // render() passes the count it was described with: 40 rows -> the first 32.
  const std::vector<float> pixels = renderAndRead(effect, frame);
  for (int i = 0; i < 32; ++i) EXPECT_NEAR(pixels[i * 4], params[i], 1e-6f) << i;
  effect.releaseGL();
}

// One pixel per standard uniform (scaled into 0..1 where needed).
const char* const kUniformProbe = R"GLSL(
vec4 effect(vec2 uv) {
  int i = int(uv.x * 8.0);
  if (i == 0) return uBox;
  if (i == 1) return vec4(uHead, 0.0);
  if (i == 2) return uFace;
  if (i == 3) return vec4(uHasFace, uHasPerson, uPerson, person(uv));
  if (i == 4) return vec4(uPLum, 0.0);
  if (i == 5) return vec4(uFLum, 0.0);
  if (i == 6) return vec4(uFrame / 100000.0, uBeat, uTime / 100.0, uMix / 4.0);
  return vec4(uRes / 10000.0, uMax);
}
)GLSL";

TEST_F(PassEffectTest, StandardUniformsCarryFrameAndDefaultScene) {
  ProbeEffect effect(kUniformProbe);
  ASSERT_TRUE(effect.initGL());
  EffectFrame frame = makeFrame(8, 1);
  frame.frameIndex = 99999;
  frame.barPhase = 0.375f;
  frame.time = 12.5;
  frame.inputMax[0] = 0.625f;
  frame.inputMax[1] = 0.703125f;
  std::vector<float> px = renderAndRead(effect, frame);
  auto at = [&](int pixel, int channel) { return px[pixel * 4 + channel]; };

  // The composite's mix at uMix 1 may round in the last bit.
  const float box[4] = {0.3f, 0.1f, 0.7f, 0.9f};
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(at(0, c), box[c], 1e-6f);
  const float head[3] = {0.5f, 0.8f, 0.06f};
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(at(1, c), head[c], 1e-6f);
  for (int c = 0; c < 4; ++c) EXPECT_EQ(at(2, c), 0.0f);
  EXPECT_EQ(at(3, 0), 0.0f);  // uHasFace
  EXPECT_EQ(at(3, 1), 0.0f);  // uHasPerson
  EXPECT_EQ(at(3, 2), 0.0f);  // uPerson
  EXPECT_EQ(at(3, 3), 1.0f);  // person(): the whole-frame mask
  const float luma[3] = {0.1f, 0.45f, 0.9f};
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(at(4, c), luma[c], 1e-6f);
    EXPECT_NEAR(at(5, c), luma[c], 1e-6f);
  }
  EXPECT_NEAR(at(6, 0) * 100000.0f, 99999.0f, 0.02f);
  EXPECT_EQ(at(6, 1), 0.375f);
  EXPECT_NEAR(at(6, 2) * 100.0f, 12.5f, 1e-4f);
  EXPECT_EQ(at(6, 3), 0.25f);
  EXPECT_NEAR(at(7, 0) * 10000.0f, 8.0f, 1e-3f);
  EXPECT_NEAR(at(7, 1) * 10000.0f, 1.0f, 1e-3f);
  EXPECT_EQ(at(7, 2), 0.625f);
  EXPECT_EQ(at(7, 3), 0.703125f);

  // Frame 100000 wraps to 0; a live scene record and person mask come through.
  frame.frameIndex = 100000;
  scene.hasPerson = true;
  scene.hasFace = true;
  scene.face[0] = 0.25f;
  scene.frameLuma[2] = 0.5f;
  frame.personMask = true;
  px = renderAndRead(effect, frame);
  EXPECT_EQ(at(6, 0), 0.0f);
  EXPECT_EQ(at(3, 0), 1.0f);
  EXPECT_EQ(at(3, 1), 1.0f);
  EXPECT_EQ(at(3, 2), 1.0f);
  EXPECT_NEAR(at(2, 0), 0.25f, 1e-6f);
  EXPECT_NEAR(at(5, 2), 0.5f, 1e-6f);

  // The state render leaves: output bound, blending off, unit 1 active with
  // the mask, unit 0 with the input.
  GLint value = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
  EXPECT_EQ(static_cast<GLuint>(value), frame.outputFbo);
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
  EXPECT_EQ(value, GL_TEXTURE1);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ(static_cast<GLuint>(value), mask.name);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
  EXPECT_EQ(static_cast<GLuint>(value), source.name);
  effect.releaseGL();
}

TEST_F(PassEffectTest, UniformsAreLookedUpOnceAfterEachBuild) {
  struct Case {
    const char* body;
    int firstFrameLookups;
  };
  // 17 names when uP[0] is found; without uP the second name "uP" is asked
  // too. Names the compiler removed are cached as -1 like the others.
  const Case cases[] = {{kParamProbe, 17},
                        {kUniformProbe, 18},
                        {"\nvec4 effect(vec2 uv) { return vec4(1.0); }\n", 18}};
  for (const Case& c : cases) {
    ProbeEffect effect(c.body);
    ASSERT_TRUE(effect.initGL());
    const EffectFrame frame = makeFrame(8, 1);
    gltest::UniformLookupCounter lookups;
    effect.render(frame);
    EXPECT_EQ(lookups.calls(), c.firstFrameLookups + 1) << "17/18 standard names plus uConst";
    lookups.reset();
    effect.render(frame);
    EXPECT_EQ(lookups.calls(), 0);
    effect.releaseGL();
  }
}

// ---------------------------------------------------------------- composite

TEST_F(PassEffectTest, CompositeClampsEffectAndMixesWithSource) {
  setSource(1, 1, {1.5f, -0.25f, 0.3f, 0.8f});
  ProbeEffect effect("\nuniform vec4 uConst;\nvec4 effect(vec2 uv) { return uConst; }\n");
  ASSERT_TRUE(effect.initGL());
  effect.constant = {2.0f, -1.0f, 0.5f, 1.0f};
  const std::array<float, 4> src = {1.5f, -0.25f, 0.3f, 0.8f};
  const std::array<float, 4> clamped = {1.0f, 0.0f, 0.5f, 1.0f};
  struct Case {
    float mix;
    float weight;  // of the clamped effect
  };
  for (const Case c : {Case{1.0f, 1.0f}, Case{0.0f, 0.0f}, Case{3.0f, 1.0f}, Case{-2.0f, 0.0f},
                       Case{0.5f, 0.5f}}) {
    EffectFrame frame = makeFrame(2, 2);
    frame.mix = c.mix;
    const std::vector<float> px = renderAndRead(effect, frame);
    for (int p = 0; p < 4; ++p) {
      for (int ch = 0; ch < 4; ++ch) {
        const float expected = src[ch] * (1.0f - c.weight) + clamped[ch] * c.weight;
        EXPECT_NEAR(px[p * 4 + ch], expected, 1e-6f) << "mix " << c.mix << " channel " << ch;
      }
    }
  }
  effect.releaseGL();
}

TEST_F(PassEffectTest, SourceHelpersUseOnlyTheUsedPart) {
  // 4x4 source, texel (x, y) = (x/4, y/4, 0.5, 1); alpha 0.5 at (2, 0).
  std::vector<float> texels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const float a = (x == 2 && y == 0) ? 0.5f : 1.0f;
      texels.insert(texels.end(), {x / 4.0f * a, y / 4.0f * a, 0.25f * a, a});
    }
  }
  setSource(4, 4, texels);
  ProbeEffect effect(R"GLSL(
vec4 effect(vec2 uv) {
  int i = int(uv.x * 4.0);
  if (i == 0) return srcPM(vec2(1.2, -0.1));
  if (i == 1) return vec4(srcRGB(vec2(1.2, -0.1)), srcA(vec2(1.2, -0.1)));
  if (i == 2) return vec4(autoLevel(0.5, vec3(0.1, 0.45, 0.9)), autoLevel(0.5, vec3(0.45, 0.5, 0.46)),
                          fxLuma(vec3(1.0, 0.0, 0.0)), fxStripe(2.5, 2.0, 0.25));
  return vec4(fxUnpremul(vec4(0.2, 0.2, 0.2, 0.00005)), scanV(vec2(0.0), 1.0));
}
)GLSL");
  ASSERT_TRUE(effect.initGL());
  EffectFrame frame = makeFrame(4, 1);
  frame.inputMax[0] = 0.5f;
  frame.inputMax[1] = 0.75f;
  const std::vector<float> px = renderAndRead(effect, frame);
  // (1.2, -0.1) clamps to (1, 0), times uMax: (0.5, 0) -> texel (2, 0).
  EXPECT_FLOAT_EQ(px[0], 0.25f);
  EXPECT_FLOAT_EQ(px[1], 0.0f);
  EXPECT_FLOAT_EQ(px[2], 0.125f);
  EXPECT_FLOAT_EQ(px[3], 0.5f);
  EXPECT_FLOAT_EQ(px[4], 0.5f);  // un-premultiplied
  EXPECT_FLOAT_EQ(px[6], 0.25f);
  EXPECT_FLOAT_EQ(px[7], 0.5f);
  EXPECT_NEAR(px[8], 0.5f, 1e-6f);    // (0.5 - 0.1) / 0.8
  EXPECT_NEAR(px[9], 0.625f, 1e-6f);  // span widened to 0.08
  EXPECT_NEAR(px[10], 0.2126f, 1e-6f);
  EXPECT_EQ(px[11], 1.0f);  // fract(1.25) = 0.25 <= 0.25
  EXPECT_EQ(px[12], 0.0f);
  EXPECT_NEAR(px[15], 0.78f, 1e-6f);  // 1 - 0.22 at a stripe crest
  effect.releaseGL();
}

// ---------------------------------------------------------------- prelude

// The prelude's hashes and noise, written out on the CPU from their
// definitions. A hash ends in fract of a product of a few thousand, so the
// GPU may differ from this in the last bits of that product: values are
// compared on the circle (0 and 1 are neighbours) within a margin a wrong
// constant or swizzle would almost never meet at every point.
namespace prelude {
float fract(float v) { return v - std::floor(v); }
float hash12(float px, float py) {
  float q[3] = {fract(px * 0.1031f), fract(py * 0.1031f), fract(px * 0.1031f)};
  const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
  for (float& v : q) v += d;
  return fract((q[0] + q[1]) * q[2]);
}
std::array<float, 2> hash22(float px, float py) {
  float q[3] = {fract(px * 0.1031f), fract(py * 0.1030f), fract(px * 0.0973f)};
  const float d = q[0] * (q[1] + 33.33f) + q[1] * (q[2] + 33.33f) + q[2] * (q[0] + 33.33f);
  for (float& v : q) v += d;
  return {fract((q[0] + q[1]) * q[2]), fract((q[0] + q[2]) * q[1])};
}
float hash11(float p) {
  p = fract(p * 0.1031f);
  p = p * (p + 33.33f);
  p = p * (p + p);
  return fract(p);
}
float noise(float px, float py) {
  const float ix = std::floor(px), iy = std::floor(py);
  const float fx = fract(px), fy = fract(py);
  const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
  const float a = hash12(ix, iy), b = hash12(ix + 1.0f, iy);
  const float c = hash12(ix, iy + 1.0f), d = hash12(ix + 1.0f, iy + 1.0f);
  const float bottom = a + (b - a) * ux, top = c + (d - c) * ux;
  return bottom + (top - bottom) * uy;
}
float circularDistance(float a, float b) {
  const float d = std::fabs(a - b);
  return std::min(d, 1.0f - d);
}
}  // namespace prelude

TEST_F(PassEffectTest, PreludeHashesAndNoiseFollowTheirArithmetic) {
  constexpr int kPoints = 8;
  const float points[kPoints][2] = {{0.0f, 0.0f},  {1.0f, 2.0f}, {12.5f, -3.25f}, {100.0f, 37.0f},
                                    {-7.3f, 0.6f}, {3.7f, 9.1f}, {0.25f, 0.75f},  {41.0f, -19.5f}};
  // Row 0: fxHash12, fxHash22, fxHash11 of x + y. Row 1: fxNoise at the point
  // and at a third of it (noise is continuous, so no circle there).
  ProbeEffect effect(R"GLSL(
const vec2 kPoints[8] = vec2[8](vec2(0.0, 0.0), vec2(1.0, 2.0), vec2(12.5, -3.25),
                                vec2(100.0, 37.0), vec2(-7.3, 0.6), vec2(3.7, 9.1),
                                vec2(0.25, 0.75), vec2(41.0, -19.5));
vec4 effect(vec2 uv) {
  vec2 p = kPoints[int(uv.x * 8.0)];
  if (uv.y < 0.5) return vec4(fxHash12(p), fxHash22(p), fxHash11(p.x + p.y));
  return vec4(fxNoise(p), fxNoise(p / 3.0), 0.0, 1.0);
}
)GLSL");
  ASSERT_TRUE(effect.initGL());
  const std::vector<float> px = renderAndRead(effect, makeFrame(kPoints, 2));
  for (int i = 0; i < kPoints; ++i) {
    const float x = points[i][0], y = points[i][1];
    SCOPED_TRACE(testing::Message() << "point (" << x << ", " << y << ")");
    const float* hashes = &px[static_cast<std::size_t>(i) * 4];
    const float* noises = &px[static_cast<std::size_t>(kPoints + i) * 4];
    const std::array<float, 2> h22 = prelude::hash22(x, y);
    EXPECT_LT(prelude::circularDistance(hashes[0], prelude::hash12(x, y)), 0.02f) << "fxHash12";
    EXPECT_LT(prelude::circularDistance(hashes[1], h22[0]), 0.02f) << "fxHash22.x";
    EXPECT_LT(prelude::circularDistance(hashes[2], h22[1]), 0.02f) << "fxHash22.y";
    EXPECT_LT(prelude::circularDistance(hashes[3], prelude::hash11(x + y)), 0.02f) << "fxHash11";
    EXPECT_NEAR(noises[0], prelude::noise(x, y), 0.02f) << "fxNoise";
    EXPECT_NEAR(noises[1], prelude::noise(x / 3.0f, y / 3.0f), 0.02f) << "fxNoise";
  }
  effect.releaseGL();
}

}  // namespace
