// The subject stage's cost on the render thread at 1920 x 1080, frames paced
// at 60 per second with the real worker running, as a live host would drive
// it. Per step of update: what the render thread spends submitting (its own
// time, the GPU's work left in flight) and, in a second run, the same with
// the GPU's part included (glFinish after each step). Then the longest update
// without the mask pass, and the latency in frames from a change of picture
// (no person <-> person) to the first taken result that reflects it. In the
// second run each frame also times a copy of the frame (the baseline the
// mask pass is held to) and every tenth the refinement as first written.
// Usage: subject_bench [frames]
#include <sys/resource.h>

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
#include "gl/copy_pass.h"
#include "gl/fullscreen_triangle.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "host/gl_targets.h"
#include "host/image.h"
#include "host/platform/gl_context.h"
#include "tests/subject/refine_reference.h"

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

// Context switches of this thread so far: whether a long step blocked
// (voluntary: waited in the driver or on a lock) or was preempted by other
// work on the machine (involuntary).
struct Switches {
  long blocked = 0;
  long preempted = 0;
  static Switches now() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return {usage.ru_nvcsw, usage.ru_nivcsw};
  }
};

struct Run {
  std::vector<double> steps[5];
  std::vector<double> withoutMask;  // prepare .. take-over
  std::vector<Switches> switches;   // during prepare .. take-over
  std::vector<bool> personShown;    // the picture with the person
  std::vector<int> latencies;
  std::vector<double> copies;      // the frame copied, GPU's part included
  std::vector<double> references;  // the refinement as first written
};

// What the mask pass is measured against, drawn in the same frames.
struct Baselines {
  ShaderProgram copy;
  FullscreenTriangle triangle;
  testsupport::ReferenceRefine reference;
  RenderTarget referenceTarget;

  bool build() { return triangle.ensure() && buildCopyProgram(copy) && reference.build(); }
  void release() {
    copy.release();
    triangle.release();
    reference.release();
    referenceTarget.release();
  }
  // The host's copy pass over the whole frame.
  double timeCopy(const host::InputTexture& input, const host::OutputTarget& out) {
    const float inputMax[2] = {1.0f, 1.0f};
    glFinish();
    const Clock::time_point begin = Clock::now();
    glBindFramebuffer(GL_FRAMEBUFFER, out.fbo());
    glViewport(0, 0, kWidth, kHeight);
    drawCopyPass(copy, triangle, input.handle(), inputMax);
    glFinish();
    return ms(Clock::now() - begin);
  }
  // The first refinement, at the stage's mask size, from its network mask.
  double timeReference(const fx::SubjectGpu& subject, const host::InputTexture& input) {
    const float inputMax[2] = {1.0f, 1.0f};
    const Texture2D& mask = subject.networkMask();
    const Texture2D& target = subject.maskTarget().texture;
    referenceTarget.ensure(target.width, target.height, GL_R8, true, false);
    glFinish();
    const Clock::time_point begin = Clock::now();
    referenceTarget.bind(0);
    glViewport(0, 0, target.width, target.height);
    reference.draw(mask.name, mask.width, mask.height, input.handle(), inputMax, 0.25f);
    glFinish();
    return ms(Clock::now() - begin);
  }
};

// Marks the end of each step of an update, after the GPU's part when asked.
class StepClock final : public fx::UpdateSteps {
 public:
  explicit StepClock(bool finishEachStep) : finish(finishEachStep) {}
  void stepDone(fx::UpdateStep step) override {
    if (finish) glFinish();
    marks[static_cast<int>(step) + 1] = Clock::now();
    if (step == fx::UpdateStep::TakeOver) afterTakeOver = Switches::now();
  }
  Clock::time_point marks[6];
  Switches afterTakeOver;

 private:
  bool finish;
};

