// The module's clock imports pointed at fxhost's clock. The loader has
// filled the module's import address table with the system's clock
// functions; each entry whose name is one of them is rewritten to point
// here. During a frame, on the driving thread, these read the start of the
// render plus the frame's time; everywhere else they call the system's.
//
// The module's waits are pointed here too: a wait that runs out its timeout
// during a frame moves the frame's clock on by that timeout. A C runtime
// linked into the module (winpthreads, behind std::this_thread::sleep_for)
// measures its sleeps on the module's clock and waits again until they are
// over; with the clock standing still it would never be.
#include "host/platform/virtual_clock.h"

#include "host/platform/windows_text.h"  // windows.h first

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace fxhost {

namespace {

using QueryCounter = BOOL(WINAPI*)(LARGE_INTEGER*);
using ReadFileTime = VOID(WINAPI*)(LPFILETIME);
using ReadTicks = DWORD(WINAPI*)();
using ReadTicks64 = ULONGLONG(WINAPI*)();

// The system's clocks, from the libraries that define them.
struct RealClocks {
  // A pointer stays null when its library or function is missing. hooks() takes that null as "not
  // available" and readStart falls back on it.
  QueryCounter counter = nullptr;
  ReadFileTime preciseTime = nullptr, fileTime = nullptr;
  ReadTicks ticks = nullptr, multimediaTicks = nullptr;
  ReadTicks64 ticks64 = nullptr;
};

// Looks in the copy of the library the process already has and loads one only when there is none;
// it is not freed here, so the pointer stays usable. Nothing checks that Function matches the
// export, so the caller must give the API's exact signature, calling convention included.
template <typename Function>
Function find(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  if (!module) module = LoadLibraryW(library);
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)))
                : nullptr;
}

const RealClocks& real() {
  // A local static is initialised once even when several threads arrive together, and is constant
  // afterwards. GetProcAddress reads the library's exports, which pointImports leaves alone, so a
  // replacement that calls through this table reaches the system and not itself.
  static const RealClocks clocks = [] {
    RealClocks c;
    c.counter = find<QueryCounter>(L"kernel32.dll", "QueryPerformanceCounter");
    c.preciseTime = find<ReadFileTime>(L"kernel32.dll", "GetSystemTimePreciseAsFileTime");
    c.fileTime = find<ReadFileTime>(L"kernel32.dll", "GetSystemTimeAsFileTime");
    c.ticks = find<ReadTicks>(L"kernel32.dll", "GetTickCount");
    c.ticks64 = find<ReadTicks64>(L"kernel32.dll", "GetTickCount64");
    c.multimediaTicks = find<ReadTicks>(L"winmm.dll", "timeGetTime");
    return c;
  }();
  return clocks;
}

// The readings at the render's start.
struct Start {
  std::int64_t counter = 0, frequency = 1;
  std::uint64_t preciseTime = 0, fileTime = 0;  // 100 ns units
  std::uint64_t ticks64 = 0;                    // milliseconds
  DWORD multimediaTicks = 0;
};
Start gStart;
// The first beginFrameTime of the process takes the readings and later ones keep them, so all
// frames are measured from one start.
std::once_flag gStarted;
// Per thread: a worker thread the module runs sees false here and gets the system's clock, even
// while the driving thread is inside a frame.
thread_local bool tInFrame = false;
// Nanoseconds since the render's start, set by beginFrameTime and moved on by waited().
thread_local std::int64_t tFrameNanos = 0;
// Goes false once an import entry could not be written, and nothing sets it back.
bool gActive = true;

