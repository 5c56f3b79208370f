// The Person View module as a host drives it, through plugMain, with the
// analysis worker running on real photos: what the analysis sees reaches the
// picture, each mask source does what it says, and the life cycle holds with
// threads (many instances cycled with busy workers, frames pending at
// DeInitGL, two instances side by side, on one host thread or two with
// their own contexts, a context destroyed without DeInitGL).
#include <gtest/gtest.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gl/gl_api.h"
#include "host/gl_objects.h"
#include "host/gl_targets.h"
#include "host/image.h"
#include "host/instance.h"
#include "host/module.h"
#include "host/module_threads.h"
#include "host/platform/gl_context.h"
#include "tests/subject/shape_finder.h"
#include "tests/support/extreme_viewport.h"
#include "tests/support/module_suite.h"

namespace {

enum Row : int { Show = 0, Tint = 1, Line = 2, Mix = 3, Person = 4, EdgeSoft = 5 };
enum ShowWhat : int { All = 0, MaskTinted = 1, PersonBox = 2, Head = 3, Face = 4, MaskOnly = 5 };
enum Source : int { Auto = 0, AiPerson = 1, InputAlpha = 2, WholeFrame = 3 };

int countThreads() { return static_cast<int>(host::threadsBesidesDriver().size()); }

int threadsOnceDownTo(int expected) {
  return static_cast<int>(host::threadsBesidesDriverOnceDownTo(expected).size());
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

long residentBytes() {
  long pages = 0;
  long resident = 0;
  if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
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

  static host::GlContext* context_;
  static host::Module* module_;
};

host::GlContext* PersonView::context_ = nullptr;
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
  const host::Image picture = testsupport::greyRamp(64, 48);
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
        testsupport::clearToUndrawn(stage.output);
        ASSERT_TRUE(stage.process());
        glFinish();
        ASSERT_TRUE(testsupport::drawnWithinViewport(stage.output.read(), row.width, row.height));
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
      EXPECT_EQ(threadsOnceDownTo(threadsBefore), threadsBefore);
    }
  }
}

// ---------------------------------------------------------------------------
// Life cycle with the worker running

