// The analysis worker's place in the scheduler. Each frame handed over wakes
// the worker, and Linux's scheduler may give a thread woken at the waker's
// priority the waker's core at once: the host's render thread, in the middle
// of its frame (on a two-core machine, 1.5 to 3.5 ms lost in about one frame
// of a hundred). The worker is a batch job: it keeps its share of the
// machine, but never takes a core from a running thread when it wakes.
#pragma once

namespace fx {

// Makes the calling thread a batch thread where the system has the notion
// and it was measured to matter: SCHED_BATCH on Linux (same weight, no
// preemption at wake-up). Elsewhere nothing changes. Needs no privilege;
// where the system refuses, the thread stays as it was.
void makeWorkerThreadBatch();

}  // namespace fx
