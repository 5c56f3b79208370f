// Syncing and renaming on POSIX.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/platform/files.h"

namespace fxhost {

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

}  // namespace fxhost
