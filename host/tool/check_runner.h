// Runs conformance checks each in its own child process: a crash or a hang
// fails that check and the run goes on. Human output like a test runner, a
// JSON report, and an exit status CI can use.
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
  double timeoutSeconds;
};

struct CheckResult {
  std::string name, detail;
  bool passed = false;
  double seconds = 0;
};

std::vector<CheckResult> runChecks(const std::vector<CheckSpec>& checks,
                                   const CheckContext& context);
// A JSON string literal for `text`.
std::string jsonString(const std::string& text);
std::string checksJson(const std::string& modulePath, const std::vector<CheckResult>& results);

}  // namespace fxhost
