// What every fxhost command starts with: a headless GL context, the GL entry
// points, and the module, with stop requests from signals.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/module.h"
#include "host/platform/gl_context.h"

namespace fxhost {

// Set by SIGINT/SIGTERM; long loops check it and clean up.
extern std::atomic<bool> gStopRequested;

struct Session {
  host::GlContext context;  // declared first: destroyed last
  std::unique_ptr<host::Module> module;

  bool open(const std::string& modulePath, bool echoLog, std::string* error);
  // Loads the GL entry points of the shared GLEW the module uses, on its
  // behalf (--load-gl). A live host does not; off by default.
  bool loadGlForModule(std::string* error);
};

// Sleeps until `when`, waking at once for a stop request; false when one
// came.
bool sleepUntil(std::chrono::steady_clock::time_point when);

// Module messages written since `from`, one per line, for error reports.
std::string moduleMessagesSince(const host::Module& module, std::size_t from);

int fail(const std::string& message);        // prints "fxhost: message", returns 1
int usageError(const std::string& message);  // the same, returning 2: the command line is wrong

int runInfo(const std::vector<std::string>& args);
int runRender(const std::vector<std::string>& args);
int runSheet(const std::vector<std::string>& args);
int runBench(const std::vector<std::string>& args);
int runCheck(const std::vector<std::string>& args);

}  // namespace fxhost
