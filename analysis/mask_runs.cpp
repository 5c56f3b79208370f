// findMaskRuns: window classes from per-row counts, then runs per row.
#include "analysis/mask_runs.h"

#include <algorithm>

namespace fx {

namespace {

// Mixed also covers windows of one even grey: sixteen cells of 128 are neither all 0 nor all 255.
enum Window : std::uint8_t { Background, Mixed, Person };

void appendQuad(std::vector<float>& out, float x0, float x1, float y0, float y1) {
  // The last two numbers point away from the quad's middle, so a margin along them widens it on
  // all four sides.
  const float corners[6][4] = {{x0, y0, -1, -1}, {x1, y0, 1, -1}, {x1, y1, 1, 1},
                               {x0, y0, -1, -1}, {x1, y1, 1, 1},  {x0, y1, -1, 1}};
  for (const auto& corner : corners) out.insert(out.end(), corner, corner + 4);
}

}  // namespace

void findMaskRuns(const std::uint8_t* mask, std::int32_t width, std::int32_t height,
                  MaskRuns& runs) {
  // Cleared before the early return, so an empty mask leaves no runs of the previous one. The
  // vectors keep their capacity.
  runs.vertices.clear();
  runs.refinedVertices = 0;
  runs.filledVertices = 0;
  if (!mask || width <= 0 || height <= 0) return;

  // Base cells b = -1 .. size - 1; their windows reach cells b - 1 .. b + 2.
  const std::int32_t bases = width + 1;
  const std::int32_t rows = height + 1;
  const auto clampX = [width](std::int32_t x) { return std::clamp(x, 0, width - 1); };
  const auto clampY = [height](std::int32_t y) { return std::clamp(y, 0, height - 1); };

  // Per mask row: over each base's four columns, how many cells are 255 and
  // how many are not 0.
  std::vector<std::uint8_t>& ones = runs.rowOnes;
  std::vector<std::uint8_t>& lit = runs.rowLit;
  // Old contents may survive the resize; the loop below overwrites every entry.
  ones.resize(static_cast<std::size_t>(height) * bases);
  lit.resize(static_cast<std::size_t>(height) * bases);
  for (std::int32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = mask + static_cast<std::size_t>(y) * width;
    for (std::int32_t b = 0; b < bases; ++b) {
      std::uint8_t one = 0;
      std::uint8_t any = 0;
      for (std::int32_t i = -1; i <= 2; ++i) {
        // Clamping repeats the edge cell, so each base still counts four columns and a window at
        // the border can reach sixteen. For b = 0 in a mask 4 wide the columns are 0, 0, 0, 1.
        const std::uint8_t m = row[clampX(b - 1 + i)];
        one += m == 255 ? 1 : 0;
        any += m != 0 ? 1 : 0;
      }
      ones[static_cast<std::size_t>(y) * bases + b] = one;
      lit[static_cast<std::size_t>(y) * bases + b] = any;
    }
  }

  std::vector<float>& filled = runs.filled;
  std::vector<std::uint8_t>& classes = runs.classes;
  filled.clear();
  classes.resize(static_cast<std::size_t>(bases));
  for (std::int32_t r = 0; r < rows; ++r) {
    const std::int32_t base = r - 1;
    for (std::int32_t b = 0; b < bases; ++b) {
      int one = 0;
      int any = 0;
      for (std::int32_t j = -1; j <= 2; ++j) {
        // The row counts already cover the columns, so a window costs four additions per count.
        // Rows are clamped like columns.
        const std::size_t at = static_cast<std::size_t>(clampY(base + j)) * bases + b;
        one += ones[at];
        any += lit[at];
      }
      classes[static_cast<std::size_t>(b)] = any == 0 ? Background : one == 16 ? Person : Mixed;
    }
    // The first base row is -1 and covers -0.5 to 0.5, half a cell beyond the mask's edge.
    const float y0 = static_cast<float>(base) + 0.5f;
    const float y1 = y0 + 1.0f;
    for (std::int32_t b = 0; b < bases;) {
      const std::uint8_t kind = classes[static_cast<std::size_t>(b)];
      std::int32_t end = b + 1;
      while (end < bases && classes[static_cast<std::size_t>(end)] == kind) ++end;
      // Base b (index b here is base cell b - 1) covers b - 0.5 .. b + 0.5.
      const float x0 = static_cast<float>(b) - 0.5f;
      // A single run over a mask 4 wide has five bases and reaches from -0.5 to 4.5.
      const float x1 = static_cast<float>(end) - 0.5f;
      if (kind == Mixed) appendQuad(runs.vertices, x0, x1, y0, y1);
      // Filled quads wait in their own list because the kinds alternate along a row, while the
      // buffer needs all refined ones first.
      if (kind == Person) appendQuad(filled, x0, x1, y0, y1);
      b = end;
    }
  }
  // Counted before the filled quads are appended, when vertices holds refined ones alone. Four
  // floats make a vertex, six vertices a quad.
  runs.refinedVertices = static_cast<std::int32_t>(runs.vertices.size() / 4);
  runs.filledVertices = static_cast<std::int32_t>(filled.size() / 4);
  runs.vertices.insert(runs.vertices.end(), filled.begin(), filled.end());
}

}  // namespace fx
