// Temporal blending of the person probabilities with the previous analysis.
#pragma once

#include <cstdint>
#include <vector>

namespace fx {

// The blended probabilities of the previous analysis, in network row order,
// with the size they were made at (0 x 0 before the first analysis).
struct MaskHistory {
  std::vector<float> values;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Blends current (width x height values, in place) with history when the
// sizes match and answers maskChange, the mean |new - previous|; with another
// size nothing is blended and the answer is 0. Afterwards history holds the
// blended values and their size. If copying into history throws, history is
// left as it was.
float blendMask(float* current, std::int32_t width, std::int32_t height, MaskHistory& history);

}  // namespace fx
