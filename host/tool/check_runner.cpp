// Each check in a watched child: the check's name and context go to the
// child as arguments, its detail comes back through the shared block.
#include "host/tool/check_runner.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/tool/args.h"
#include "host/tool/supervisor.h"

namespace fxhost {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

const char* severityName(Severity severity) {
  switch (severity) {
    case Severity::Passed:
      return "passed";
    case Severity::Warning:
      return "warning";
    default:
      return "failed";
  }
}

namespace {

// The child's exit status for a check that passed with a warning (0 passed,
// 1 failed, 2 no such check).
constexpr int kChildWarned = 4;
// Ends the figures the child leaves before its detail: "name value" lines.
constexpr char kFiguresEnd = '\x1d';

// What the check under way in this child found beyond its detail.
bool gWarned = false;
std::vector<CheckFigure> gFigures;

std::string childReport(const std::string& detail) {
  std::string text;
  for (const CheckFigure& figure : gFigures) {
    char value[64];
    std::snprintf(value, sizeof value, " %.17g\n", figure.value);
    text += figure.name + value;
  }
  return text + kFiguresEnd + detail;
}

// Splits what the child left into figures and detail (a child that crashed
// may have left nothing or plain text).
std::string readChildReport(const std::string& left, std::vector<CheckFigure>* figures) {
  const std::size_t end = left.find(kFiguresEnd);
  if (end == std::string::npos) return left;
  std::size_t at = 0;
  while (at < end) {
    const std::size_t line = std::min(left.find('\n', at), end);
    const std::size_t space = left.find(' ', at);
    if (space < line)
      figures->push_back({left.substr(at, space - at), std::strtod(&left[space + 1], nullptr)});
    at = line + 1;
  }
  return left.substr(end + 1);
}

// The progress of the check under way on stderr: a line redrawn in place on
// a terminal, a line every half minute otherwise (CI logs).
class CheckProgressLine {
 public:
  explicit CheckProgressLine(const char* name) : name_(name), terminal_(isatty(2)) {}
  ~CheckProgressLine() {
    if (shown_) std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
  }
  void update(const ChildShared& shared, double seconds) {
    const double every = terminal_ ? 0.25 : 30.0;
    if (seconds < every * (printed_ + 1)) return;
    ++printed_;
    std::string text = std::string(name_) + ": " + std::to_string(static_cast<long>(seconds)) +
                       " s, " + std::to_string(shared.record.calls.load()) + " module calls";
    if (shared.stepsTotal > 0)
      text += ", " + std::to_string(shared.stepsDone.load()) + " of " +
              std::to_string(shared.stepsTotal.load()) + " steps";
    if (terminal_)
      std::fprintf(stderr, "\r\033[K  %s", text.c_str());
    else
      std::fprintf(stderr, "fxhost: check %s still running\n", text.c_str());
    std::fflush(stderr);
    shown_ = terminal_;
  }

 private:
  const char* name_;
  bool terminal_, shown_ = false;
  long printed_ = 0;
};

// The check and its context for the child, which reads them back in
// runCheckInChild.
std::vector<std::string> childArgs(const CheckSpec& check, const CheckContext& context) {
  return {check.name, context.modulePath, std::to_string(context.cycles),
          context.echoLog ? "log" : "-", context.loadGl ? "load-gl" : "-"};
}

CheckResult runOne(const CheckSpec& check, const CheckContext& context, const CheckLimits& limits,
                   bool* interrupted) {
  CheckResult result;
  result.name = check.name;
  CheckProgressLine progress(check.name);
  Watch watch;
  watch.callTimeout = limits.callTimeout;
  watch.limit = limits.limit > 0 ? limits.limit : check.limitSeconds;
  watch.stopGrace = 0;  // a check has no output to finish: it stops at once
  watch.tick = [&](const ChildShared& shared, double seconds) { progress.update(shared, seconds); };
  const ChildOutcome outcome = runChild("check", childArgs(check, context), watch);
  result.seconds = outcome.seconds;
  const std::string found = readChildReport(outcome.detail, &result.figures);
  switch (outcome.kind) {
    case ChildOutcome::Kind::Finished:
      result.severity = outcome.status == 0              ? Severity::Passed
                        : outcome.status == kChildWarned ? Severity::Warning
                                                         : Severity::Failed;
      result.detail = found;
      break;
    case ChildOutcome::Kind::Crashed:
      result.detail = outcome.report + (outcome.note.empty() ? "" : "; " + outcome.note) +
                      (found.empty() ? "" : ": " + found);
      break;
    case ChildOutcome::Kind::Interrupted:
      *interrupted = true;
      result.detail = "interrupted";
      break;
    default:
      result.detail = outcome.report + (found.empty() ? "" : " (" + found + ")");
      break;
  }
  return result;
}

}  // namespace

bool runChecks(const std::vector<CheckSpec>& chosen, const CheckContext& context,
               const CheckLimits& limits, FILE* out, std::vector<CheckResult>* results) {
  for (const CheckSpec& check : chosen) {
    std::fprintf(out, "[ RUN      ] %s\n", check.name);
    std::fflush(out);
    bool interrupted = false;
    CheckResult result = runOne(check, context, limits, &interrupted);
    const char* verdict = interrupted                            ? " STOPPED"
                          : result.severity == Severity::Passed  ? "      OK"
                          : result.severity == Severity::Warning ? " WARNING"
                                                                 : "  FAILED";
    std::fprintf(out, "[ %s ] %s (%.0f ms)%s%s\n", verdict, result.name.c_str(),
                 result.seconds * 1000, result.detail.empty() ? "" : ": ", result.detail.c_str());
    std::fflush(out);
    if (interrupted) return false;
    results->push_back(std::move(result));
  }
  return true;
}

int runCheckInChild(const std::vector<CheckSpec>& all, const std::vector<std::string>& args) {
  CheckContext context;
  const CheckSpec* check = nullptr;
  if (args.size() == 5) {
    for (const CheckSpec& spec : all)
      if (args[0] == spec.name) check = &spec;
    context.modulePath = args[1];
    if (!parseCount(args[2], &context.cycles)) check = nullptr;
    context.echoLog = args[3] == "log";
    context.loadGl = args[4] == "load-gl";
  }
  if (!check) {
    leaveDetail("no such check");
    _exit(2);
  }
  std::string detail;
  const bool passed = check->run(context, &detail);
  leaveDetail(childReport(detail));
  std::fflush(stdout);
  std::fflush(stderr);
  // No destructors: GL and the module stay as they are.
  _exit(!passed ? 1 : gWarned ? kChildWarned : 0);
}

void checkProgress(long done, long total) { announceProgress(done, total); }

bool passWithWarning(std::string* detail, const std::string& text) {
  gWarned = true;
  *detail = text;
  return true;
}

void checkFigure(const std::string& name, double value) { gFigures.push_back({name, value}); }

}  // namespace fxhost
