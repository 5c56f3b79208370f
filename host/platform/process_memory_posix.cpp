// Memory figures from glibc and /proc.
#include <malloc.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

#include "host/platform/process_memory.h"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's own (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace fxhost {

long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's allocator stands in for glibc's, whose figures then stay
// near zero: its own count of bytes in use (freed blocks held in quarantine
// not counted).
long heapInUseKilobytes() {
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
}
#else
long heapInUseKilobytes() { return static_cast<long>(mallinfo2().uordblks / 1024); }
#endif

}  // namespace fxhost
