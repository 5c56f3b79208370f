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
  // The bound is tested before each digit, so pid never exceeds 999999999 and fits a 32-bit long.
  // In ".fxhost-1234567890-a" the loop stops at the last digit, which then fails the '-' test.
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < 100000000)
    pid = pid * 10 + (name[i++] - '0');
  if (i == prefix || i >= name.size() || name[i] != '-' || pid <= 0) return -1;
  return pid;
}

}  // namespace

std::string outputFolder(const std::string& path) {
  const fs::path p = host::filePath(path);
  return p.has_parent_path() ? host::pathText(p.parent_path()) : std::string(".");
}

std::string tempSibling(const std::string& path, const std::string& leaf) {
  // The '-' after the id is what ownerOf needs to recognise the name. In process 42, path
  // "out/a.png" with leaf "a.png" gives "out/.fxhost-42-a.png".
  const std::string name = kTempPrefix + std::to_string(currentProcessId()) + "-" + leaf;
  return host::pathText(host::filePath(outputFolder(path)) / host::filePath(name));
}

void removeTemporariesOf(const std::string& folder, long pid) {
  std::error_code ec;
  // With an error code, a folder that can't be opened gives an empty range instead of throwing.
  for (const auto& entry : fs::directory_iterator(host::filePath(folder), ec)) {
    if (ownerOf(host::pathText(entry.path().filename())) != pid) continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

void removeStaleTemporaries(const std::string& folder) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(host::filePath(folder), ec)) {
    const long pid = ownerOf(host::pathText(entry.path().filename()));
    // Names that ownerOf rejects come back as -1 and must be dropped before the process lookup.
    if (pid <= 0 || processRunning(pid)) continue;
    std::error_code ignored;
    // A failed removal is ignored so the remaining entries still get their turn.
    fs::remove_all(entry.path(), ignored);
  }
}

}  // namespace fxhost
