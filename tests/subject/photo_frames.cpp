// readBackOf and networkMaskOf.
#include "tests/subject/photo_frames.h"

#include "analysis/frame_analyzer.h"
#include "analysis/frame_sizes.h"
#include "tests/models/capture_downscale.h"

// Makes analysis input and masks from photos on the CPU: readBackOf scales a region down and
// repacks it as bytes, and networkMaskOf passes those bytes to an analyzer built for that call, so
// no earlier photo influences the mask.
std::vector<std::uint8_t> readBackOf(const RgbImage& photo, const std::array<float, 4>& region,
                                     int width, int height) {
  const RgbImage small = captureDownscale(photo, region, width, height);
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(width) * height * 4);
  // Walks the rows from last to first to turn the top-down photo into bottom-up output; at height
  // 144, row 143 is written first.
  for (int y = small.height - 1; y >= 0; --y)
    for (int x = 0; x < small.width; ++x) {
      const std::uint8_t* p = &small.rgb[(static_cast<std::size_t>(y) * small.width + x) * 3];
      bytes.insert(bytes.end(), {p[0], p[1], p[2], 255});
    }
  return bytes;
}

std::vector<std::uint8_t> networkMaskOf(const RgbImage& photo, const std::array<float, 4>& region,
                                        int height, SceneInfo* scene) {
  const std::vector<std::uint8_t> pixels = readBackOf(photo, region, fx::kAnalysisWidth, height);
  fx::FrameAnalyzer analyzer;
  std::vector<std::uint8_t> mask;
  SceneInfo record;
  const float noCrop[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  analyzer.analyze(pixels.data(), fx::kAnalysisWidth, height, false, noCrop, mask, record);
  // The analyzer fills a local record, so a null scene needs no special case there.
  if (scene) *scene = record;
  return mask;
}
