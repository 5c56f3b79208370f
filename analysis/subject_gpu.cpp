// The subject stage's render-thread half: GL objects, the per-frame update
// (capture, asynchronous read-back, hand-over, take-over, easing, mask pass)
// and their release. Nothing here waits for the worker or for the GPU: fences
// are polled with a zero timeout and frames are handed over only while the
// worker is idle.
#include "analysis/subject_gpu.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "analysis/pass_uniforms.h"
#include "analysis/scene_smoothing.h"
#include "analysis/subject_passes.h"
#include "gl/pass_state.h"
#include "log/log.h"

namespace fx {

namespace {

// The capture target holds the tallest analysis image and the face crop.
constexpr std::int32_t kCropColumn = kAnalysisWidth;
constexpr std::int32_t kCaptureWidth = kAnalysisWidth + kFaceCropSize;
constexpr std::int32_t kCaptureHeight = std::max(kSquareHeight, kFaceCropSize);

bool ensureCaptureTarget(RenderTarget& target) {
  return target.ensure(kCaptureWidth, kCaptureHeight, GL_RGBA8, true, false);
}

const float kWholeFrame[4] = {0.0f, 0.0f, 1.0f, 1.0f};

}  // namespace

// ---------------------------------------------------------------------------
// GL life cycle

bool SubjectGpu::initGL() {
  gpuReady = false;
  if (!triangle.ensure()) return false;
  if (!buildPass(downProgram, kSubjectDownBody, "subject-down") ||
      !buildPass(alphaProgram, kSubjectAlphaBody, "subject-alpha") || !networkPass.initGL()) {
    return false;
  }
  // Either failing leaves the stage usable: maskTexture falls back to whatever
  // exists, and the network mask is made again at the first result's size.
  static const unsigned char kWhite = 255;
  whiteMask.create(1, 1, GL_R8, true, false, &kWhite);

  GLint maxTexture = 0;
  GLint maxViewport[2] = {0, 0};
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
  maxFrameWidth = maxViewport[0];
  maxFrameHeight = maxViewport[1];
  maskMaxSide = std::min({kMaskMaxSide, maxTexture, maxViewport[0], maxViewport[1]});
  oversizeReported = false;

  GLuint names[kReadSlots] = {};
  glGenBuffers(kReadSlots, names);
  for (int i = 0; i < kReadSlots; ++i) {
    readBuffers[i] = names[i];
    glBindBuffer(GL_PIXEL_PACK_BUFFER, names[i]);
    glBufferData(GL_PIXEL_PACK_BUFFER, kReadBackBytes, nullptr, GL_STREAM_READ);
    readFences[i] = nullptr;
  }
  glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  compileCaptureNow();
  lastCapture = -1.0;
  gpuReady = true;
  return true;
}

void SubjectGpu::compileCaptureNow() {
  // A driver that compiles a draw's code when it is first drawn (llvmpipe:
  // some 80 ms) would do so on the first analysed frame. A capture of a
  // small picture filtered as hosts' inputs are (linear, clamped, not a power
  // of two in size), read back as captures are, has it done here instead.
  static const std::uint8_t kGrey[3 * 3 * 4] = {};
  Texture2D picture;
  GLint framebuffer = 0;
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (picture.create(3, 3, GL_RGBA8, true, false, kGrey) && ensureCaptureTarget(captureTarget)) {
    static const float kFullMax[2] = {1.0f, 1.0f};
    drawCapture(picture.name, kFullMax, kWholeFrame, 0, kAnalysisWidth, kLandscapeHeight,
                static_cast<std::uint32_t>(framebuffer));
    beginPixelRead(readBuffers[0]);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, captureTarget.framebuffer);
    glReadPixels(0, 0, kAnalysisWidth, kLandscapeHeight, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    endPixelRead();
  }
  picture.release();
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void SubjectGpu::releaseGL() {
  drawnSlot = -1;
  for (GLsync& fence : readFences) {
    if (fence) glDeleteSync(fence);
    fence = nullptr;
  }
  if (readBuffers[0] != 0) {
    const GLuint names[kReadSlots] = {readBuffers[0], readBuffers[1], readBuffers[2]};
    glDeleteBuffers(kReadSlots, names);
  }
  for (std::uint32_t& name : readBuffers) name = 0;
  captureTarget.release();
  maskTarget_.release();
  networkPass.releaseGL();
  whiteMask.release();
  downProgram.release();
  alphaProgram.release();
  triangle.release();
  gpuReady = false;
  smoothedValid = false;
}

int SubjectGpu::readBacksInFlight() const {
  int count = drawnSlot >= 0 ? 1 : 0;
  for (GLsync fence : readFences) count += fence != nullptr ? 1 : 0;
  return count;
}

std::uint32_t SubjectGpu::maskTexture() const {
  return maskTarget_.texture.name != 0 ? maskTarget_.texture.name : whiteMask.name;
}

// ---------------------------------------------------------------------------
// Per frame

void SubjectGpu::update(std::uint32_t inputTexture, const float inputMax[2], std::int32_t width,
                        std::int32_t height, MaskSource source, float soft, bool wantFaces,
                        double now, double dt, std::uint32_t outputFbo, UpdateSteps* steps) {
  if (!gpuReady) return;
  std::int32_t mw = 1;
  std::int32_t mh = 1;
  maskTargetSize(width, height, maskMaxSide, mw, mh);

  if (source == WholeFrame || !servesFrame(width, height)) {
    maskTarget_.release();
    smoothed.hasPerson = false;
    return;
  }

  const auto done = [steps](UpdateStep step) {
    if (steps) steps->stepDone(step);
  };
  prepareFrame(width, height);
  done(UpdateStep::Prepare);
  // Collected before this update's read is issued: a read-back is handed
  // over one update after its read at the earliest, whether or not the
  // driver has finished it within the update, so frames drawn on an
  // infinitely fast GPU (settled renders) see results at the same frames
  // however busy the machine is.
  collectReadBacks();
  issueRead();
  done(UpdateStep::HandOver);
  captureIfDue(inputTexture, inputMax, source, wantFaces, now, outputFbo);
  done(UpdateStep::Capture);
  takeResult();
  if (smoothedValid) easeScene(smoothed, targetScene, dt);
  done(UpdateStep::TakeOver);
  drawMask(inputTexture, inputMax, mw, mh, source, soft, outputFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, outputFbo);
  done(UpdateStep::MaskPass);
}

bool SubjectGpu::servesFrame(std::int32_t width, std::int32_t height) {
  // No framebuffer of this context is that large, so the frame's shape is not
  // the picture's: the effect gets the whole frame, as without analysis.
  if (width <= maxFrameWidth && height <= maxFrameHeight) return true;
  if (!oversizeReported) {
    logMessage("frame %dx%d is larger than this GL context allows (%dx%d): no person analysis",
               static_cast<int>(width), static_cast<int>(height), static_cast<int>(maxFrameWidth),
               static_cast<int>(maxFrameHeight));
    oversizeReported = true;
  }
  return false;
}

void SubjectGpu::prepareFrame(std::int32_t width, std::int32_t height) {
  // A failed start is logged; the next frame tries again.
  if (worker && !worker->running()) worker->start();
  frameAspect = frameAspectOf(width, height);
  downWidth = kAnalysisWidth;
  downHeight = analysisHeightFor(frameAspect);
}

void SubjectGpu::captureIfDue(std::uint32_t inputTexture, const float inputMax[2],
                              MaskSource source, bool wantFaces, double now,
                              std::uint32_t outputFbo) {
  float region[4];
  const bool idle = handOff.idleAt(frameAspect, region);
  const bool due = lastCapture < 0.0 || now - lastCapture >= kCaptureInterval ||
                   lastCapture > now;  // a clock that went back
  bool hasFreeSlot = false;
  for (int slot = 0; slot < kReadSlots; ++slot) hasFreeSlot = hasFreeSlot || slotFree(slot);
  if (hasFreeSlot && source != InputAlpha && idle && due)
    capture(inputTexture, inputMax, region, wantFaces, now, outputFbo);
}

void SubjectGpu::collectReadBacks() {
  for (int slot = 0; slot < kReadSlots; ++slot) {
    GLsync& fence = readFences[slot];
    if (!fence) continue;
    const GLenum state = glClientWaitSync(fence, 0, 0);
    if (state == GL_TIMEOUT_EXPIRED) continue;
    // Signalled, or a wait that failed: either way the slot is free again.
    // A failed fence would otherwise hold its slot for good, and three of
    // them would end analysis; its read-back is dropped.
    glDeleteSync(fence);
    fence = nullptr;
    if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) continue;

    if (!handOff.idle()) continue;  // surplus read-backs are dropped
    const std::int32_t bytes = readWidths[slot] * readHeights[slot] * 4 +
                               (readHasCrop[slot] ? kFaceCropSize * kFaceCropSize * 4 : 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, readBuffers[slot]);
    const void* mapped = glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, bytes, GL_MAP_READ_BIT);
    if (!mapped) {
      glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
      continue;
    }
    handOff.post(static_cast<const std::uint8_t*>(mapped), static_cast<std::size_t>(bytes),
                 readWidths[slot], readHeights[slot], readHasCrop[slot], readRegions[slot]);
    glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  }
}

