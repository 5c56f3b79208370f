// makeWorkerThreadBatch: each system's way to say so of one thread.
#include "analysis/worker_priority.h"

#if defined(_WIN32)
#include <windows.h>
#elif defined(__APPLE__)
#include <pthread.h>
#include <sys/qos.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace fx {

void makeWorkerThreadBatch() {
#if defined(_WIN32)
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
#elif defined(__APPLE__)
  pthread_set_qos_class_self_np(QOS_CLASS_UTILITY, 0);
#elif defined(SCHED_BATCH)
  // The thread's nice value stays, so a host that runs niced keeps the
  // order between its threads and this one.
  sched_param param{};
  pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
#endif
}

}  // namespace fx
