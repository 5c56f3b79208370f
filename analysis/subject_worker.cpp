// fx::Subject's worker half: construction, the thread's loop and its stop.
// The thread owns the analyzer (networks, anchors, previous mask); it meets
// the render thread only under `mutex`, and moves pixels and masks by
// swapping vectors.
#include <atomic>
#include <exception>
#include <optional>

#include "analysis/frame_analyzer.h"
#include "analysis/module_pin.h"
#include "analysis/subject.h"
#include "log/log.h"

namespace fx {

Subject::Subject() = default;

Subject::~Subject() { stopWorker(); }

void Subject::stopWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopRequested = true;
  }
  wake.notify_all();
  if (worker.joinable()) worker.join();
  std::lock_guard<std::mutex> lock(mutex);
  stopRequested = false;
  framePending = false;
  workerBusy = false;
}

bool Subject::startWorker() {
  // The module must outlive a thread that runs its code.
  pinModuleOnce();
  try {
    worker = std::thread(&Subject::workerLoop, this);
    return true;
  } catch (...) {
    logMessage("cannot start analysis thread");
    return false;
  }
}

void Subject::workerLoop() {
  // Lives exactly as long as the thread: after a restart the networks load
  // again and the first analysis is not blended. Made on the first frame, so
  // that a failure to make it is one more skipped frame, not a dead thread.
  std::optional<FrameAnalyzer> analyzer;
  std::vector<std::uint8_t> pixels;
  std::vector<std::uint8_t> maskBytes;
  static std::atomic<bool> failureReported{false};

  for (;;) {
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool hasFaceCrop = false;
    float cropRegion[4];
    {
      std::unique_lock<std::mutex> lock(mutex);
      // A stop wins over a pending frame, which is then dropped.
      wake.wait(lock, [this] { return stopRequested || framePending; });
      if (stopRequested) return;
      pixels.swap(analysisFrame.pixels);  // the render thread refills our old buffer
      width = analysisFrame.width;
      height = analysisFrame.height;
      hasFaceCrop = analysisFrame.hasFaceCrop;
      for (int i = 0; i < 4; ++i) cropRegion[i] = analysisFrame.cropRegion[i];
      framePending = false;
      workerBusy = true;
    }

    try {
      if (!analyzer) analyzer.emplace();
      SceneInfo scene;
      analyzer->analyze(pixels.data(), width, height, hasFaceCrop, cropRegion, maskBytes, scene);
      std::lock_guard<std::mutex> lock(mutex);
      maskPixels.swap(maskBytes);
      maskWidth = width;
      maskHeight = height;
      ++resultSerial;
      latestScene = scene;
      if (scene.hasPerson) nextFaceCropRegion(scene, frameAspect, faceCropRegion);
    } catch (...) {
      // The frame's results are dropped; the worker stays for the next one.
      if (!failureReported.exchange(true)) logMessage("analysis frame skipped (exception)");
    }

    std::lock_guard<std::mutex> lock(mutex);
    workerBusy = false;
  }
}

}  // namespace fx
