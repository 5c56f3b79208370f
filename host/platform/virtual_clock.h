// The clock a module reads while fxhost renders a frame: on the thread that
// drives the module, between beginFrameTime and endFrameTime, the module's
// clock reads its value at the render's start plus the frame's time;
// everywhere else it reads the real clocks. A frame then sees the same time
// however long the machine takes to draw it, so renders repeat exactly.
//
// POSIX: fxhost defines clock_gettime itself (exported, so it stands before
// the C library's for every library in the process, the module included).
// Windows: the loaded module's import entries for QueryPerformanceCounter,
// GetSystemTimePreciseAsFileTime, GetSystemTimeAsFileTime, GetTickCount,
// GetTickCount64 and timeGetTime point at fxhost's clock (setModuleClock),
// and a wait of the module's that runs out its timeout during a frame moves
// the frame's clock on by that timeout (a runtime linked into the module may
// time its sleeps on that clock). Time read through another library's
// imports (the C runtime's time() or clock(), a DLL of the module's own) or
// without any call (the TSC) stays real.
#pragma once

namespace fxhost {

// Frame time from the render's start, in seconds, for this thread's clock
// readings until endFrameTime. The first call fixes the start.
void beginFrameTime(double seconds);
void endFrameTime();
// Whether fxhost's clock is the one the module reads (false when another
// library or a preload stands before it on POSIX, or when the module's
// import entries could not be changed on Windows).
bool frameTimeActive();
// Points a module just loaded at fxhost's clock (Windows; nothing to do on
// POSIX, where the whole process reads it).
void setModuleClock(void* library);

}  // namespace fxhost
