// fx::Subject: the person-analysis stage an FxPlugin hosts for an effect that
// asks for it, handed to the plug-in by the registration of a module built
// with the analysis. Two halves meet only in the hand-off:
// - the render thread's GPU half (SubjectGpu) captures a small copy of the
//   frame, reads it back without stalling, hands finished read-backs over,
//   takes over the worker's results, eases the scene record and draws the
//   mask the effect samples;
// - the worker thread (SubjectWorker) analyses one handed-over frame at a
//   time and publishes mask bytes and a scene record.
// The render thread never waits for the worker or for the GPU.
#pragma once

#include <cstdint>

#include "analysis/subject_gpu.h"
#include "analysis/subject_hand_off.h"
#include "analysis/subject_stage.h"
#include "analysis/subject_worker.h"

namespace fx {

class Subject final : public SubjectStage {
 public:
  Subject() = default;
  ~Subject() override { stopWorker(); }  // no GL call: releaseGL came first
  Subject(const Subject&) = delete;
  Subject& operator=(const Subject&) = delete;

  bool initGL() override { return gpu.initGL(); }
  void update(std::uint32_t inputTexture, const float inputMax[2], std::int32_t width,
              std::int32_t height, MaskSource source, float soft, bool wantFaces, double now,
              double dt, std::uint32_t outputFbo) override {
    gpu.update(inputTexture, inputMax, width, height, source, soft, wantFaces, now, dt, outputFbo);
  }
  std::uint32_t maskTexture() const override { return gpu.maskTexture(); }
  // Stops and joins the worker first, then deletes the GL objects.
  void releaseGL() override;
  const SceneInfo& scene() const override { return gpu.smoothedScene(); }

  // Asks the worker to end and joins it; the hand-off's flags are clear
  // afterwards. The next update starts a new worker.
  void stopWorker() { worker.stop(); }

 private:
  SubjectHandOff handOff;
  SubjectWorker worker{handOff};
  SubjectGpu gpu{handOff, &worker};
};

}  // namespace fx
