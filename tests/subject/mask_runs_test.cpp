// Where the refinement has work to do (analysis/mask_runs.h): a table of
// small masks, edges of the mask included, and the network's real mask of a
// photo against a cell-by-cell count of every window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "analysis/frame_sizes.h"
#include "analysis/mask_runs.h"
#include "tests/models/test_image.h"
#include "tests/subject/photo_frames.h"

namespace {

enum Kind { Background, Mixed, Person };

// The class of base cell (bx, by) counted directly: its window is cells
// b - 1 .. b + 2 in each direction, clamped to the mask.
Kind windowOf(const std::vector<std::uint8_t>& mask, int width, int height, int bx, int by) {
  int ones = 0;
  int lit = 0;
  for (int j = -1; j <= 2; ++j)
    for (int i = -1; i <= 2; ++i) {
      const int x = std::clamp(bx + i, 0, width - 1);
      const int y = std::clamp(by + j, 0, height - 1);
      const std::uint8_t m = mask[static_cast<std::size_t>(y) * width + x];
      ones += m == 255 ? 1 : 0;
      lit += m != 0 ? 1 : 0;
    }
  return lit == 0 ? Background : ones == 16 ? Person : Mixed;
}

// How many quads of a vertex range contain the point (x, y) (mask cells).
int quadsAt(const fx::MaskRuns& runs, int first, int count, float x, float y) {
  int found = 0;
  for (int v = first; v < first + count; v += 6) {
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (int k = v; k < v + 6; ++k) {
      x0 = std::min(x0, runs.vertices[static_cast<std::size_t>(k) * 4]);
      x1 = std::max(x1, runs.vertices[static_cast<std::size_t>(k) * 4]);
      y0 = std::min(y0, runs.vertices[static_cast<std::size_t>(k) * 4 + 1]);
      y1 = std::max(y1, runs.vertices[static_cast<std::size_t>(k) * 4 + 1]);
    }
    found += x >= x0 && x < x1 && y >= y0 && y < y1 ? 1 : 0;
  }
  return found;
}

// Every base cell a frame's pixel can have lies in exactly one quad of its
// class, and background cells in none.
void expectRunsMatchWindows(const std::vector<std::uint8_t>& mask, int width, int height) {
  fx::MaskRuns runs;
  fx::findMaskRuns(mask.data(), width, height, runs);
  ASSERT_EQ(runs.vertices.size(),
            static_cast<std::size_t>(runs.refinedVertices + runs.filledVertices) * 4);
  for (int by = -1; by < height; ++by)
    for (int bx = -1; bx < width; ++bx) {
      // Base b covers b + 0.5 .. b + 1.5; its middle:
      const float x = static_cast<float>(bx) + 1.0f;
      const float y = static_cast<float>(by) + 1.0f;
      const Kind kind = windowOf(mask, width, height, bx, by);
      ASSERT_EQ(quadsAt(runs, 0, runs.refinedVertices, x, y), kind == Mixed ? 1 : 0)
          << bx << "," << by;
      ASSERT_EQ(quadsAt(runs, runs.refinedVertices, runs.filledVertices, x, y),
                kind == Person ? 1 : 0)
          << bx << "," << by;
    }
}

TEST(MaskRuns, SmallMasks) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<std::uint8_t> mask;  // rows bottom-up
    int refinedQuads, filledQuads;
  };
  const std::vector<std::uint8_t> one(6 * 4, 255);
  std::vector<std::uint8_t> corner(8 * 6, 0);
  corner[0] = 255;  // bases -1..1 in both directions reach it through the clamp
  std::vector<std::uint8_t> middle(8 * 6, 0);
  middle[1 * 8 + 2] = 255;  // bases 0..3 across, -1..2 up
  std::vector<std::uint8_t> grey(8 * 6, 0);
  grey[3 * 8 + 4] = 128;  // neither 0 nor 255: its windows are mixed
  const Case cases[] = {
      {"all background", 6, 4, std::vector<std::uint8_t>(6 * 4, 0), 0, 0},
      {"all person", 6, 4, one, 0, 5},  // one run per row of bases -1..3
      {"a person cell in the corner", 8, 6, corner, 3, 0},
      {"a person cell inside", 8, 6, middle, 4, 0},
      {"a grey cell", 8, 6, grey, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fx::MaskRuns runs;
    fx::findMaskRuns(c.mask.data(), c.width, c.height, runs);
    EXPECT_EQ(runs.refinedVertices, c.refinedQuads * 6);
    EXPECT_EQ(runs.filledVertices, c.filledQuads * 6);
    expectRunsMatchWindows(c.mask, c.width, c.height);
  }
  // The first quad of the inner cell's windows, corner by corner: x 0.5..4.5
  // (bases 0..3), y -0.5..0.5 (base row -1), widened outward.
  fx::MaskRuns runs;
  fx::findMaskRuns(middle.data(), 8, 6, runs);
  ASSERT_GE(runs.vertices.size(), 24u);
  const float first[6][4] = {{0.5f, -0.5f, -1, -1}, {4.5f, -0.5f, 1, -1}, {4.5f, 0.5f, 1, 1},
                             {0.5f, -0.5f, -1, -1}, {4.5f, 0.5f, 1, 1},   {0.5f, 0.5f, -1, 1}};
  for (int v = 0; v < 6; ++v)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(runs.vertices[v * 4 + k], first[v][k]) << v << "," << k;
}

TEST(MaskRuns, TheNetworksMaskOfAPhoto) {
  const RgbImage photo = loadTestImage("astronaut.jpg");
  ASSERT_GT(photo.width, 0);
  for (const std::int32_t height : {fx::kLandscapeHeight, fx::kSquareHeight}) {
    SCOPED_TRACE(height);
    SceneInfo scene;
    const std::vector<std::uint8_t> mask =
        networkMaskOf(photo, {0.0f, 0.0f, 1.0f, 1.0f}, height, &scene);
    ASSERT_TRUE(scene.hasPerson);
    expectRunsMatchWindows(mask, fx::kAnalysisWidth, height);
    fx::MaskRuns runs;
    fx::findMaskRuns(mask.data(), fx::kAnalysisWidth, height, runs);
    EXPECT_GT(runs.refinedVertices, 0);
    EXPECT_GT(runs.filledVertices, 0);
  }
}

}  // namespace
