// Waiting for the GPU and the module's threads after a frame.
#include "host/tool/settle.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "gl/gl_api.h"
#include "host/tool/session.h"

namespace fxhost {

namespace {

using host::platform::ThreadId;
using host::platform::ThreadSample;

std::mutex gOwnMutex;
std::set<ThreadId> gOwnThreads;

// How long the module's threads must stay waiting, none of them running in
// between, for a frame to count as settled.
constexpr auto kQuietFor = std::chrono::milliseconds(2);

bool sameRun(const std::vector<ThreadSample>& a, const std::vector<ThreadSample>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](const ThreadSample& x, const ThreadSample& y) {
                                              return x.id == y.id && x.cpuNanos == y.cpuNanos;
                                            });
}

}  // namespace

void markOwnThread() {
  const std::lock_guard<std::mutex> lock(gOwnMutex);
  gOwnThreads.insert(host::platform::currentThreadId());
}

bool Settler::settle() {
  glFinish();
  host::platform::beginSettle();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(limit_));
  std::set<ThreadId> skip = ignored_;
  skip.insert(host::platform::currentThreadId());
  {
    const std::lock_guard<std::mutex> lock(gOwnMutex);
    skip.insert(gOwnThreads.begin(), gOwnThreads.end());
  }
  std::vector<ThreadSample> previous, threads, quietFrom;
  bool previousQuiet = false;
  std::chrono::steady_clock::time_point quietSince;
  auto pause = std::chrono::microseconds(20);
  for (;;) {
    if (!host::platform::sampleThreads(&threads)) {
      if (!warned_)
        std::fprintf(stderr,
                     "fxhost: warning: the system does not show this process's threads; frames "
                     "wait for the GPU only\n");
      warned_ = true;
      return true;
    }
    threads.erase(std::remove_if(threads.begin(), threads.end(),
                                 [&](const ThreadSample& t) { return skip.count(t.id) != 0; }),
                  threads.end());
    std::sort(threads.begin(), threads.end(),
              [](const ThreadSample& a, const ThreadSample& b) { return a.id < b.id; });
    const bool quiet =
        std::none_of(threads.begin(), threads.end(), [](const ThreadSample& t) { return t.busy; });
    // Quiet for a while, and nothing ran in between: a thread that woke for
    // a moment is seen by its processor time, and one that waits only for a
    // moment in the middle of its work (a lock, a pipe) is seen running again
    // within the while.
    const auto now = std::chrono::steady_clock::now();
    if (!quiet || !previousQuiet || !sameRun(quietFrom, threads)) {
      quietFrom = threads;
      quietSince = now;
    } else if (now - quietSince >= kQuietFor) {
      return true;
    }
    if (gStopRequested) return true;
    if (now >= deadline) break;
    previous.swap(threads);
    previousQuiet = quiet;
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(2000));
  }
  // Busy at the limit, or ran since the last look: named once, then left be.
  std::string names;
  for (const ThreadSample& t : threads) {
    const auto before = std::find_if(previous.begin(), previous.end(),
                                     [&](const ThreadSample& p) { return p.id == t.id; });
    if (!t.busy && before != previous.end() && before->cpuNanos == t.cpuNanos) continue;
    ignored_.insert(t.id);
    names += (names.empty() ? "" : ", ") + t.name + " (" + std::to_string(t.id) + ")";
  }
  if (!warned_)
    std::fprintf(stderr,
                 "fxhost: warning: threads still running %.0f s after a frame: %s; frames may "
                 "differ from run to run (they are not waited for again)\n",
                 limit_, names.c_str());
  warned_ = true;
  return false;
}

}  // namespace fxhost
