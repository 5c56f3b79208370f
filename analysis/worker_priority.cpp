// makeWorkerThreadBatch: Linux's batch policy for one thread.
#include "analysis/worker_priority.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace fx {

void makeWorkerThreadBatch() {
#if defined(__linux__)
  // The thread's nice value stays, so a host that runs niced keeps the
  // order between its threads and this one.
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
}

}  // namespace fx
