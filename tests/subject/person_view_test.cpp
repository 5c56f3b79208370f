// The Person View module as a host drives it, through plugMain, with the
// analysis worker running on real photos: what the analysis sees reaches the
// picture, each mask source does what it says, and the life cycle holds with
// threads (many instances, frames pending at DeInitGL, busy workers, two
// instances side by side).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <GL/gl.h>

#include "host/egl_context.h"
#include "host/gl_targets.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/module.h"
#include "tests/subject/shape_finder.h"
#include "tests/support/module_suite.h"

namespace {

enum Row : int { Show = 0, Tint = 1, Line = 2, Mix = 3, Person = 4, EdgeSoft = 5 };
enum ShowWhat : int { All = 0, MaskTinted = 1, PersonBox = 2, Head = 3, Face = 4, MaskOnly = 5 };
enum Source : int { Auto = 0, AiPerson = 1, InputAlpha = 2, WholeFrame = 3 };

int countThreads() {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    (void)entry;
    ++count;
  }
  return count;
}

std::string dataPath(const char* name) { return std::string(QELFX_TEST_DATA) + "/" + name; }

class PersonView : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    testsupport::openModuleSuite(QELFX_PERSON_VIEW_MODULE, context_, module_);
  }
  static void TearDownTestSuite() { testsupport::closeModuleSuite(context_, module_); }
  void SetUp() override {
    ASSERT_NE(module_, nullptr);
    ASSERT_TRUE(context_->makeCurrent());
    module_->clearMessages();
  }
  void TearDown() override { EXPECT_TRUE(module_->messages().empty()); }

  // What one instance draws with: the picture as the host's input, an output
  // of the instance's size, and the instance (released first).
  struct Stage {
    host::InputTexture input;
    host::OutputTarget output;
    std::unique_ptr<host::Instance> fx;
    bool process() { return fx->process(input, output); }
  };
  void makeStage(Stage& stage, const host::Image& picture, int width, int height) {
    ASSERT_TRUE(stage.input.upload(picture));
    ASSERT_TRUE(stage.output.create(width, height));
    stage.fx = instance(width, height);
    ASSERT_TRUE(stage.fx);
  }

  std::unique_ptr<host::Instance> instance(int width, int height) {
    std::string error;
    auto made = host::Instance::create(*module_, width, height, &error);
    EXPECT_TRUE(made) << error;
    return made;
  }

  // Frames 40 ms apart on the module's own clock, until `done` says so or
  // the limit passes, then `settle` more so the eased record reaches what
  // the analysis found. Returns the last output.
  template <typename Done>
  host::Image renderUntil(Stage& stage, Done done, int settle = 25, int limitFrames = 250) {
    host::Image picture;
    int extra = -1;
    for (int frame = 0; frame < limitFrames && extra < settle; ++frame) {
      EXPECT_TRUE(stage.process());
      picture = stage.output.read();
      if (extra >= 0 || done(picture)) ++extra;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return picture;
  }

  static host::EglContext* context_;
  static host::Module* module_;
};

host::EglContext* PersonView::context_ = nullptr;
host::Module* PersonView::module_ = nullptr;

host::Image loadPhoto(const char* name) {
  host::Image photo;
  std::string error;
  EXPECT_TRUE(host::loadImage(dataPath(name), &photo, &error)) << error;
  return photo;
}