// frames paced at 60 per second; the picture switches between `a` and `b`
// every `period` frames.
Run run(fx::SubjectGpu& subject, const host::InputTexture& a, const host::InputTexture& b,
        const host::OutputTarget& out, int frames, bool finishEachStep, int period,
        Baselines* baselines = nullptr) {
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
    if (baselines) result.copies.push_back(baselines->timeCopy(input, out));
    StepClock clock(finishEachStep);
    Clock::time_point* marks = clock.marks;
    const Switches before = Switches::now();
    marks[0] = Clock::now();
    const double now = frame * kFrame;
    subject.update(input.handle(), inputMax, kWidth, kHeight, fx::AiPerson, 0.25f, true, now,
                   kFrame, out.fbo(), &clock);
    for (int i = 0; i < 5; ++i) result.steps[i].push_back(ms(marks[i + 1] - marks[i]));
    result.withoutMask.push_back(ms(marks[4] - marks[0]));
    result.switches.push_back({clock.afterTakeOver.blocked - before.blocked,
                               clock.afterTakeOver.preempted - before.preempted});
    result.personShown.push_back(wantPerson);
    if (baselines && frame % 10 == 5 && subject.hasResult())
      result.references.push_back(baselines->timeReference(subject, input));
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
  // Where the longest ones were: the first frames, or anywhere.
  std::vector<std::size_t> order(r.withoutMask.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return r.withoutMask[a] > r.withoutMask[b]; });
  std::printf("  longest updates without mask (frame: ms, blocked/preempted):");
  for (std::size_t i = 0; i < std::min<std::size_t>(5, order.size()); ++i)
    std::printf(" %zu: %.3f %ld/%ld", order[i], r.withoutMask[order[i]],
                r.switches[order[i]].blocked, r.switches[order[i]].preempted);
  std::printf("\n");
  int over = 0, blocked = 0, preempted = 0;
  for (std::size_t i = 1; i < r.withoutMask.size(); ++i) {
    if (r.withoutMask[i] <= 1.0) continue;
    ++over;
    blocked += r.switches[i].blocked > 0 ? 1 : 0;
    preempted += r.switches[i].preempted > 0 ? 1 : 0;
  }
  std::printf(
      "  after the first frame: max %.3f ms; %d over 1 ms, of them %d blocked, %d preempted\n",
      *std::max_element(r.withoutMask.begin() + 1, r.withoutMask.end()), over, blocked, preempted);
  std::printf("  sum of step medians %.3f ms\n", total);
  if (r.copies.empty()) return;
  const double copy = percentile(r.copies, 0.5);
  const double reference = percentile(r.references, 0.5);
  std::vector<double> withPerson, without;
  for (std::size_t i = 0; i < r.steps[4].size(); ++i)
    (r.personShown[i] ? withPerson : without).push_back(r.steps[4][i]);
  std::printf("  copy of the frame      %8.3f ms median\n", copy);
  std::printf("  mask pass / copy       %8.2f (person shown %.2f, no person %.2f)\n",
              percentile(r.steps[4], 0.5) / copy, percentile(withPerson, 0.5) / copy,
              percentile(without, 0.5) / copy);
  std::printf("  first refinement       %8.3f ms median over %zu frames, / copy %.2f\n", reference,
              r.references.size(), reference / copy);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(120, std::atoi(argv[1])) : 1000;
  host::GlContext context;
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
  Baselines baselines;
  if (!baselines.build()) return 1;
  const Run finished =
      run(subject, rocket, astronaut, output, std::min(frames, 300), true, 90, &baselines);
  report("with the GPU's part (glFinish after each step), ms per frame", finished);

  std::vector<double> latency(submit.latencies.begin(), submit.latencies.end());
  std::printf(
      "\nlatency from a change of picture to the first result that shows it, frames at "
      "60/s: median %.0f, max %.0f over %zu changes\n",
      percentile(latency, 0.5), percentile(latency, 1.0), latency.size());
  worker.stop();
  subject.releaseGL();
  baselines.release();
  return 0;
}
