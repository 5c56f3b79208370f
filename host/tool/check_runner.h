// Runs conformance checks each in its own watched child process: a crash or
// a hang fails that check, naming the call and frame, and the run goes on; a
// slow module is told apart from a hung one. Human output like a test runner,
// progress while a check runs, a JSON report, and an exit status CI can use.
#pragma once

#include <string>
#include <vector>

namespace fxhost {

struct CheckContext {
  std::string modulePath;
  long cycles = 1000;    // instantiate/draw/deinstantiate cycles
  bool echoLog = false;  // the module's messages on stderr (--log)
  bool loadGl = false;   // GL entry points loaded for the module (--load-gl)
};

struct CheckSpec {
  const char* name;
  // True when the module passes; `detail` says what was found either way.
  bool (*run)(const CheckContext& context, std::string* detail);
  // The most the whole check may take; a module still answering by then is
  // slow.
  double limitSeconds;
};

// A module call that has not answered after this long has hung.
inline constexpr double kDefaultCallTimeout = 20.0;

struct CheckLimits {
  double callTimeout = kDefaultCallTimeout;
  double limit = 0;  // each check at most this long; 0 = each check's own limit
};

struct CheckResult {
  std::string name, detail;
  bool passed = false;
  double seconds = 0;
};

// Runs `chosen` in turn. False when a stop request (Ctrl-C, SIGTERM) ended
// the run: the check under way was stopped and the rest did not run.
bool runChecks(const std::vector<CheckSpec>& chosen, const CheckContext& context,
               const CheckLimits& limits, std::vector<CheckResult>* results);
// The child's side: runs the check that `args` names, from `all`, leaves its
// detail for the supervisor and ends the process (0 when it passed).
int runCheckInChild(const std::vector<CheckSpec>& all, const std::vector<std::string>& args);
// In a check: `done` of `total` steps of its work, for the progress line and
// for the report of a check that is too slow.
void checkProgress(long done, long total);

// A JSON string literal for `text`.
std::string jsonString(const std::string& text);
std::string checksJson(const std::string& modulePath, const std::vector<CheckResult>& results);

}  // namespace fxhost
