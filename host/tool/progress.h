// The progress line of long renders on stderr: frames done, frames per second
// and time left. Silent when stderr is not a terminal or when asked to be.
#pragma once

#include <chrono>

namespace fxhost {

class Progress {
 public:
  Progress(long total, bool enabled);
  ~Progress();
  void update(long done);
  void finish();

 private:
  long total_;
  bool enabled_, shown_ = false;
  std::chrono::steady_clock::time_point start_, lastPrint_;
};

}  // namespace fxhost