void SubjectGpu::capture(std::uint32_t inputTexture, const float inputMax[2], const float region[4],
                         bool wantFaces, double now, std::uint32_t outputFbo) {
  const bool faceCrop = wantFaces && smoothedValid && smoothed.hasPerson;
  if (!ensureCaptureTarget(captureTarget)) return;

  int slot = 0;
  while (!slotFree(slot)) ++slot;  // the caller saw a free slot

  lastCapture = now;
  drawCapture(inputTexture, inputMax, kWholeFrame, 0, downWidth, downHeight, outputFbo);
  if (faceCrop) {
    drawCapture(inputTexture, inputMax, region, kCropColumn, kFaceCropSize, kFaceCropSize,
                outputFbo);
  }

  readWidths[slot] = downWidth;
  readHeights[slot] = downHeight;
  readHasCrop[slot] = faceCrop;
  std::memcpy(readRegions[slot], region, sizeof readRegions[slot]);
  // Read back on the next update: by then the copy is drawn, so a driver
  // that fills pixel-pack buffers on the calling thread (software GL) need
  // not draw it first, and a GPU is no worse off.
  drawnSlot = slot;
}

void SubjectGpu::drawCapture(std::uint32_t inputTexture, const float inputMax[2],
                             const float region[4], std::int32_t x, std::int32_t width,
                             std::int32_t height, std::uint32_t outputFbo) {
  setPassDrawState();
  glUseProgram(downProgram.program);
  bindPassTexture(0, inputTexture);
  setInt(downProgram, "uIn", 0);
  setVec2(downProgram, "uMax", inputMax[0], inputMax[1]);
  captureTarget.bind(outputFbo);
  glViewport(x, 0, width, height);
  setVec4(downProgram, "uRoi", region);
  // The footprint of one output pixel in the frame.
  setVec2(downProgram, "uStep", region[2] / static_cast<float>(width),
          region[3] / static_cast<float>(height));
  triangle.draw();
}

