// The person: the largest 4-connected region of mask values at or above 0.5.
#pragma once

#include <cstdint>
#include <vector>

namespace fx {

struct PersonComponent {
  std::int32_t label = 0;  // 0: no pixel is on
  std::int32_t size = 0;
  std::int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;  // rows from the top
};

// Labels the components of on pixels (values in network row order) into
// labels, numbering them 1, 2, ... in scan order, and answers the largest; a
// tie keeps the earlier one. labels and stack are scratch that keep their
// capacity (stack holds pixel indices of the flood fill).
PersonComponent findPersonComponent(const float* values, std::int32_t width, std::int32_t height,
                                    std::vector<std::int32_t>& labels,
                                    std::vector<std::int32_t>& stack);

}  // namespace fx
