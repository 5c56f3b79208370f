// The key is the person mask exactly as an effect samples it: no softening
// of its own. Person View's "Mask Only" shows that mask; with an opaque input,
// Person Key's alpha is the same picture for every "Edge Soft".
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "host/module.h"
#include "host/platform/gl_context.h"
#include "tests/person_key/key_stage.h"
#include "tests/support/module_suite.h"

namespace {

namespace Row = keytest::Row;

// Person View's rows and its "Mask Only".
constexpr int kViewShow = 0;
constexpr int kViewEdgeSoft = 5;
constexpr float kViewMaskOnly = 5.0f;

bool anyRed(const host::Image& picture) {
  for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
    if (picture.rgba[i] != 0) return true;
  return false;
}

TEST(PersonKeyEdge, KeyIsTheSampledMaskForEveryEdgeSoft) {
  host::GlContext* context = nullptr;
  host::Module* key = nullptr;
  ASSERT_NO_FATAL_FAILURE(testsupport::openModuleSuite(QELFX_PERSON_KEY_MODULE, context, key));
  std::string error;
  std::unique_ptr<host::Module> view = host::Module::open(QELFX_PERSON_VIEW_MODULE, &error);
  ASSERT_TRUE(view) << error;
  {
    const host::Image photo = keytest::loadPhoto("camera.png", &error);
    keytest::Stage keyStage, viewStage;
    ASSERT_TRUE(keyStage.make(*key, photo, 384, 384, &error)) << error;
    ASSERT_TRUE(viewStage.make(*view, photo, 384, 384, &error)) << error;
    ASSERT_TRUE(viewStage.fx->setParameter(kViewShow, kViewMaskOnly));
    // Each module's first analysis; on a still picture it is the settled one.
    ASSERT_TRUE(keyStage.driveUntil(keytest::anyAlpha));
    ASSERT_TRUE(viewStage.driveUntil(anyRed));

    long partialAtHard = -1;
    for (float soft : {0.0f, 0.25f, 0.6f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << "Edge Soft " << soft);
      ASSERT_TRUE(keyStage.fx->setParameter(Row::EdgeSoft, soft));
      ASSERT_TRUE(viewStage.fx->setParameter(kViewEdgeSoft, soft));
      ASSERT_TRUE(keyStage.process());
      ASSERT_TRUE(viewStage.process());
      const host::Image keyed = keyStage.output.read();
      const host::Image mask = viewStage.output.read();
      int worst = 0;
      long partial = 0;
      for (std::size_t i = 0; i < keyed.rgba.size(); i += 4) {
        worst = std::max(worst, std::abs(keyed.rgba[i + 3] - mask.rgba[i]));
        partial += keyed.rgba[i + 3] > 0 && keyed.rgba[i + 3] < 255;
      }
      // Both round the same sampled value to 8 bits after different sums.
      EXPECT_LE(worst, 1);
      // The row shapes the key: a softer edge has more of it partly kept.
      if (partialAtHard >= 0) {
        EXPECT_GT(partial, partialAtHard);
      }
      if (soft == 0.0f) partialAtHard = partial;
    }
    keyStage.fx.reset();
    viewStage.fx.reset();
  }
  view.reset();
  testsupport::closeModuleSuite(context, key);
}

}  // namespace
