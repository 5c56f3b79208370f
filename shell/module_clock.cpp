// Module clock on std::chrono::steady_clock (nanosecond resolution here).
#include "shell/module_clock.h"

#include <atomic>
#include <chrono>

namespace {

std::atomic<clocktesting::ClockSource> gSource{nullptr};

double monotonicSeconds() {
  using Clock = std::chrono::steady_clock;
  // Thread-safe, once per process: the first frame of any instance.
  static const Clock::time_point clockStart = Clock::now();
  return std::chrono::duration<double>(Clock::now() - clockStart).count();
}

}  // namespace

double moduleClockNow() {
  const clocktesting::ClockSource source = gSource.load(std::memory_order_relaxed);
  return source ? source() : monotonicSeconds();
}

namespace clocktesting {

void setModuleClockSource(ClockSource source) { gSource.store(source); }

}  // namespace clocktesting
