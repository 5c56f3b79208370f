// Thread states and processor times from NtQuerySystemInformation's list of
// processes and their threads (SystemProcessInformation), the one place
// Windows tells a thread that is running or ready from one that waits.
// Where the system gives no states (Wine reports every thread as just
// created), a thread counts as busy until its processor time has stood still
// for several of the time's own steps (clock ticks), counted afresh when a
// settle begins: the frame before it may have woken a thread that has not
// run yet. A sample there takes about as long as a tick, so samples alone
// cannot tell a settle's rounds from the frames between them.
#include "host/platform/thread_settle.h"

#include "host/platform/windows_text.h"  // windows.h first

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace host::platform {

namespace {

// The documented layouts of SystemProcessInformation's records (64-bit).
struct ThreadRecord {
  LARGE_INTEGER kernelTime, userTime, createTime;  // 100 ns units
  ULONG waitTime;
  PVOID startAddress;
  HANDLE process, thread;  // CLIENT_ID
  LONG priority, basePriority;
  ULONG contextSwitches, state, waitReason;
};
static_assert(sizeof(ThreadRecord) == 0x50, "SYSTEM_THREAD_INFORMATION");
constexpr std::size_t kProcessIdOffset = 0x50, kThreadsOffset = 0x100;
constexpr ULONG kSystemProcessInformation = 5;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// KTHREAD_STATE: Ready, Running, Standby, Transition, DeferredReady have
// work to do; Waiting (5) waits, and so does Initialized (0) until it runs.
bool busyState(ULONG state, ULONG waitReason) {
  switch (state) {
    case 1:
    case 2:
    case 3:
    case 6:
    case 7:
      return true;
    case 5:
      // Waits that end by themselves: paging and pool memory (KWAIT_REASON
      // FreePage, PageIn, PoolAllocation and their Wr forms).
      return waitReason == 1 || waitReason == 2 || waitReason == 3 || waitReason == 8 ||
             waitReason == 9 || waitReason == 10;
    default:
      return false;
  }
}

using QuerySystem = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);
using Describe = HRESULT(WINAPI*)(HANDLE, PWSTR*);

QuerySystem querySystem() {
  static const auto query = reinterpret_cast<QuerySystem>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQuerySystemInformation")));
  return query;
}

std::string threadName(DWORD id) {
  static const auto describe = reinterpret_cast<Describe>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  std::string name;
  HANDLE thread = describe ? OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, id) : nullptr;
  PWSTR text = nullptr;
  if (thread && SUCCEEDED(describe(thread, &text)) && text) {
    name = host::narrow(text);
    LocalFree(text);
  }
  if (thread) CloseHandle(thread);
  return name.empty() ? "thread" : name;
}

// What was seen of each thread before: its name (asked once), and, for
// systems without thread states, when its processor time last moved. A
// thread woken by the frame may wait that long for a processor on a busy
// machine before its time moves: 100 ms proved too short under load.
constexpr auto kStillFor = std::chrono::milliseconds(300);
struct Seen {
  std::string name;
  std::uint64_t cpuNanos = 0;
  std::chrono::steady_clock::time_point moved;
};
std::mutex gSeenMutex;
std::map<ThreadId, Seen> gSeen;

// Fills in the sample's name and, without states, whether it is busy.
void recall(ThreadSample* sample, bool statesKnown) {
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard<std::mutex> lock(gSeenMutex);
  auto [it, added] = gSeen.try_emplace(sample->id);
  Seen& seen = it->second;
  if (added) seen = {threadName(static_cast<DWORD>(sample->id)), sample->cpuNanos, now};
  if (seen.cpuNanos != sample->cpuNanos) {
    seen.cpuNanos = sample->cpuNanos;
    seen.moved = now;
  }
  sample->name = seen.name;
  if (!statesKnown) sample->busy = added || now - seen.moved < kStillFor;
}

// Threads that have ended are not seen again.
void forgetEnded(const std::vector<ThreadSample>& alive) {
  const std::lock_guard<std::mutex> lock(gSeenMutex);
  for (auto it = gSeen.begin(); it != gSeen.end();)
    it = std::any_of(alive.begin(), alive.end(),
                     [&](const ThreadSample& t) { return t.id == it->first; })
             ? std::next(it)
             : gSeen.erase(it);
}

}  // namespace

void drawOnFlushingThread() {
  // Mesa's opengl32.dll reads its settings from the environment its C
  // runtime took at start-up: this reaches the processes fxhost starts, and
  // the driver when it reads the system's environment itself.
  if (GetEnvironmentVariableW(L"LP_NUM_THREADS", nullptr, 0) == 0) {
    SetEnvironmentVariableW(L"LP_NUM_THREADS", L"0");
    _putenv("LP_NUM_THREADS=0");
  }
}

ThreadId currentThreadId() { return GetCurrentThreadId(); }

void beginSettle() {
  const auto now = std::chrono::steady_clock::now();
  const std::lock_guard<std::mutex> lock(gSeenMutex);
  for (auto& [id, seen] : gSeen) seen.moved = now;
}

bool sampleThreads(std::vector<ThreadSample>* threads) {
  threads->clear();
  const QuerySystem query = querySystem();
  if (!query) return false;
  std::vector<unsigned char> buffer(1 << 20);
  ULONG needed = 0;
  LONG status;
  while ((status = query(kSystemProcessInformation, buffer.data(),
                         static_cast<ULONG>(buffer.size()), &needed)) == kInfoLengthMismatch)
    buffer.resize(std::max<std::size_t>(buffer.size() * 2, needed + 65536));
  if (status < 0) return false;
  const DWORD self = GetCurrentProcessId();
  for (std::size_t at = 0;;) {
    const unsigned char* process = buffer.data() + at;
    ULONG next = 0, count = 0;
    HANDLE id = nullptr;
    std::memcpy(&next, process, sizeof next);
    std::memcpy(&count, process + 4, sizeof count);
    std::memcpy(&id, process + kProcessIdOffset, sizeof id);
    if (static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(id)) == self) {
      const auto* records = reinterpret_cast<const ThreadRecord*>(process + kThreadsOffset);
      bool statesKnown = false;
      for (ULONG i = 0; i < count; ++i) statesKnown = statesKnown || records[i].state != 0;
      for (ULONG i = 0; i < count; ++i) {
        const ThreadRecord& r = records[i];
        ThreadSample sample;
        sample.id = static_cast<ThreadId>(reinterpret_cast<std::uintptr_t>(r.thread));
        sample.cpuNanos =
            static_cast<std::uint64_t>(r.kernelTime.QuadPart + r.userTime.QuadPart) * 100;
        sample.busy = busyState(r.state, r.waitReason);
        recall(&sample, statesKnown);
        threads->push_back(std::move(sample));
      }
      forgetEnded(*threads);
      return !threads->empty();
    }
    if (!next) return false;
    at += next;
  }
}

}  // namespace host::platform
