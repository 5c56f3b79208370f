// Memory figures from the process's counters and the C runtime's heap.
#include "host/platform/process_memory.h"

#include "host/platform/windows_text.h"  // windows.h first

#include <malloc.h>
#include <psapi.h>

namespace fxhost {

long residentKilobytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.WorkingSetSize / 1024);
}

long heapInUseKilobytes() {
  _HEAPINFO entry{};
  std::size_t used = 0;
  while (_heapwalk(&entry) == _HEAPOK)
    if (entry._useflag == _USEDENTRY) used += entry._size;
  return static_cast<long>(used / 1024);
}

}  // namespace fxhost
