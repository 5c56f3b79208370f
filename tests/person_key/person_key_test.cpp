// The Person Key module as a host drives it, through plugMain, with the
// analysis worker running on the test photos: the key holds inside the
// person and the background that were marked by hand (tests/data/
// key_regions.tsv), each fill leaves the kept part as the input was, and
// "Whole Frame", Mix and the parameter table behave as everywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_api.h"
#include "host/gl_targets.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/module.h"
#include "host/platform/gl_context.h"
#include "tests/person_key/key_stage.h"
#include "tests/support/extreme_viewport.h"
#include "tests/support/module_suite.h"

namespace {

namespace Fill = keytest::Fill;
namespace Keep = keytest::Keep;
namespace Row = keytest::Row;
namespace Source = keytest::Source;
using keytest::Stage;

// ---------------------------------------------------------------------------
// The hand-marked table

struct Region {
  std::string photo;
  bool person = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::vector<Region> loadRegions() {
  std::ifstream file(keytest::dataPath("key_regions.tsv"));
  EXPECT_TRUE(file) << "cannot read key_regions.tsv";
  std::vector<Region> regions;
  std::string line;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Region r;
    std::string part;
    fields >> r.photo >> part >> r.x0 >> r.y0 >> r.x1 >> r.y1;
    EXPECT_TRUE(fields && (part == "person" || part == "background")) << line;
    r.person = part == "person";
    regions.push_back(r);
  }
  return regions;
}

std::vector<Region> regionsOf(const std::string& photo) {
  std::vector<Region> found;
  for (const Region& r : loadRegions())
    if (r.photo == photo) found.push_back(r);
  return found;
}

// The smallest and largest alpha inside a region.
struct AlphaRange {
  int low = 255, high = 0;
};
AlphaRange alphaIn(const host::Image& picture, const Region& r) {
  AlphaRange range;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x) {
      const int a = picture.pixel(x, y)[3];
      range.low = std::min(range.low, a);
      range.high = std::max(range.high, a);
    }
  return range;
}

std::string describe(const Region& r) {
  return r.photo + (r.person ? " person " : " background ") + std::to_string(r.x0) + "," +
         std::to_string(r.y0) + ".." + std::to_string(r.x1) + "," + std::to_string(r.y1);
}

// ---------------------------------------------------------------------------
// Suite: one context and the module for all tests

class PersonKeyTest : public testsupport::ModuleSuiteTest<PersonKeyTest> {
 public:
  static constexpr const char* kModulePath = QELFX_PERSON_KEY_MODULE;
};

TEST_F(PersonKeyTest, HostSeesTheKeyRowsTheColourAndThePersonRows) {
  EXPECT_EQ(module_->name(), "Qel FX PersonKey");
  EXPECT_EQ(module_->code(), "QX13");
  struct Expected {
    const char* name;
    FFUInt32 type;
    const char* group;
    float defaultValue;
    const char* display;  // at the default
  };
  const Expected rows[] = {
      {"Keep", FF_TYPE_OPTION, "Key", 0.0f, "0.00"},
      {"Fill", FF_TYPE_OPTION, "Key", 0.0f, "0.00"},
      {"Amount", FF_TYPE_STANDARD, "Key", 0.5f, "50 %"},
      {"Red", FF_TYPE_RED, "Colour", 0.0f, "0"},
      {"Green", FF_TYPE_GREEN, "Colour", 177.0f / 255.0f, "177"},
      {"Blue", FF_TYPE_BLUE, "Colour", 64.0f / 255.0f, "64"},
      {"Mix", FF_TYPE_STANDARD, "Mix", 1.0f, "100 %"},
      {"Person", FF_TYPE_OPTION, "Person", 0.0f, "0.00"},
      {"Edge Soft", FF_TYPE_STANDARD, "Person", 0.25f, "25 %"},
  };
  ASSERT_EQ(module_->params().size(), std::size(rows));
  std::string error;
  auto fx = host::Instance::create(*module_, 64, 64, &error);
  ASSERT_TRUE(fx) << error;
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const host::ParamInfo& p = module_->params()[i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(p.name, rows[i].name);
    EXPECT_EQ(p.type, rows[i].type);
    EXPECT_EQ(p.group, rows[i].group);
    EXPECT_EQ(p.defaultValue, rows[i].defaultValue);
    EXPECT_EQ(fx->getParameter(static_cast<int>(i)), rows[i].defaultValue);
    EXPECT_EQ(fx->display(static_cast<int>(i)), rows[i].display);
  }
  const std::vector<std::string> fills = {"Transparent", "Colour", "Blur", "Dim"};
  const host::ParamInfo* fill = module_->findParam("Fill");
  ASSERT_TRUE(fill && fill->options.size() == fills.size());
  for (std::size_t j = 0; j < fills.size(); ++j) EXPECT_EQ(fill->options[j].name, fills[j]);
  const host::ParamInfo* keep = module_->findParam("Keep");
  ASSERT_TRUE(keep && keep->options.size() == 2);
  EXPECT_EQ(keep->options[1].name, "Background");
  // Values come back as set, clamped by kind.
  ASSERT_TRUE(fx->setParameter(Row::Red, 1.7f));
  EXPECT_EQ(fx->getParameter(Row::Red), 1.0f);
  EXPECT_EQ(fx->display(Row::Red), "255");
  ASSERT_TRUE(fx->setParameter(Row::Fill, 9.0f));
  EXPECT_EQ(fx->getParameter(Row::Fill), 3.0f);
}

