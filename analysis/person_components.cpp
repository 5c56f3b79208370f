#include "analysis/person_components.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace fx {

namespace {

constexpr std::int32_t kOnUnlabelled = -1;

// Row and column of a pixel index; the analysis widths are powers of two,
// which saves a division per pixel.
struct PixelGrid {
  std::int32_t width;
  bool powerOfTwo;
  int shift;
  std::int32_t row(std::int32_t p) const { return powerOfTwo ? p >> shift : p / width; }
  std::int32_t column(std::int32_t p) const { return powerOfTwo ? p & (width - 1) : p % width; }
};

}  // namespace

PersonComponent findPersonComponent(const float* values, std::int32_t width, std::int32_t height,
                                    std::vector<std::int32_t>& labels,
                                    std::vector<std::int32_t>& stack) {
  const std::int32_t n = width * height;
  labels.resize(static_cast<std::size_t>(n));
  // Every pixel is pushed at most once (it is labelled when pushed), so n
  // slots never overflow; a whole-image component needs no recursion.
  if (stack.size() < static_cast<std::size_t>(n)) stack.resize(static_cast<std::size_t>(n));
  std::int32_t* labelAt = labels.data();
  std::int32_t* slots = stack.data();
  // One pass marks the on pixels; the fill then tests the mark only.
  for (std::int32_t i = 0; i < n; ++i) labelAt[i] = values[i] >= 0.5f ? kOnUnlabelled : 0;

  const std::uint32_t uw = static_cast<std::uint32_t>(width);
  const PixelGrid grid{width, width > 0 && std::has_single_bit(uw), std::countr_zero(uw)};
  PersonComponent best;
  std::int32_t next = 0;
  for (std::int32_t start = 0; start < n; ++start) {
    if (labelAt[start] != kOnUnlabelled) continue;
    PersonComponent c;
    c.label = ++next;
    c.minX = c.maxX = grid.column(start);
    labelAt[start] = c.label;
    std::int32_t minIndex = start, maxIndex = start;
    std::int32_t top = 0;
    slots[top++] = start;
    while (top > 0) {
      const std::int32_t p = slots[--top];
      const std::int32_t x = grid.column(p);
      ++c.size;
      c.minX = std::min(c.minX, x);
      c.maxX = std::max(c.maxX, x);
      // The lowest and highest index lie on the top and bottom rows.
      minIndex = std::min(minIndex, p);
      maxIndex = std::max(maxIndex, p);
      // Left, right, upper, lower.
      if (x > 0 && labelAt[p - 1] == kOnUnlabelled) {
        labelAt[p - 1] = c.label;
        slots[top++] = p - 1;
      }
      if (x + 1 < width && labelAt[p + 1] == kOnUnlabelled) {
        labelAt[p + 1] = c.label;
        slots[top++] = p + 1;
      }
      if (p >= width && labelAt[p - width] == kOnUnlabelled) {
        labelAt[p - width] = c.label;
        slots[top++] = p - width;
      }
      if (p + width < n && labelAt[p + width] == kOnUnlabelled) {
        labelAt[p + width] = c.label;
        slots[top++] = p + width;
      }
    }
    c.minY = grid.row(minIndex);
    c.maxY = grid.row(maxIndex);
    if (c.size > best.size) best = c;
  }
  return best;
}

}  // namespace fx
