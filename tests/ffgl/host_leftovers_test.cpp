// Nothing a host leaves behind changes the picture: each module, driven
// through plugMain, draws byte for byte the same output after a host left
// each kind of GL state (and all of them together) as on a clean context.
// The state is left before the instance is made too, so the module's uploads
// at set-up meet it.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gl/gl_api.h"
#include "host/host_leftovers.h"
#include "host/instance.h"
#include "host/module.h"
#include "host/platform/gl_context.h"
#include "tests/support/host_gl_objects.h"
#include "tests/support/module_suite.h"

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 24;

// Pictures smaller than the output, so every pass samples between texels
// and a sampler's filter shows, with transparent columns for the alpha mask.
// The second differs everywhere from the first, so a pass that draws only
// part of a target on the second frame leaves the first frame's in view.
std::uint32_t texel(int x, int y, int phase) {
  const auto r = static_cast<std::uint32_t>((x * 37 + phase * 101) & 0xFF);
  const auto g = static_cast<std::uint32_t>((y * 53 + phase * 67) & 0xFF);
  const std::uint32_t a = (x + phase) % 4 == 0 ? 0 : 255;
  return (a << 24) | ((96 * a / 255) << 16) | ((g * a / 255) << 8) | (r * a / 255);
}
std::uint32_t firstTexel(int x, int y) { return texel(x, y, 0); }
std::uint32_t secondTexel(int x, int y) { return texel(x, y, 1); }

// The host's output: an sRGB colour attachment (so sRGB writes would show)
// with depth and stencil (so their tests would).
struct HostOutput {
  GLuint framebuffer = 0, colour = 0, depthStencil = 0;
  void create() {
    glGenTextures(1, &colour);
    glBindTexture(GL_TEXTURE_2D, colour);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_SRGB8_ALPHA8, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenRenderbuffers(1, &depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWidth, kHeight);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depthStencil);
    clear();
  }
  void clear() const {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }
  std::vector<std::uint32_t> read() const {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return pixels;
  }
  void release() {
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteRenderbuffers(1, &depthStencil);
    glDeleteTextures(1, &colour);
    *this = HostOutput();
  }
};

struct Setting {
  const char* name;
  float value;
};

struct Case {
  const char* label;
  const char* module;
  std::vector<Setting> settings;
};

const Case kCases[] = {
    {"Solarize", QELFX_SOLARIZE_MODULE, {{"Cycles", 0.5f}}},
    {"Solarize bypassed", QELFX_SOLARIZE_MODULE, {{"Mix", 0.0f}}},
    // The shell's white mask and the effect's sampling of it, shown as is.
    {"Person View, Whole Frame, Mask Only",
     QELFX_PERSON_VIEW_MODULE,
     {{"Person", 3.0f}, {"Show", 5.0f}}},
    {"Person View, Whole Frame", QELFX_PERSON_VIEW_MODULE, {{"Person", 3.0f}, {"Tint", 1.0f}}},
    // The subject stage draws the mask from the input's alpha: no analysis.
    {"Person View, Input Alpha, Mask Only",
     QELFX_PERSON_VIEW_MODULE,
     {{"Person", 2.0f}, {"Show", 5.0f}}},
    {"Person View, Input Alpha", QELFX_PERSON_VIEW_MODULE, {{"Person", 2.0f}, {"Tint", 1.0f}}},
    // The key's own passes: the blur's downsample and two blur passes.
    {"Person Key, Input Alpha, Blur",
     QELFX_PERSON_KEY_MODULE,
     {{"Person", 2.0f}, {"Fill", 2.0f}, {"Amount", 1.0f}}},
    {"Person Key, Input Alpha, Keep Background",
     QELFX_PERSON_KEY_MODULE,
     {{"Person", 2.0f}, {"Keep", 1.0f}}},
};

// Names the case in test lists (ctest shows each parameter).
void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }

constexpr int kAllKinds = -1;

class HostLeftoversTest : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() {
    context_ = new host::GlContext;
    ASSERT_TRUE(context_->create(4, 1)) << context_->error();
    std::string error;
    ASSERT_TRUE(host::loadHostGl(&error)) << error;
  }
  static void TearDownTestSuite() {
    delete context_;
    context_ = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(context_->makeCurrent());
    std::string error;
    module = host::Module::open(GetParam().module, &error);
    ASSERT_TRUE(module) << error;
    inputs[0].create(kWidth / 2, kHeight / 2, 32, 16, firstTexel);
    inputs[1].create(kWidth / 2, kHeight / 2, 32, 16, secondTexel);
    output.create();
    ASSERT_TRUE(leftovers.create(&error)) << error;
  }
  void TearDown() override {
    leftovers.release();
    output.release();
    for (testsupport::HostTexture& input : inputs) input.release();
    module.reset();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  // Two frames from a new instance, one of each input, the host's leftovers
  // (one kind, all, or none) in place at every call; the second picture.
  std::vector<std::uint32_t> render(int kind, bool leave) {
    auto leaveState = [&] {
      if (!leave) return;
      if (kind == kAllKinds)
        leftovers.leaveAll();
      else
        leftovers.leave(kind);
    };
    module->clearMessages();
    leaveState();
    std::string error;
    std::unique_ptr<host::Instance> instance =
        host::Instance::create(*module, kWidth, kHeight, &error);
    leftovers.clear();
    EXPECT_TRUE(instance) << error;
    if (!instance) return {};
    for (const Setting& setting : GetParam().settings)
      EXPECT_TRUE(instance->setParameter(setting.name, setting.value)) << setting.name;
    for (const testsupport::HostTexture& input : inputs) {
      output.clear();
      leaveState();
      EXPECT_TRUE(instance->process(&input.info, output.framebuffer));
      leftovers.clear();
    }
    std::vector<std::uint32_t> picture = output.read();
    instance.reset();
    for (const std::string& message : module->messages()) ADD_FAILURE() << message;
    return picture;
  }

  static host::GlContext* context_;
  std::unique_ptr<host::Module> module;
  testsupport::HostTexture inputs[2];
  HostOutput output;
  host::HostLeftovers leftovers;
};

host::GlContext* HostLeftoversTest::context_ = nullptr;

TEST_P(HostLeftoversTest, PictureIsTheCleanRunsByteForByte) {
  const std::vector<std::uint32_t> clean = render(kAllKinds, false);
  ASSERT_EQ(clean.size(), static_cast<std::size_t>(kWidth) * kHeight);
  const int kinds = host::HostLeftovers::kinds();
  for (int kind = 0; kind <= kinds; ++kind) {
    const bool all = kind == kinds;
    SCOPED_TRACE(all ? "all together" : host::HostLeftovers::name(kind));
    const std::vector<std::uint32_t> picture = render(all ? kAllKinds : kind, true);
    if (picture.size() != clean.size()) continue;  // the failure is reported
    std::size_t differ = 0, first = 0;
    for (std::size_t i = 0; i < clean.size(); ++i) {
      if (picture[i] != clean[i] && differ++ == 0) first = i;
    }
    EXPECT_EQ(differ, 0u) << "first at (" << first % kWidth << ", " << first / kWidth
                          << "): " << std::hex << picture[first] << " instead of " << clean[first];
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, HostLeftoversTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (const char* c = info.param.label; *c; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           return name;
                         });

}  // namespace
