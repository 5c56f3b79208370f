// fxhost render: frames from the test card, a picture, a video or an image
// sequence through the module, to a picture, a video or an image sequence,
// with time, tempo and parameters given per frame as a live host gives them.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <thread>

#include "host/tool/args.h"
#include "host/tool/media_io.h"
#include "host/tool/param_values.h"
#include "host/tool/progress.h"
#include "host/tool/session.h"

namespace fxhost {

int runRender(const std::vector<std::string>& args) {
  const std::vector<OptionSpec> specs = {{"in", true, false},     {"out", true, false},    {"param", true, true},
                                         {"size", true, false},   {"frames", true, false}, {"fps", true, false},
                                         {"start", true, false},  {"bpm", true, false},    {"no-pace", false, false},
                                         {"quiet", false, false}, {"log", false, false},   {"trace", false, false}};
  ParsedArgs parsed;
  std::string error;
  if (!parseArgs(args, specs, "render", &parsed, &error)) return fail(error);
  if (parsed.positional.size() != 1) return fail("usage: fxhost render MODULE [--in INPUT] --out OUTPUT [options]");
  const std::string out = parsed.value("out").value_or("");
  if (out.empty()) return fail("no output given (--out)");

  int width = 0, height = 0;
  long frames = -1;
  double fps = 0, start = 0, bpm = 0;
  if (auto v = parsed.value("size"); v && !parseSize(*v, &width, &height))
    return fail("--size '" + *v + "' is not WIDTHxHEIGHT (for example 1280x720)");
  if (auto v = parsed.value("frames"); v && (!parseCount(*v, &frames) || frames < 1))
    return fail("--frames '" + *v + "' is not a whole number of at least 1");
  if (auto v = parsed.value("fps"); v && (!parseNumber(*v, &fps) || fps <= 0 || fps > 1000))
    return fail("--fps '" + *v + "' is not a rate in frames per second (0 < fps <= 1000)");
  if (auto v = parsed.value("start"); v && (!parseNumber(*v, &start) || start < 0))
    return fail("--start '" + *v + "' is not a time in seconds (0 or more)");
  if (auto v = parsed.value("bpm"); v && (!parseNumber(*v, &bpm) || bpm <= 0 || bpm >= 1000))
    return fail("--bpm '" + *v + "' is not a tempo in beats per minute (0 < bpm < 1000)");
  const std::string in = parsed.value("in").value_or("");
  if (start > 0 && (in.empty() || isPicturePath(in))) return fail("--start needs a video or sequence input (--in)");
  const bool quiet = parsed.has("quiet");
  const bool trace = parsed.has("trace");

  Session session;
  if (!session.open(parsed.positional[0], parsed.has("log"), &error)) return fail(error);
  host::Module& module = *session.module;

  // Every parameter is checked before anything is rendered.
  std::vector<ParamTrack> tracks;
  for (const std::string& text : parsed.all("param")) {
    ParamTrack track;
    if (!parseParamTrack(module, text, &track, &error)) return fail(error);
    tracks.push_back(track);
  }

  SourceRequest request;
  request.path = in;
  if (width > 0) {
    request.cardWidth = width;
    request.cardHeight = height;
  }
  request.fps = fps;
  request.start = start;
  request.frames = frames;
  auto source = openSource(request, &error);
  if (!source) return fail(error);
  const int outWidth = width > 0 ? width : source->width;
  const int outHeight = height > 0 ? height : source->height;
  const double rate = fps > 0 ? fps : source->fps > 0 ? source->fps : 30.0;
  const long total = source->frameCount;
  for (const ParamTrack& track : tracks)
    if (track.sweep && total < 1) return fail("the sweep of '" + track.name + "' needs a known length; give --frames");
  if (!checkOutput(out, outWidth, outHeight, total, &error)) return fail(error);

  auto instance = host::Instance::create(module, outWidth, outHeight, &error);
  if (!instance) return fail(error);
  host::InputTexture input;
  host::OutputTarget target;
  if (!target.create(outWidth, outHeight)) return fail("cannot create a " + std::to_string(outWidth) + "x" +
                                                       std::to_string(outHeight) + " output framebuffer");
  auto sink = openSink(out, outWidth, outHeight, rate, &error);
  if (!sink) return fail(error);

  // Multi-frame renders run in real time by default: modules animate on their
  // own clocks, so each frame is submitted at its timestamp.
  const bool pace = !parsed.has("no-pace") && total != 1;
  Progress progress(total, !quiet && total != 1 && isatty(2));
  // Every failure once the sink is open: nothing partial stays behind.
  const auto abandon = [&](const std::string& message) {
    sink->abort();
    progress.finish();
    return fail(message);
  };
  const auto wallStart = std::chrono::steady_clock::now();
  host::Image frame, result;
  long done = 0;
  for (;; ++done) {
    if (gStopRequested) return abandon("interrupted; no output written");
    if (!source->next(&frame, &error)) {
      if (!error.empty() || gStopRequested)
        return abandon(gStopRequested ? "interrupted; no output written" : error);
      break;
    }
    if (!input.upload(frame)) return abandon("cannot upload frame " + std::to_string(done) + " as a texture");
    const double clipTime = start + done / rate;
    if (pace) std::this_thread::sleep_until(wallStart + std::chrono::duration<double>(done / rate));
    instance->setTime(clipTime);
    double barPhase = 0.0;
    if (bpm > 0) {
      const double bars = clipTime * bpm / 60.0 / 4.0;
      barPhase = bars - std::floor(bars);
      instance->setBeatInfo(static_cast<float>(bpm), static_cast<float>(barPhase));
    }
    for (const ParamTrack& track : tracks) instance->setParameter(track.index, track.valueAt(done, total));
    if (trace) {
      // What the module holds, read back through FF_GET_PARAMETER.
      std::printf("frame %ld time %.6f", done, clipTime);
      if (bpm > 0) std::printf(" phase %.6f", barPhase);
      for (const ParamTrack& track : tracks)
        std::printf(" | %s=%.6g (%s)", track.name.c_str(), instance->getParameter(track.index),
                    instance->display(track.index).c_str());
      std::printf("\n");
    }
    const std::size_t before = module.messages().size();
    if (!instance->process(input, target))
      return abandon("'" + module.name() + "' failed to process frame " + std::to_string(done) +
                     moduleMessagesSince(module, before));
    if (!target.read(&result) || !sink->write(result, &error)) {
      // Ctrl-C reaches ffmpeg too, which may stop reading first.
      if (gStopRequested) return abandon("interrupted; no output written");
      return abandon(error.empty() ? "cannot read the rendered frame back" : error);
    }
    progress.update(done + 1);
  }
  progress.finish();
  if (gStopRequested) return abandon("interrupted; no output written");
  if (done == 0) return abandon("the input '" + in + "' gave no frames");
  if (!sink->finish(&error)) return fail(error);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  if (!quiet)
    std::printf("wrote %s: %ld frame%s, %dx%d, %.6g fps, %.2f s\n", out.c_str(), done, done == 1 ? "" : "s", outWidth,
                outHeight, rate, seconds);
  return 0;
}

}  // namespace fxhost
