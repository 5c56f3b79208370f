// The clock a module reads while fxhost renders a frame. fxhost defines
// clock_gettime itself (exported, so it stands before the C library's for
// every library in the process, the module included): on the thread that
// drives the module, between beginFrameTime and endFrameTime, the monotonic
// and real-time clocks read their value at the render's start plus the
// frame's time; everywhere else they read the real clocks. A frame then sees
// the same time however long the machine takes to draw it.
#pragma once

namespace fxhost {

// Frame time from the render's start, in seconds, for this thread's clock
// readings until endFrameTime. The first call fixes the start.
void beginFrameTime(double seconds);
void endFrameTime();
// Whether the interposed clock is the one the process uses (false when
// another library or a preload stands before it).
bool frameTimeActive();

}  // namespace fxhost
