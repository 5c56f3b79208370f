// The watch over a child: limits, stop requests, reports, clean-up.
#include "host/tool/supervisor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/tool/session.h"
#include "host/tool/temp_files.h"

namespace fxhost {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point then) {
  return std::chrono::duration<double>(Clock::now() - then).count();
}

// Three significant digits: 12.345 gives "12.3 s".
std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3g s", seconds);
  return text;
}

// A negative frame means none is known and adds nothing to the sentence.
std::string onFrame(long frame) {
  return frame >= 0 ? " on frame " + std::to_string(frame) : std::string();
}

// The frame of the call under way, when it draws one: the command's own
// numbering, else the count of frames drawn so far in this child.
long frameOf(const host::CallRecord& record) {
  if (record.frame >= 0) return record.frame;
  // Frames count from 0, so five drawn gives frame 4. Calls that draw nothing give -1.
  return record.code == FF_PROCESS_OPENGL && record.drawn > 0 ? record.drawn - 1 : -1;
}

// The report for a child that reached the overall limit while still making progress. `quiet` is
// the time since the last recorded event and is quoted only when a call is under way.
std::string describeSlow(const ChildShared& shared, double limit, double quiet) {
  const host::CallRecord& record = shared.record;
  std::string text = "slow: not finished within " + secondsText(limit) +
                     ", though the module kept answering (" + std::to_string(record.calls.load()) +
                     " calls answered";
  if (shared.stepsTotal > 0)
    text += ", " + std::to_string(shared.stepsDone.load()) + " of " +
            std::to_string(shared.stepsTotal.load()) + " steps done";
  text += "; the last call, " + host::functionCodeName(record.code) + ", " +
          (record.inside > 0 ? "under way for " + secondsText(quiet) : std::string("returned")) +
          "): not hung";
  return text;
}

}  // namespace

// Words a crash by where it happened: before any event, inside a module call, in module code
// outside a call, or else in fxhost itself. The order matters, since the first match wins. `note`
// may be null; it gets the hint about null pointers only for a recorded fault inside a call, and
// is emptied otherwise.
std::string describeCrash(const host::CallRecord& record, const std::string& how,
                          std::string* note) {
  // With a recorded fault, the code, frame and call state come from the fault fields and not from
  // the live ones, so they describe the moment of the fault.
  const bool faulted = record.faulted != 0;
  const FFUInt32 code = faulted ? record.faultCode : record.code.load();
  const bool inside = faulted ? record.faultInside != 0 : record.inside > 0;
  const long frame = faulted ? record.faultFrame : frameOf(record);
  // The end address is exclusive. An empty range means the module's place in memory is not known,
  // and then nothing is blamed on its code.
  const bool inModuleCode = faulted && record.imageEnd > record.imageStart &&
                            record.faultInstruction >= record.imageStart &&
                            record.faultInstruction < record.imageEnd;
  std::string text;
  if (record.events == 0)
    text = "fxhost crashed before the module was loaded";
  else if (inside)
    text = "the module crashed in " + host::functionCodeName(code) + onFrame(frame);
  else if (inModuleCode)
    text =
        "the module crashed outside its calls, on a thread of its own or in code it left "
        "behind (the last call: " +
        host::functionCodeName(code) + onFrame(frame) + ")";
  else
    text = "fxhost crashed after " + host::functionCodeName(code) + onFrame(frame) +
           " returned (outside the module's calls)";
  text += " (" + how + ")";
  // A jump to address 0: a function pointer never loaded. GL entry points are
  // the usual ones; fxhost loads its own privately, as a live host does.
  if (note)
    *note = inside && faulted && record.faultInstruction < 4096
                ? "the module called through a null pointer, most likely a GL entry point it "
                  "never loaded: a module that does not load its own GL entry points works in "
                  "a live host only where the host has loaded them already; --load-gl loads "
                  "them on the module's behalf, as such a host does"
                : "";
  return text;
}

// Blames the module only when a call is under way; otherwise the silence is reported as fxhost's
// own.
std::string describeHang(const host::CallRecord& record, double seconds) {
  if (record.inside > 0)
    return "the module hung in " + host::functionCodeName(record.code) + onFrame(frameOf(record)) +
           ": no answer within " + secondsText(seconds);
  return "no progress for " + secondsText(seconds) + " after " +
         host::functionCodeName(record.code) + onFrame(frameOf(record)) +
         " returned (outside the module's calls)";
}

