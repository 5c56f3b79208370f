// Memory figures from glibc and /proc.
#include <malloc.h>
#include <unistd.h>

#include <fstream>

#include "host/platform/process_memory.h"

namespace fxhost {

long residentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long heapInUseKilobytes() { return static_cast<long>(mallinfo2().uordblks / 1024); }

}  // namespace fxhost
