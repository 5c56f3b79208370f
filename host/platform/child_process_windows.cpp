// Children on Windows: fxhost.exe starts itself again with the hidden flag
// and the handle of an inherited, unnamed mapping of the shared block. The
// child checks the block is its own parent's (a random key from the command
// line, and the process id the parent wrote while the child was suspended).
// A job object ends the child, and whatever it started, when the supervisor
// ends however it ends; an exception filter notes where a fault struck.
#include "host/platform/child_process.h"

#include "host/platform/windows_text.h"  // windows.h before what needs it

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>

#include "host/platform/process_setup.h"

namespace fxhost {

namespace {

std::wstring thisProgram() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

// What an exception code means, for the report.
std::string exceptionText(DWORD code) {
  struct Known {
    DWORD code;
    const char* text;
  };
  static const Known kKnown[] = {
      {0xC0000005, "access violation"},
      {0xC000001D, "illegal instruction"},
      {0xC0000096, "privileged instruction"},
      {0xC0000094, "integer division by zero"},
      {0xC0000095, "integer overflow"},
      {0xC00000FD, "stack overflow"},
      {0xC0000409, "abort or fast fail"},
      {0xC0000374, "heap corruption"},
      {0x80000003, "breakpoint"},
      {0xC000008C, "array bounds exceeded"},
      {0xC000008E, "floating-point division by zero"},
      {0xC0000090, "invalid floating-point operation"},
  };
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(code));
  for (const Known& known : kKnown)
    if (known.code == code) return std::string("exception ") + hex + ", " + known.text;
  return std::string("exception ") + hex;
}

bool isExceptionCode(DWORD code) { return code >= 0xC0000000 || code == 0x80000003; }

constexpr DWORD kAbortCode = 0xC0000409;

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  // An access violation names the address it touched.
  const std::uintptr_t address =
      record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record->NumberParameters >= 2
          ? static_cast<std::uintptr_t>(record->ExceptionInformation[1])
          : 0;
  host::noteFault(address, reinterpret_cast<std::uintptr_t>(record->ExceptionAddress));
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), record->ExceptionCode);
  return EXCEPTION_EXECUTE_HANDLER;
}

void onAbort(int) {
  host::noteFault(0, ~std::uintptr_t{0});
  std::fflush(stdout);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), kAbortCode);
}

// The supervisor asks by its event, where no signal can reach; the thread
// waits without running until then.
void watchStopRequests(HANDLE stop) {
  SetHandleInformation(stop, HANDLE_FLAG_INHERIT, 0);
  std::thread([stop] {
    if (WaitForSingleObject(stop, INFINITE) == WAIT_OBJECT_0) raiseStop();
  }).detach();
}

HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// An inheritable copy of a standard handle, or null when there is none.
HANDLE inheritable(DWORD which) {
  HANDLE own = GetStdHandle(which), copy = nullptr;
  if (own && own != INVALID_HANDLE_VALUE)
    DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  return copy;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (running_) {
    kill();
    wait(-1);
  }
  if (shared_) UnmapViewOfFile(shared_);
  for (std::intptr_t handle : {process_, mapping_, job_, stop_})
    if (handle) CloseHandle(handleOf(handle));
}

