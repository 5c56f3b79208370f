// The module clock: seconds since the first reading in the process, on a
// monotonic source shared by every instance. Tests may swap the source.
#pragma once

// Seconds since clockStart (taken on the first call).
double moduleClockNow();

namespace clocktesting {

// Replaces the clock source with a function answering seconds; null restores
// the monotonic clock. Not part of the module's interface.
using ClockSource = double (*)();
void setModuleClockSource(ClockSource source);

}  // namespace clocktesting
