// One frame of an offline render, and a still picture held over frames.
// While the module draws, its clock reads the frame's time
// (virtual_clock.h); afterwards fxhost waits for the GPU and the module's
// threads (settle.h). With --realtime the module reads the real clock and
// nothing is waited for, as in a live host.
#pragma once

#include <functional>
#include <vector>

#include "host/instance.h"
#include "host/tool/settle.h"

namespace fxhost {

// Frame `frame`'s time at `rate` frames a second, on the module's clock:
// whole nanoseconds that never fall short of the frame period (at 30 fps
// frames are 33333334 ns apart; rounded, 33333333 ns would read as less than
// 1/30 s to a module that does something at most once a frame). A function
// of the frame number alone, so a part of a clip draws at the times the
// whole render does.
double frameSeconds(long frame, double rate);

class FrameStep {
 public:
  explicit FrameStep(bool realtime) : realtime_(realtime) {}
  // Draws the frame at `seconds` of the module's clock.
  bool draw(host::Instance& instance, const std::vector<const host::InputTexture*>& inputs,
            const host::OutputTarget& target, double seconds);

 private:
  bool realtime_;
  Settler settler_;
};

// A held still stops early once its output has not changed for this long.
inline constexpr double kStableSeconds = 0.5;

// A still picture held as a live host holds it: `draw(n, &image)` draws frame
// n (n / rate seconds after the first) and reads it back, until the output
// has not changed for kStableSeconds or `holdSeconds` have passed. `last`
// gets the last frame; false when a frame failed or a stop was requested.
bool holdStill(double rate, double holdSeconds,
               const std::function<bool(long frame, host::Image* image)>& draw, host::Image* last);

}  // namespace fxhost
