// fx::Subject: the person-analysis stage an FxPlugin hosts for an effect that
// asks for it. Two halves share this object:
// - the render thread (subject_gpu.cpp) captures a small copy of the frame,
//   reads it back through a ring of pixel-pack buffers without stalling, hands
//   finished read-backs to the worker, takes over its results, eases the scene
//   record and draws the mask the effect samples;
// - the worker thread (subject_worker.cpp) analyses one handed-over frame at a
//   time and publishes mask bytes and a scene record.
// They meet only in the hand-off state under `mutex`; the render thread never
// waits for the worker or for the GPU.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "analysis/frame_sizes.h"
#include "analysis/scene_info.h"
#include "gl/fullscreen_triangle.h"
#include "gl/gl_api.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "gl/texture_2d.h"

namespace fx {

// The "Person" parameter's choice of mask.
enum MaskSource : int { Auto = 0, AiPerson = 1, InputAlpha = 2, WholeFrame = 3 };

// The one hand-over slot from the render thread to the worker. pixels holds
// width x height straight RGBA rows bottom-up, then a 128 x 128 face crop
// (also bottom-up) when hasFaceCrop.
struct AnalysisFrame {
  std::vector<std::uint8_t> pixels;
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool hasFaceCrop = false;
  float cropRegion[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // x0, y0, w, h (uv, y up)
};

class Subject {
 public:
  static constexpr int kReadSlots = 3;
  static constexpr double kCaptureInterval = 1.0 / 30.0;

  Subject();
  ~Subject();  // stops and joins the worker; no GL call
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  // Render thread, host context current.
  bool initGL();
  void update(std::uint32_t inputTexture, const float inputMax[2], std::int32_t width,
              std::int32_t height, MaskSource source, float soft, bool wantFaces, double now,
              double dt, std::uint32_t outputFbo);
  std::uint32_t maskTexture() const;
  void releaseGL();

  // Sets stopRequested, wakes the worker and joins it; the flags are clear
  // afterwards. The next update starts a new worker.
  void stopWorker();

  // The record effects read (EffectFrame::scene). Render thread only.
  SceneInfo smoothedScene;

 private:
  friend struct SubjectInspector;  // tests look at the hand-off state

  void workerLoop();
  bool startWorker();
  // The steps of update, in its order (the benchmark times each).
  void prepareFrame(std::int32_t width, std::int32_t height);
  void issueRead();  // the read-back of the copy the previous update drew
  void collectReadBacks();
  void captureIfDue(std::uint32_t inputTexture, const float inputMax[2], MaskSource source,
                    bool wantFaces, double now, std::uint32_t outputFbo);
  void capture(std::uint32_t inputTexture, const float inputMax[2], bool wantFaces, double now,
               std::uint32_t outputFbo);
  void takeResult();
  bool servesFrame(std::int32_t width, std::int32_t height);
  void drawMask(std::uint32_t inputTexture, const float inputMax[2], std::int32_t maskWidth,
                std::int32_t maskHeight, MaskSource source, float soft, std::uint32_t outputFbo);

  // --- Render thread: GL objects and read-back ring -----------------------
  ShaderProgram downProgram;    // "subject-down"
  ShaderProgram refineProgram;  // "subject-refine"
  ShaderProgram alphaProgram;   // "subject-alpha"
  FullscreenTriangle triangle;
  RenderTarget downTarget;  // analysis image, RGBA8, downWidth x downHeight
  RenderTarget faceTarget;  // face crop, RGBA8, 128 x 128
  RenderTarget maskTarget;  // what the effect samples, R8, frame aspect
  Texture2D networkMask;    // the worker's latest mask, R8
  Texture2D whiteMask;      // 1 x 1 R8, 255
  std::uint32_t readBuffers[kReadSlots] = {0, 0, 0};
  GLsync readFences[kReadSlots] = {nullptr, nullptr, nullptr};  // null = slot free
  std::int32_t readWidths[kReadSlots] = {0, 0, 0};
  std::int32_t readHeights[kReadSlots] = {0, 0, 0};
  float readRegions[kReadSlots][4] = {};
  bool readHasCrop[kReadSlots] = {false, false, false};
  int drawnSlot = -1;  // drawn by the last capture, its read not yet issued
  bool slotFree(int slot) const { return !readFences[slot] && slot != drawnSlot; }
  double lastCaptureTime = -1.0;
  bool gpuReady = false;
  std::int32_t downWidth = kAnalysisWidth;
  std::int32_t downHeight = kLandscapeHeight;
  // What this context can make, read at initGL: the mask's longest side and
  // the largest frame the stage serves (a host framebuffer cannot be larger).
  std::int32_t maskMaxSide = kMaskMaxSide;
  std::int32_t maxFrameWidth = 0;
  std::int32_t maxFrameHeight = 0;
  bool oversizeReported = false;        // once per GL life
  float frameAspectNow = 16.0f / 9.0f;  // this update's, handed to the worker

  // --- Hand-off state, under mutex ----------------------------------------
  std::thread worker;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopRequested = false;
  bool framePending = false;
  bool workerBusy = false;
  AnalysisFrame analysisFrame;
  std::vector<std::uint8_t> maskPixels;  // rows bottom-up
  std::int32_t maskWidth = 0;
  std::int32_t maskHeight = 0;
  SceneInfo latestScene;
  float faceCropRegion[4] = {0.35f, 0.55f, 0.3f, 0.3f};
  std::uint64_t resultSerial = 0;
  float frameAspect = 16.0f / 9.0f;

  // --- Render thread: taken results ---------------------------------------
  SceneInfo targetScene;
  std::uint64_t consumedSerial = 0;
  bool smoothedValid = false;
};

}  // namespace fx
