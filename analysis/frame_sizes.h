// The sizes of the person analysis, written once: the analysis image, the
// face crop and the mask the effect samples, and how the stage derives them
// from the host's frame.
#pragma once

#include <cstdint>

namespace fx {

// The networks' input: frames at least kLandscapeAspect times wider than tall
// are analysed at 256 x 144, all others at 256 x 256.
inline constexpr std::int32_t kAnalysisWidth = 256;
inline constexpr std::int32_t kLandscapeHeight = 144;
inline constexpr std::int32_t kSquareHeight = 256;
inline constexpr float kLandscapeAspect = 1.3f;
// The face detector's input, cut from the frame where the person's head is.
inline constexpr std::int32_t kFaceCropSize = 128;
// The longest side of the mask the effect samples.
inline constexpr std::int32_t kMaskMaxSide = 1280;

// One read-back: the largest analysis image and a face crop, RGBA8.
inline constexpr std::int32_t kReadBackBytes =
    kAnalysisWidth * kSquareHeight * 4 + kFaceCropSize * kFaceCropSize * 4;

float frameAspectOf(std::int32_t width, std::int32_t height);
std::int32_t analysisHeightFor(float aspect);

// The mask target keeps the frame's aspect with its longer side at most
// maxSide (1920 x 1080 gives 1280 x 720 at the default), and each side at
// least 1. Any int32 sizes: the products are taken in 64 bits, and a frame so
// narrow that its short side rounds to one mask pixel still gets a long side
// of at most maxSide.
void maskTargetSize(std::int32_t width, std::int32_t height, std::int32_t maxSide,
                    std::int32_t& maskWidth, std::int32_t& maskHeight);

}  // namespace fx
