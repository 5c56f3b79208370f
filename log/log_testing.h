// Test access to the log channel's process-wide state. Not part of the
// module's interface.
#pragma once

namespace logtesting {

// Back to the state of a freshly loaded module: no callback, no log thread,
// empty queue, pending flag clear.
void resetLogChannel();

// Number of messages waiting in the queue.
int queuedLogCount();

}  // namespace logtesting
