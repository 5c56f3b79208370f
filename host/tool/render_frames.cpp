// fxhost render's frames: each sent its time, tempo and parameters as a live
// host sends them, drawn on the clip's own timeline, and written.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "host/platform/virtual_clock.h"
#include "host/tool/frame_step.h"
#include "host/tool/progress.h"
#include "host/tool/render_job.h"

namespace fxhost {

namespace {

// Frames between two frames drawn to keep the module's time going: under a
// second, as a module may take a longer pause for the end of a performance
// and start its time again (and the shell of this project does).
long clockStepFrames(double rate) { return std::max(1L, static_cast<long>(rate * 0.999)); }
// The side of the frames drawn only to keep the module's time going.
constexpr int kClockSide = 16;

// When frame `n` of a paced render is due, from its first.
std::chrono::steady_clock::duration frameOffset(long n, double rate) {
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(n / rate));
}

// Time, tempo and parameters of clip frame `clipFrame`, as a live host sends
// them before drawing; with --trace, what the module holds afterwards.
void sendFrameState(const RenderOptions& o, RenderJob& job, long clipFrame) {
  const double clipTime = clipFrame / job.rate;
  job.instance->setTime(clipTime);
  double barPhase = 0.0;
  if (o.bpm > 0) {
    const double bars = clipTime * o.bpm / 60.0 / 4.0;
    barPhase = bars - std::floor(bars);
    job.instance->setBeatInfo(static_cast<float>(o.bpm), static_cast<float>(barPhase));
  }
  for (const ParamTrack& track : job.tracks) {
    if (track.isText) {
      if (!job.textsSent) job.instance->setText(track.index, track.text);
    } else if (track.isPulse()) {
      job.instance->setParameter(track.index, track.pulseValue(clipTime, 1.0 / job.rate));
    } else {
      job.instance->setParameter(track.index, track.valueAt(clipFrame, job.clipFrames));
    }
  }
  job.textsSent = true;
  if (!o.trace) return;
  // What the module holds, read back through FF_GET_PARAMETER; on stderr
  // when the picture itself goes to standard output.
  FILE* report = o.out == "-" ? stderr : stdout;
  std::fprintf(report, "frame %ld time %.6f", clipFrame, clipTime);
  if (o.bpm > 0) std::fprintf(report, " phase %.6f", barPhase);
  const host::Module& module = *job.session.module;
  for (const ParamTrack& track : job.tracks) {
    const host::ParamInfo& param = module.params()[static_cast<std::size_t>(track.index)];
    const std::string display = job.instance->display(track.index);
    if (track.isText) {
      std::fprintf(report, " | %s=\"%s\"", track.name.c_str(),
                   host::escapeText(job.instance->getText(track.index)).c_str());
      continue;
    }
    const float value = job.instance->getParameter(track.index);
    // Options by name as well as by value.
    const host::ParamOption* option = nullptr;
    for (const host::ParamOption& o : param.options)
      if (o.value == value) option = &o;
    std::fprintf(report, " | %s=%.6g%s%s (%s)", track.name.c_str(), value, option ? " " : "",
                 option ? option->name.c_str() : "", display.c_str());
  }
  std::fprintf(report, "\n");
}

// The frames of one render: the inputs read, each frame drawn.
class FrameLoop {
 public:
  FrameLoop(const RenderOptions& o, RenderJob& job)
      : o_(o), job_(job), step_(o.realtime), frames_(job.sources.size()) {
    for (const auto& input : job.inputs) inputs_.push_back(input.get());
  }

  // The next frame of every input, uploaded; false at the end of the
  // shortest (`error` empty) or on failure.
  bool readInputs(long clipFrame, std::string* error) {
    for (std::size_t i = 0; i < job_.sources.size(); ++i)
      if (!job_.sources[i]->next(&frames_[i], error)) return false;
    for (std::size_t i = 0; i < inputs_.size(); ++i)
      if (!job_.inputs[i]->upload(frames_[std::min(i, frames_.size() - 1)]))
        return *error = "cannot upload frame " + std::to_string(clipFrame) + " of input " +
                        std::to_string(i + 1) + " as a texture",
               false;
    return true;
  }

  bool draw(long clipFrame, std::string* error) { return draw(clipFrame, job_.target, error); }

