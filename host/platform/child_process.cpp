// The child side shared by every system: the entries by name and the block.
#include "host/platform/child_process.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace fxhost {

namespace {

// A function-local static is built on first use, so ChildEntryName objects in other files can
// register during static initialisation in whatever order they run.
std::map<std::string, ChildEntry>& entries() {
  static std::map<std::string, ChildEntry> byName;
  return byName;
}

ChildShared* gShared = nullptr;

}  // namespace

ChildEntryName::ChildEntryName(const char* name, ChildEntry entry) { entries()[name] = entry; }

ChildEntry findChildEntry(const std::string& name) {
  const auto it = entries().find(name);
  return it == entries().end() ? nullptr : it->second;
}

void attachChild(ChildShared* shared) {
  gShared = shared;
  host::setCallRecord(&shared->record);
}

ChildShared* childShared() { return gShared; }

void announceProgress(long done, long total) {
  if (!gShared) return;
  // Total goes first: a reader that loads the new stepsDone and then stepsTotal gets no older
  // total.
  gShared->stepsTotal = total;
  gShared->stepsDone = done;
}

void leaveDetail(const std::string& text) {
  if (!gShared) return;
  const std::size_t size = std::min(text.size(), sizeof gShared->detail);
  std::memcpy(gShared->detail, text.data(), size);
  // Stored after the bytes. No terminator is written, so detailSize marks the end: 20000
  // characters leave 16384.
  gShared->detailSize = static_cast<std::uint32_t>(size);
}

}  // namespace fxhost
