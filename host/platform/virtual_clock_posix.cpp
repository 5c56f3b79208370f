// clock_gettime interposed for the driving thread during a frame.
#include "host/platform/virtual_clock.h"

#include <dlfcn.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

namespace {

using ClockGetTime = int (*)(clockid_t, struct timespec*);

ClockGetTime realClockGetTime() {
  static ClockGetTime real = reinterpret_cast<ClockGetTime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return real;
}

int readRealClock(clockid_t clock, struct timespec* time) {
  if (ClockGetTime real = realClockGetTime()) return real(clock, time);
  return static_cast<int>(syscall(SYS_clock_gettime, clock, time));
}

// The clocks a module may animate by, with their readings at the start.
constexpr clockid_t kClocks[] = {CLOCK_MONOTONIC, CLOCK_MONOTONIC_RAW,    CLOCK_BOOTTIME,
                                 CLOCK_REALTIME,  CLOCK_MONOTONIC_COARSE, CLOCK_REALTIME_COARSE};
constexpr int kClockCount = sizeof kClocks / sizeof kClocks[0];
bool gStarted = false;
std::int64_t gStart[kClockCount];
thread_local bool tInFrame = false;
thread_local std::int64_t tFrameNanos = 0;

std::int64_t nanos(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int clock_gettime(clockid_t clock,
                                                                    struct timespec* time) {
  // glibc declares `time` nonnull, so the compiler may drop a plain check of
  // it; a caller may pass null all the same (the real call then fails with
  // EFAULT), so the pointer goes through an empty asm the compiler cannot see
  // through.
  asm("" : "+r"(time));
  if (tInFrame && time) {
    for (int i = 0; i < kClockCount; ++i)
      if (kClocks[i] == clock) {
        const std::int64_t value = gStart[i] + tFrameNanos;
        time->tv_sec = static_cast<time_t>(value / 1000000000);
        time->tv_nsec = static_cast<long>(value % 1000000000);
        return 0;
      }
  }
  return readRealClock(clock, time);
}

namespace fxhost {

void beginFrameTime(double seconds) {
  if (!gStarted) {
    for (int i = 0; i < kClockCount; ++i) {
      struct timespec now = {};
      readRealClock(kClocks[i], &now);
      gStart[i] = nanos(now);
    }
    gStarted = true;
  }
  tFrameNanos = static_cast<std::int64_t>(seconds * 1e9 + 0.5);
  tInFrame = true;
}

void endFrameTime() { tInFrame = false; }

void setModuleClock(void*) {}

bool frameTimeActive() {
  // Libraries bind to the first clock_gettime in the global scope.
  return dlsym(RTLD_DEFAULT, "clock_gettime") == reinterpret_cast<void*>(&clock_gettime);
}

}  // namespace fxhost
