// Temporary output names and their clean-up.
#include "host/tool/temp_files.h"

#include <cstring>
#include <filesystem>

#include "host/platform/files.h"
#include "host/platform/process_setup.h"

namespace fs = std::filesystem;

namespace fxhost {

namespace {

// The process id in ".fxhost-PID-...", or -1.
long ownerOf(const std::string& name) {
  const std::size_t prefix = std::strlen(kTempPrefix);
  if (name.compare(0, prefix, kTempPrefix) != 0) return -1;
  std::size_t i = prefix;
  long pid = 0;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100000000)
    pid = pid * 10 + (name[i++] - '0');
  if (i == prefix || i >= name.size() || name[i] != '-' || pid <= 0) return -1;
  return pid;
}

}  // namespace

std::string outputFolder(const std::string& path) {
  const fs::path p(path);
  return p.has_parent_path() ? p.parent_path().string() : std::string(".");
}

std::string tempSibling(const std::string& path, const std::string& leaf) {
  return (fs::path(outputFolder(path)) /
          (kTempPrefix + std::to_string(currentProcessId()) + "-" + leaf))
      .string();
}

void removeTemporariesOf(const std::string& folder, long pid) {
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
    const long pid = ownerOf(entry.path().filename().string());
    if (pid <= 0 || processRunning(pid)) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace fxhost
