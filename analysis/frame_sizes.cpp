// Frame-derived sizes of the subject stage.
#include "analysis/frame_sizes.h"

#include <algorithm>

namespace fx {

float frameAspectOf(std::int32_t width, std::int32_t height) {
  // A height of zero or less counts as 1, so the division stays finite.
  return static_cast<float>(width) / static_cast<float>(std::max(height, 1));
}

std::int32_t analysisHeightFor(float aspect) {
  return aspect >= kLandscapeAspect ? kLandscapeHeight : kSquareHeight;
}

void maskTargetSize(std::int32_t width, std::int32_t height, std::int32_t maxSide,
                    std::int32_t& maskWidth, std::int32_t& maskHeight) {
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t side = std::max(maxSide, 1);
  // The width is settled first and the height follows from it: 1080 x 1920 with side 1280 gives
  // 720, then 1280. A 1 x 4000 frame gives 0, raised to 1, and its height of 4000 is then clamped
  // to 1280.
  std::int64_t mw =
      h > w ? std::min(w, w * side / std::max<std::int64_t>(h, 1)) : std::min(w, side);
  mw = std::max<std::int64_t>(mw, 1);
  const std::int64_t mh = std::clamp<std::int64_t>(h * mw / std::max<std::int64_t>(w, 1), 1, side);
  maskWidth = static_cast<std::int32_t>(mw);
  maskHeight = static_cast<std::int32_t>(mh);
}

}  // namespace fx
