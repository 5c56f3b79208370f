// fxhost render: frames from the test card, a picture, a video or an image
// sequence through the module, to a picture, a video or an image sequence,
// with time, tempo and parameters given per frame as a live host gives them.
#include <cstdio>

#include "host/platform/thread_settle.h"
#include "host/tool/args.h"
#include "host/tool/commands.h"
#include "host/tool/progress.h"
#include "host/tool/render_job.h"
#include "host/tool/supervisor.h"

namespace fxhost {

// Turns a command line into a finished output or an exit status. The option table drives the
// parsing, and openModule consults it again for the status of a bad parameter. runRender then goes
// through fixed stages sharing one RenderJob: load the module, prepare inputs and sink, draw the
// frames, and judge whether enough were written. From the moment the sink is open, the render ends
// either in finish(), which completes the output, or in abort().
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
       .help = "frames to write (default: the rest of the input, or 1)",
       .check = countValue},
      {.name = "fps",
       .argument = "F",
       .help = "frame rate, 0.1 to 1000 (default: the input's, or 30)",
       .check = fpsValue},
      {.name = "start",
       .argument = "S",
       .help = "render the part of the clip from S seconds on (to the nearest frame): the module's "
               "clock, tempo, pulses and sweeps follow the clip's own time, so parts rendered "
               "apart join into the whole render; for the test card, pictures and sources it "
               "shifts the clip's time",
       .check = secondsValue},
      {.name = "preroll",
       .argument = "S",
       .help = "draw the S seconds before --start without writing them, for modules that build "
               "on earlier frames",
       .check = secondsValue},
      options::hold(),
      {.name = "bpm",
       .argument = "B",
       .help = "send tempo B and the bar phase of the clip time (4 beats to the bar)",
       .check =
           [](const std::string& value, std::string* expected) {
             double bpm = 0;
             *expected = "a tempo in beats per minute (0 < bpm < 1000)";
             // Both bounds are exclusive. Zero has to be refused because a bpm of 0 in
             // RenderOptions means that no tempo is sent at all.
             return parseNumber(value, &bpm) && bpm > 0 && bpm < 1000;
           }},
      {.name = "realtime",
       .help = "submit frames at their timestamps on the real clock, as a live host does; by "
               "default the module's clock reads each frame's time (n / fps) and each frame "
               "waits until the GPU and the module's threads are done with it, so renders repeat "
               "exactly however fast and busy the machine is"},
      {.name = "no-pace", .help = "the default: frames as fast as they settle (not --realtime)"},
      {.name = "allow-short", .help = "accept an input that ends before the length it announces"},
      options::loadGl(),
      options::maxPixels(),
      options::quiet(),
      options::yes(),
      {.name = "trace",
       .help = "print each frame's time and the parameter values the module reports back"},
      options::log(),
      options::timeout(),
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
  // A missing --out and an empty one both become an empty string, so the single test below catches
  // the two.
  o->out = parsed.value("out").value_or("");
  o->ins = parsed.all("in");
  o->params = parsed.all("param");
  if (o->out.empty()) return usage("no output given (--out)");
  parsed.size("size", &o->width, &o->height);
  parsed.size("fit", &o->fitWidth, &o->fitHeight);
  // chooseSize lets the fitted size overwrite width and height, so with both options given --size
  // would be silently lost.
  if (o->fitWidth > 0 && o->width > 0) return usage("give --size or --fit, not both");
  // -1 stands for not given: openInputs then asks for one frame when every input is a still, and
  // for the rest of the clip otherwise.
  o->frames = parsed.count("frames", -1);
  // 0 stands for not given: the rate then comes from the first input if it lies within kMinFps and
  // kMaxFps, and is 30 otherwise.
  o->fps = parsed.number("fps", 0);
  o->start = parsed.number("start", 0);
  o->bpm = parsed.number("bpm", 0);
  o->maxPixels = parsed.count("max-pixels", host::kDefaultMaxPixels);
  o->preroll = parsed.number("preroll", 0);
  o->hold = parsed.number("hold", kDefaultHold);
  o->timeout = parsed.number("timeout", 0);
  o->realtime = parsed.has("realtime");
  // --no-pace sets nothing, as it names the default; it is looked up only to reject this pair.
  if (o->realtime && parsed.has("no-pace"))
    return usage("--realtime and --no-pace contradict each other");
  o->quiet = parsed.has("quiet");
  o->trace = parsed.has("trace");
  o->log = parsed.has("log");
  o->allowShort = parsed.has("allow-short");
  o->loadGl = parsed.has("load-gl");
  // Checked before the module is loaded, so a refused overwrite costs no rendering and leaves the
  // existing output as it is.
  if (!parsed.has("yes") && outputExists(o->out))
    return usage("'" + o->out + "' exists; give -y to replace it");
  return 0;
}

}  // namespace

