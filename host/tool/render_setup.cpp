// fxhost render's set-up: module, parameters, inputs started at the part's
// first frame, instance, GL targets and output.
#include <algorithm>
#include <cmath>

#include "host/tool/args.h"
#include "host/tool/commands.h"
#include "host/tool/render_job.h"
#include "host/tool/temp_files.h"

namespace fxhost {

namespace {

// Too many or too few --in for what the module takes: say how many it needs.
// No --in at all is fine for a module that takes one input (the test card)
// or none.
bool checkInputCount(const host::Module& module, std::size_t given, std::string* error) {
  const FFUInt32 least = module.minInputs(), most = module.maxInputs();
  const auto inputs = [](FFUInt32 n) {
    return std::to_string(n) + (n == 1 ? " input" : " inputs");
  };
  const std::string who = "'" + module.name() + "' (" + module.typeName() + ")";
  if (given > most) {
    *error = who + " takes " + (most == 0 ? std::string("no input") : "at most " + inputs(most)) +
             ", but " + std::to_string(given) + " --in " + (given == 1 ? "was" : "were") + " given";
    return false;
  }
  if (given < least && (given > 0 || least > 1)) {
    *error = who + " needs " + (least == most ? "" : "at least ") + inputs(least) +
             ", one --in for each in order" + " (--in A --in B ...), but " + std::to_string(given) +
             (given == 1 ? " was" : " were") + " given";
    return false;
  }
  return true;
}

// The output size: --size, --fit within the first input's aspect, or the
// first input's own.
void chooseSize(const RenderOptions& o, const FrameSource& first, RenderJob* job) {
  job->width = o.width > 0 ? o.width : first.width;
  job->height = o.height > 0 ? o.height : first.height;
  if (o.fitWidth <= 0) return;
  // The input's aspect within the box; even sides where the box allows, as
  // most video codecs want.
  const double scale = std::min(static_cast<double>(o.fitWidth) / first.width,
                                static_cast<double>(o.fitHeight) / first.height);
  const auto side = [&](int source, int box) {
    int n = std::max(1, static_cast<int>(std::lround(source * scale)));
    if (n % 2 && n + 1 <= box) ++n;
    return std::min(n, box);
  };
  job->width = side(first.width, o.fitWidth);
  job->height = side(first.height, o.fitHeight);
}

// Opens every input, places the part on the clip's timeline and starts the
// inputs at its first drawn frame.
bool openInputs(const RenderOptions& o, RenderJob* job, std::string* error) {
  SourceRequest request;
  if (o.width > 0) {
    request.cardWidth = o.width;
    request.cardHeight = o.height;
  }
  request.fps = o.fps;
  request.maxPixels = o.maxPixels;
  const std::vector<std::string> paths = o.ins.empty() ? std::vector<std::string>{""} : o.ins;
  bool allStill = true;
  for (const std::string& path : paths) {
    request.path = path;
    job->sources.push_back(openSource(request, error));
    if (!job->sources.back()) return false;
    allStill = allStill && job->sources.back()->still;
  }
  const FrameSource& first = *job->sources.front();
  job->rate = o.fps > 0 ? o.fps : first.fps >= kMinFps && first.fps <= kMaxFps ? first.fps : 30.0;
  job->startFrame = std::lround(o.start * job->rate);
  job->prerollFrames = std::min(job->startFrame, std::lround(o.preroll * job->rate));
  const host::Module& module = *job->session.module;
  job->hold = o.hold > 0 && allStill && o.frames <= 1 && isPicturePath(o.out) &&
              module.inputsToSend(o.ins.size()) > 0;
  // Pictures and the card give one frame unless asked for more; clips give
  // what they have.
  const long part = o.frames > 0 ? o.frames : allStill ? 1 : -1;
  for (auto& source : job->sources) {
    if (!source->start(job->startFrame - job->prerollFrames,
                       part > 0 ? job->prerollFrames + part : -1, error))
      return false;
    const long frames = source->frameCount - job->prerollFrames;
    if (source->frameCount >= 0 && (job->total < 0 || frames < job->total)) {
      job->total = std::max(0L, frames);
      job->totalEstimated = source->clipFramesEstimated;
    }
    // The clip is the shortest input with a timeline of its own; without
    // one, it ends with the render.
    if (!source->still && (job->clipFrames < 0 || source->clipFrames < job->clipFrames))
      job->clipFrames = source->clipFrames;
  }
  if (allStill && job->total > 0) job->clipFrames = job->startFrame + job->total;
  for (const ParamTrack& track : job->tracks)
    if (track.sweep && job->clipFrames < 1)
      return *error = "the sweep of '" + track.name +
                      "' spans the clip, whose length the input does not tell",
             false;
  return true;
}

}  // namespace

int openModule(const RenderOptions& o, RenderJob* job, std::string* error) {
  if (!job->session.open(o.modulePath, o.log, o.loadGl, error)) return kExitFailed;
  for (const std::string& text : o.params) {
    ParamTrack track;
    if (!parseParamTrack(*job->session.module, text, &track, error))
      return badValueStatus(renderOptions(), "param");
    job->tracks.push_back(track);
  }
  return 0;
}

bool prepareRender(const RenderOptions& o, RenderJob* job, std::string* error) {
  host::Module& module = *job->session.module;
  if (!checkInputCount(module, o.ins.size(), error) || !openInputs(o, job, error)) return false;
  for (FFUInt32 i = 0; i < module.inputsToSend(o.ins.size()); ++i)
    job->inputs.push_back(std::make_unique<host::InputTexture>());
  chooseSize(o, *job->sources.front(), job);
  if (!checkOutput(o.out, job->width, job->height, job->total, o.maxPixels, error)) return false;
  job->instance = host::Instance::create(module, job->width, job->height, error);
  if (!job->instance) return false;
  if (!job->target.create(job->width, job->height))
    return *error = "cannot create a " + std::to_string(job->width) + "x" +
                    std::to_string(job->height) + " output framebuffer",
           false;
  removeStaleTemporaries(outputFolder(o.out));
  // The first input's audio goes into a clip unchanged, from the part's
  // start.
  AudioSource audio;
  if (!o.ins.empty() && carriesAudio(o.ins.front(), o.out))
    audio = {o.ins.front(), job->startFrame / job->rate};
  job->sink = openSink(o.out, job->width, job->height, job->rate, error, audio);
  return job->sink != nullptr;
}

}  // namespace fxhost