namespace {

// Whether the watch ends the child now; `outcome` then says why. `stopped`
// is the time since a stop request (negative: none came).
bool judge(const Watch& watch, const ChildShared& shared, double elapsed, double quiet,
           double stopped, ChildOutcome* outcome) {
  // The tests run from most to least specific: a stop request past its grace, one call over its
  // limit, then the whole run over its limit. The watch's own call limit goes before the one the
  // child published through limitModuleCalls, and 0 in both means no call limit.
  const host::CallRecord& record = shared.record;
  const double callLimit =
      watch.callTimeout > 0 ? watch.callTimeout : shared.callTimeoutMs / 1000.0;
  using Kind = ChildOutcome::Kind;
  if (stopped >= watch.stopGrace) {
    outcome->kind = Kind::Interrupted;
    outcome->report = "interrupted";
    if (record.inside > 0)
      outcome->report += " while the module was in " + host::functionCodeName(record.code) +
                         "; it did not return, so it was stopped";
  } else if (callLimit > 0 && record.inside > 0 && quiet >= callLimit) {
    outcome->kind = Kind::Hung;
    outcome->report = describeHang(record, callLimit);
  } else if (watch.limit > 0 && elapsed >= watch.limit) {
    // Nothing at all for as long as a call may take is a hang wherever it is.
    const bool hung = quiet >= (callLimit > 0 ? callLimit : watch.limit);
    // Example: with a run limit of 60 s and a call limit of 10 s, a child silent for 12 s between
    // calls counts as hung, while one whose last event was 3 s ago is only slow.
    outcome->kind = hung ? Kind::Hung : Kind::Slow;
    outcome->report = hung ? describeHang(record, quiet) : describeSlow(shared, watch.limit, quiet);
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Starts the child, then polls it until it ends or judge gives up on it. The child reports through
// shared memory, so its record can still be read after a crash. The temporaries it left in
// `folders` are removed however it ended.
ChildOutcome runChild(const std::string& entry, const std::vector<std::string>& args,
                      const Watch& watch, const std::vector<std::string>& folders) {
  ChildOutcome outcome;
  ChildProcess child;
  std::string error;
  const auto started = Clock::now();
  if (!child.start(entry, args, &error)) {
    outcome.report = error;
    return outcome;
  }
  ChildShared& shared = child.shared();
  const host::CallRecord& record = shared.record;
  // No count equals -1, so the first pass takes over whatever the child has recorded and starts
  // the quiet time there.
  long lastEvents = -1;
  auto lastEvent = started, stopAsked = started;
  bool stopping = false;
  while (!child.wait(50)) {
    if (record.events != lastEvents) {
      lastEvents = record.events;
      lastEvent = Clock::now();
    }
    if (watch.tick) watch.tick(shared, secondsSince(started));
    // The child is asked only once. The time of asking is kept, because judge measures the grace
    // period from it.
    if (gStopRequested && !stopping) {
      stopping = true;
      stopAsked = Clock::now();
      child.requestStop();
    }
    if (judge(watch, shared, secondsSince(started), secondsSince(lastEvent),
              stopping ? secondsSince(stopAsked) : -1.0, &outcome)) {
      // Killed and then waited for, so the child is gone before its helpers and temporaries are
      // dealt with.
      child.kill();
      child.wait(-1);
      break;
    }
  }
  child.collectHelpers(10.0);
  // Matched by the child's id, which leaves the temporaries of other runs in the same folder
  // alone.
  for (const std::string& folder : folders) removeTemporariesOf(folder, child.id());
  outcome.seconds = secondsSince(started);
  // The size comes from the child's side, so it is capped to the array before the copy.
  outcome.detail.assign(shared.detail,
                        std::min<std::size_t>(shared.detailSize, sizeof shared.detail));
  // The kind is still NotStarted unless judge has set it, so anything else is a verdict already
  // reached and the way the process ended must not replace it.
  if (outcome.kind != ChildOutcome::Kind::NotStarted) return outcome;
  const ChildEnd& ended = child.end();
  // A crash after a stop request counts as an interruption. A child that exits by itself keeps its
  // own status, even while stopping.
  if (ended.crashed && !stopping) {
    outcome.kind = ChildOutcome::Kind::Crashed;
    outcome.report = describeCrash(record, ended.how, &outcome.note);
  } else if (ended.crashed) {
    outcome.kind = ChildOutcome::Kind::Interrupted;
    outcome.report = "interrupted";
  } else {
    outcome.kind = ChildOutcome::Kind::Finished;
    outcome.status = ended.status;
  }
  return outcome;
}

int runSupervised(const std::vector<std::string>& commandLine,
                  const std::vector<std::string>& folders) {
  const ChildOutcome outcome = runChild(kCommandEntry, commandLine, Watch{}, folders);
  switch (outcome.kind) {
    case ChildOutcome::Kind::Finished:
      return outcome.status;
    case ChildOutcome::Kind::NotStarted:
      return fail("cannot start the worker process: " + outcome.report);
    case ChildOutcome::Kind::Interrupted:
      return fail(outcome.report + "; no output written");
    // Crashed, hung and slow children share one exit status; the report tells them apart.
    default:
      std::fprintf(stderr, "fxhost: %s; no output written\n%s%s", outcome.report.c_str(),
                   outcome.note.empty() ? "" : "  ", outcome.note.c_str());
      if (!outcome.note.empty()) std::fputc('\n', stderr);
      return kExitCrashed;
  }
}

// Picks out the folders to clean from the raw arguments, in both spellings: "--out X" and
// "--out=X". A final --out without a value is passed over.
std::vector<std::string> outputFolders(const std::vector<std::string>& args) {
  std::vector<std::string> folders;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--out" && i + 1 < args.size()) folders.push_back(outputFolder(args[i + 1]));
    if (args[i].rfind("--out=", 0) == 0) folders.push_back(outputFolder(args[i].substr(6)));
  }
  return folders;
}

// Publishes the limit for one call to the watching process, where judge uses it if the watch sets
// none. Does nothing when there is no shared block. Adding 0.5 rounds to the nearest millisecond:
// 0.0126 s becomes 13, not 12.
void limitModuleCalls(double seconds) {
  if (ChildShared* shared = childShared())
    shared->callTimeoutMs = static_cast<std::int64_t>(seconds * 1000.0 + 0.5);
}

}  // namespace fxhost
