// Frames on the module's clock, settled.
#include "host/tool/frame_step.h"

#include <algorithm>
#include <cmath>

#include "host/platform/virtual_clock.h"
#include "host/tool/session.h"

namespace fxhost {

double frameSeconds(long frame, double rate) {
  // The period's nanoseconds rounded up; a period of whole nanoseconds
  // (25 fps) stays as it is despite the division's last bit.
  const double period = std::ceil(1e9 / rate - 1e-6);
  return static_cast<double>(frame) * period / 1e9;
}

bool FrameStep::draw(host::Instance& instance, const std::vector<const host::InputTexture*>& inputs,
                     const host::OutputTarget& target, double seconds) {
  if (realtime_) return instance.process(inputs, target);
  beginFrameTime(seconds);
  const bool drawn = instance.process(inputs, target);
  endFrameTime();
  settler_.settle();
  return drawn;
}

bool holdStill(double rate, double holdSeconds,
               const std::function<bool(long frame, host::Image* image)>& draw, host::Image* last) {
  if (!draw(0, last)) return false;
  const long lastFrame = static_cast<long>(std::floor(holdSeconds * rate + 1e-9));
  const long stableFrames = std::max(2L, static_cast<long>(std::ceil(kStableSeconds * rate)));
  host::Image previous;
  for (long n = 1, unchanged = 0; n <= lastFrame && unchanged < stableFrames; ++n) {
    if (gStopRequested) return false;
    previous.rgba.swap(last->rgba);
    if (!draw(n, last)) return false;
    unchanged = previous.rgba == last->rgba ? unchanged + 1 : 0;
  }
  return true;
}

}  // namespace fxhost