TEST_F(PersonView, HostSeesTheEffectTheViewRowsAndThePersonRows) {
  EXPECT_EQ(module_->name(), "Qel FX Person");
  EXPECT_EQ(module_->code(), "QX12");
  const char* names[] = {"Show", "Tint", "Line", "Mix", "Person", "Edge Soft"};
  ASSERT_EQ(module_->params().size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(module_->params()[i].name, names[i]);
  const host::ParamInfo* person = module_->findParam("Person");
  ASSERT_TRUE(person && person->isOption());
  ASSERT_EQ(person->options.size(), 4u);
  EXPECT_EQ(person->options[3].name, "Whole Frame");
}

// The mask the effect samples, shown as grey, is the input's alpha exactly.
TEST_F(PersonView, InputAlphaShowsTheInputsAlpha) {
  host::Image picture(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = picture.pixel(x, y);
      p[0] = 200;
      p[1] = 100;
      p[2] = 50;
      p[3] = static_cast<std::uint8_t>(x * 4 + (y & 3));
    }
  Stage stage;
  ASSERT_NO_FATAL_FAILURE(makeStage(stage, picture, 64, 48));
  ASSERT_TRUE(stage.fx->setParameter(Show, MaskOnly));
  ASSERT_TRUE(stage.fx->setParameter(Person, InputAlpha));
  ASSERT_TRUE(stage.process());
  const host::Image shown = stage.output.read();
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(shown.pixel(x, y)[0], picture.pixel(x, y)[3]) << x;
}

// "Whole Frame" is the full mask, no person, and no analysis at all.
TEST_F(PersonView, WholeFrameShowsTheFullMaskAndStartsNoThread) {
  const host::Image photo = loadPhoto("astronaut.jpg");
  const int threadsBefore = countThreads();
  Stage stage;
  ASSERT_NO_FATAL_FAILURE(makeStage(stage, photo, 128, 128));
  ASSERT_TRUE(stage.fx->setParameter(Show, MaskOnly));
  ASSERT_TRUE(stage.fx->setParameter(Person, WholeFrame));
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_TRUE(stage.process());
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  const host::Image shown = stage.output.read();
  for (int y = 0; y < 128; y += 7)
    for (int x = 0; x < 128; x += 7) ASSERT_EQ(shown.pixel(x, y)[0], 255);
  EXPECT_EQ(countThreads(), threadsBefore);
}

// The astronaut: a person whose box holds her face, a head on her head, and
// her face found in the crop the analysis placed there itself.
TEST_F(PersonView, AstronautGetsPersonHeadAndFace) {
  const host::Image photo = loadPhoto("astronaut.jpg");
  Stage stage;
  ASSERT_NO_FATAL_FAILURE(makeStage(stage, photo, 256, 256));
  const host::Image shown = renderUntil(stage, [](const host::Image& p) {
    return findShape(p, kFaceColour).found && findShape(p, kBoxColour).found;
  });
  const Shape box = findShape(shown, kBoxColour);
  const Shape face = findShape(shown, kFaceColour);
  const Shape head = findShape(shown, kHeadColour);
  ASSERT_TRUE(box.found && face.found && head.found);
  // Her face in the photo: about x 175..277, y 70..175 of 512 (top-down).
  const double faceX = (face.x0 + face.x1) / 2.0 / 256.0;
  const double faceY = (face.y0 + face.y1) / 2.0 / 256.0;
  EXPECT_NEAR(faceX, 0.44, 0.06);
  EXPECT_NEAR(faceY, 0.24, 0.06);
  EXPECT_GT(face.x1 - face.x0, 256 * 0.12);
  EXPECT_LT(face.x1 - face.x0, 256 * 0.35);
  EXPECT_TRUE(box.contains(face));
  // The head sits in the upper part of the person, above the face's middle.
  EXPECT_LT((head.y0 + head.y1) / 2.0, (face.y0 + face.y1) / 2.0);
  EXPECT_NEAR((head.x0 + head.x1) / 2.0 / 256.0, faceX, 0.1);
}

TEST_F(PersonView, RocketHasNoPerson) {
  const host::Image photo = loadPhoto("rocket.jpg");
  Stage stage;
  ASSERT_NO_FATAL_FAILURE(makeStage(stage, photo, 192, 128));
  ASSERT_TRUE(stage.fx->setParameter(Show, MaskOnly));
  ASSERT_TRUE(stage.fx->setParameter(Person, AiPerson));
  for (int frame = 0; frame < 12; ++frame) {
    ASSERT_TRUE(stage.process());
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  const host::Image shown = stage.output.read();
  long on = 0;
  for (int y = 0; y < shown.height; ++y)
    for (int x = 0; x < shown.width; ++x) on += shown.pixel(x, y)[0] > 127;
  EXPECT_LT(on, shown.width * shown.height / 100);
}

// Viewports a fuzzing host sends: sizes whose products leave 32 bits, and
// sizes no framebuffer of the context can have. Every frame, drawn by the
// effect or bypassed by the copy, succeeds and draws where the viewport
// covers the host's output; frames up to the context's viewport limit are
// analysed, larger ones are not and say so once per instance.
TEST_F(PersonView, ExtremeViewportsDrawAndAreAnalysedOnlyWithinTheContextsLimit) {
  GLint limit[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, limit);
  constexpr int kMax = 2147483647;
  struct Row {
    int width, height;
    bool analysed;
  };
  const Row rows[] = {
      {1, kMax, false},         {kMax, 1, false},         {1000001, 3, false},
      {3, 1000001, false},      {kMax, kMax, false},      {limit[0], limit[1], true},
      {limit[0] + 1, 3, false}, {3, limit[1] + 1, false}, {limit[0], 1, true},
      {1, limit[1], true},
  };
  host::Image picture(64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      std::uint8_t* p = picture.pixel(x, y);
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(40 + x);
      p[3] = 255;
    }
  for (const Row& row : rows) {
    for (const float mix : {1.0f, 0.0f}) {
      SCOPED_TRACE(testing::Message() << row.width << "x" << row.height << " mix " << mix);
      const int threadsBefore = countThreads();
      // The host's output stays small: only the viewport is extreme.
      Stage stage;
      ASSERT_TRUE(stage.input.upload(picture));
      ASSERT_TRUE(stage.output.create(64, 48));
      stage.fx = instance(row.width, row.height);
      ASSERT_TRUE(stage.fx);
      ASSERT_TRUE(stage.fx->setParameter(Person, AiPerson));
      ASSERT_TRUE(stage.fx->setParameter(Mix, mix));
      for (int frame = 0; frame < 3; ++frame) {
        stage.output.clear(1.0f, 0.0f, 1.0f, 1.0f);
        ASSERT_TRUE(stage.process());
        glFinish();
        // The part of the output inside the viewport (from the lower left).
        const host::Image shown = stage.output.read();
        for (int y = 48 - std::min(row.height, 48); y < 48; ++y)
          for (int x = 0; x < std::min(row.width, 64); ++x) {
            const std::uint8_t* p = shown.pixel(x, y);
            ASSERT_FALSE(p[0] == 255 && p[1] == 0 && p[2] == 255) << x << "," << y;
          }
      }
      // A served size in between, then the same size again: still one message.
      ASSERT_TRUE(stage.fx->resize(64, 48));
      ASSERT_TRUE(stage.process());
      ASSERT_TRUE(stage.fx->resize(row.width, row.height));
      ASSERT_TRUE(stage.process());
      ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
      const std::vector<std::string> messages = module_->messages();
      module_->clearMessages();
      if (mix == 0.0f) {
        EXPECT_TRUE(messages.empty());
      } else if (row.analysed) {
        EXPECT_TRUE(messages.empty());
      } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("no person analysis"), std::string::npos) << messages[0];
      }
      stage.fx.reset();
      EXPECT_EQ(countThreads(), threadsBefore);
    }
  }
}

