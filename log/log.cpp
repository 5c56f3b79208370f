// The log channel: one process-wide callback, log thread and queue of at most
// 32 messages. Only the log thread calls the host; other threads queue.
#include "log/log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/log_testing.h"

namespace {

constexpr std::size_t kLogBufferSize = 2048;
constexpr std::size_t kMaxQueued = 32;

struct LogChannel {
  std::atomic<LogCallback> callback{nullptr};
  // Default id matches no thread: until the first flushLog everything queues.
  std::atomic<std::thread::id> logThread{};
  std::mutex queueLock;
  std::vector<std::string> queue;  // oldest first
  std::atomic<bool> pending{false};
};

LogChannel& channel() {
  static LogChannel instance;
  return instance;
}

// Built at load so the first use from a worker thread does not race the
// construction with anything but the language's own guard.
[[maybe_unused]] const bool kChannelBuilt = (channel(), true);

}  // namespace

extern "C" FF_EXPORT void FF_CALL SetLogCallback(LogCallback callback) {
  channel().callback.store(callback, std::memory_order_relaxed);
}

void deliverLog(const char* text) {
  const LogCallback callback = channel().callback.load(std::memory_order_relaxed);
  if (text && callback) callback(const_cast<char*>(text));
}

void logMessage(const char* format, ...) {
  char buffer[kLogBufferSize];
  buffer[0] = '\0';
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);  // cuts at 2047
    va_end(args);
  }
  LogChannel& log = channel();
  if (log.logThread.load() == std::this_thread::get_id()) {
    deliverLog(buffer);
    return;
  }
  // Logging never fails towards its caller: a lock or allocation failure
  // drops the message.
  try {
    std::lock_guard<std::mutex> hold(log.queueLock);
    if (log.queue.size() < kMaxQueued) log.queue.emplace_back(buffer);
    log.pending.store(true);
  } catch (...) {
  }
}

void flushLog() {
  LogChannel& log = channel();
  log.logThread.exchange(std::this_thread::get_id());
  if (!log.pending.load()) return;
  std::vector<std::string> taken;
  try {
    std::lock_guard<std::mutex> hold(log.queueLock);
    taken.swap(log.queue);
    log.pending.store(false);
  } catch (...) {
    return;
  }
  // Outside the lock: a callback that logs again must not deadlock.
  for (const std::string& text : taken) deliverLog(text.c_str());
}

namespace logtesting {

void resetLogChannel() {
  LogChannel& log = channel();
  log.callback.store(nullptr);
  log.logThread.store(std::thread::id{});
  std::lock_guard<std::mutex> hold(log.queueLock);
  log.queue.clear();
  log.pending.store(false);
}

int queuedLogCount() {
  LogChannel& log = channel();
  std::lock_guard<std::mutex> hold(log.queueLock);
  return static_cast<int>(log.queue.size());
}

}  // namespace logtesting
