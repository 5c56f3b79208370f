// Temporary output names and their clean-up.
#include "host/tool/temp_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace fxhost {

namespace {

// The process id in ".fxhost-PID-...", or -1.
pid_t ownerOf(const std::string& name) {
  const std::size_t prefix = std::strlen(kTempPrefix);
  if (name.compare(0, prefix, kTempPrefix) != 0) return -1;
  std::size_t i = prefix;
  long pid = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100000000)
    pid = pid * 10 + (name[i++] - '0');
  if (i == prefix || i >= name.size() || name[i] != '-' || pid <= 0) return -1;
  return static_cast<pid_t>(pid);
}

bool isRunning(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

std::string outputFolder(const std::string& path) {
  const fs::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

std::string tempSibling(const std::string& path, const std::string& leaf) {
  return (fs::path(outputFolder(path)) / (kTempPrefix + std::to_string(getpid()) + "-" + leaf))
      .string();
}

void removeTemporariesOf(const std::string& folder, pid_t pid) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    if (ownerOf(entry.path().filename().string()) != pid) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

void removeStaleTemporaries(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const pid_t pid = ownerOf(entry.path().filename().string());
    if (pid <= 0 || isRunning(pid)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

bool syncFile(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int code = fd < 0 ? errno : 0;
  if (fd >= 0 && fsync(fd) != 0 && errno != EINVAL) code = errno;
  if (fd >= 0) close(fd);
  if (code && error) *error = "cannot sync '" + path + "' to disk: " + std::strerror(code);
  return code == 0;
}

}  // namespace fxhost
