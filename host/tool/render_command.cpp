// fxhost render: frames from the test card, a picture, a video or an image
// sequence through the module, to a picture, a video or an image sequence,
// with time, tempo and parameters given per frame as a live host gives them.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/tool/args.h"
#include "host/tool/commands.h"
#include "host/tool/media_io.h"
#include "host/tool/param_values.h"
#include "host/tool/progress.h"
#include "host/tool/session.h"
#include "host/tool/temp_files.h"
#include "host/tool/virtual_clock.h"

namespace fxhost {

namespace {

struct RenderOptions {
  std::string modulePath, out;
  std::vector<std::string> ins;  // one per input, in order
  std::vector<std::string> params;
  int width = 0, height = 0;        // 0 = the input's size
  int fitWidth = 0, fitHeight = 0;  // --fit: the largest size within, in the input's aspect
  long frames = -1;
  double fps = 0, start = 0, bpm = 0;
  long long maxPixels = host::kDefaultMaxPixels;
  bool realtime = false, quiet = false, trace = false, log = false, allowShort = false,
       loadGl = false;
};

// Everything a render holds; the context outlives the rest.
struct RenderJob {
  Session session;
  std::vector<ParamTrack> tracks;
  // One per --in; for none, the test card (sent to an effect, or only
  // counting frames for a module that takes no input).
  std::vector<std::unique_ptr<FrameSource>> sources;
  std::unique_ptr<host::Instance> instance;
  std::vector<std::unique_ptr<host::InputTexture>> inputs;  // what each frame sends
  host::OutputTarget target;
  std::unique_ptr<FrameSink> sink;
  int width = 0, height = 0;
  double rate = 30.0;
  long total = -1;
  bool totalEstimated = false;
};

}  // namespace

const OptionTable& renderOptions() {
  static const OptionTable table = {
      {.name = "in",
       .argument = "INPUT",
       .help = "picture, video or sequence (frame%04d.png); default: the test card for an effect, "
               "nothing for a source; a mixer takes one --in per input, in order",
       .repeatable = true},
      {.name = "out",
       .argument = "OUTPUT",
       .help = "picture, video or sequence (frame%04d.png); '-' writes a PNG to standard output"},
      options::param(
          "a constant in the parameter's own units (its range, a whole number for integers, "
          "on/off, an option name: Palette=Ocean, or text); Name=a:b sweeps linearly over the "
          "clip; Name@S pulses an event: on for the one frame at S seconds"),
      {.name = "size",
       .argument = "WxH",
       .help = "output size (default: the input's, or 1280x720)",
       .check = sizeValue},
      {.name = "fit",
       .argument = "WxH",
       .help = "the largest output size within WxH in the input's aspect",
       .check = sizeValue},
      {.name = "frames",
       .argument = "N",
       .help = "frames to render (default: the whole input, or 1)",
       .check = countValue},
      {.name = "fps",
       .argument = "F",
       .help = "frame rate, 0.1 to 1000 (default: the input's, or 30)",
       .check = fpsValue},
      {.name = "start",
       .argument = "S",
       .help = "skip S seconds of the input",
       .check = secondsValue},
      {.name = "bpm",
       .argument = "B",
       .help = "send tempo B and the bar phase of the clip time (4 beats to the bar)",
       .check =
           [](const std::string& value, std::string* expected) {
             double bpm = 0;
             *expected = "a tempo in beats per minute (0 < bpm < 1000)";
             return parseNumber(value, &bpm) && bpm > 0 && bpm < 1000;
           }},
      {.name = "realtime",
       .help = "submit frames at their timestamps on the real clock, as a live host does; by "
               "default the module's clock reads each frame's time (n / fps), so renders repeat "
               "exactly however fast the machine is"},
      {.name = "no-pace", .help = "the default: frames as fast as they render (not --realtime)"},
      {.name = "allow-short", .help = "accept an input that ends before the length it announces"},
      options::loadGl(),
      options::maxPixels(),
      options::quiet(),
      options::yes(),
      {.name = "trace",
       .help = "print each frame's time and the parameter values the module reports back"},
      options::log(),
  };
  return table;
}

namespace {

// The command line, checked; the exit status of a failure, with `error`.
int parseRenderOptions(const std::vector<std::string>& args, RenderOptions* o, std::string* error) {
  ParsedArgs parsed;
  if (int status = parseArgs(args, renderOptions(), "render", &parsed, error)) return status;
  const auto usage = [&](const std::string& message) {
    *error = message;
    return kExitUsage;
  };
  if (parsed.positional.size() != 1)
    return usage("usage: fxhost render MODULE [--in INPUT] --out OUTPUT [options]");
  o->modulePath = parsed.positional[0];
  o->out = parsed.value("out").value_or("");
  o->ins = parsed.all("in");
  o->params = parsed.all("param");
  if (o->out.empty()) return usage("no output given (--out)");
  parsed.size("size", &o->width, &o->height);
  parsed.size("fit", &o->fitWidth, &o->fitHeight);
  if (o->fitWidth > 0 && o->width > 0) return usage("give --size or --fit, not both");
  o->frames = parsed.count("frames", -1);
  o->fps = parsed.number("fps", 0);
  o->start = parsed.number("start", 0);
  o->bpm = parsed.number("bpm", 0);
  o->maxPixels = parsed.count("max-pixels", host::kDefaultMaxPixels);
  if (o->start > 0 && std::none_of(o->ins.begin(), o->ins.end(),
                                   [](const std::string& in) { return !isPicturePath(in); }))
    return usage("--start needs a video or sequence input (--in)");
  o->realtime = parsed.has("realtime");
  if (o->realtime && parsed.has("no-pace"))
    return usage("--realtime and --no-pace contradict each other");
  o->quiet = parsed.has("quiet");
  o->trace = parsed.has("trace");
  o->log = parsed.has("log");
  o->allowShort = parsed.has("allow-short");
  o->loadGl = parsed.has("load-gl");
  if (!parsed.has("yes") && outputExists(o->out))
    return usage("'" + o->out + "' exists; give -y to replace it");
  return 0;
}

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

// The module and the parameters given for it; the exit status of a failure,
// with `error`.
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

// Input, instance, GL targets and output, each checked before the first
// frame renders.
bool prepareRender(const RenderOptions& o, RenderJob* job, std::string* error) {
  host::Module& module = *job->session.module;
  if (!checkInputCount(module, o.ins.size(), error)) return false;
  SourceRequest request;
  if (o.width > 0) {
    request.cardWidth = o.width;
    request.cardHeight = o.height;
  }
  request.fps = o.fps;
  request.start = o.start;
  request.frames = o.frames;
  request.maxPixels = o.maxPixels;
  const std::vector<std::string> paths = o.ins.empty() ? std::vector<std::string>{""} : o.ins;
  for (const std::string& path : paths) {
    request.path = path;
    job->sources.push_back(openSource(request, error));
    if (!job->sources.back()) return false;
    const FrameSource& source = *job->sources.back();
    if (source.frameCount > 0 && (job->total < 1 || source.frameCount < job->total)) {
      job->total = source.frameCount;
      job->totalEstimated = source.frameCountEstimated;
    }
  }
  for (FFUInt32 i = 0; i < module.inputsToSend(o.ins.size()); ++i)
    job->inputs.push_back(std::make_unique<host::InputTexture>());
  const FrameSource& first = *job->sources.front();
  job->width = o.width > 0 ? o.width : first.width;
  job->height = o.height > 0 ? o.height : first.height;
  if (o.fitWidth > 0) {
    // The input's aspect within the box; even sides where the box allows,
    // as most video codecs want.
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
  job->rate = o.fps > 0 ? o.fps : first.fps >= kMinFps && first.fps <= kMaxFps ? first.fps : 30.0;
  for (const ParamTrack& track : job->tracks)
    if (track.sweep && job->total < 1)
      return *error = "the sweep of '" + track.name + "' needs a known length; give --frames",
             false;
  if (!checkOutput(o.out, job->width, job->height, job->total, o.maxPixels, error)) return false;
  job->instance = host::Instance::create(module, job->width, job->height, error);
  if (!job->instance) return false;
  if (!job->target.create(job->width, job->height))
    return *error = "cannot create a " + std::to_string(job->width) + "x" +
                    std::to_string(job->height) + " output framebuffer",
           false;
  removeStaleTemporaries(outputFolder(o.out));
  // The first input's audio goes into a clip unchanged, from the same start.
  AudioSource audio;
  if (!o.ins.empty() && carriesAudio(o.ins.front(), o.out)) audio = {o.ins.front(), o.start};
  job->sink = openSink(o.out, job->width, job->height, job->rate, error, audio);
  return job->sink != nullptr;
}

// Time, tempo and parameters of frame `n`, as a live host sends them before
// drawing; with --trace, what the module holds afterwards.
void sendFrameState(const RenderOptions& o, RenderJob& job, long n) {
  const double clipTime = o.start + n / job.rate;
  job.instance->setTime(clipTime);
  double barPhase = 0.0;
  if (o.bpm > 0) {
    const double bars = clipTime * o.bpm / 60.0 / 4.0;
    barPhase = bars - std::floor(bars);
    job.instance->setBeatInfo(static_cast<float>(o.bpm), static_cast<float>(barPhase));
  }
  for (const ParamTrack& track : job.tracks) {
    if (track.isText) {
      if (n == 0) job.instance->setText(track.index, track.text);
    } else if (track.isPulse()) {
      job.instance->setParameter(track.index, track.pulseValue(clipTime, 1.0 / job.rate));
    } else {
      job.instance->setParameter(track.index, track.valueAt(n, job.total));
    }
  }
  if (!o.trace) return;
  // What the module holds, read back through FF_GET_PARAMETER; on stderr
  // when the picture itself goes to standard output.
  FILE* report = o.out == "-" ? stderr : stdout;
  std::fprintf(report, "frame %ld time %.6f", n, clipTime);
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

// Draws every frame of the input into the sink. False with `error` set on
// failure or interruption; `done` counts the frames written. The progress
// line ends when this returns.
bool renderFrames(const RenderOptions& o, RenderJob& job, long* done, std::string* error) {
  host::Module& module = *job.session.module;
  // By default the module's clock reads each frame's own time, so a render
  // is the same however fast the machine is. --realtime submits each frame
  // at its timestamp on the real clock instead, as a live host does.
  const bool pace = o.realtime && job.total != 1;
  if (!o.realtime && !frameTimeActive())
    std::fprintf(stderr,
                 "fxhost: warning: another clock_gettime stands before fxhost's; the module reads "
                 "real time\n");
  Progress progress(job.total, !o.quiet && job.total != 1 && isatty(2));
  const auto wallStart = std::chrono::steady_clock::now();
  const auto stop = [&](std::string message) {
    *error = gStopRequested ? std::string("interrupted; no output written") : std::move(message);
    return false;
  };
  std::vector<host::Image> frames(job.sources.size());
  std::vector<const host::InputTexture*> inputs;
  for (const auto& input : job.inputs) inputs.push_back(input.get());
  host::Image result;
  host::CallRecord* record = host::callRecord();
  for (*done = 0;; ++*done) {
    const long n = *done;
    if (gStopRequested) return stop("");
    // The render ends with its shortest input.
    for (std::size_t i = 0; i < job.sources.size(); ++i)
      if (!job.sources[i]->next(&frames[i], error))
        return error->empty() && !gStopRequested ? true : stop(*error);
    for (std::size_t i = 0; i < inputs.size(); ++i)
      if (!job.inputs[i]->upload(frames[std::min(i, frames.size() - 1)]))
        return stop("cannot upload frame " + std::to_string(n) + " of input " +
                    std::to_string(i + 1) + " as a texture");
    if (pace &&
        !sleepUntil(wallStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>(n / job.rate))))
      return stop("");
    if (record) record->frame = n;
    if (!o.realtime) beginFrameTime(n / job.rate);
    sendFrameState(o, job, n);
    const std::size_t before = module.messages().size();
    const bool drawn = job.instance->process(inputs, job.target);
    endFrameTime();
    if (!drawn)
      return stop("'" + module.name() + "' failed to process frame " + std::to_string(n) +
                  moduleMessagesSince(module, before));
    // Ctrl-C reaches ffmpeg too, which may stop reading first.
    if (!job.target.read(&result)) return stop("cannot read the rendered frame back");
    if (!job.sink->write(result, error)) return stop(*error);
    progress.update(n + 1);
  }
}

}  // namespace

int runRender(const std::vector<std::string>& args) {
  RenderOptions o;
  std::string error;
  if (int status = parseRenderOptions(args, &o, &error)) return failWith(status, error);
  RenderJob job;
  if (int status = openModule(o, &job, &error)) return failWith(status, error);
  if (!prepareRender(o, &job, &error)) return fail(error);
  // Every failure once the sink is open: nothing partial stays behind.
  const auto abandon = [&](const std::string& message) {
    job.sink->abort();
    return fail(message);
  };
  const auto wallStart = std::chrono::steady_clock::now();
  long done = 0;
  if (!renderFrames(o, job, &done, &error)) return abandon(error);
  if (gStopRequested) return abandon("interrupted; no output written");
  if (done == 0) return abandon("the input gave no frames");
  // A clip that ends early (truncated, damaged) is not a finished render
  // unless the user accepts it.
  std::string shortfall;
  const long expected = job.total;
  if (expected > 0 && done < expected && !(job.totalEstimated && done == expected - 1)) {
    shortfall =
        "read " + std::to_string(done) + " of the " + std::to_string(expected) + " frames that " +
        (o.ins.size() == 1 ? "'" + o.ins[0] + "' announces" : std::string("the inputs announce"));
    if (!o.allowShort)
      return abandon(shortfall +
                     "; the input may be truncated (--allow-short renders what it has)");
  }
  if (!job.sink->finish(&error)) return fail(error);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  if (!o.quiet) {
    FILE* report = o.out == "-" ? stderr : stdout;
    std::fprintf(
        report,
        "wrote %s: %ld frame%s, %dx%d, %.6g fps, rendered in %.2f s (%.1f frames per second)\n",
        o.out == "-" ? "standard output" : o.out.c_str(), done, done == 1 ? "" : "s", job.width,
        job.height, job.rate, seconds, seconds > 0 ? done / seconds : 0.0);
    if (!shortfall.empty()) std::fprintf(report, "short input: %s\n", shortfall.c_str());
  }
  return 0;
}

}  // namespace fxhost
