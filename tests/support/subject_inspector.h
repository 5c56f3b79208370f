// A look inside fx::Subject for the stage's tests: the read-back ring, the
// hand-off flags, injected results, and the mask the effect would sample.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/frame_sizes.h"
#include "analysis/scene_smoothing.h"
#include "analysis/subject.h"

namespace fx {

struct SubjectInspector {
  Subject& s;

  int readBacksInFlight() const {
    int n = s.drawnSlot >= 0;
    for (GLsync fence : s.readFences) n += fence != nullptr;
    return n;
  }
  double lastCaptureTime() const { return s.lastCaptureTime; }
  bool workerRunning() const { return s.worker.joinable(); }
  std::int32_t downWidth() const { return s.downWidth; }
  std::int32_t downHeight() const { return s.downHeight; }
  const RenderTarget& maskTarget() const { return s.maskTarget; }
  const Texture2D& networkMask() const { return s.networkMask; }
  std::uint32_t whiteMask() const { return s.whiteMask.name; }
  bool smoothedValid() const { return s.smoothedValid; }
  std::uint64_t consumedSerial() const { return s.consumedSerial; }

  bool framePending() {
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.framePending;
  }
  AnalysisFrame pendingFrame() {
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.analysisFrame;
  }
  // Keeps the stage from handing frames over (and so from capturing), as a
  // worker that is analysing would.
  void holdWorkerBusy(bool busy) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.workerBusy = busy;
  }
  // A result as the worker publishes it.
  void publish(const SceneInfo& scene, const std::vector<std::uint8_t>& mask, std::int32_t width,
               std::int32_t height) {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.maskPixels = mask;
    s.maskWidth = width;
    s.maskHeight = height;
    s.latestScene = scene;
    ++s.resultSerial;
  }
  // A frame posted and a stop asked for in one critical section, so the
  // worker sees both at once.
  void postFrameAndRequestStop(const std::vector<std::uint8_t>& pixels, std::int32_t width,
                               std::int32_t height) {
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      s.analysisFrame.pixels = pixels;
      s.analysisFrame.width = width;
      s.analysisFrame.height = height;
      s.framePending = true;
      s.stopRequested = true;
    }
    s.wake.notify_all();
  }
  std::uint64_t resultSerial() {
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.resultSerial;
  }
  // Waits (bounded) until the worker has taken and finished what it was given.
  bool waitIdle(std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.framePending && !s.workerBusy) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // update's steps one by one, `mark(step)` after each: 0 prepare, 1 collect
  // and hand-over, 2 capture, 3 take-over and easing, 4 mask pass. The same
  // order as update; "Whole Frame" is not taken this way.
  template <typename Mark>
  void updateInSteps(std::uint32_t input, const float inputMax[2], std::int32_t width,
                     std::int32_t height, MaskSource source, float soft, bool wantFaces, double now,
                     double dt, std::uint32_t fbo, Mark&& mark) {
    std::int32_t mw = 1, mh = 1;
    maskTargetSize(width, height, s.maskMaxSide, mw, mh);
    s.prepareFrame(width, height);
    mark(0);
    s.issueRead();
    s.collectReadBacks();
    mark(1);
    s.captureIfDue(input, inputMax, source, wantFaces, now, fbo);
    mark(2);
    s.takeResult();
    if (s.smoothedValid) easeScene(s.smoothedScene, s.targetScene, dt);
    mark(3);
    s.drawMask(input, inputMax, mw, mh, source, soft, fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    mark(4);
  }

  // A capture and its read-back, as the next update issues it.
  void capture(std::uint32_t input, const float inputMax[2], double now, std::uint32_t fbo) {
    s.capture(input, inputMax, false, now, fbo);
    s.issueRead();
  }
  void collectReadBacks() { s.collectReadBacks(); }

  // The red channel of the mask target, rows bottom-up.
  std::vector<std::uint8_t> readMask() const {
    const RenderTarget& target = s.maskTarget;
    std::vector<std::uint8_t> red(static_cast<std::size_t>(target.texture.width) *
                                  target.texture.height);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, target.texture.width, target.texture.height, GL_RED, GL_UNSIGNED_BYTE,
                 red.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous));
    return red;
  }
};

}  // namespace fx