// ---------------------------------------------------------------------------
// Life cycle with the worker running

TEST_F(PersonView, TwoHundredInstancesWithTheirWorkers) {
  const host::Image photo = loadPhoto("camera.png");
  host::InputTexture input;
  ASSERT_TRUE(input.upload(photo));
  host::OutputTarget output;
  ASSERT_TRUE(output.create(96, 96));
  // Fewer cycles where a sanitizer makes each one slow.
  const char* cycles = std::getenv("QELFX_LIFECYCLE_CYCLES");
  const int count = cycles ? std::atoi(cycles) : 200;
  for (int cycle = 0; cycle < count; ++cycle) {
    auto fx = instance(96, 96);
    ASSERT_TRUE(fx);
    // Two frames: the first captures, the second hands a finished read-back
    // to the worker, which is often still busy when the instance goes.
    ASSERT_TRUE(fx->process(input, output));
    glFinish();
    ASSERT_TRUE(fx->process(input, output));
  }
}

// The frame's aspect crosses the landscape limit while frames are in flight:
// the analysis size, the network mask and the worker's blend all change size.
TEST_F(PersonView, ResizesAcrossTheLandscapeLimitWhileFramesAreInFlight) {
  const host::Image photo = loadPhoto("astronaut.jpg");
  Stage stage;
  ASSERT_NO_FATAL_FAILURE(makeStage(stage, photo, 256, 128));
  for (int round = 0; round < 20; ++round) {
    ASSERT_TRUE(stage.process());
    glFinish();
    ASSERT_TRUE(stage.process());  // a frame is now pending or busy
    std::this_thread::sleep_for(std::chrono::milliseconds(35));
    ASSERT_TRUE(stage.fx->resize(round % 2 ? 256 : 128, 128));
  }
}

TEST_F(PersonView, TwoInstancesEachWithItsOwnWorker) {
  const host::Image astronaut = loadPhoto("astronaut.jpg");
  const host::Image rocket = loadPhoto("rocket.jpg");
  Stage a, b;
  ASSERT_NO_FATAL_FAILURE(makeStage(a, astronaut, 128, 128));
  ASSERT_NO_FATAL_FAILURE(makeStage(b, rocket, 128, 128));
  ASSERT_TRUE(a.fx->setParameter(Show, PersonBox));
  ASSERT_TRUE(b.fx->setParameter(Show, PersonBox));
  bool personA = false;
  for (int frame = 0; frame < 150 && !personA; ++frame) {
    ASSERT_TRUE(a.process());
    ASSERT_TRUE(b.process());
    personA = findShape(a.output.read(), kBoxColour).found;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  EXPECT_TRUE(personA);
  // The rocket's instance found no person: its results are its own.
  EXPECT_FALSE(findShape(b.output.read(), kBoxColour).found);
}

}  // namespace
