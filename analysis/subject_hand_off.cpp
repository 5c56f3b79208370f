// The hand-off between the render thread and the analysis worker.
#include "analysis/subject_hand_off.h"

#include <algorithm>
#include <utility>

#include "analysis/face_crop_region.h"

namespace fx {

bool SubjectHandOff::idleAt(float aspect, float region[4]) {
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  // On this early exit region is left unwritten, so a caller may read it only after true.
  if (!lock.owns_lock()) return false;
  // Recorded even while the worker is busy, so the publish of the running analysis already uses
  // the newest aspect.
  frameAspect = aspect;
  std::copy(cropRegion, cropRegion + 4, region);
  return !framePending_ && !workerBusy_;
}

bool SubjectHandOff::idle() {
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  return lock.owns_lock() && !framePending_ && !workerBusy_;
}

bool SubjectHandOff::post(const std::uint8_t* bytes, std::size_t count, std::int32_t width,
                          std::int32_t height, bool hasFaceCrop, const float region[4]) {
  {
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    // Tested again although idleAt may have said yes: the flags count only under the lock, and
    // this try may miss it.
    if (!lock.owns_lock() || framePending_ || workerBusy_) return false;
    frame.pixels.assign(bytes, bytes + count);
    frame.width = width;
    frame.height = height;
    frame.hasFaceCrop = hasFaceCrop;
    std::copy(region, region + 4, frame.cropRegion);
    framePending_ = true;
  }
  // The flag was set under the mutex, so the wake-up cannot be lost; notifying after the unlock
  // spares the worker from waking into a held lock.
  wake.notify_one();
  return true;
}

bool SubjectHandOff::take(std::uint64_t& consumedSerial, TakenResult& result) {
  std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
  // serial starts at 0 and the first publish makes it 1, so a caller starting from 0 gets nothing
  // before that. An empty mask leaves consumedSerial where it was.
  if (!lock.owns_lock() || serial == consumedSerial || maskPixels.empty()) return false;
  consumedSerial = serial;
  result.mask.assign(maskPixels.begin(), maskPixels.end());
  result.runs.vertices.assign(maskRuns.vertices.begin(), maskRuns.vertices.end());
  result.runs.refinedVertices = maskRuns.refinedVertices;
  result.runs.filledVertices = maskRuns.filledVertices;
  result.width = maskWidth;
  result.height = maskHeight;
  result.scene = latestScene;
  return true;
}

bool SubjectHandOff::waitForFrame(AnalysisFrame& taken) {
  std::unique_lock<std::mutex> lock(mutex);
  wake.wait(lock, [this] { return stopRequested || framePending_; });
  if (stopRequested) return false;
  taken.pixels.swap(frame.pixels);
  taken.width = frame.width;
  taken.height = frame.height;
  taken.hasFaceCrop = frame.hasFaceCrop;
  std::copy(frame.cropRegion, frame.cropRegion + 4, taken.cropRegion);
  // Both flags change under one lock, so no other thread sees the hand-off idle between pending
  // and busy.
  framePending_ = false;
  workerBusy_ = true;
  return true;
}

void SubjectHandOff::publish(std::vector<std::uint8_t>& mask, std::int32_t width,
                             std::int32_t height, const SceneInfo& scene) {
  // A mask shorter than its stated size, say under 36864 bytes for 256 x 144, goes to findMaskRuns
  // as null instead of a pointer it could read past.
  const bool whole =
      width > 0 && height > 0 &&
      mask.size() >= static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  findMaskRuns(whole ? mask.data() : nullptr, width, height, runsFound);
  std::lock_guard<std::mutex> lock(mutex);
  // The caller gets the previously published bytes back in mask, old content included.
  maskPixels.swap(mask);
  std::swap(maskRuns, runsFound);  // the working space goes along, unread
  maskWidth = width;
  maskHeight = height;
  ++serial;
  latestScene = scene;
  // Without a person the crop region stays where the last one put it.
  if (scene.hasPerson) nextFaceCropRegion(scene, frameAspect, cropRegion);
}

void SubjectHandOff::finishFrame() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    workerBusy_ = false;
  }
  settled.notify_all();
}

void SubjectHandOff::requestStop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stopRequested = true;
  }
  wake.notify_all();
}

void SubjectHandOff::clearAfterStop() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Left set, this would make a restarted worker's first waitForFrame return false at once. The
    // published result and its serial survive the stop.
    stopRequested = false;
    framePending_ = false;
    workerBusy_ = false;
  }
  settled.notify_all();
}

bool SubjectHandOff::framePending() {
  std::lock_guard<std::mutex> lock(mutex);
  return framePending_;
}

bool SubjectHandOff::workerBusy() {
  std::lock_guard<std::mutex> lock(mutex);
  return workerBusy_;
}

std::uint64_t SubjectHandOff::resultSerial() {
  std::lock_guard<std::mutex> lock(mutex);
  return serial;
}

void SubjectHandOff::faceCropRegion(float region[4]) {
  std::lock_guard<std::mutex> lock(mutex);
  std::copy(cropRegion, cropRegion + 4, region);
}

bool SubjectHandOff::waitIdle(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex);
  // False means the limit passed with work still outstanding.
  return settled.wait_for(lock, limit, [this] { return !framePending_ && !workerBusy_; });
}

}  // namespace fx
