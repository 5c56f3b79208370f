// Files on POSIX: paths are bytes, UTF-8 by convention.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/platform/files.h"

namespace host {

// Hands paths to the system unchanged and turns a failed step into text with the system's reason.
// The functions share no state. Output is written and synced first and renamed over its
// destination last, so that a crash in between cannot leave unfinished data under the final name.
std::filesystem::path filePath(const std::string& utf8) { return utf8; }

std::string pathText(const std::filesystem::path& path) { return path.string(); }

std::FILE* openFile(const std::string& path, const char* mode) {
  return std::fopen(path.c_str(), mode);
}

bool writeWholeFile(const std::string& path, const void* data, std::size_t size,
                    std::string* error) {
  const auto failed = [&](const char* what, int code) {
    if (error) *error = "cannot " + std::string(what) + " '" + path + "': " + std::strerror(code);
    return false;
  };
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failed("write", errno);
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  int code = 0;
  // write may take fewer bytes than offered: for 10 bytes, results of 4 and then 6 move done to 4
  // and 10. An interrupted call is repeated from the same place; a result of 0 becomes ENOSPC,
  // since retrying it could loop forever.
  while (done < size && !code) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0)
      code = errno;
    else if (n == 0)
      code = ENOSPC;
    else
      done += static_cast<std::size_t>(n);
  }
  const char* step = "write";
  // EINVAL means this kind of file cannot be synced, so it does not count as a failure.
  if (!code && ::fsync(fd) != 0 && errno != EINVAL) {
    code = errno;
    step = "sync";
  }
  // The descriptor is closed after a failure too, but the first failure's code and step are kept.
  if (::close(fd) != 0 && !code && errno != EINTR) {
    code = errno;
    step = "close";
  }
  if (code) {
    ::unlink(path.c_str());
    return failed(step, code);
  }
  return true;
}

bool syncFile(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  int code = fd < 0 ? errno : 0;
  if (fd >= 0 && fsync(fd) != 0 && errno != EINVAL) code = errno;
  if (fd >= 0) close(fd);
  if (code && error) *error = "cannot sync '" + path + "' to disk: " + std::strerror(code);
  return code == 0;
}

bool replaceFile(const std::string& from, const std::string& to, std::string* error) {
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  if (error) *error = std::strerror(errno);
  return false;
}

}  // namespace host
