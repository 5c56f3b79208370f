// The analysis thread of one subject stage: it takes one handed-over frame at
// a time from the hand-off, analyses it (segmentation, person, luma, head,
// face) and publishes the mask and the scene record there. It never calls GL
// and writes messages through the log channel's queue.
#pragma once

#include <thread>

#include "analysis/subject_hand_off.h"

namespace fx {

class SubjectWorker {
 public:
  explicit SubjectWorker(SubjectHandOff& handOff) : handOff(handOff) {}
  ~SubjectWorker() { stop(); }
  SubjectWorker(const SubjectWorker&) = delete;
  SubjectWorker& operator=(const SubjectWorker&) = delete;

  // The thread that owns this object (the render thread) only.
  bool running() const { return thread.joinable(); }
  // Pins the module first: a host may unload a module once its instances are
  // gone, and a thread that is still winding down must find its code. Logs
  // "cannot start analysis thread" and answers false when no thread starts.
  bool start();
  // Asks the thread to end, joins it and clears the hand-off's flags; a frame
  // still pending is dropped. Nothing happens when no thread runs.
  void stop();

 private:
  void loop();

  SubjectHandOff& handOff;
  std::thread thread;
};

}  // namespace fx
