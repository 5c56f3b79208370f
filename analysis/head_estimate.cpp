/*
 * Estimates the head from a thin band at the top of the person component. The mean column of the
 * band's pixels gives the centre, the widest row and the box height limit the radius, and the
 * centre is placed a little more than one radius below the top.
 */
#include "analysis/head_estimate.h"

#include <algorithm>
#include <cstddef>

namespace fx {

void estimateHead(const std::int32_t* labels, std::int32_t width, std::int32_t height,
                  const PersonComponent& person, float head[3]) {
  const std::int32_t boxRows = person.maxY - person.minY + 1;
  // A landscape image shows more of the body, so its head is a larger share.
  const float factor = height < width ? 0.1f : 0.08f;
  // A landscape box of 55 rows gives 5 + 2 = 7 band rows.
  const std::int32_t headRows =
      std::max(2, static_cast<std::int32_t>(factor * static_cast<float>(boxRows)) + 2);
  const std::int32_t endRow = std::min(person.maxY + 1, person.minY + headRows);

  std::int32_t count = 0;
  double columnSum = 0.0;
  std::int32_t maxRowWidth = 0;
  for (std::int32_t y = person.minY; y < endRow; ++y) {
    const std::int32_t* row =
        labels + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    std::int32_t left = -1, right = -1;
    for (std::int32_t x = person.minX; x <= person.maxX; ++x) {
      if (row[x] != person.label) continue;
      if (left < 0) left = x;
      right = x;
      ++count;
      columnSum += static_cast<double>(x);
    }
    // Gaps inside a row count towards its width, since only the outermost pixels matter.
    if (left >= 0) maxRowWidth = std::max(maxRowWidth, right - left + 1);
  }
  // The component's top row lies in the band, so count is at least 1.
  const double meanColumn = count > 0 ? columnSum / count : 0.5 * (person.minX + person.maxX);

  // With 55 box rows and a widest row of 8, r is min(4.95, 4) = 4 and drop 4.4. The smallest
  // radius is 1.5 pixels, with the same 1.1 ratio for its drop.
  float r = std::min(0.09f * static_cast<float>(boxRows), static_cast<float>(maxRowWidth) / 2.0f);
  float drop;
  if (r > 1.5f) {
    drop = 1.1f * r;
  } else {
    r = 1.5f;
    drop = 1.65f;
  }
  const float fh = static_cast<float>(height);
  head[0] = static_cast<float>((meanColumn + 0.5) / static_cast<double>(width));
  head[1] =
      1.0f -
      (std::min(drop, static_cast<float>(headRows)) + static_cast<float>(person.minY) + 0.5f) / fh;
  head[2] = r / fh;
}

}  // namespace fx