// A FILETIME is one 64-bit count split in two 32-bit halves, joined here. A null `read` gives 0.
std::uint64_t fileTimeValue(ReadFileTime read) {
  FILETIME time{};
  if (read) read(&time);
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

void readStart() {
  const RealClocks& clocks = real();
  LARGE_INTEGER value{}, frequency{};
  QueryPerformanceFrequency(&frequency);
  if (clocks.counter) clocks.counter(&value);
  gStart.counter = value.QuadPart;
  gStart.frequency = frequency.QuadPart > 0 ? frequency.QuadPart : 1;
  // GetSystemTimePreciseAsFileTime came with Windows 8; without it the coarser clock supplies the
  // start.
  gStart.preciseTime = fileTimeValue(clocks.preciseTime ? clocks.preciseTime : clocks.fileTime);
  gStart.fileTime = fileTimeValue(clocks.fileTime);
  gStart.ticks64 = clocks.ticks64 ? clocks.ticks64() : 0;
  gStart.multimediaTicks = clocks.multimediaTicks ? clocks.multimediaTicks() : 0;
}

// Rounded down, as a millisecond counter would show it: frames at 60 per second read 0, 16, 33,
// 50.
std::int64_t frameMilliseconds() { return tFrameNanos / 1000000; }

// `start` and the result count 100 ns units, hence the division by 100: half a second into the
// render adds 5,000,000.
void setFileTime(LPFILETIME time, std::uint64_t start) {
  const std::uint64_t value = start + static_cast<std::uint64_t>(tFrameNanos / 100);
  time->dwLowDateTime = static_cast<DWORD>(value);
  time->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

BOOL WINAPI frameCounter(LARGE_INTEGER* count) {
  // A null pointer is passed on, so the system answers it as it would without the hook.
  if (!tInFrame || !count) return real().counter(count);
  // Whole seconds and the rest apart: no overflow for long renders.
  const std::int64_t seconds = tFrameNanos / 1000000000, rest = tFrameNanos % 1000000000;
  // At 1.5 s with a 10 MHz counter, `seconds` is 1 and `rest` 500,000,000, which adds 10,000,000 +
  // 5,000,000 ticks. Multiplying all the nanoseconds by that frequency at once would overflow 64
  // bits after about 922 seconds.
  count->QuadPart =
      gStart.counter + seconds * gStart.frequency + rest * gStart.frequency / 1000000000;
  return TRUE;
}

VOID WINAPI framePreciseTime(LPFILETIME time) {
  if (!tInFrame || !time) return real().preciseTime(time);
  setFileTime(time, gStart.preciseTime);
}

VOID WINAPI frameFileTime(LPFILETIME time) {
  if (!tInFrame || !time) return real().fileTime(time);
  setFileTime(time, gStart.fileTime);
}

DWORD WINAPI frameTicks() {
  if (!tInFrame) return real().ticks();
  // GetTickCount is the low 32 bits of GetTickCount64, so both are derived from the one 64-bit
  // start and agree within a frame. The cast wraps after about 49.7 days, as the real counter
  // does.
  return static_cast<DWORD>(gStart.ticks64 + frameMilliseconds());
}

ULONGLONG WINAPI frameTicks64() {
  if (!tInFrame) return real().ticks64();
  return gStart.ticks64 + frameMilliseconds();
}

DWORD WINAPI frameMultimediaTicks() {
  if (!tInFrame) return real().multimediaTicks();
  // timeGetTime keeps its own start reading; the unsigned sum wraps at 32 bits like the real one.
  return gStart.multimediaTicks + static_cast<DWORD>(frameMilliseconds());
}

// A wait of `milliseconds` that ran out, on the driving thread in a frame.
void waited(DWORD milliseconds) {
  // INFINITE is a marker, not a length; counted as one it would move the clock on by 49.7 days.
  // The widening comes before the multiplication because a 32-bit product would overflow from
  // 4,295 ms.
  if (tInFrame && milliseconds != INFINITE)
    tFrameNanos += static_cast<std::int64_t>(milliseconds) * 1000000;
}

// Fetches the system's wait for a replacement to call. Each replacement keeps the pointer in a
// local static, so the lookup happens at its first call only.
template <typename Function>
Function system(const char* name) {
  return find<Function>(L"kernel32.dll", name);
}

VOID WINAPI frameSleep(DWORD milliseconds) {
  static const auto real = system<VOID(WINAPI*)(DWORD)>("Sleep");
  // The real sleep still happens; the frame's clock moves only once it is over. Sleep has no early
  // return to tell apart, so the whole timeout counts.
  real(milliseconds);
  waited(milliseconds);
}

DWORD WINAPI frameSleepEx(DWORD milliseconds, BOOL alertable) {
  static const auto real = system<DWORD(WINAPI*)(DWORD, BOOL)>("SleepEx");
  const DWORD result = real(milliseconds, alertable);
  // SleepEx returns 0 only when the full time has passed. A sleep cut short by a queued callback
  // returns WAIT_IO_COMPLETION and leaves the clock where it was.
  if (result == 0) waited(milliseconds);
  return result;
}

DWORD WINAPI frameWait(HANDLE handle, DWORD milliseconds) {
  static const auto real = system<DWORD(WINAPI*)(HANDLE, DWORD)>("WaitForSingleObject");
  const DWORD result = real(handle, milliseconds);
  // A wait that its handle ended took real time, not frame time, so the clock stands still. A poll
  // with timeout 0 that finds nothing adds 0.
  if (result == WAIT_TIMEOUT) waited(milliseconds);
  return result;
}

DWORD WINAPI frameWaitEx(HANDLE handle, DWORD milliseconds, BOOL alertable) {
  static const auto real = system<DWORD(WINAPI*)(HANDLE, DWORD, BOOL)>("WaitForSingleObjectEx");
  const DWORD result = real(handle, milliseconds, alertable);
  if (result == WAIT_TIMEOUT) waited(milliseconds);
  return result;
}

DWORD WINAPI frameWaitMany(DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds) {
  static const auto real =
      system<DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD)>("WaitForMultipleObjects");
  const DWORD result = real(count, handles, all, milliseconds);
  if (result == WAIT_TIMEOUT) waited(milliseconds);
  return result;
}

DWORD WINAPI frameWaitManyEx(DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds,
                             BOOL alertable) {
  static const auto real =
      system<DWORD(WINAPI*)(DWORD, const HANDLE*, BOOL, DWORD, BOOL)>("WaitForMultipleObjectsEx");
  const DWORD result = real(count, handles, all, milliseconds, alertable);
  if (result == WAIT_TIMEOUT) waited(milliseconds);
  return result;
}

BOOL WINAPI frameSleepOnCs(PCONDITION_VARIABLE condition, PCRITICAL_SECTION lock,
                           DWORD milliseconds) {
  static const auto real = system<BOOL(WINAPI*)(PCONDITION_VARIABLE, PCRITICAL_SECTION, DWORD)>(
      "SleepConditionVariableCS");
  const BOOL woken = real(condition, lock, milliseconds);
  // These waits report a timeout as FALSE plus the last error, so the error is read straight after
  // the call. waited() only does arithmetic, which leaves ERROR_TIMEOUT for the module to read
  // itself.
  if (!woken && GetLastError() == ERROR_TIMEOUT) waited(milliseconds);
  return woken;
}

BOOL WINAPI frameSleepOnSrw(PCONDITION_VARIABLE condition, PSRWLOCK lock, DWORD milliseconds,
                            ULONG flags) {
  static const auto real = system<BOOL(WINAPI*)(PCONDITION_VARIABLE, PSRWLOCK, DWORD, ULONG)>(
      "SleepConditionVariableSRW");
  const BOOL woken = real(condition, lock, milliseconds, flags);
  if (!woken && GetLastError() == ERROR_TIMEOUT) waited(milliseconds);
  return woken;
}

// `name` is compared exactly, case included, with the names in the import table. `replacement` has
// lost its type, so it must have the signature of the function it stands in for.
struct Hook {
  const char* name;
  void* replacement;
  bool available;  // the system has the function, so the module can have imported it
};

std::vector<Hook> hooks() {
  const RealClocks& c = real();
  return {
      {"QueryPerformanceCounter", reinterpret_cast<void*>(&frameCounter), c.counter != nullptr},
      {"GetSystemTimePreciseAsFileTime", reinterpret_cast<void*>(&framePreciseTime),
       c.preciseTime != nullptr},
      {"GetSystemTimeAsFileTime", reinterpret_cast<void*>(&frameFileTime), c.fileTime != nullptr},
      {"GetTickCount", reinterpret_cast<void*>(&frameTicks), c.ticks != nullptr},
      {"GetTickCount64", reinterpret_cast<void*>(&frameTicks64), c.ticks64 != nullptr},
      {"timeGetTime", reinterpret_cast<void*>(&frameMultimediaTicks), c.multimediaTicks != nullptr},
      {"Sleep", reinterpret_cast<void*>(&frameSleep), true},
      {"SleepEx", reinterpret_cast<void*>(&frameSleepEx), true},
      {"WaitForSingleObject", reinterpret_cast<void*>(&frameWait), true},
      {"WaitForSingleObjectEx", reinterpret_cast<void*>(&frameWaitEx), true},
      {"WaitForMultipleObjects", reinterpret_cast<void*>(&frameWaitMany), true},
      {"WaitForMultipleObjectsEx", reinterpret_cast<void*>(&frameWaitManyEx), true},
      {"SleepConditionVariableCS", reinterpret_cast<void*>(&frameSleepOnCs), true},
      {"SleepConditionVariableSRW", reinterpret_cast<void*>(&frameSleepOnSrw), true}};
}

// Rewrites the module's import entries named in `hooks`; false when one
// could not be written.
bool pointImports(HMODULE module, const std::vector<Hook>& hooks) {
  // A module handle is the address the image is loaded at, and the offsets in its headers are
  // relative to it.
  const auto base = reinterpret_cast<std::uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!directory.VirtualAddress) return true;  // imports nothing
  bool written = true;
  for (auto* library =
           reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
       library->Name; ++library) {
    if (!library->OriginalFirstThunk) continue;  // no names left to match by
    // Two parallel arrays: `names` still holds the import names, while the loader has overwritten
    // `entries` with addresses. A match in the first at some index is written to the second at the
    // same index, so both must advance together.
    const auto* names =
        reinterpret_cast<const IMAGE_THUNK_DATA*>(base + library->OriginalFirstThunk);
    auto* entries = reinterpret_cast<IMAGE_THUNK_DATA*>(base + library->FirstThunk);
    for (; names->u1.AddressOfData; ++names, ++entries) {
      // An import by ordinal carries no name, and its value must not be followed as an offset.
      if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
      const char* name = reinterpret_cast<const char*>(byName->Name);
      for (const Hook& hook : hooks) {
        if (!hook.available || std::strcmp(name, hook.name) != 0) continue;
        DWORD protection = 0;
        // The import table may be read-only once loaded, so the one entry is made writable for the
        // write. On failure the remaining entries are still tried, and the result reports it.
        if (!VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, PAGE_READWRITE,
                            &protection)) {
          written = false;
          continue;
        }
        entries->u1.Function = reinterpret_cast<ULONG_PTR>(hook.replacement);
        // VirtualProtect fails without somewhere to put the old protection, so the variable is
        // reused for it.
        VirtualProtect(&entries->u1.Function, sizeof entries->u1.Function, protection, &protection);
      }
    }
  }
  return written;
}

}  // namespace

// Call it on the thread that drives the module, since the frame state is per thread. The time is
// absolute, so whatever waits added to the previous frame is dropped. Adding 0.5 rounds to the
// nearest nanosecond: 1/60 s gives 16,666,667, not 16,666,666.
void beginFrameTime(double seconds) {
  std::call_once(gStarted, readStart);
  tFrameNanos = static_cast<std::int64_t>(seconds * 1e9 + 0.5);
  tInFrame = true;
}

void endFrameTime() { tInFrame = false; }

bool frameTimeActive() { return gActive; }

// A null library changes nothing. After a failure the entries already written stay pointed here.
void setModuleClock(void* library) {
  if (library && !pointImports(static_cast<HMODULE>(library), hooks())) gActive = false;
}

}  // namespace fxhost
