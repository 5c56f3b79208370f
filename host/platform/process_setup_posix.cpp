// Signals and process ids on POSIX.
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "host/platform/process_setup.h"

namespace fxhost {

namespace {

void (*gOnStop)() = nullptr;

void onSignal(int) {
  if (gOnStop) gOnStop();
}

}  // namespace

void setUpProcess(void (*onStop)()) {
  gOnStop = onStop;
  signal(SIGPIPE, SIG_IGN);  // a dying ffmpeg must not take us down
  struct sigaction action = {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int stop : {SIGINT, SIGTERM, SIGHUP}) sigaction(stop, &action, nullptr);
}

void raiseStop() {
  if (gOnStop) gOnStop();
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

long currentProcessId() { return static_cast<long>(getpid()); }

bool processRunning(long id) { return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM; }

}  // namespace fxhost
