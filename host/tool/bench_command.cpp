// fxhost bench: milliseconds per frame through the module, for its effect
// path and at its bypass setting ("Mix" 0) where it has one.
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "gl/gl_api.h"
#include "host/tool/args.h"
#include "host/tool/check_runner.h"
#include "host/tool/commands.h"
#include "host/tool/media_io.h"
#include "host/tool/param_values.h"
#include "host/tool/session.h"

namespace fxhost {

namespace {

struct Stats {
  double median = 0, p10 = 0, p90 = 0, min = 0, max = 0;
};

// Sorts its own copy, so the caller's list keeps its order. `ms` must not be empty: front() and
// size() - 1 have no meaning then. runBench ensures it, since --frames is at least 1 and the
// bypass list is passed only when there is a bypass.
Stats summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  // Nearest value, without interpolation. With 60 frames p10 is index 6 (0.1 * 59 + 0.5 = 6.4) and
  // p90 is index 53.
  auto at = [&](double q) { return ms[static_cast<std::size_t>(q * (ms.size() - 1) + 0.5)]; };
  const std::size_t n = ms.size();
  Stats s;
  // An even count has no middle value, so the two around it are averaged: indices 29 and 30 of 60.
  s.median = n % 2 ? ms[n / 2] : 0.5 * (ms[n / 2 - 1] + ms[n / 2]);
  s.p10 = at(0.1);
  s.p90 = at(0.9);
  s.min = ms.front();
  s.max = ms.back();
  return s;
}

// Times `frames` frames (after a short warm-up), each with glFinish so the
// GPU work counts. With a bypass setting (`mix` >= 0), effect and bypass
// frames alternate, so that both see the same machine load: `ms` gets the
// effect frames, `bypassMs` the bypass frames.
bool timeFrames(host::Instance& instance, const std::vector<const host::InputTexture*>& input,
                const host::OutputTarget& target, long frames, int mix, std::vector<double>* ms,
                std::vector<double>* bypassMs) {
  // The effect setting is whatever "Mix" holds on entry, so constants from the command line must
  // have been applied before this.
  const float mixOn = mix >= 0 ? instance.getParameter(mix) : 1.0f;
  const auto timed = [&](std::vector<double>* out) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!instance.process(input, target)) return false;
    // Inside the timed span, because process() may return while the GPU still has work queued.
    glFinish();
    out->push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    return true;
  };
  // The first frames may carry one-time costs, so three are run and their times dropped. A failure
  // among them ends the run as well.
  std::vector<double> warmUp;
  for (int i = 0; i < 3; ++i)
    if (!timed(&warmUp)) return false;
  ms->clear();
  bypassMs->clear();
  for (long i = 0; i < frames; ++i) {
    // Looked at once per round. The result is the same false as for a failed frame; runBench reads
    // gStopRequested again to tell the two apart.
    if (gStopRequested) return false;
    // The round before left "Mix" at 0, so the effect setting goes back in first. Both parameter
    // changes lie outside the timed span.
    if (mix >= 0) instance.setParameter(mix, mixOn);
    if (!timed(ms)) return false;
    if (mix < 0) continue;
    instance.setParameter(mix, 0.0f);
    if (!timed(bypassMs)) return false;
  }
  // Leaves the instance as it was found, but only after a full run; the early returns skip this.
  if (mix >= 0) instance.setParameter(mix, mixOn);
  return true;
}

// Four decimals of a millisecond resolve 0.1 microsecond.
std::string statsJson(const Stats& s) {
  char text[192];
  std::snprintf(text, sizeof text,
                "{\"median\": %.4f, \"p10\": %.4f, \"p90\": %.4f, \"min\": %.4f, \"max\": %.4f}",
                s.median, s.p10, s.p90, s.min, s.max);
  return text;
}

// The label is padded to 7 characters; the bypass and ratio lines that runBench prints itself are
// spaced by hand to the same column.
void printStats(const char* label, const Stats& s) {
  std::printf("  %-7s median %8.3f ms   p10 %8.3f  p90 %8.3f  min %8.3f  max %8.3f\n", label,
              s.median, s.p10, s.p90, s.min, s.max);
}

}  // namespace

const OptionTable& benchOptions() {
  static const OptionTable table = {
      {.name = "size",
       .argument = "WxH",
       .help = "frame size (default 1920x1080)",
       .check = sizeValue},
      {.name = "frames",
       .argument = "N",
       .help = "effect frames to time, and as many bypass frames (default 60)",
       .check = countValue},
      {.name = "in",
       .argument = "PICTURE",
       .help = "the picture every frame gets (default: the test card)"},
      options::param("a constant in the parameter's own units, as for render"),
      {.name = "json", .help = "the results as JSON on standard output"},
      options::loadGl(),
      options::maxPixels(),
      options::log(),
  };
  return table;
}

