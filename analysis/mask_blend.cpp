#include "analysis/mask_blend.h"

#include <cmath>
#include <cstddef>

namespace fx {

float blendMask(float* current, std::int32_t width, std::int32_t height, MaskHistory& history) {
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  float change = 0.0f;
  if (width == history.width && height == history.height && history.values.size() == n) {
    float sum = 0.0f;
    const float* previous = history.values.data();
    for (std::size_t i = 0; i < n; ++i) {
      const float v = current[i];
      const float p = previous[i];
      // Confident pixels follow at once, uncertain ones move a third of the way.
      const float a = std::fabs(2.0f * v - 1.0f) * 0.65f + 0.35f;
      current[i] = p + a * (v - p);
      sum += std::fabs(v - p);
    }
    change = n > 0 ? sum / static_cast<float>(n) : 0.0f;
  }
  // The size is recorded only once the values are in, so the pair stays
  // consistent when the copy cannot allocate.
  history.values.assign(current, current + n);
  history.width = width;
  history.height = height;
  return change;
}

}  // namespace fx
