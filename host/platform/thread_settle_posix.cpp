// Thread states from /proc/self/task/<tid>/stat and schedstat (Linux).
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/platform/thread_settle.h"

namespace host::platform {

namespace {

// A small /proc file, whole; false when it cannot be read (the thread ended).
bool readSmallFile(const char* path, char* buffer, std::size_t size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const ssize_t n = read(fd, buffer, size - 1);
  close(fd);
  if (n <= 0) return false;
  buffer[n] = '\0';
  return true;
}

// R running or runnable; D uninterruptible, mostly disk I/O that ends by
// itself; W waking (older kernels). S (waiting for an event), T and t
// (stopped), P (parked), I (idle), Z and X (ended) have nothing to run.
bool busyState(char state) { return state == 'R' || state == 'D' || state == 'W'; }

// Processor time of a thread: schedstat's first field (nanoseconds), or
// where the kernel keeps no schedstat, user and system time from stat
// (fields 14 and 15, in clock ticks) after the state at `fields`.
std::uint64_t cpuNanos(const char* tid, const char* fields) {
  char text[128];
  const std::string path = std::string("/proc/self/task/") + tid + "/schedstat";
  if (readSmallFile(path.c_str(), text, sizeof text)) return std::strtoull(text, nullptr, 10);
  // fields: "S ppid pgrp session tty tpgid flags minflt cminflt majflt
  // cmajflt utime stime ..."
  const char* p = fields;
  for (int skip = 0; skip < 11 && p; ++skip) {
    p = std::strchr(p, ' ');
    if (p) ++p;
  }
  if (!p) return 0;
  char* end = nullptr;
  const std::uint64_t user = std::strtoull(p, &end, 10);
  const std::uint64_t system = std::strtoull(end, nullptr, 10);
  static const long ticks = sysconf(_SC_CLK_TCK);
  return (user + system) * (1000000000ULL / static_cast<std::uint64_t>(ticks > 0 ? ticks : 100));
}

}  // namespace

void drawOnFlushingThread() { setenv("LP_NUM_THREADS", "0", 0); }

ThreadId currentThreadId() { return static_cast<ThreadId>(syscall(SYS_gettid)); }

// The states say which thread has work; nothing to remember between settles.
void beginSettle() {}

bool sampleThreads(std::vector<ThreadSample>* threads) {
  threads->clear();
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return false;
  char text[512];
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string path = std::string("/proc/self/task/") + entry->d_name + "/stat";
    if (!readSmallFile(path.c_str(), text, sizeof text)) continue;
    // "tid (name) S ...": the name may hold spaces and parentheses; the
    // state follows the last ')'.
    const char* open = std::strchr(text, '(');
    const char* close = std::strrchr(text, ')');
    if (!open || !close || close < open || close[1] != ' ') continue;
    ThreadSample sample;
    sample.id = std::strtoull(entry->d_name, nullptr, 10);
    sample.name.assign(open + 1, close);
    sample.busy = busyState(close[2]);
    sample.cpuNanos = cpuNanos(entry->d_name, close + 2);
    threads->push_back(std::move(sample));
  }
  closedir(tasks);
  return !threads->empty();
}

}  // namespace host::platform
