// Where the mask refinement has work to do. A mask pixel's value depends on
// the 4 x 4 network-mask cells around it (from its base cell - 1 to base
// cell + 2, clamped to the mask). Where all sixteen are 0 the refinement
// gives exactly 0, where all are 255 exactly 1, whatever the colours; only
// windows that mix the two need the sixteen weighted taps. This finds, for
// a network mask, the runs of base cells along each row whose windows are
// mixed (refined) and wholly person (filled), as quads for the GPU.
#pragma once

#include <cstdint>
#include <vector>

namespace fx {

// Quads of base-cell runs, two triangles each. A vertex is (x, y, sx, sy):
// x, y the corner in mask cells, where cell c's centre lies at c + 0.5 and a
// base cell b covers the pixels from b + 0.5 to b + 1.5; sx, sy (-1 or 1)
// the direction the corner moves when the quad is widened. Refined runs
// come first, then filled ones.
struct MaskRuns {
  std::vector<float> vertices;
  std::int32_t refinedVertices = 0;
  std::int32_t filledVertices = 0;
  // Working space kept from mask to mask, so a new mask allocates nothing on
  // the render thread once the sizes have been seen.
  std::vector<std::uint8_t> rowOnes, rowLit, classes;
  std::vector<float> filled;
};

// mask: width x height bytes (rows bottom-up, as the network mask texture).
// Base cells run from -1 to width - 1 (and -1 to height - 1), the ones a
// pixel of the frame can have.
void findMaskRuns(const std::uint8_t* mask, std::int32_t width, std::int32_t height,
                  MaskRuns& runs);

}  // namespace fx
