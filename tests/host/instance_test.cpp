// Instances on a real headless GL context: pixels through the fake module,
// parameters, time and beat info, failures, and the GL state the host leaves.
#include "host/instance.h"

#include <gtest/gtest.h>

#include "gl/gl_api.h"
#include "host/platform/gl_context.h"

namespace {

// Runs a module's instances on a headless GL context and compares the pixels that come back. The
// usual path is a picture uploaded to an InputTexture, drawn by Instance::process into an
// OutputTarget and read back as an Image. One context and one module serve the whole suite, while
// instances and textures belong to single tests. Because GL state is shared in this way, several
// tests end by checking that the host has put the defaults back.
class InstanceTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    context_ = new host::GlContext();
    // Returning early leaves module_ null. SetUp then tells the cases apart: without a valid
    // context the test is skipped, but with a context and no module it fails.
    if (!context_->create() || !host::loadHostGl(nullptr)) return;
    std::string error;
    // release() hands ownership to the raw static pointer, and TearDownTestSuite deletes it. A
    // failed open gives null here.
    module_ = host::Module::open(FAKE_EFFECT, &error).release();
  }
  static void TearDownTestSuite() {
    // The module goes first, while the context it was used with still exists.
    delete module_;
    module_ = nullptr;
    delete context_;
    context_ = nullptr;
  }
  void SetUp() override {
    if (!context_->valid()) GTEST_SKIP() << "no headless GL: " << context_->error();
    ASSERT_NE(module_, nullptr);
  }

  // State every host call must leave behind.
  static void expectDefaultGlState() {
    // glGetIntegerv writes nothing when it fails, so starting from -1 makes a failed first query
    // visible.
    GLint value = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE0);
    // This binding belongs to the active texture unit, which the check above has just shown to be
    // unit 0.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(value, 0);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 4);
    glGetIntegerv(GL_PACK_ALIGNMENT, &value);
    EXPECT_EQ(value, 4);
    // Errors stay recorded until they are read, so this also catches one raised by earlier GL
    // calls.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }

  static host::GlContext* context_;
  static host::Module* module_;
};

host::GlContext* InstanceTest::context_ = nullptr;
host::Module* InstanceTest::module_ = nullptr;

TEST_F(InstanceTest, FlatColourFollowsParameter) {
  std::string error;
  auto instance = host::Instance::create(*module_, 16, 8, &error);
  ASSERT_TRUE(instance) << error;
  host::OutputTarget output;
  ASSERT_TRUE(output.create(16, 8));
  host::InputTexture input;
  ASSERT_TRUE(input.upload(host::makeTestCard(16, 8)));
  // Mode starts at 1, the copy mode, so the flat colour has to be chosen explicitly.
  ASSERT_TRUE(instance->setParameter("Mode", 0.0f));
  // 0.25 is already the default of Red, so it is the second value that proves the parameter is
  // followed.
  for (float red : {0.25f, 1.0f}) {
    ASSERT_TRUE(instance->setParameter("Red", red));
    ASSERT_TRUE(instance->process(input, output));
    const host::Image image = output.read();
    ASSERT_EQ(image.width, 16);
    ASSERT_EQ(image.height, 8);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint8_t* p = image.pixel(x, y);
        // Rounds to the nearest byte: 0.25 gives 64.25, cut to 64, and 1.0 gives 255.5, cut to
        // 255.
        ASSERT_EQ(p[0], static_cast<int>(red * 255 + 0.5f));
        ASSERT_EQ(p[1], 128);
        ASSERT_EQ(p[2], 64);
        ASSERT_EQ(p[3], 255);
      }
  }
  expectDefaultGlState();
}