int runBench(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  if (int status = parseArgs(args, benchOptions(), "bench", &parsed, &error))
    return failWith(status, error);
  if (parsed.positional.size() != 1) return usageError("usage: fxhost bench MODULE [options]");
  int width = 1920, height = 1080;
  // The result is ignored on purpose: without --size the call leaves the defaults as they are, and
  // a malformed size was already refused by parseArgs.
  parsed.size("size", &width, &height);
  const long frames = parsed.count("frames", 60);
  const long long maxPixels = parsed.count("max-pixels", host::kDefaultMaxPixels);

  Session session;
  if (!session.open(parsed.positional[0], parsed.has("log"), parsed.has("load-gl"), &error))
    return fail(error);
  host::Module& module = *session.module;
  std::vector<ParamTrack> constants;
  const auto sweepRefusal = [](const std::string& text) {
    return "bench takes constant parameters only, not '" + text + "'";
  };
  // These values passed the table's check of their form but can still be wrong for this module, so
  // they get the same exit status as a bad value found while parsing.
  if (!parseConstants(module, parsed.all("param"), sweepRefusal, &constants, &error))
    return failWith(badValueStatus(benchOptions(), "param"), error);

  SourceRequest request;
  request.path = parsed.value("in").value_or("");
  request.cardWidth = width;
  request.cardHeight = height;
  request.maxPixels = maxPixels;
  host::Image picture;
  if (!readPicture(request, &picture, &error)) return fail(error);

  // Instance, texture and target are declared after the session, so on every return they are
  // destroyed before it and the module they use.
  auto instance = host::Instance::create(module, width, height, &error);
  if (!instance) return fail(error);
  host::InputTexture input;
  host::OutputTarget target;
  if (!input.upload(picture) || !target.create(width, height))
    return fail("cannot create the GL textures");
  // The one picture goes to every input the module takes (none for a source).
  const std::vector<const host::InputTexture*> inputs(module.inputsToSend(1), &input);
  // Has to come before timeFrames, which takes the current "Mix" as the effect setting.
  applyConstants(constants, *instance);

  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const host::ParamInfo* mix = module.findParam("Mix");
  // Only a plain numeric "Mix" can be set to 0 for bypass; an option or text parameter of that
  // name counts as none.
  const bool hasBypass = mix && !mix->isOption() && !mix->isText();
  std::vector<double> ms, bypassMs;
  if (!timeFrames(*instance, inputs, target, frames, hasBypass ? mix->index : -1, &ms, &bypassMs))
    return fail(gStopRequested ? "interrupted"
                               : "'" + module.name() + "' failed to process a frame");
  const Stats effect = summarise(ms);
  // Without a bypass setting `bypassMs` is empty, which summarise() cannot take.
  const Stats bypass = hasBypass ? summarise(bypassMs) : Stats{};
  // How many times longer the effect takes: medians of 4 ms and 0.5 ms give 8. The test avoids
  // dividing by zero.
  const double ratio = bypass.median > 0 ? effect.median / bypass.median : 0.0;
  if (parsed.has("json")) {
    // No bypass setting, or a bypass too fast to time: no ratio.
    char ratioText[32] = "null";
    if (hasBypass && bypass.median > 0) std::snprintf(ratioText, sizeof ratioText, "%.4f", ratio);
    // Without a bypass setting, "bypass" is null and not a set of zeros, so a reader can tell
    // "none" from "very fast".
    std::printf(
        "{\"module\": %s, \"width\": %d, \"height\": %d, \"frames\": %ld, \"renderer\": %s,\n"
        " \"effect\": %s,\n \"bypass\": %s,\n \"ratio\": %s}\n",
        jsonString(module.name()).c_str(), width, height, frames,
        jsonString(renderer ? renderer : "").c_str(), statsJson(effect).c_str(),
        hasBypass ? statsJson(bypass).c_str() : "null", ratioText);
    return 0;
  }
  std::printf("%s at %dx%d, %ld frames, renderer %s\n", module.name().c_str(), width, height,
              frames, renderer ? renderer : "?");
  printStats("effect", effect);
  if (!hasBypass) {
    std::printf("  bypass  (the module has no \"Mix\" parameter)\n");
    return 0;
  }
  printStats("bypass", bypass);
  std::printf("  ratio   effect/bypass %.2f (medians; effect and bypass frames interleaved)\n",
              ratio);
  return 0;
}

}  // namespace fxhost
