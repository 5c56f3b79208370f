// Console control events, binary standard streams, no crash dialogs, and
// the wide command line.
#include "host/platform/process_setup.h"

#include "host/platform/windows_text.h"  // windows.h before what needs it

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

namespace fxhost {

namespace {

void (*gOnStop)() = nullptr;

BOOL WINAPI onControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      raiseStop();
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void setUpProcess(void (*onStop)()) {
  gOnStop = onStop;
  SetConsoleCtrlHandler(onControl, TRUE);
  // A PNG on standard output must not gain carriage returns, nor a picture
  // read from standard input lose them.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  // A crash or a missing library ends the process with its status; no
  // dialog waits for someone to click it away (children inherit this).
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
}

void raiseStop() {
  if (gOnStop) gOnStop();
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(host::narrow(wide[i]));
  LocalFree(wide);
  return args;
}

long currentProcessId() { return static_cast<long>(GetCurrentProcessId()); }

bool processRunning(long id) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  DWORD code = 0;
  const bool running = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
  CloseHandle(process);
  return running;
}

}  // namespace fxhost
