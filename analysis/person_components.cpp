#include "analysis/person_components.h"

#include <algorithm>
#include <cstddef>

namespace fx {

PersonComponent findPersonComponent(const float* values, std::int32_t width, std::int32_t height,
                                    std::vector<std::int32_t>& labels,
                                    std::vector<std::int32_t>& stack) {
  const std::int32_t n = width * height;
  labels.assign(static_cast<std::size_t>(n), 0);
  // Every pixel is pushed at most once (it is labelled when pushed), so n
  // slots never overflow; a whole-image component needs no recursion.
  if (stack.size() < static_cast<std::size_t>(n)) stack.resize(static_cast<std::size_t>(n));
  std::int32_t* labelAt = labels.data();
  std::int32_t* slots = stack.data();

  PersonComponent best;
  std::int32_t next = 0;
  for (std::int32_t start = 0; start < n; ++start) {
    if (labelAt[start] != 0 || !(values[start] >= 0.5f)) continue;
    PersonComponent c;
    c.label = ++next;
    c.minX = c.maxX = start % width;
    c.minY = c.maxY = start / width;
    labelAt[start] = c.label;
    std::int32_t top = 0;
    slots[top++] = start;
    while (top > 0) {
      const std::int32_t p = slots[--top];
      const std::int32_t x = p % width;
      const std::int32_t y = p / width;
      ++c.size;
      c.minX = std::min(c.minX, x);
      c.maxX = std::max(c.maxX, x);
      c.minY = std::min(c.minY, y);
      c.maxY = std::max(c.maxY, y);
      // Left, right, upper, lower.
      const std::int32_t neighbours[4] = {x > 0 ? p - 1 : -1, x + 1 < width ? p + 1 : -1,
                                          y > 0 ? p - width : -1,
                                          y + 1 < height ? p + width : -1};
      for (const std::int32_t q : neighbours) {
        if (q < 0 || labelAt[q] != 0 || !(values[q] >= 0.5f)) continue;
        labelAt[q] = c.label;
        slots[top++] = q;
      }
    }
    if (c.size > best.size) best = c;
  }
  return best;
}

}  // namespace fx