int runRender(const std::vector<std::string>& args) {
  RenderOptions o;
  std::string error;
  if (int status = parseRenderOptions(args, &o, &error)) return failWith(status, error);
  // Set before openModule so that the limit is already in place when the module is first loaded; 0
  // means no limit.
  limitModuleCalls(o.timeout);
  if (!o.realtime) host::platform::drawOnFlushingThread();
  RenderJob job;
  if (int status = openModule(o, &job, &error)) return failWith(status, error);
  // prepareRender opens the sink as its last step, so when it fails there is no sink to abort and
  // a plain fail() is enough.
  if (!prepareRender(o, &job, &error)) return fail(error);
  // Every failure once the sink is open: nothing partial stays behind.
  const auto abandon = [&](const std::string& message) {
    job.sink->abort();
    return fail(message);
  };
  RenderCount count;
  if (!renderFrames(o, job, &count, &error)) return abandon(error);
  const long done = count.written;
  // renderFrames reports interruptions it notices itself; this catches a stop that arrives after
  // its last check, before anything is put in place.
  if (gStopRequested) return abandon("interrupted; no output written");
  // renderFrames counts an input that ends early as success, even at the first read or within the
  // pre-roll, where nothing has been written yet.
  if (done == 0) return abandon("the input gave no frames");
  // A clip that ends early (truncated, damaged) is not a finished render
  // unless the user accepts it.
  std::string shortfall;
  const long expected = job.total;
  // An estimated total may be one frame too high, so 99 of an estimated 100 passes, while 98 is
  // short, and so is 99 of an exact 100. An unknown total (-1) is never compared.
  if (expected > 0 && done < expected && !(job.totalEstimated && done == expected - 1)) {
    shortfall =
        "read " + std::to_string(done) + " of the " + std::to_string(expected) + " frames that " +
        (o.ins.size() == 1 ? "'" + o.ins[0] + "' announces" : std::string("the inputs announce"));
    // With --allow-short the message is kept rather than dropped, and is printed after the
    // summary.
    if (!o.allowShort)
      return abandon(shortfall +
                     "; the input may be truncated (--allow-short renders what it has)");
  }
  // The summary waits for finish(), so it never reports an output that could not be completed.
  if (!job.sink->finish(&error)) return fail(error);
  if (!o.quiet) {
    // With '-' the PNG itself goes to standard output, and report text mixed into it would corrupt
    // the picture.
    FILE* report = o.out == "-" ? stderr : stdout;
    const char* name = o.out == "-" ? "standard output" : o.out.c_str();
    // A held still writes one frame however many were drawn, so it reports the held count instead
    // of a rendering speed.
    if (job.hold)
      std::fprintf(report, "wrote %s: 1 frame, %dx%d, held for %ld frames at %.6g fps in %.2f s\n",
                   name, job.width, job.height, count.held, job.rate, count.seconds);
    else
      std::fprintf(
          report,
          "wrote %s: %ld frame%s, %dx%d, %.6g fps, rendered in %.2f s (%.1f frames per second)\n",
          name, done, done == 1 ? "" : "s", job.width, job.height, job.rate, count.seconds,
          framesPerSecond(done, count.seconds));
    // Reached with a shortfall only when --allow-short accepted it; --quiet hides this note along
    // with the summary.
    if (!shortfall.empty()) std::fprintf(report, "short input: %s\n", shortfall.c_str());
  }
  return 0;
}

}  // namespace fxhost