// Instances made and removed over and over, each leaving its worker busy
// with a frame: the threads, the GL objects of every kind and (outside the
// sanitizers, whose own bookkeeping grows) resident memory stay where they
// were after the first cycles. QELFX_LIFECYCLE_CYCLES sets the count (200
// here; the sanitizer runs use fewer, a soak run 10,000).
TEST_F(PersonView, InstanceCyclesWithBusyWorkersLeaveNothingBehind) {
  const host::Image photo = loadPhoto("camera.png");
  host::InputTexture input;
  ASSERT_TRUE(input.upload(photo));
  host::OutputTarget output;
  ASSERT_TRUE(output.create(96, 96));
  const host::GlNameMark names = host::markGlNames();
  const char* cycles = std::getenv("QELFX_LIFECYCLE_CYCLES");
  const int count = std::max(10, cycles ? std::atoi(cycles) : 200);
  const int warmUp = std::max(5, count / 10);
  const auto cycle = [&](int i) {
    auto fx = instance(96, 96);
    ASSERT_TRUE(fx);
    // The first frame captures, the second reads it back, the third hands
    // the finished read-back to the worker, which is still busy with it when
    // the instance goes.
    for (int frame = 0; frame < 3; ++frame) {
      if (frame > 0) glFinish();
      ASSERT_TRUE(fx->process(input, output));
    }
    if (i % 10 != 9) return;
    // Every tenth instance lives until the mask of a result shows, so the
    // objects of the network mask pass come and go too.
    ASSERT_TRUE(fx->setParameter(Show, MaskOnly));
    bool shown = false;
    for (int frame = 0; frame < 250 && !shown; ++frame) {
      ASSERT_TRUE(fx->process(input, output));
      const host::Image picture = output.read();
      for (std::size_t p = 0; p < picture.rgba.size() && !shown; p += 4)
        shown = picture.rgba[p] != 0;
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(shown);
  };
  for (int i = 0; i < warmUp; ++i) ASSERT_NO_FATAL_FAILURE(cycle(i));
  const int threads = countThreads();
  const host::LiveGlObjects objects = host::countLiveGlObjects(names, 4096);
  const long memory = residentBytes();
  long highest = memory;
  for (int i = warmUp; i < count; ++i) {
    ASSERT_NO_FATAL_FAILURE(cycle(i));
    ASSERT_EQ(threadsOnceDownTo(threads), threads) << "cycle " << i;
    if ((i + 1) % warmUp != 0 && i + 1 != count) continue;
    const host::LiveGlObjects now = host::countLiveGlObjects(names, 4096);
    EXPECT_TRUE(now == objects) << "cycle " << i << ": " << now.text()
                                << " (after the first cycles: " << objects.text() << ")";
    highest = std::max(highest, residentBytes());
    std::printf("cycle %d: resident %.1f MB (first %.1f MB)\n", i + 1, residentBytes() / 1048576.0,
                memory / 1048576.0);
  }
  if (!kSanitized) {
    // Room for the allocator's arenas to settle; a leak of 1 KB per cycle
    // shows from 10,000 cycles on, one of the size drivers have been seen to
    // keep per instance (hundreds of KB) at once.
    EXPECT_LE(highest - memory, 8L * 1048576 + 1024L * (count - warmUp));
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

// Two host threads, each with its own context, each driving an instance of
// the one module loaded: each instance analyses its own picture.
TEST_F(PersonView, TwoInstancesOnTwoHostThreadsWithTheirOwnContexts) {
  const host::Image astronaut = loadPhoto("astronaut.jpg");
  const host::Image rocket = loadPhoto("rocket.jpg");
  struct Outcome {
    bool ready = false;
    bool allFramesDrawn = true;
    bool personFound = false;
  };
  const auto drive = [this](const host::Image& picture, bool stopOnPerson, Outcome& outcome) {
    host::GlContext context;
    if (!context.create(4, 1)) return;
    {
      host::InputTexture input;
      host::OutputTarget output;
      std::string error;
      std::unique_ptr<host::Instance> fx;
      if (input.upload(picture) && output.create(128, 128))
        fx = host::Instance::create(*module_, 128, 128, &error);
      if (fx && fx->setParameter(Show, PersonBox)) {
        outcome.ready = true;
        for (int frame = 0; frame < 150; ++frame) {
          outcome.allFramesDrawn = fx->process(input, output) && outcome.allFramesDrawn;
          outcome.personFound = outcome.personFound || findShape(output.read(), kBoxColour).found;
          if (stopOnPerson && outcome.personFound) break;
          if (!stopOnPerson && frame >= 40) break;
          std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
      }
      fx.reset();
      input.release();
      output.release();
    }
    context.destroy();
  };
  Outcome a, b;
  std::thread first(drive, std::cref(astronaut), true, std::ref(a));
  std::thread second(drive, std::cref(rocket), false, std::ref(b));
  first.join();
  second.join();
  ASSERT_TRUE(context_->makeCurrent());
  ASSERT_TRUE(a.ready && b.ready);
  EXPECT_TRUE(a.allFramesDrawn && b.allFramesDrawn);
  EXPECT_TRUE(a.personFound);
  EXPECT_FALSE(b.personFound);
}

// A host that destroys its context while an instance is live, never
// de-instantiating it, and then unloads the module: nothing crashes, at
// unload or at exit. What stays behind is the instance (the kit deletes only
// its prototype at unload), its GL names (gone with the context) and its
// worker, idle on its condition variable in the pinned module. A host that
// de-instantiates later, with no context current, gets its GL calls dropped
// by the GL library and the worker joined. Each case in a process of its own.
void abandonContext(bool deinstantiateLater) {
#if defined(__SANITIZE_ADDRESS__)
  // The instance left live is what this host does; the leak checker need not
  // report it at exit.
  __lsan::ScopedDisabler leaksAreTheCase;
#endif
  auto context = std::make_unique<host::GlContext>();
  std::string error;
  if (!context->create(4, 1) || !host::loadHostGl(&error)) std::exit(2);
  std::unique_ptr<host::Module> module = host::Module::open(QELFX_PERSON_VIEW_MODULE, &error);
  if (!module) std::exit(3);
  host::InputTexture input;
  host::OutputTarget output;
  if (!input.upload(loadPhoto("astronaut.jpg")) || !output.create(96, 96)) std::exit(4);
  FFGLViewportStruct viewport{0, 0, 96, 96};
  const FFInstanceID instance =
      module->call(FF_INSTANTIATE_GL, ffMixedFromPointer(&viewport)).PointerValue;
  if (host::isFailedPointer(instance)) std::exit(5);
  const FFGLTextureStruct texture = input.textureStruct();
  FFGLTextureStruct* inputs[1] = {const_cast<FFGLTextureStruct*>(&texture)};
  ProcessOpenGLStruct frame{1, inputs, output.fbo()};
  for (int i = 0; i < 3; ++i) {
    glBindFramebuffer(GL_FRAMEBUFFER, output.fbo());
    glViewport(0, 0, 96, 96);
    if (module->call(FF_PROCESS_OPENGL, ffMixedFromPointer(&frame), instance).UIntValue !=
        FF_SUCCESS)
      std::exit(6);
    glFinish();
  }
  const int threadsWithWorker = countThreads();
  context.reset();  // the host's GL objects go with it
  if (deinstantiateLater && module->call(FF_DEINSTANTIATE_GL, 0u, instance).UIntValue != FF_SUCCESS)
    std::exit(7);
  module.reset();
  std::fprintf(stderr, "threads with the worker %d, after unload %d\n", threadsWithWorker,
               countThreads());
  std::exit(0);
}

TEST(PersonViewAbandoned, AContextDestroyedWithoutDeInitGlCrashesNothing) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(abandonContext(false), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(abandonContext(true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