bool ChildProcess::start(const std::string& name, const std::vector<std::string>& args,
                         std::string* error) {
  if (!findChildEntry(name)) {
    *error = "no child entry '" + name + "'";
    return false;
  }
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0,
                                      sizeof(ChildShared), nullptr);
  void* view =
      mapping ? MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChildShared)) : nullptr;
  if (!view) {
    *error = "cannot share memory with a child: " + host::systemMessage(GetLastError());
    if (mapping) CloseHandle(mapping);
    return false;
  }
  mapping_ = reinterpret_cast<std::intptr_t>(mapping);
  shared_ = new (view) ChildShared();
  shared_->magic = kChildMagic;
  std::random_device random;
  shared_->key = (static_cast<std::uint64_t>(random()) << 32) ^ random();
  HANDLE stop = CreateEventW(&inherit, TRUE, FALSE, nullptr);
  stop_ = reinterpret_cast<std::intptr_t>(stop);
  shared_->stopEvent = reinterpret_cast<std::uintptr_t>(stop);

  // The child and its helpers end with the job, which ends with us.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    job_ = reinterpret_cast<std::intptr_t>(job);
  }

  char flag[80];
  std::snprintf(flag, sizeof flag, "%s%llu:%llu", kChildFlag,
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(mapping)),
                static_cast<unsigned long long>(shared_->key));
  std::vector<std::string> line = {"fxhost", flag, name};
  line.insert(line.end(), args.begin(), args.end());
  std::wstring text = host::commandLineOf(line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritable(STD_INPUT_HANDLE);
  startup.hStdOutput = inheritable(STD_OUTPUT_HANDLE);
  startup.hStdError = inheritable(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  std::fflush(stdout);
  std::fflush(stderr);
  const std::wstring program = thisProgram();
  const bool started = CreateProcessW(program.c_str(), text.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED, nullptr, nullptr, &startup, &info);
  const DWORD code = GetLastError();
  for (HANDLE copy : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    if (copy) CloseHandle(copy);
  if (!started) {
    *error = "cannot start '" + host::narrow(program) + "': " + host::systemMessage(code);
    return false;
  }
  if (job) AssignProcessToJobObject(job, info.hProcess);
  shared_->childId = info.dwProcessId;
  ResumeThread(info.hThread);
  CloseHandle(info.hThread);
  process_ = reinterpret_cast<std::intptr_t>(info.hProcess);
  id_ = static_cast<long>(info.dwProcessId);
  running_ = true;
  return true;
}

bool ChildProcess::wait(int milliseconds) {
  if (!running_) return true;
  if (WaitForSingleObject(handleOf(process_), milliseconds < 0 ? INFINITE : milliseconds) !=
      WAIT_OBJECT_0)
    return false;
  running_ = false;
  DWORD code = 0;
  GetExitCodeProcess(handleOf(process_), &code);
  if (shared_->record.faulted || isExceptionCode(code)) {
    end_.crashed = true;
    end_.status = static_cast<int>(code);
    end_.how = exceptionText(code);
  } else {
    end_.exited = true;
    end_.status = static_cast<int>(code);
  }
  return true;
}

void ChildProcess::requestStop() {
  if (running_ && stop_) SetEvent(handleOf(stop_));
}

void ChildProcess::kill() {
  if (running_) TerminateProcess(handleOf(process_), 1);
}

void ChildProcess::collectHelpers(double seconds) {
  if (!job_) return;
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(seconds * 1000);
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  while (QueryInformationJobObject(handleOf(job_), JobObjectBasicAccountingInformation, &accounting,
                                   sizeof accounting, nullptr) &&
         accounting.ActiveProcesses > 0 && GetTickCount64() < deadline)
    Sleep(10);
  TerminateJobObject(handleOf(job_), 1);
}

int runAsChild(const std::vector<std::string>& args) {
  const auto refuse = [] {
    std::fprintf(stderr, "fxhost: %s is for fxhost's own use\n", kChildFlag);
    return 2;
  };
  unsigned long long handle = 0, key = 0;
  if (args.size() < 2 ||
      std::sscanf(args[0].c_str() + std::strlen(kChildFlag), "%llu:%llu", &handle, &key) != 2)
    return refuse();
  const ChildEntry entry = findChildEntry(args[1]);
  HANDLE mapping = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(handle));
  auto* shared = entry ? static_cast<ChildShared*>(
                             MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ChildShared)))
                       : nullptr;
  // Only the parent that started this process suspended could have written
  // its id beside the key it put on the command line.
  if (!shared || shared->magic != kChildMagic || shared->key != key ||
      shared->childId != GetCurrentProcessId())
    return refuse();
  // Nothing this process starts (ffmpeg) inherits the block.
  SetHandleInformation(mapping, HANDLE_FLAG_INHERIT, 0);
  attachChild(shared);
  SetUnhandledExceptionFilter(onUnhandledException);
  std::signal(SIGABRT, onAbort);
  if (shared->stopEvent)
    watchStopRequests(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(shared->stopEvent)));
  const int status = entry(std::vector<std::string>(args.begin() + 2, args.end()));
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

}  // namespace fxhost
