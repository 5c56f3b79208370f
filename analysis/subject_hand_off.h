// Where the render thread and the analysis worker meet, and all they share:
// the one hand-over slot for a read-back frame, the flags that say who holds
// it, and the newest published result. One mutex guards everything, held
// only for flag tests, swaps and short copies. No GL here: the render thread
// maps read-backs and uploads masks outside the lock. What can be worked out
// from a result ahead of its upload (the mask's runs) is, on the publishing
// thread, so the render thread only copies.
//
// The hand-off cycles idle -> pending (the render thread posted a frame) ->
// busy (the worker took it) -> idle. Frames are posted only while idle, so
// the worker never queues work; frames rendered meanwhile are not analysed.
// The render thread's calls never wait for the lock either: while the worker
// holds it (a preempted worker can hold it for a while on a busy machine),
// they answer as if the worker were busy and nothing new had come, and the
// next frame asks again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "analysis/mask_runs.h"
#include "analysis/scene_info.h"

namespace fx {

// The hand-over slot. pixels holds width x height straight RGBA rows
// bottom-up, then a 128 x 128 face crop (also bottom-up) when hasFaceCrop.
struct AnalysisFrame {
  std::vector<std::uint8_t> pixels;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool hasFaceCrop = false;
  float cropRegion[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x0, y0, w, h (uv, y up)
};

// A published result as the render thread takes it over: mask bytes rows
// bottom-up, one per pixel, and the mask's runs (vertices and counts; the
// working space is left empty).
struct TakenResult {
  std::vector<std::uint8_t> mask;
  std::int32_t width = 0;
  std::int32_t height = 0;
  MaskRuns runs;
  SceneInfo scene;
};

class SubjectHandOff {
 public:
  SubjectHandOff() = default;
  SubjectHandOff(const SubjectHandOff&) = delete;
  SubjectHandOff& operator=(const SubjectHandOff&) = delete;

  // --- Render thread --------------------------------------------------------

  // Whether a frame could be posted now (none pending, the worker not busy);
  // then region is where the next face crop is taken from (x0, y0, w, h).
  // Records the host frame's aspect, which the next face-crop region follows.
  bool idleAt(float frameAspect, float region[4]);
  bool idle();
  // Copies count bytes into the slot and wakes the worker when idle; drops
  // the frame (false) while one is pending or the worker is busy.
  bool post(const std::uint8_t* bytes, std::size_t count, std::int32_t width, std::int32_t height,
            bool hasFaceCrop, const float cropRegion[4]);
  // The newest result, when its serial differs from consumedSerial and it
  // holds a mask: copied into result (reusing its storage) and consumedSerial
  // moved on. The worker's bytes stay published.
  bool take(std::uint64_t& consumedSerial, TakenResult& result);

  // --- Worker thread --------------------------------------------------------

  // Blocks until a frame is pending or a stop is asked. A frame: its pixels
  // are swapped with frame.pixels (the render thread refills the worker's old
  // buffer next time), the rest copied, the worker marked busy; true. A stop
  // wins over a pending frame, which is then dropped: false.
  bool waitForFrame(AnalysisFrame& frame);
  // One analysis: finds the mask's runs (before taking the lock), swaps mask
  // with the published bytes, moves the serial on, stores the record and,
  // when it has a person, the next face-crop region. One publishing thread.
  void publish(std::vector<std::uint8_t>& mask, std::int32_t width, std::int32_t height,
               const SceneInfo& scene);
  // The worker is idle again, published or not.
  void finishFrame();

  // --- Stop -----------------------------------------------------------------

  // Asks the worker to end and wakes it.
  void requestStop();
  // After the worker has ended: every flag clear, a pending frame forgotten.
  void clearAfterStop();

  // --- For tests and tools; the render thread never waits -------------------

  bool framePending();
  bool workerBusy();
  std::uint64_t resultSerial();
  void faceCropRegion(float region[4]);
  // Until neither a frame is pending nor the worker busy, at most limit.
  bool waitIdle(std::chrono::milliseconds limit);

 private:
  std::mutex mutex;
  std::condition_variable wake;     // the worker waits for a frame or a stop
  std::condition_variable settled;  // waitIdle waits for the worker to finish
  bool stopRequested = false;
  bool framePending_ = false;
  bool workerBusy_ = false;
  AnalysisFrame frame;
  std::vector<std::uint8_t> maskPixels;
  MaskRuns runsFound;  // the publishing thread's, outside the lock
  MaskRuns maskRuns;   // the published mask's
  std::int32_t maskWidth = 0;
  std::int32_t maskHeight = 0;
  SceneInfo latestScene;
  float cropRegion[4] = {0.35f, 0.55f, 0.3f, 0.3f};
  std::uint64_t serial = 0;
  float frameAspect = 16.0f / 9.0f;
};

}  // namespace fx