// Nothing to key without a mask: every fill, either way round, is the input.
TEST_F(PersonKeyTest, WholeFrameKeepsEverything) {
  std::string error;
  const host::Image photo = keytest::loadPhoto("astronaut.jpg", &error);
  Stage stage;
  ASSERT_TRUE(stage.make(*module_, photo, 256, 256, &error)) << error;
  ASSERT_TRUE(stage.fx->setParameter(Row::Person, Source::WholeFrame));
  host::Image input;
  for (float keep : {Keep::Person, Keep::Background}) {
    for (float fill : {Fill::Transparent, Fill::Colour, Fill::Blur, Fill::Dim}) {
      SCOPED_TRACE(testing::Message() << "keep " << keep << " fill " << fill);
      ASSERT_TRUE(stage.fx->setParameter(Row::Keep, keep));
      ASSERT_TRUE(stage.fx->setParameter(Row::Fill, fill));
      ASSERT_TRUE(stage.fx->setParameter(Row::Amount, 1.0f));
      ASSERT_TRUE(stage.process());
      const host::Image out = stage.output.read();
      if (input.empty()) {
        // Mix at 0 draws the input through the copy pass: the reference.
        ASSERT_TRUE(stage.fx->setParameter(Row::Mix, 0.0f));
        ASSERT_TRUE(stage.process());
        input = stage.output.read();
        ASSERT_TRUE(stage.fx->setParameter(Row::Mix, 1.0f));
      }
      EXPECT_EQ(out.rgba, input.rgba);
    }
  }
}

// At Mix 0 the effect is not drawn: the input comes back bit for bit, the
// analysis running or not.
TEST_F(PersonKeyTest, MixAtZeroIsTheInputExactly) {
  host::Image picture(96, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 96; ++x) {
      std::uint8_t* p = picture.pixel(x, y);
      p[3] = static_cast<std::uint8_t>(x * 2 + y);
      p[0] = static_cast<std::uint8_t>(x * p[3] / 96);
      p[1] = static_cast<std::uint8_t>(y * p[3] / 64);
      p[2] = static_cast<std::uint8_t>(p[3] / 2);
    }
  picture.premultiplied = true;
  std::string error;
  Stage stage;
  ASSERT_TRUE(stage.make(*module_, picture, 96, 64, &error)) << error;
  for (float fill : {Fill::Transparent, Fill::Blur}) {
    ASSERT_TRUE(stage.fx->setParameter(Row::Fill, fill));
    ASSERT_TRUE(stage.fx->setParameter(Row::Mix, 0.0f));
    ASSERT_TRUE(stage.process());
    EXPECT_EQ(stage.output.read().rgba, picture.rgba) << "fill " << fill;
  }
}

// The rocket has no person. The event that says an analysis has been taken:
// with a transparent band at the bottom, "Auto" switches to the input's
// alpha once the first result says the input has one; the mask of that same
// analysis is then the network's, shown with "AI Person".
TEST_F(PersonKeyTest, RocketKeysNothingIn) {
  std::string error;
  host::Image photo = keytest::loadPhoto("rocket.jpg", &error);
  ASSERT_FALSE(photo.empty()) << error;
  const int band = photo.height / 25;
  for (int y = photo.height - band; y < photo.height; ++y)
    for (int x = 0; x < photo.width; ++x) photo.pixel(x, y)[3] = 0;
  Stage stage;
  ASSERT_TRUE(stage.make(*module_, photo, photo.width, photo.height, &error)) << error;
  ASSERT_TRUE(stage.driveUntil([](const host::Image& out) { return out.pixel(0, 0)[3] == 255; }))
      << "no analysis result was taken";
  ASSERT_TRUE(stage.fx->setParameter(Row::Person, Source::AiPerson));
  ASSERT_TRUE(stage.process());
  const host::Image out = stage.output.read();
  long keyed = 0, faint = 0;
  for (int y = 0; y < photo.height - band; ++y)
    for (int x = 0; x < photo.width; ++x) {
      keyed += out.pixel(x, y)[3] > 127;
      faint += out.pixel(x, y)[3] > 25;
    }
  const long pixels = static_cast<long>(photo.width) * (photo.height - band);
  EXPECT_EQ(keyed, 0) << "of " << pixels;
  EXPECT_LT(faint, pixels / 1000);
}