// The copy mode blits the used part of the input: the picture comes back
// unchanged, right way up, whatever the allocation around it.
TEST_F(InstanceTest, InputPictureRoundTripsThroughPaddedTextures) {
  struct Case {
    host::UploadOptions options;
    int expectedWidth, expectedHeight;
  };
  // The options ask in turn for an allocation of the picture's own size, one rounded up to powers
  // of two (40 x 30 becomes 64 x 32), and one of a given size.
  const Case cases[] = {
      {{0, 0, false}, 40, 30}, {{0, 0, true}, 64, 32}, {{100, 77, false}, 100, 77}};
  const host::Image card = host::makeTestCard(40, 30, 0.3);
  std::string error;
  auto instance = host::Instance::create(*module_, 40, 30, &error);
  ASSERT_TRUE(instance) << error;
  host::OutputTarget output;
  ASSERT_TRUE(output.create(40, 30));
  for (const Case& c : cases) {
    // A fresh texture for each case, so no allocation carries over from the case before.
    host::InputTexture input;
    ASSERT_TRUE(input.upload(card, c.options));
    const FFGLTextureStruct texture = input.textureStruct();
    // Width and Height describe the picture, HardwareWidth and HardwareHeight the allocation. The
    // module needs both to find the used part.
    EXPECT_EQ(texture.Width, 40u);
    EXPECT_EQ(texture.Height, 30u);
    EXPECT_EQ(texture.HardwareWidth, static_cast<FFUInt32>(c.expectedWidth));
    EXPECT_EQ(texture.HardwareHeight, static_cast<FFUInt32>(c.expectedHeight));
    EXPECT_NE(texture.Handle, 0u);
    // Without this, a process call that drew nothing would pass on the pixels of the previous
    // case.
    output.clear();
    ASSERT_TRUE(instance->process(input, output));
    EXPECT_EQ(host::maxChannelDifference(output.read(), card), 0)
        << c.expectedWidth << "x" << c.expectedHeight;
    expectDefaultGlState();
  }
  host::InputTexture tooSmall;
  // An allocation smaller than the 40 x 30 picture is refused, not cropped.
  EXPECT_FALSE(tooSmall.upload(card, {20, 20, false}));
}

// Reads every texel of a texture's allocation, bottom row first.
std::vector<std::uint8_t> readTexture(const host::InputTexture& texture) {
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(texture.hardwareWidth()) *
                                   texture.hardwareHeight() * 4);
  // glReadPixels reads from a framebuffer, so the texture is attached to a temporary one.
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.handle(), 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, texture.hardwareWidth(), texture.hardwareHeight(), GL_RGBA, GL_UNSIGNED_BYTE,
               texels.data());
  // Back to the default of 4, which expectDefaultGlState checks after this helper has run.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  return texels;
}

TEST_F(InstanceTest, PaddingStaysTransparentWhenTheTextureIsReused) {
  host::Image big(30, 20), small(5, 4);
  std::fill(big.rgba.begin(), big.rgba.end(), 255);
  std::fill(small.rgba.begin(), small.rgba.end(), 255);
  host::InputTexture texture;
  ASSERT_TRUE(texture.upload(big, {32, 32}));
  const GLuint name = texture.handle();
  // The small picture lands where the big one left opaque white, so the texels around it must be
  // cleared again.
  ASSERT_TRUE(texture.upload(small, {32, 32}));
  // The same name shows the texture was reused. A new one could have clean padding without any
  // clearing.
  EXPECT_EQ(texture.handle(), name);
  const auto texels = readTexture(texture);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const std::uint8_t expected = x < 5 && y < 4 ? 255 : 0;  // picture in the lower left
      // The fourth byte of a texel is its alpha. Texel (5, 0) has it at index 23: 255 after the
      // first upload, 0 after the second.
      ASSERT_EQ(texels[(y * 32 + x) * 4 + 3], expected) << x << "," << y;
    }
  expectDefaultGlState();
}

TEST_F(InstanceTest, StraightAlphaPicturesArePremultipliedOnUpload) {
  host::Image picture(2, 1);
  // 200 at alpha 128 becomes 100.4, stored as 100. The second pixel has alpha 0, so its colours
  // must vanish.
  picture.rgba = {200, 100, 50, 128, 10, 20, 30, 0};
  std::string error;
  auto instance = host::Instance::create(*module_, 2, 1, &error);
  ASSERT_TRUE(instance) << error;
  host::OutputTarget output;
  ASSERT_TRUE(output.create(2, 1));
  host::InputTexture input;
  ASSERT_TRUE(input.upload(picture));
  ASSERT_TRUE(instance->process(input, output));
  const host::Image image = output.read();
  EXPECT_TRUE(image.premultiplied);
  EXPECT_EQ(image.rgba, (std::vector<std::uint8_t>{100, 50, 25, 128, 0, 0, 0, 0}));

  // The fourth option turns the conversion off, so the bytes pass through as they are, even
  // colours above their alpha.
  ASSERT_TRUE(input.upload(picture, {0, 0, false, false}));
  ASSERT_TRUE(instance->process(input, output));
  EXPECT_EQ(output.read().rgba, picture.rgba);
}

