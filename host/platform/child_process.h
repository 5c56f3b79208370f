// The supervised child that runs module code. fork on POSIX; on Windows
// fxhost.exe starts itself again with a hidden flag (CreateProcessW). Either
// way the child shares one ChildShared block with its supervisor: the call
// record (which call and frame it is in), the limits and progress it
// announces, and the detail text it leaves for the supervisor.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "host/module.h"

namespace fxhost {

inline constexpr std::uint64_t kChildMagic = 0x51454c46582d4348ull;  // "QELFX-CH"

struct ChildShared {
  std::uint64_t magic = 0;
  std::uint64_t key = 0;      // the supervisor's random key; the child checks it
  std::uint32_t childId = 0;  // Windows: written by the supervisor before the child runs
  host::CallRecord record;
  // Set by the child: how long one module call may take (its command's
  // --timeout), 0 = no limit.
  std::atomic<std::int64_t> callTimeoutMs{0};
  // Set by the child: the steps of its work done and announced (0 = none).
  std::atomic<long> stepsDone{0}, stepsTotal{0};
  // Windows, where no signal carries a stop request: an event the
  // supervisor sets, inherited by the child (its handle's value).
  std::uint64_t stopEvent = 0;
  // Left by the child for the supervisor (a check's finding).
  std::atomic<std::uint32_t> detailSize{0};
  char detail[16384] = {};
};

// What the child runs: an entry found by its name (a child started afresh
// knows only the name) with its arguments.
using ChildEntry = int (*)(const std::vector<std::string>& args);

// Registers an entry under its name (at static initialisation).
struct ChildEntryName {
  ChildEntryName(const char* name, ChildEntry entry);
};
ChildEntry findChildEntry(const std::string& name);

// How a child ended.
struct ChildEnd {
  bool exited = false;  // by itself, with `status`
  int status = 0;
  bool crashed = false;  // by a signal or an unhandled exception: `how` names it
  std::string how;       // "signal SIGSEGV, Segmentation fault", "exception 0xC0000005 ..."
};

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the entry `name` with `args` in a child.
  bool start(const std::string& name, const std::vector<std::string>& args, std::string* error);
  // Waits up to `milliseconds` for the child to end; true once it has.
  bool wait(int milliseconds);
  // Asks the child to stop (it finishes its frame and cleans up).
  void requestStop();
  // Ends the child at once (by its id). Its helpers (ffmpeg) end when they
  // find its pipes closed.
  void kill();
  // Waits up to `seconds` for helpers the child left behind (ffmpeg), so that
  // nothing writes after the supervisor cleans up; Windows ends those still
  // running then.
  void collectHelpers(double seconds);

  ChildShared& shared() { return *shared_; }
  const ChildEnd& end() const { return end_; }
  // The child's process id (names its temporary files).
  long id() const { return id_; }

 private:
  ChildShared* shared_ = nullptr;
  long id_ = -1;
  bool running_ = false;
  ChildEnd end_;
  std::intptr_t process_ = 0, job_ = 0, mapping_ = 0, stop_ = 0;  // Windows handles
};

// The hidden flag of a child started afresh: "--fxhost-child=HANDLE:KEY".
inline constexpr const char* kChildFlag = "--fxhost-child=";
// In a process started with the hidden flag: attaches to the supervisor's
// block, checks that it is its own parent's, runs the entry and exits.
// Elsewhere (POSIX forks its children) it refuses.
int runAsChild(const std::vector<std::string>& args);

// The child side. The platform's start calls attachChild in the child before
// the entry runs; the entry finds the block with childShared (null when the
// process is not a supervised child).
void attachChild(ChildShared* shared);
ChildShared* childShared();
// The steps of the child's work, shown as progress and reported when the
// child is too slow.
void announceProgress(long done, long total);
// Leaves the detail text for the supervisor (cut at the block's size).
void leaveDetail(const std::string& text);

}  // namespace fxhost