  bool draw(long clipFrame, const host::OutputTarget& target, std::string* error) {
    host::Module& module = *job_.session.module;
    if (host::CallRecord* record = host::callRecord()) record->frame = clipFrame;
    sendFrameState(o_, job_, clipFrame);
    const std::size_t before = module.messages().size();
    if (step_.draw(*job_.instance, inputs_, target, frameSeconds(clipFrame, job_.rate)))
      return true;
    *error = "'" + module.name() + "' failed to process frame " + std::to_string(clipFrame) +
             moduleMessagesSince(module, before);
    return false;
  }

  // Frames from the clip's start up to `clipFrame`, each under a second of
  // module clock from the next, with the inputs as they are: a module whose
  // time starts at its first frame then reads the clip's time at the part.
  // Only the module's time matters here, so the instance draws them small
  // (hosts resize instances between frames) where it lets itself be resized.
  bool keepTimeUntil(long clipFrame, std::string* error) {
    if (clipFrame <= 0) return true;
    host::OutputTarget small;
    const bool resized =
        small.create(kClockSide, kClockSide) && job_.instance->resize(kClockSide, kClockSide);
    for (long k = 0; k < clipFrame; k += clockStepFrames(job_.rate))
      if (gStopRequested || !draw(k, resized ? small : job_.target, error)) return false;
    if (resized && !job_.instance->resize(job_.width, job_.height))
      return *error = "'" + job_.session.module->name() + "' refused to be resized back to " +
                      std::to_string(job_.width) + "x" + std::to_string(job_.height),
             false;
    return true;
  }

  bool readBack(host::Image* image, std::string* error) {
    if (job_.target.read(image)) return true;
    *error = "cannot read the rendered frame back";
    return false;
  }

 private:
  const RenderOptions& o_;
  RenderJob& job_;
  FrameStep step_;
  std::vector<host::Image> frames_;
  std::vector<const host::InputTexture*> inputs_;
};

}  // namespace

bool renderFrames(const RenderOptions& o, RenderJob& job, RenderCount* count, std::string* error) {
  if (!o.realtime && !frameTimeActive())
    std::fprintf(stderr,
                 "fxhost: warning: another clock_gettime stands before fxhost's; the module reads "
                 "real time\n");
  const auto stop = [&](std::string message) {
    *error = gStopRequested ? std::string("interrupted; no output written") : std::move(message);
    return false;
  };
  FrameLoop loop(o, job);
  // A held still has nothing to pre-roll: the same picture is drawn anyway.
  const long first = job.hold ? job.startFrame : job.startFrame - job.prerollFrames;
  if (!loop.readInputs(first, error))
    return error->empty() && !gStopRequested ? true : stop(*error);
  // In real time the module reads the real clock: its time starts at the
  // first frame drawn, as in a live host.
  if (!o.realtime && !loop.keepTimeUntil(first, error)) return stop(*error);
  Progress progress(job.total, !o.quiet && job.total != 1);
  host::Image result;
  if (job.hold) {
    // One picture held on the clock, the last frame written.
    const auto heldStart = std::chrono::steady_clock::now();
    const auto drawHeld = [&](long n, host::Image* image) {
      count->held = n + 1;
      return (!o.realtime || sleepUntil(heldStart + frameOffset(n, job.rate))) &&
             loop.draw(job.startFrame + n, error) && loop.readBack(image, error);
    };
    if (!holdStill(job.rate, o.hold, drawHeld, &result)) return stop(*error);
    if (!job.sink->write(result, error)) return stop(*error);
    count->written = 1;
    count->seconds = progress.update(1);
    return true;
  }
  const auto wallStart = std::chrono::steady_clock::now();
  for (long n = 0;; ++n) {
    const long clipFrame = first + n;
    if (gStopRequested) return stop("");
    // The render ends with its shortest input.
    if (n > 0 && !loop.readInputs(clipFrame, error))
      return error->empty() && !gStopRequested ? true : stop(*error);
    // --realtime submits each frame at its timestamp on the real clock.
    if (o.realtime && !sleepUntil(wallStart + frameOffset(n, job.rate))) return stop("");
    if (!loop.draw(clipFrame, error)) return stop(*error);
    if (clipFrame < job.startFrame) continue;  // pre-roll: drawn, not written
    // Ctrl-C reaches ffmpeg too, which may stop reading first.
    if (!loop.readBack(&result, error) || !job.sink->write(result, error)) return stop(*error);
    count->seconds = progress.update(++count->written);
  }
}

}  // namespace fxhost