// Viewports a fuzzing host sends, with the Blur fill on: the blur's targets
// are the frame scaled down by 2 to 16, so a frame more than twice the
// context's texture limit (or with a side of 2^31-1, where rounding the
// scaled size up would leave 32 bits) cannot have them. Such a frame still
// draws, with the picture unblurred, and says so once per instance; a frame
// just within reach is blurred without a word about it.
TEST_F(PersonKeyTest, BlurAtExtremeViewportsDrawsAndSaysOnceWhenItCannotBeMade) {
  GLint maxTexture = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  constexpr int kMax = 2147483647;
  struct Case {
    int width, height;
    bool blurred;
  };
  const Case cases[] = {
      {1, kMax, false},
      {kMax, 1, false},
      {kMax, kMax, false},
      {1000001, 3, false},
      {3, 1000001, false},
      // A fuzzer's: the driver aborted on the 4096 x 133169152 target.
      {8192, 266338304, false},
      // A thin frame is scaled by 2: just within the limit, and one over.
      {2 * maxTexture, 1, true},
      {2 * maxTexture + 1, 1, false},
      // A tall one by 16.
      {1, 16 * maxTexture, true},
      {1, 16 * maxTexture + 1, false},
  };
  const host::Image picture = testsupport::greyRamp(64, 48);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    // The host's output stays small: only the viewport is extreme.
    Stage stage;
    ASSERT_TRUE(stage.input.upload(picture));
    ASSERT_TRUE(stage.output.create(64, 48));
    std::string error;
    stage.fx = host::Instance::create(*module_, c.width, c.height, &error);
    ASSERT_TRUE(stage.fx) << error;
    ASSERT_TRUE(stage.fx->setParameter(Row::Person, Source::AiPerson));
    ASSERT_TRUE(stage.fx->setParameter(Row::Fill, Fill::Blur));
    ASSERT_TRUE(stage.fx->setParameter(Row::Amount, 1.0f));
    for (int frame = 0; frame < 3; ++frame) {
      testsupport::clearToUndrawn(stage.output);
      ASSERT_TRUE(stage.process());
      ASSERT_TRUE(testsupport::drawnWithinViewport(stage.output.read(), c.width, c.height));
    }
    ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    stage.fx.reset();
    long noBlur = 0;
    for (const std::string& message : module_->messages())
      noBlur += message.find("no blur") != std::string::npos;
    // Frames over the viewport limit also say they go without analysis.
    module_->clearMessages();
    EXPECT_EQ(noBlur, c.blurred ? 0 : 1);
  }
}

// ---------------------------------------------------------------------------
// The photos with a person, once the analysis has been taken

class PersonKeyPhoto : public PersonKeyTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    PersonKeyTest::SetUp();
    std::string error;
    photo = keytest::loadPhoto(GetParam(), &error);
    regions = regionsOf(GetParam());
    ASSERT_FALSE(regions.empty());
    ASSERT_TRUE(stage.make(*module_, photo, photo.width, photo.height, &error)) << error;
    // Keep Person, Fill Transparent (the defaults): nothing is kept before
    // the first result is taken. On a still picture that first result is
    // the settled one: the worker blends each result with the one before,
    // and a still gives the same mask every time.
    ASSERT_TRUE(stage.driveUntil(keytest::anyAlpha)) << "no analysis result was taken";
    keyPerson = stage.output.read();
    ASSERT_TRUE(stage.fx->setParameter(Row::Keep, Keep::Background));
    ASSERT_TRUE(stage.process());
    keyBackground = stage.output.read();
  }
  void TearDown() override {
    stage.fx.reset();
    PersonKeyTest::TearDown();
  }

  host::Image photo;
  std::vector<Region> regions;
  Stage stage;
  host::Image keyPerson;      // Keep Person, Fill Transparent
  host::Image keyBackground;  // Keep Background, Fill Transparent
};

TEST_P(PersonKeyPhoto, KeepsTheMarkedPersonAndDropsTheMarkedBackground) {
  for (const Region& r : regions) {
    SCOPED_TRACE(describe(r));
    const AlphaRange withPerson = alphaIn(keyPerson, r);
    const AlphaRange withBackground = alphaIn(keyBackground, r);
    if (r.person) {
      EXPECT_GE(withPerson.low, 230);      // 0.9
      EXPECT_LE(withBackground.high, 25);  // 0.1
    } else {
      EXPECT_LE(withPerson.high, 25);
      EXPECT_GE(withBackground.low, 230);
    }
  }
}

