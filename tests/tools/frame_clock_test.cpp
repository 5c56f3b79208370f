// The module's clock during a render: each frame's reading lies a whole
// number of nanoseconds after the first frame's, never less than a frame
// period after the one before (a module that captures at most once per
// 1/30 s must see every frame of a 30 fps render as due), and a part of a
// clip (--start) reads the times the whole render does.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "host/platform/virtual_clock.h"
#include "host/tool/frame_step.h"

namespace {

// The module's steady clock as it reads during frame `n`.
std::int64_t frameReading(long n, double rate) {
  fxhost::beginFrameTime(fxhost::frameSeconds(n, rate));
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  fxhost::endFrameTime();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

TEST(FrameClock, FramesAreNeverCloserThanTheirPeriod) {
  ASSERT_TRUE(fxhost::frameTimeActive());
  for (double rate : {30.0, 25.0, 60.0, 30000.0 / 1001.0, 24.0, 50.0, 144.0}) {
    SCOPED_TRACE(rate);
    const std::int64_t first = frameReading(0, rate);
    std::int64_t previous = first, step = -1;
    for (long n = 1; n <= 3000; ++n) {
      const std::int64_t now = frameReading(n, rate);
      // As seconds, the way a module compares them with its own interval.
      const double apart = static_cast<double>(now - previous) / 1e9;
      ASSERT_GE(apart, 1.0 / rate) << "frame " << n;
      // One fixed step: a part of a clip from any frame reads the same.
      if (step < 0) step = now - previous;
      ASSERT_EQ(now - previous, step) << "frame " << n;
      ASSERT_EQ(now - first, n * step) << "frame " << n;
      previous = now;
    }
    // Within a nanosecond of the period: the render's time does not drift.
    EXPECT_LT(static_cast<double>(step) - 1e9 / rate, 1.0);
  }
  EXPECT_EQ(frameReading(1, 30.0) - frameReading(0, 30.0), 33333334);
  EXPECT_EQ(frameReading(1, 25.0) - frameReading(0, 25.0), 40000000);
}

}  // namespace
