// The threads of this process as the operating system sees them, for
// fxhost's settled rendering: after each frame fxhost waits until no thread
// but its own has work left. One implementation per system beside this
// header: thread_settle_posix.cpp reads Linux's /proc;
// thread_settle_windows.cpp the system's list of the process's threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host::platform {

using ThreadId = std::uint64_t;

struct ThreadSample {
  ThreadId id = 0;
  // Running, ready to run, or in a wait that ends by itself (disk I/O): the
  // thread has work to finish. A thread waiting for something to happen (a
  // lock, a condition, a pipe, a timer) is not busy.
  bool busy = false;
  // Processor time used so far, in nanoseconds: a change between two samples
  // means the thread ran in between.
  std::uint64_t cpuNanos = 0;
  std::string name;  // for messages
};

// Called before the GL context exists: a software driver then draws on the
// thread that flushes, so a fence is signalled once flushed, as on an
// infinitely fast GPU, and a module that polls a fence in the frame that
// set it always finds it done (Mesa's llvmpipe: LP_NUM_THREADS=0, unless
// the environment says otherwise). A hardware GPU has no such setting.
void drawOnFlushingThread();

ThreadId currentThreadId();
// Called when a settle begins, after each frame: a system that tells no
// thread states judges stillness afresh from here, since the frame may have
// woken a thread that has not run yet.
void beginSettle();
// Every thread of this process, in no particular order. False when the
// system does not tell.
bool sampleThreads(std::vector<ThreadSample>* threads);

}  // namespace host::platform