// A transparent fill is the input scaled by the key, premultiplied: the host
// composites the layer over what lies below.
TEST_P(PersonKeyPhoto, TransparentIsTheInputScaledByTheKey) {
  for (const host::Image* keyed : {&keyPerson, &keyBackground}) {
    int worst = 0;
    for (int y = 0; y < photo.height; ++y)
      for (int x = 0; x < photo.width; ++x) {
        const std::uint8_t* in = photo.pixel(x, y);
        const std::uint8_t* out = keyed->pixel(x, y);
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(out[c] - (in[c] * out[3] + 127) / 255));
      }
    EXPECT_LE(worst, 1);
  }
}

// Where the key is whole, every fill leaves the input as it was; where it is
// nothing, Colour and Dim show their own model.
TEST_P(PersonKeyPhoto, FillsLeaveTheKeptPartAsTheInput) {
  const int green = 177, blue = 64;
  struct Case {
    float fill;
    float amount;
  };
  for (const float keep : {Keep::Person, Keep::Background}) {
    const host::Image& key = keep == Keep::Person ? keyPerson : keyBackground;
    for (const Case c : {Case{Fill::Colour, 0.5f}, Case{Fill::Blur, 1.0f}, Case{Fill::Dim, 0.6f}}) {
      SCOPED_TRACE(testing::Message() << "keep " << keep << " fill " << c.fill);
      ASSERT_TRUE(stage.fx->setParameter(Row::Keep, keep));
      ASSERT_TRUE(stage.fx->setParameter(Row::Fill, c.fill));
      ASSERT_TRUE(stage.fx->setParameter(Row::Amount, c.amount));
      ASSERT_TRUE(stage.process());
      const host::Image out = stage.output.read();
      long kept = 0, dropped = 0, keptOff = 0, droppedOff = 0;
      for (int y = 0; y < photo.height; ++y)
        for (int x = 0; x < photo.width; ++x) {
          const std::uint8_t* in = photo.pixel(x, y);
          const std::uint8_t* o = out.pixel(x, y);
          const int k = key.pixel(x, y)[3];
          if (k == 255) {
            ++kept;
            keptOff += !std::equal(o, o + 4, in);
          } else if (k == 0 && c.fill != Fill::Blur) {
            ++dropped;
            int expected[4] = {0, green, blue, 255};
            if (c.fill == Fill::Dim)
              for (int ch = 0; ch < 4; ++ch)
                expected[ch] =
                    ch == 3 ? in[3] : static_cast<int>(in[ch] * (1.0f - c.amount) + 0.5f);
            for (int ch = 0; ch < 4; ++ch) droppedOff += std::abs(o[ch] - expected[ch]) > 1;
          }
        }
      const long pixels = static_cast<long>(photo.width) * photo.height;
      EXPECT_GT(kept, pixels / 10);
      EXPECT_EQ(keptOff, 0) << "of " << kept << " kept pixels";
      if (c.fill != Fill::Blur) {
        EXPECT_GT(dropped, pixels / 10);
        EXPECT_EQ(droppedOff, 0);
      }
    }
  }
}

// The background blurred, the person sharp: inside the marked background
// the picture keeps its colour but loses its detail; at Amount 0 it is the
// input.
TEST_P(PersonKeyPhoto, BlurSmoothsOnlyWhatIsNotKept) {
  ASSERT_TRUE(stage.fx->setParameter(Row::Keep, Keep::Person));
  ASSERT_TRUE(stage.fx->setParameter(Row::Fill, Fill::Blur));
  ASSERT_TRUE(stage.fx->setParameter(Row::Amount, 1.0f));
  ASSERT_TRUE(stage.process());
  const host::Image blurred = stage.output.read();
  for (const Region& r : regions) {
    if (r.person) continue;
    SCOPED_TRACE(describe(r));
    const keytest::Texture in = keytest::textureOf(photo, r.x0, r.y0, r.x1, r.y1);
    const keytest::Texture out = keytest::textureOf(blurred, r.x0, r.y0, r.x1, r.y1);
    EXPECT_LT(out.detail, 0.5 * in.detail);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.mean[c], in.mean[c], 12.0);
  }
  ASSERT_TRUE(stage.fx->setParameter(Row::Amount, 0.0f));
  ASSERT_TRUE(stage.process());
  EXPECT_EQ(stage.output.read().rgba, photo.rgba);
}

INSTANTIATE_TEST_SUITE_P(
    Photos, PersonKeyPhoto, ::testing::Values("astronaut.jpg", "camera.png"),
    [](const ::testing::TestParamInfo<const char*>& info) {
      return std::string(info.param).substr(0, std::string(info.param).find('.'));
    });

}  // namespace