TEST_F(InstanceTest, ParametersTimeAndBeatReachTheModule) {
  std::string error;
  auto instance = host::Instance::create(*module_, 4, 4, &error);
  ASSERT_TRUE(instance) << error;
  EXPECT_FLOAT_EQ(instance->getParameter("Red"), 0.25f);
  EXPECT_EQ(instance->display(0), "25 %");
  EXPECT_TRUE(instance->setParameter("Red", 0.5f));
  EXPECT_FLOAT_EQ(instance->getParameter(0), 0.5f);
  EXPECT_EQ(instance->display(0), "50 %");
  // An option parameter is set by its value but displayed by the name of the chosen entry.
  EXPECT_TRUE(instance->setParameter("Mode", 2.0f));
  EXPECT_EQ(instance->display(1), "Clock");
  EXPECT_FALSE(instance->setParameter("No Such", 0.5f));
  EXPECT_FALSE(instance->setParameter(99, 0.5f));
  EXPECT_FALSE(instance->setParameter(-1, 0.5f));
  EXPECT_EQ(instance->display(99), "");

  // The module shows the time and beat values it received as parameters. The three numbers differ,
  // so a swap would show, and 12.5 comes back unclamped although that parameter's range ends at 1.
  EXPECT_TRUE(instance->setTime(12.5));
  EXPECT_TRUE(instance->setBeatInfo(128.0f, 0.75f));
  EXPECT_FLOAT_EQ(instance->getParameter("Host Time"), 12.5f);
  EXPECT_FLOAT_EQ(instance->getParameter("Bar Phase"), 0.75f);
  EXPECT_FLOAT_EQ(instance->getParameter("BPM"), 128.0f);
}

TEST_F(InstanceTest, ResizeChangesTheDrawnArea) {
  std::string error;
  auto instance = host::Instance::create(*module_, 4, 4, &error);
  ASSERT_TRUE(instance) << error;
  ASSERT_TRUE(instance->setParameter("Mode", 0.0f));
  ASSERT_TRUE(instance->resize(8, 2));
  EXPECT_EQ(instance->width(), 8);
  // A zero width is refused, and the 8 x 2 size must survive it, as the drawing below relies on
  // it.
  EXPECT_FALSE(instance->resize(0, 2));
  host::OutputTarget output;
  ASSERT_TRUE(output.create(8, 2));
  host::InputTexture input;
  ASSERT_TRUE(input.upload(host::makeTestCard(8, 2)));
  ASSERT_TRUE(instance->process(input, output));
  const host::Image image = output.read();
  // Column 7 lies outside the original 4 x 4 area, so the flat green of 128 appears there only if
  // the resize took effect.
  EXPECT_EQ(image.pixel(7, 1)[1], 128);
  EXPECT_EQ(image.pixel(7, 1)[3], 255);
}

TEST_F(InstanceTest, FailedInstantiationCarriesTheModuleMessages) {
  std::string error;
  // The fake module refuses width 13. The error must carry both the host's own text and the
  // message the module logged.
  EXPECT_EQ(host::Instance::create(*module_, 13, 4, &error), nullptr);
  EXPECT_NE(error.find("failed to instantiate at 13x4"), std::string::npos) << error;
  EXPECT_NE(error.find("fake: refusing width 13"), std::string::npos) << error;
  EXPECT_EQ(host::Instance::create(*module_, 0, 4, &error), nullptr);
}

TEST_F(InstanceTest, ProcessWithoutInputFailsCleanly) {
  std::string error;
  auto instance = host::Instance::create(*module_, 4, 4, &error);
  ASSERT_TRUE(instance) << error;
  host::OutputTarget output;
  ASSERT_TRUE(output.create(4, 4));
  // A null input makes the call fail, and the GL defaults must hold on this path too.
  EXPECT_FALSE(instance->process(nullptr, output.fbo()));
  expectDefaultGlState();
}

}  // namespace
