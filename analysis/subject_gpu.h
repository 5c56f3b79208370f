// The subject stage's render-thread half: its GL objects and the per-frame
// update that captures a small copy of the frame, reads it back through a
// ring of pixel-pack buffers without stalling, hands finished read-backs to
// the worker through the hand-off, takes over the worker's results, eases
// the scene record and draws the mask the effect samples. It never waits for
// the worker or for the GPU.
#pragma once

#include <cstdint>

#include "analysis/frame_sizes.h"
#include "analysis/network_mask_pass.h"
#include "analysis/scene_info.h"
#include "analysis/subject_hand_off.h"
#include "analysis/subject_stage.h"
#include "analysis/subject_worker.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl_api.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "gl/texture_2d.h"

namespace fx {

// The steps of SubjectGpu::update, in its order.
enum class UpdateStep : int { Prepare, HandOver, Capture, TakeOver, MaskPass };

// Told after each step of an update (the benchmark times them).
class UpdateSteps {
 public:
  virtual void stepDone(UpdateStep step) = 0;

 protected:
  ~UpdateSteps() = default;
};

class SubjectGpu {
 public:
  static constexpr int kReadSlots = 3;
  static constexpr double kCaptureInterval = 1.0 / 30.0;

  // worker: started by the first analysed frame; null when the caller plays
  // the worker's part through the hand-off itself.
  SubjectGpu(SubjectHandOff& handOff, SubjectWorker* worker) : handOff(handOff), worker(worker) {}
  SubjectGpu(const SubjectGpu&) = delete;
  SubjectGpu& operator=(const SubjectGpu&) = delete;

  // Host context current, render thread.
  bool initGL();
  void update(std::uint32_t inputTexture, const float inputMax[2], std::int32_t width,
              std::int32_t height, MaskSource source, float soft, bool wantFaces, double now,
              double dt, std::uint32_t outputFbo, UpdateSteps* steps = nullptr);
  std::uint32_t maskTexture() const;
  // The worker must have been stopped first.
  void releaseGL();

  // The record effects read.
  const SceneInfo& smoothedScene() const { return smoothed; }

  // What the last updates left, for tests and the benchmark.
  int readBacksInFlight() const;
  double lastCaptureTime() const { return lastCapture; }
  std::int32_t analysisHeight() const { return downHeight; }
  const RenderTarget& maskTarget() const { return maskTarget_; }
  const Texture2D& networkMask() const { return networkPass.networkMask(); }
  std::uint32_t wholeFrameMask() const { return whiteMask.name; }
  bool hasResult() const { return smoothedValid; }

 private:
  void compileCaptureNow();
  bool servesFrame(std::int32_t width, std::int32_t height);
  void prepareFrame(std::int32_t width, std::int32_t height);
  void issueRead();  // the read-back of the copy the previous update drew
  void collectReadBacks();
  void captureIfDue(std::uint32_t inputTexture, const float inputMax[2], MaskSource source,
                    bool wantFaces, double now, std::uint32_t outputFbo);
  // region: where the face crop, if any, is taken from.
  void capture(std::uint32_t inputTexture, const float inputMax[2], const float region[4],
               bool wantFaces, double now, std::uint32_t outputFbo);
  // The region (x0, y0, w, h of the frame) into width x height of the
  // capture target at column x.
  void drawCapture(std::uint32_t inputTexture, const float inputMax[2], const float region[4],
                   std::int32_t x, std::int32_t width, std::int32_t height,
                   std::uint32_t outputFbo);
  void takeResult();
  void drawMask(std::uint32_t inputTexture, const float inputMax[2], std::int32_t maskWidth,
                std::int32_t maskHeight, MaskSource source, float soft, std::uint32_t outputFbo);
  bool slotFree(int slot) const { return !readFences[slot] && slot != drawnSlot; }

  SubjectHandOff& handOff;
  SubjectWorker* worker;

  ShaderProgram downProgram;   // "subject-down"
  ShaderProgram alphaProgram;  // "subject-alpha"
  FullscreenTriangle triangle;
  // RGBA8: the analysis image (downWidth x downHeight) at the left, the face
  // crop (128 x 128) beside it. One framebuffer for both, so a capture never
  // switches framebuffers between them: a software driver starts drawing
  // what is queued at every switch, on threads that then compete with this
  // one for the cores.
  RenderTarget captureTarget;
  RenderTarget maskTarget_;     // what the effect samples, R8, frame aspect
  NetworkMaskPass networkPass;  // "AI Person": the worker's mask refined
  Texture2D whiteMask;          // 1 x 1 R8, 255

  // The read-back ring.
  std::uint32_t readBuffers[kReadSlots] = {0, 0, 0};
  GLsync readFences[kReadSlots] = {nullptr, nullptr, nullptr};  // null = slot free
  std::int32_t readWidths[kReadSlots] = {0, 0, 0};
  std::int32_t readHeights[kReadSlots] = {0, 0, 0};
  float readRegions[kReadSlots][4] = {};
  bool readHasCrop[kReadSlots] = {false, false, false};
  int drawnSlot = -1;  // drawn by the last capture, its read not yet issued

  double lastCapture = -1.0;
  bool gpuReady = false;
  std::int32_t downWidth = kAnalysisWidth;
  std::int32_t downHeight = kLandscapeHeight;
  float frameAspect = 16.0f / 9.0f;
  // What this context can make, read at initGL: the mask's longest side and
  // the largest frame the stage serves (a host framebuffer cannot be larger).
  std::int32_t maskMaxSide = kMaskMaxSide;
  std::int32_t maxFrameWidth = 0;
  std::int32_t maxFrameHeight = 0;
  bool oversizeReported = false;  // once per GL life

  // Taken results.
  TakenResult taken;  // its buffer is reused from result to result
  SceneInfo targetScene;
  SceneInfo smoothed;
  std::uint64_t consumedSerial = 0;
  bool smoothedValid = false;
};

}  // namespace fx
