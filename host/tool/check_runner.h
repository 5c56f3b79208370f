// Runs conformance checks each in its own watched child process: a crash or
// a hang fails that check, naming the call and frame, and the run goes on; a
// slow module is told apart from a hung one. Human output like a test runner,
// progress while a check runs; the reports are check_report.h's.
#pragma once

#include <cstdio>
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
  // True when the module passes (perhaps with a warning, passWithWarning);
  // `detail` says what was found either way.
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

// A failure would crash or corrupt a live host; a warning is worth a look
// but does not fail the run (extra exports, a fully transparent output...).
enum class Severity { Passed, Warning, Failed };
const char* severityName(Severity severity);  // "passed", "warning", "failed"

// A measured figure of a check, for the reports: "heap_growth_kb", 113.
struct CheckFigure {
  std::string name;
  double value = 0;
};

struct CheckResult {
  std::string name, detail;
  Severity severity = Severity::Failed;
  double seconds = 0;
  std::vector<CheckFigure> figures;
};

// Runs `chosen` in turn, each check's lines on `out`. False when a stop
// request (Ctrl-C, SIGTERM) ended the run: the check under way was stopped
// and the rest did not run.
bool runChecks(const std::vector<CheckSpec>& chosen, const CheckContext& context,
               const CheckLimits& limits, FILE* out, std::vector<CheckResult>* results);
// The child's side: runs the check that `args` names, from `all`, leaves its
// detail for the supervisor and ends the process (0 when it passed).
int runCheckInChild(const std::vector<CheckSpec>& all, const std::vector<std::string>& args);
// In a check: `done` of `total` steps of its work, for the progress line and
// for the report of a check that is too slow.
void checkProgress(long done, long total);
// In a check: the check passes with a warning that `text` states (it becomes
// the detail). Returns true, for `return passWithWarning(detail, "...");`.
bool passWithWarning(std::string* detail, const std::string& text);
// In a check: a figure it measured, reported with its verdict (units in the
// name: "_ms", "_kb").
void checkFigure(const std::string& name, double value);

// A JSON string literal for `text`.
std::string jsonString(const std::string& text);

}  // namespace fxhost
