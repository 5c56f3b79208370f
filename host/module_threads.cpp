/*
 * Samples this process's threads from /proc/self/task and drops those whose names look like the GL
 * driver's. Each sample reads the directory afresh and nothing is kept between calls, so waiting
 * for threads to end means sampling repeatedly until few enough remain or the deadline passes.
 */
#include "host/module_threads.h"

#include <dirent.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace host {

namespace {

// How the driver names its threads: Mesa's work queues as
// "<process>:<queue><n>", llvmpipe's rasterizers as "llvmpipe-<n>".
constexpr const char* kDriverThreadNames[] = {
    ":disk$",     // shader cache writers
    "llvmpipe-",  // rasterizers
};

// Matches a part anywhere in the name, since the process name comes first in Mesa's queue names:
// "app:disk$0" matches at offset 3.
bool isDriverThread(const std::string& name) {
  for (const char* part : kDriverThreadNames)
    if (name.find(part) != std::string::npos) return true;
  return false;
}

std::string nameOf(const char* tid) {
  const std::string path = std::string("/proc/self/task/") + tid + "/comm";
  char text[64] = {};
  std::FILE* comm = std::fopen(path.c_str(), "r");
  if (!comm) return {};
  const bool read = std::fgets(text, sizeof text, comm) != nullptr;
  std::fclose(comm);
  std::string name = read ? text : "";
  // The kernel ends comm with a newline, which is not part of the name.
  if (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

}  // namespace

std::vector<ThreadEntry> threadsBesidesDriver() {
  std::vector<ThreadEntry> threads;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return threads;
  while (const dirent* entry = readdir(tasks)) {
    // Skips "." and ".."; thread directories are named by number.
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    // A thread that ended between the listing and the read has no name.
    std::string name = nameOf(entry->d_name);
    if (name.empty() || isDriverThread(name)) continue;
    threads.push_back({std::strtol(entry->d_name, nullptr, 10), std::move(name)});
  }
  closedir(tasks);
  return threads;
}

std::vector<ThreadEntry> threadsBesidesDriverOnceDownTo(std::size_t count) {
  std::vector<ThreadEntry> threads = threadsBesidesDriver();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The count is tested before the clock, so a first sample that is already low enough returns
  // without sleeping.
  while (threads.size() > count && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    threads = threadsBesidesDriver();
  }
  return threads;
}

std::string threadText(const std::vector<ThreadEntry>& threads) {
  std::string text;
  for (const ThreadEntry& t : threads)
    text += (text.empty() ? "" : ", ") + t.name + " (" + std::to_string(t.id) + ")";
  return text;
}

}  // namespace host
