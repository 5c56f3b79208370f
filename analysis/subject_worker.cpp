// The worker thread's start, loop and stop. The thread owns the analyzer
// (networks, anchors, previous mask) and its buffers; pixels and masks move
// through the hand-off by swapping vectors.
#include "analysis/subject_worker.h"

#include <atomic>
#include <optional>
#include <vector>

#include "analysis/frame_analyzer.h"
#include "analysis/module_pin.h"
#include "analysis/worker_priority.h"
#include "log/log.h"

namespace fx {

bool SubjectWorker::start() {
  pinModuleOnce();
  try {
    thread = std::thread(&SubjectWorker::loop, this);
    return true;
  } catch (...) {
    logMessage("cannot start analysis thread");
    return false;
  }
}

void SubjectWorker::stop() {
  handOff.requestStop();
  if (thread.joinable()) thread.join();
  handOff.clearAfterStop();
}

void SubjectWorker::loop() {
  // Lives exactly as long as the thread: after a restart the networks load
  // again and the first analysis is not blended. Made on the first frame, so
  // that a failure to make it is one more skipped frame, not a dead thread.
  std::optional<FrameAnalyzer> analyzer;
  AnalysisFrame frame;
  std::vector<std::uint8_t> maskBytes;
  static std::atomic<bool> failureReported{false};

  makeWorkerThreadBatch();
  while (handOff.waitForFrame(frame)) {
    try {
      if (!analyzer) analyzer.emplace();
      SceneInfo scene;
      analyzer->analyze(frame.pixels.data(), frame.width, frame.height, frame.hasFaceCrop,
                        frame.cropRegion, maskBytes, scene);
      handOff.publish(maskBytes, frame.width, frame.height, scene);
    } catch (...) {
      // The frame's results are dropped; the worker stays for the next one.
      if (!failureReported.exchange(true)) logMessage("analysis frame skipped (exception)");
    }
    handOff.finishFrame();
  }
}

}  // namespace fx
