// What the tests of viewports a fuzzing host sends share: a small picture to
// draw, and the check that a frame drew wherever its viewport covers the
// host's output (cleared to magenta before each frame).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "host/gl_targets.h"
#include "host/image.h"

namespace testsupport {

// Opaque grey rising from left to right, no pixel of it magenta.
inline host::Image greyRamp(int width, int height) {
  host::Image picture(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.pixel(x, y);
      p[0] = p[1] = p[2] = static_cast<std::uint8_t>(40 + x);
      p[3] = 255;
    }
  return picture;
}

// The colour the output is cleared to before a frame: what is left of it
// was not drawn.
inline void clearToUndrawn(host::OutputTarget& output) { output.clear(1.0f, 0.0f, 1.0f, 1.0f); }

// Success when no pixel of the output inside a viewport of the given size
// (from the lower left, so the read image's bottom rows) is still magenta;
// otherwise the first such pixel.
inline ::testing::AssertionResult drawnWithinViewport(const host::Image& shown, int width,
                                                      int height) {
  for (int y = shown.height - std::min(height, shown.height); y < shown.height; ++y)
    for (int x = 0; x < std::min(width, shown.width); ++x) {
      const std::uint8_t* p = shown.pixel(x, y);
      if (p[0] == 255 && p[1] == 0 && p[2] == 255)
        return ::testing::AssertionFailure() << "not drawn at " << x << "," << y;
    }
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
