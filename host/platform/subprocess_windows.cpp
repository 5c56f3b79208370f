// Helper programs through CreateProcessW. Only the helper's own ends of its
// pipe and its stderr file are inheritable, and only while it starts, so a
// decoder and an encoder running at once never hold each other's pipes.
#include "host/platform/subprocess.h"

#include "host/platform/windows_text.h"  // windows.h first

#include <algorithm>
#include <mutex>

namespace fxhost {

namespace {

// Runs a helper through Win32 handles, which the class keeps as integers and these two functions
// convert. start() creates the pipe and stderr file, lends the helper its ends under gStartMutex,
// and keeps the process handle, our pipe end and the stderr file. The read and write methods use
// that pipe end until finish() or stop() closes it, waits for the helper and releases its handle.
// stderr_ stays open until the destructor, so the message can be read after the exit.
HANDLE handleOf(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }
std::intptr_t valueOf(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }

// Starts are one at a time: between making a handle inheritable and
// closing the parent's copy, no other start may run.
std::mutex gStartMutex;

// An anonymous file for the helper's stderr, gone when closed.
HANDLE temporaryFile() {
  wchar_t folder[MAX_PATH + 1], name[MAX_PATH + 1];
  // With 0 as its number, GetTempFileNameW creates the file itself to reserve the name, which is
  // why the open below uses CREATE_ALWAYS.
  if (!GetTempPathW(MAX_PATH + 1, folder) || !GetTempFileNameW(folder, L"fxh", 0, name))
    return INVALID_HANDLE_VALUE;
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

void setInheritable(HANDLE handle, bool inherit) {
  if (handle && handle != INVALID_HANDLE_VALUE)
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, inherit ? HANDLE_FLAG_INHERIT : 0);
}

}  // namespace

Subprocess::~Subprocess() {
  if (process_ > 0) stop();
  closePipe();
  if (stderr_ > 0) CloseHandle(handleOf(stderr_));
}

bool Subprocess::start(const std::vector<std::string>& argv, Pipe pipe, std::string* error) {
  program_ = argv.at(0);
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  // Null security attributes make both ends non-inheritable at first, so our end never reaches a
  // helper. The size suggests a buffer of 1 MiB.
  if (!CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 20)) {
    *error = "cannot create a pipe: " + host::systemMessage(GetLastError());
    return false;
  }
  const HANDLE errorFile = temporaryFile();
  if (errorFile != INVALID_HANDLE_VALUE) stderr_ = valueOf(errorFile);
  const bool reading = pipe == Pipe::ReadStdout;
  const HANDLE childEnd = reading ? writeEnd : readEnd;
  pipe_ = valueOf(reading ? readEnd : writeEnd);
  HANDLE nothing =
      CreateFileW(L"NUL", reading ? GENERIC_READ : GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = reading ? nothing : childEnd;
  startup.hStdOutput = reading ? childEnd : nothing;
  // Without a temporary file the messages go to NUL, and stderr_ stays -1, so stderrTail() returns
  // an empty text.
  startup.hStdError = errorFile != INVALID_HANDLE_VALUE ? errorFile : nothing;
  // Looked up on PATH (with .exe added) by CreateProcessW itself.
  std::wstring line = host::commandLineOf(argv);
  PROCESS_INFORMATION info{};
  DWORD code = 0;
  bool started = false;
  {
    const std::lock_guard<std::mutex> lock(gStartMutex);
    for (HANDLE handle : {childEnd, nothing, errorFile}) setInheritable(handle, true);
    // CreateProcessW may write into its command line, so it gets the string's own mutable buffer.
    started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                             &startup, &info);
    // Read at once, since the calls below may replace the thread's last error.
    code = GetLastError();
    // The stderr file stays open on our side, so it must lose the flag before the lock is
    // released; the other two handles are simply closed.
    setInheritable(errorFile, false);
    // Our copy must go even when the start failed; held open, a write end would keep reads from
    // ever ending.
    CloseHandle(childEnd);
    if (nothing != INVALID_HANDLE_VALUE) CloseHandle(nothing);
  }
  if (!started) {
    closePipe();
    *error = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND
                 ? "'" + program_ + "' not found on PATH (install FFmpeg for Windows and put " +
                       "the folder holding ffmpeg.exe and ffprobe.exe on PATH)"
                 : "cannot run '" + program_ + "': " + host::systemMessage(code);
    return false;
  }
  CloseHandle(info.hThread);
  process_ = valueOf(info.hProcess);
  return true;
}

bool Subprocess::readExactly(void* data, std::size_t size, std::size_t* got) {
  auto* bytes = static_cast<char*>(data);
  std::size_t done = 0;
  while (done < size) {
    DWORD n = 0;
    // ReadFile counts in a DWORD, so a large size_t is cut into pieces of at most 16 MiB: 40 MiB
    // is asked for as 16 MiB first, then whatever is left.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 24));
    // Once the helper has closed its end and the pipe is empty, ReadFile fails; that is the normal
    // end of stream, and `got` tells how much came before it.
    if (!ReadFile(handleOf(pipe_), bytes + done, chunk, &n, nullptr) || n == 0) break;
    done += n;
  }
  if (got) *got = done;
  return done == size;
}

bool Subprocess::writeAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1 << 24));
    if (!WriteFile(handleOf(pipe_), bytes + done, chunk, &n, nullptr) || n == 0) return false;
    done += n;
  }
  return true;
}

std::string Subprocess::readAll() {
  std::string text;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(handleOf(pipe_), buffer, sizeof buffer, &n, nullptr) && n > 0)
    text.append(buffer, n);
  return text;
}

void Subprocess::closePipe() {
  if (pipe_ > 0) CloseHandle(handleOf(pipe_));
  pipe_ = -1;
}

std::string Subprocess::stderrTail() const {
  if (stderr_ <= 0) return {};
  std::string text;
  char buffer[4096];
  for (ULONGLONG offset = 0;;) {
    OVERLAPPED at{};
    // An explicit offset is needed because the file pointer is shared with the helper and stands
    // where its last write ended. The 64-bit offset is split in halves: 4294971392 becomes Offset
    // 4096 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    if (!ReadFile(handleOf(stderr_), buffer, sizeof buffer, &n, &at) || n == 0) break;
    text.append(buffer, n);
    offset += n;
  }
  return lastLines(text);
}

bool Subprocess::finish(std::string* error) {
  // Closed before the wait, so that a helper reading stdin sees its end and can exit.
  closePipe();
  if (process_ <= 0) return true;
  WaitForSingleObject(handleOf(process_), INFINITE);
  // Starts at 1 so that a failed query counts as a failed helper.
  DWORD code = 1;
  GetExitCodeProcess(handleOf(process_), &code);
  CloseHandle(handleOf(process_));
  process_ = -1;
  if (code == 0) return true;
  const std::string tail = stderrTail();
  if (error)
    *error = program_ + " failed (exit status " + std::to_string(code) + ")" +
             (tail.empty() ? "" : ":\n" + tail);
  return false;
}

void Subprocess::stop() {
  closePipe();
  if (process_ <= 0) return;
  TerminateProcess(handleOf(process_), 1);
  // TerminateProcess only begins the end; the wait makes sure the helper is gone when stop()
  // returns.
  WaitForSingleObject(handleOf(process_), INFINITE);
  CloseHandle(handleOf(process_));
  process_ = -1;
}

}  // namespace fxhost
