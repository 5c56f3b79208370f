// The progress line of long renders on stderr: frames done, frames per second
// and time left. Shown only when stderr is a terminal and when enabled. The
// rate it shows last is the one the render's summary gives.
#pragma once

#include <chrono>

namespace fxhost {

class Progress {
 public:
  Progress(long total, bool enabled);
  ~Progress();
  // `done` frames written; returns the seconds since the progress began.
  double update(long done);
  // The line as of the last update, then a new line.
  void finish();

 private:
  void print();

  long total_, done_ = 0, printed_ = -1;
  double elapsed_ = 0;
  bool enabled_;
  std::chrono::steady_clock::time_point start_, lastPrint_;
};

// Frames per second as the progress line and the summary write them.
double framesPerSecond(long frames, double seconds);

}  // namespace fxhost
