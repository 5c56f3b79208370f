// Settled offline rendering: after each frame fxhost waits until the GPU has
// finished it and no thread of the process but fxhost's own can run (every
// thread the module started, and the driver's, waits for something), up to
// a limit. The module then sees an infinitely fast machine: the same input
// gives the same frames whatever the machine and its load, for modules that
// work on threads of their own too.
#pragma once

#include <set>
#include <string>

#include "host/platform/thread_settle.h"

namespace fxhost {

// The most one frame waits for the module's threads, in seconds.
inline constexpr double kSettleLimitSeconds = 10.0;

// Marks the calling thread as one of fxhost's own: settling never waits for
// it. A thread fxhost starts calls it first thing.
void markOwnThread();

class Settler {
 public:
  explicit Settler(double limitSeconds = kSettleLimitSeconds) : limit_(limitSeconds) {}

  // After a frame, on the thread that drew it. False when the threads did
  // not settle within the limit: the first time, a warning on stderr names
  // the busy threads, and they are not waited for again.
  bool settle();

 private:
  double limit_;
  std::set<host::platform::ThreadId> ignored_;
  bool warned_ = false;
};

}  // namespace fxhost
