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

  // With `loadGl`, loads the GL entry points of the shared GLEW the module
  // uses on its behalf (--load-gl); a live host does not.
  bool open(const std::string& modulePath, bool echoLog, bool loadGl, std::string* error);
};

// Sleeps until `when`, waking at once for a stop request; false when one
// came.
bool sleepUntil(std::chrono::steady_clock::time_point when);

// Module messages written since `from`, one per line, for error reports.
std::string moduleMessagesSince(const host::Module& module, std::size_t from);

int fail(const std::string& message);        // prints "fxhost: message", returns 1
int usageError(const std::string& message);  // the same, returning 2: the command line is wrong
int failWith(int status, const std::string& message);  // the same, returning `status`

}  // namespace fxhost
