// Progress line.
#include "host/tool/progress.h"

#include <unistd.h>

#include <cstdio>

namespace fxhost {

// Redraws one stderr line in place with a leading carriage return, at most every 100 ms except for
// the first update and the one that reaches the total. The negative printed_ means no line is
// open, so finish() can run twice, by hand and from the destructor, and end the line once.
Progress::Progress(long total, bool enabled)
    : total_(total),
      enabled_(enabled && isatty(2)),
      start_(std::chrono::steady_clock::now()),
      lastPrint_(start_) {}

Progress::~Progress() { finish(); }

double framesPerSecond(long frames, double seconds) { return seconds > 0 ? frames / seconds : 0.0; }

double Progress::update(long done) {
  const auto now = std::chrono::steady_clock::now();
  done_ = done;
  elapsed_ = std::chrono::duration<double>(now - start_).count();
  if (enabled_ &&
      (printed_ < 0 || now - lastPrint_ >= std::chrono::milliseconds(100) || done == total_)) {
    lastPrint_ = now;
    print();
  }
  return elapsed_;
}

void Progress::print() {
  const double fps = framesPerSecond(done_, elapsed_);
  if (total_ > 0) {
    const double left = fps > 0 ? (total_ - done_) / fps : 0.0;
    std::fprintf(stderr, "\rframe %ld/%ld  %.1f fps  %.1f s left   ", done_, total_, fps, left);
  } else {
    std::fprintf(stderr, "\rframe %ld  %.1f fps   ", done_, fps);
  }
  std::fflush(stderr);
  printed_ = done_;
}

void Progress::finish() {
  if (printed_ < 0) return;
  // The 100 ms limit may have held back the latest update: with 7 printed and 9 done, this draws 9
  // before the line is closed.
  if (printed_ != done_) print();
  std::fputc('\n', stderr);
  printed_ = -1;
}

}  // namespace fxhost
