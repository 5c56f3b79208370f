// fxhost runs module code only in child processes and watches them: a module
// that crashes or hangs takes down only the child, and the supervisor says
// which call on which frame crashed or hung, stops the child on a stop
// request, waits for the child's helpers (ffmpeg) and removes every
// temporary file the child made. The commands and each conformance check run
// through the same watch.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/platform/child_process.h"

namespace fxhost {

// Exit status when the module (or anything in the child) crashed or hung.
inline constexpr int kExitCrashed = 3;

// The entry that runs a command line (args[0] is the command) in the child.
inline constexpr const char* kCommandEntry = "command";

struct Watch {
  // A module call that has not answered after this many seconds has hung;
  // 0 = what the child announces (its command's --timeout), if anything.
  double callTimeout = 0;
  // The whole child at most this long (0 = no limit); a module still
  // answering then is slow, not hung.
  double limit = 0;
  // After a stop request the child may take this long to stop by itself
  // (cleaning up its output); 0 ends it at once.
  double stopGrace = 2.0;
  // Called about twenty times a second while the child runs.
  std::function<void(const ChildShared& shared, double seconds)> tick;
};

struct ChildOutcome {
  enum class Kind { Finished, Crashed, Hung, Slow, Interrupted, NotStarted };
  Kind kind = Kind::NotStarted;
  int status = 0;      // Finished: the child's exit status
  std::string report;  // otherwise: what happened, naming the call and frame
  std::string note;    // Crashed: what the fault suggests (a GL entry point never loaded)
  std::string detail;  // what the child left (leaveDetail)
  double seconds = 0;
};

// Runs the entry `entry` with `args` in a watched child. Temporaries of the
// child in `folders` are removed whatever happens.
ChildOutcome runChild(const std::string& entry, const std::vector<std::string>& args,
                      const Watch& watch, const std::vector<std::string>& folders = {});

// Runs a command line (the command and its arguments) in a watched child and
// returns its exit status: kExitCrashed with a report on stderr when the
// module crashed or hung, 1 when a stop request had to end it.
int runSupervised(const std::vector<std::string>& commandLine,
                  const std::vector<std::string>& folders);

// The folders of --out in a command line, where the command's temporaries go.
std::vector<std::string> outputFolders(const std::vector<std::string>& args);

// In the child: module calls of this run must answer within `seconds` (a
// command's --timeout); 0 = no limit.
void limitModuleCalls(double seconds);

// The wording of reports, from the call record.
std::string describeCrash(const host::CallRecord& record, const std::string& how,
                          std::string* note);
std::string describeHang(const host::CallRecord& record, double seconds);

}  // namespace fxhost
