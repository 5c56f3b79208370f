// Shared set-up of the fxhost commands.
#include "host/tool/session.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "host/platform/module_library.h"
#include "host/platform/virtual_clock.h"
#include "host/tool/args.h"

namespace fxhost {

// While this stays set, each sleepUntil call returns false before it sleeps.
std::atomic<bool> gStopRequested{false};

namespace {

// Looks for a GLEW that is already in the process and runs its glewInit. GLEW keeps its function
// pointers inside the shared library, so one call here fills them for the module too.
bool loadGlForModule(std::string* error) {
  for (const char* const* name = host::kSharedGlewNames; *name; ++name) {
    void* glew = host::loadedLibrary(*name);
    if (!glew) continue;
    auto* experimental = static_cast<unsigned char*>(host::librarySymbol(glew, "glewExperimental"));
    auto* init = reinterpret_cast<unsigned (*)()>(host::librarySymbol(glew, "glewInit"));
    // Must be set before glewInit: it makes GLEW load entry points that a core profile context
    // does not list as extensions.
    if (experimental) *experimental = 1;
    if (init) init();  // reports the missing GLX display on EGL; the core entry points load
    host::closeLibrary(glew);
    return init != nullptr;
  }
  *error = "--load-gl: the module does not use the shared GLEW, so there is nothing to load for it";
  return false;
}

}  // namespace

bool Session::open(const std::string& modulePath, bool echoLog, bool loadGl, std::string* error) {
  // Context first: some modules touch GL while initialising.
  if (!context.create(4, 1)) {
    *error = "cannot create a headless OpenGL 4.1 context: " + context.error();
    return false;
  }
  if (!host::loadHostGl(error)) return false;
  module = host::Module::open(modulePath, error);
  if (!module) return false;
  setModuleClock(module->library());
  module->setEchoLog(echoLog);
  // The GLEW search comes last because it looks among the loaded libraries, and the module's own
  // arrive with the module.
  return !loadGl || loadGlForModule(error);
}

bool sleepUntil(std::chrono::steady_clock::time_point when) {
  // Short slices: a signal sets the flag but does not end a sleep.
  constexpr auto kSlice = std::chrono::milliseconds(20);
  for (;;) {
    // Checked before the time, so a stop request wins even when `when` has already passed.
    if (gStopRequested) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now >= when) return true;
    // With 50 ms to go the sleeps are about 20, 20 and 10 ms, so a stop request is noticed within
    // about one slice.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(when - now, kSlice));
  }
}

// Each message brings its own leading newline, so the result can be appended straight to an error
// text. It is empty when nothing was written after `from`.
std::string moduleMessagesSince(const host::Module& module, std::size_t from) {
  std::string text;
  const auto messages = module.messages();
  for (std::size_t i = from; i < messages.size(); ++i) text += "\n  module: " + messages[i];
  return text;
}

int usageError(const std::string& message) { return failWith(kExitUsage, message); }

int failWith(int status, const std::string& message) {
  fail(message);
  return status;
}

int fail(const std::string& message) {
  std::fprintf(stderr, "fxhost: %s\n", message.c_str());
  return 1;
}

}  // namespace fxhost
