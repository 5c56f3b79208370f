// Files on Windows: UTF-8 paths become UTF-16 for the wide API.
#include "host/platform/files.h"

#include <algorithm>

#include "host/platform/windows_text.h"

namespace host {

namespace {

// The reason for a failed call, in the system's words.
bool failed(std::string* error, const std::string& what, const std::string& path) {
  if (error) *error = "cannot " + what + " '" + path + "': " + systemMessage(GetLastError());
  return false;
}

}  // namespace

std::filesystem::path filePath(const std::string& utf8) {
  return std::filesystem::path(widen(utf8));
}

std::string pathText(const std::filesystem::path& path) { return narrow(path.wstring()); }

std::FILE* openFile(const std::string& path, const char* mode) {
  return _wfopen(widen(path).c_str(), widen(mode).c_str());
}

bool writeWholeFile(const std::string& path, const void* data, std::size_t size,
                    std::string* error) {
  const std::wstring wide = widen(path);
  // Share mode 0 keeps others from opening the file while it is being written. CREATE_ALWAYS
  // empties an existing file at once.
  HANDLE file = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failed(error, "write", path);
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  const char* step = nullptr;
  while (done < size && !step) {
    DWORD wrote = 0;
    // WriteFile counts in a 32-bit DWORD, so large data goes in pieces of at most 1 GiB: 2.5 GiB
    // takes calls of 1, 1 and 0.5 GiB when each is written whole.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
    if (!WriteFile(file, bytes + done, chunk, &wrote, nullptr) || wrote == 0)
      step = "write";
    else
      done += wrote;
  }
  if (!step && !FlushFileBuffers(file)) step = "sync";
  // Saved before CloseHandle can overwrite it, so a failed write or flush is reported with its own
  // reason.
  const DWORD code = GetLastError();
  if (!CloseHandle(file) && !step) step = "close";
  if (step) {
    // failed() reads the thread's last error, so the saved code is put back first and the file
    // deleted only once the message is built. The deletion also needs the handle closed, as it was
    // opened without delete sharing.
    SetLastError(code);
    failed(error, step, path);
    DeleteFileW(wide.c_str());
    return false;
  }
  return true;
}

bool syncFile(const std::string& path, std::string* error) {
  // FlushFileBuffers needs write access.
  HANDLE file = CreateFileW(widen(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  const bool synced = file != INVALID_HANDLE_VALUE && FlushFileBuffers(file);
  // Covers both failures: when the open fails, && skips the flush and the open's code is still the
  // last error.
  const DWORD code = GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!synced && error) *error = "cannot sync '" + path + "' to disk: " + systemMessage(code);
  return synced;
}

bool replaceFile(const std::string& from, const std::string& to, std::string* error) {
  // Without MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of turning into a copy
  // and a delete.
  if (MoveFileExW(widen(from).c_str(), widen(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  if (error) *error = systemMessage(GetLastError());
  return false;
}

}  // namespace host