void SubjectGpu::issueRead() {
  if (drawnSlot < 0) return;
  const int slot = drawnSlot;
  drawnSlot = -1;
  // Rows arrive bottom-up, as GL reads them.
  beginPixelRead(readBuffers[slot]);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, captureTarget.framebuffer);
  glReadPixels(0, 0, readWidths[slot], readHeights[slot], GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  if (readHasCrop[slot]) {
    const auto offset = static_cast<std::uintptr_t>(readWidths[slot]) * readHeights[slot] * 4;
    glReadPixels(kCropColumn, 0, kFaceCropSize, kFaceCropSize, GL_RGBA, GL_UNSIGNED_BYTE,
                 reinterpret_cast<void*>(offset));
  }
  endPixelRead();
  readFences[slot] = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  // A fence the driver never sees is never signalled: a host that does not
  // flush between frames would otherwise stall analysis for good.
  glFlush();
}

void SubjectGpu::takeResult() {
  // The bytes are copied out under the hand-off's lock, so the upload below
  // never holds up the worker's next publication.
  if (!handOff.take(consumedSerial, taken)) return;
  networkPass.upload(taken.mask.data(), taken.width, taken.height, taken.runs);
  takeOverScene(smoothed, smoothedValid, taken.scene);
  targetScene = taken.scene;
  smoothedValid = true;
}

void SubjectGpu::drawMask(std::uint32_t inputTexture, const float inputMax[2], std::int32_t mw,
                          std::int32_t mh, MaskSource source, float soft, std::uint32_t outputFbo) {
  const bool alphaPass =
      source == InputAlpha || (source == Auto && smoothedValid && smoothed.inputHasAlpha);
  if (!maskTarget_.ensure(mw, mh, GL_R8, true, false)) {
    glBindFramebuffer(GL_FRAMEBUFFER, outputFbo);
    return;
  }
  if (!alphaPass && smoothedValid) {
    networkPass.draw(maskTarget_, inputTexture, inputMax, soft, outputFbo);
    return;
  }
  // The alpha pass and the clear alike, whatever the host left.
  setPassDrawState();
  maskTarget_.bind(outputFbo);
  glViewport(0, 0, mw, mh);
  if (alphaPass) {
    glUseProgram(alphaProgram.program);
    bindPassTexture(0, inputTexture);
    setInt(alphaProgram, "uIn", 0);
    setVec2(alphaProgram, "uMax", inputMax[0], inputMax[1]);
    triangle.draw();
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
  } else {
    // No result yet: the effect sees no person anywhere.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
  }
}

}  // namespace fx
