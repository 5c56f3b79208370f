// The analysis worker's place in the scheduler. Each frame handed over wakes
// the worker, and a thread woken at the host's own priority may take the
// core of the thread that woke it, the host's render thread, in the middle
// of its frame: on a two-core machine that cost the render thread 1.5 to
// 3.5 ms in one frame of a hundred. The worker is a batch job: it keeps its
// share of the machine, but never takes a core from a running thread when
// it wakes.
#pragma once

namespace fx {

// Makes the calling thread a batch thread: SCHED_BATCH on Linux (same
// weight, no preemption at wake-up), below-normal priority on Windows, the
// utility class on macOS. Needs no privilege; where the system refuses, the
// thread stays as it was.
void makeWorkerThreadBatch();

}  // namespace fx
