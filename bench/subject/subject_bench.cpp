// The subject stage's cost on the render thread at 1920 x 1080, frames paced
// at 60 per second with the real worker running, as a live host would drive
// it. Per step of update: what the render thread spends submitting (its own
// time, the GPU's work left in flight) and, in a second run, the same with
// the GPU's part included (glFinish after each step). Then the longest update
// without the mask pass, and the latency in frames from a change of picture
// (no person <-> person) to the first taken result that reflects it.
// Usage: subject_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "analysis/subject_gpu.h"
#include "analysis/subject_hand_off.h"
#include "analysis/subject_worker.h"
#include "host/egl_context.h"
#include "host/gl_targets.h"
#include "host/image.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kFrame = 1.0 / 60.0;
const char* const kSteps[] = {"prepare", "collect + hand-over", "capture", "take-over + upload",
                              "mask pass"};

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

// The photo centred in a black 1920 x 1080 frame, scaled to its height.
host::Image frameOf(const char* path) {
  host::Image photo;
  std::string error;
  if (!host::loadImage(path, &photo, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(1);
  }
  host::Image frame(kWidth, kHeight);
  const int side = kHeight;
  const int left = (kWidth - side) / 2;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = frame.pixel(x, y);
      p[3] = 255;
      if (x < left || x >= left + side) continue;
      const std::uint8_t* q = photo.pixel((x - left) * photo.width / side, y * photo.height / side);
      p[0] = q[0];
      p[1] = q[1];
      p[2] = q[2];
    }
  }
  return frame;
}

struct Run {
  std::vector<double> steps[5];
  std::vector<double> withoutMask;  // prepare .. take-over
  std::vector<int> latencies;
};

// Marks the end of each step of an update, after the GPU's part when asked.
class StepClock final : public fx::UpdateSteps {
 public:
  explicit StepClock(bool finishEachStep) : finish(finishEachStep) {}
  void stepDone(fx::UpdateStep step) override {
    if (finish) glFinish();
    marks[static_cast<int>(step) + 1] = Clock::now();
  }
  Clock::time_point marks[6];

 private:
  bool finish;
};

// frames paced at 60 per second; the picture switches between `a` and `b`
// every `period` frames.
Run run(fx::SubjectGpu& subject, const host::InputTexture& a, const host::InputTexture& b,
        const host::OutputTarget& out, int frames, bool finishEachStep, int period) {
  Run result;
  const float inputMax[2] = {1.0f, 1.0f};
  const Clock::time_point start = Clock::now();
  int switchedAt = 0;
  bool wantPerson = false;
  bool waiting = false;
  for (int frame = 0; frame < frames; ++frame) {
    if (frame % period == 0) {
      wantPerson = (frame / period) % 2 == 1;
      switchedAt = frame;
      waiting = frame > 0;  // the first stretch shows no change
    }
    const host::InputTexture& input = wantPerson ? b : a;
    StepClock clock(finishEachStep);
    Clock::time_point* marks = clock.marks;
    marks[0] = Clock::now();
    const double now = frame * kFrame;
    subject.update(input.handle(), inputMax, kWidth, kHeight, fx::AiPerson, 0.25f, true, now,
                   kFrame, out.fbo(), &clock);
    for (int i = 0; i < 5; ++i) result.steps[i].push_back(ms(marks[i + 1] - marks[i]));
    result.withoutMask.push_back(ms(marks[4] - marks[0]));
    if (waiting && subject.smoothedScene().hasPerson == wantPerson && frame > switchedAt) {
      result.latencies.push_back(frame - switchedAt);
      waiting = false;
    }
    // A host's frame: the effect draws and the frame is shown.
    glFinish();
    std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>((frame + 1) * kFrame)));
  }
  return result;
}

void report(const char* title, const Run& r) {
  std::printf("\n%s\n  %-22s %8s %8s %8s\n", title, "step", "median", "p99", "max");
  double total = 0.0;
  for (int i = 0; i < 5; ++i) {
    const double median = percentile(r.steps[i], 0.5);
    total += median;
    std::printf("  %-22s %8.3f %8.3f %8.3f\n", kSteps[i], median, percentile(r.steps[i], 0.99),
                percentile(r.steps[i], 1.0));
  }
  std::printf("  %-22s %8.3f %8.3f %8.3f\n", "update without mask", percentile(r.withoutMask, 0.5),
              percentile(r.withoutMask, 0.99), percentile(r.withoutMask, 1.0));
  std::printf("  sum of step medians %.3f ms\n", total);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(120, std::atoi(argv[1])) : 1000;
  host::EglContext context;
  if (!context.create(4, 1)) {
    std::fprintf(stderr, "%s\n", context.error().c_str());
    return 1;
  }
  std::string error;
  if (!host::loadHostGl(&error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  host::InputTexture rocket, astronaut;
  rocket.upload(frameOf(QELFX_TEST_DATA "/rocket.jpg"));
  astronaut.upload(frameOf(QELFX_TEST_DATA "/astronaut.jpg"));
  host::OutputTarget output;
  output.create(kWidth, kHeight);

  fx::SubjectHandOff handOff;
  fx::SubjectWorker worker(handOff);
  fx::SubjectGpu subject(handOff, &worker);
  if (!subject.initGL()) return 1;
  std::printf("subject stage at %dx%d, frames paced at 60/s, \"AI Person\", faces on, %d frames\n",
              kWidth, kHeight, frames);
  const Run submit = run(subject, rocket, astronaut, output, frames, false, 90);
  report("render thread, ms per frame (GPU work left in flight)", submit);
  const Run finished = run(subject, rocket, astronaut, output, std::min(frames, 300), true, 90);
  report("with the GPU's part (glFinish after each step), ms per frame", finished);

  std::vector<double> latency(submit.latencies.begin(), submit.latencies.end());
  std::printf(
      "\nlatency from a change of picture to the first result that shows it, frames at "
      "60/s: median %.0f, max %.0f over %zu changes\n",
      percentile(latency, 0.5), percentile(latency, 1.0), latency.size());
  worker.stop();
  subject.releaseGL();
  return 0;
}
