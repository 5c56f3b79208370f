// Progress line.
#include "host/tool/progress.h"

#include <cstdio>

namespace fxhost {

Progress::Progress(long total, bool enabled)
    : total_(total),
      enabled_(enabled),
      start_(std::chrono::steady_clock::now()),
      lastPrint_(start_) {}

Progress::~Progress() { finish(); }

void Progress::update(long done) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - lastPrint_ < std::chrono::milliseconds(100) && done != total_) return;
  lastPrint_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double fps = elapsed > 0 ? done / elapsed : 0.0;
  if (total_ > 0) {
    const double left = fps > 0 ? (total_ - done) / fps : 0.0;
    std::fprintf(stderr, "\rframe %ld/%ld  %.1f fps  %.1f s left   ", done, total_, fps, left);
  } else {
    std::fprintf(stderr, "\rframe %ld  %.1f fps   ", done, fps);
  }
  std::fflush(stderr);
  shown_ = true;
}

void Progress::finish() {
  if (shown_) std::fputc('\n', stderr);
  shown_ = false;
}

}  // namespace fxhost
