// fxhost check: a conformance run for any FFGL 2 module, each check in its
// own child process.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <thread>

#include "gl/gl_state.h"
#include "host/gl_objects.h"
#include "host/platform/files.h"
#include "host/platform/module_exports.h"
#include "host/platform/process_memory.h"
#include "host/platform/thread_settle.h"
#include "host/tool/args.h"
#include "host/tool/check_hostile_host.h"
#include "host/tool/check_report.h"
#include "host/tool/check_runner.h"
#include "host/tool/commands.h"
#include "host/tool/frame_step.h"
#include "host/tool/session.h"
#include "host/tool/supervisor.h"

namespace fxhost {

namespace {

// Both the width and the height of the test frames in all checks but the timing one. Small frames
// keep a thousand lifecycle cycles quick, and one RGBA picture is 64 * 64 * 4 = 16384 channels.
constexpr int kSide = 64;

// What a host sends the module each frame: a source gets no input, whatever
// its input counts say.
FFUInt32 inputsFor(const host::Module& module) {
  // With zero inputs the callers build an empty texture list, so the module's frame struct carries
  // a count of 0 and a null array. The checks also use a zero here as their test for a source when
  // they word a verdict.
  return module.type() == FF_SOURCE ? 0 : module.inputsToSend(0);
}

// A context, the module, and one picture for its inputs.
struct Rig {
  // Declared first, so destroyed last: members die in reverse order, and the texture and target
  // below must release their GL names while the session is still open. Keep this order when adding
  // members that own GL objects.
  Session session;
  host::InputTexture input;
  host::OutputTarget target;
  // The output checks draw settled frames, as render does.
  bool settled = false;
  FrameStep step{false};

  // Set settled before calling, since it is read once, ahead of the session opening; setting it
  // later changes nothing. The picture and the target share one size, which the timing check
  // raises to 1920x1080. On false, detail holds the reason and the rig is not ready for drawing.
  bool open(const CheckContext& context, std::string* detail, int width = kSide,
            int height = kSide) {
    // Frames drawn settled (the output checks') see an infinitely fast GPU.
    if (settled) host::platform::drawOnFlushingThread();
    if (!session.open(context.modulePath, context.echoLog, context.loadGl, detail)) return false;
    if (!input.upload(host::makeTestCard(width, height)) || !target.create(width, height)) {
      *detail = "cannot create GL textures";
      return false;
    }
    return true;
  }
  // Dereferences the session's module, so it is for use after open() has returned true.
  host::Module& module() { return *session.module; }
  // Repeats one pointer for as many inputs as the module is sent: a mixer that takes two gets the
  // same test card twice. The pointers lead into this Rig, so the list must not outlive it.
  std::vector<const host::InputTexture*> inputs() {
    return std::vector<const host::InputTexture*>(inputsFor(module()), &input);
  }
};

// --- exports and identity -----------------------------------------------------

bool checkExports(const CheckContext& context, std::string* detail) {
  // A set, so the names come out sorted and the listing of extra exports is the same from run to
  // run.
  std::set<std::string> names;
  if (!moduleExports(context.modulePath, &names, detail)) return false;
  // The comma form used throughout these checks: the message is assigned to detail first, then the
  // expression yields false, so one return both explains and fails.
  if (!names.count("plugMain")) return *detail = "no plugMain exported", false;
  std::string extra;
  // Counts only the extra names, because the increment sits behind the two name tests. At most
  // eight are listed, while the exports figure below still counts the full set.
  int shown = 0;
  for (const std::string& name : names)
    if (name != "plugMain" && name != "SetLogCallback" && shown++ < 8)
      extra += (extra.empty() ? "" : ", ") + name;
  // Recorded ahead of the verdict, so a run that ends in the warning still reports its number.
  checkFigure("exports", static_cast<double>(names.size()));
  // Harmless to a host, which looks up plugMain alone, but a name clash
  // with the host or another module waits in every extra symbol.
  if (!extra.empty())
    return passWithWarning(detail, "exports more than plugMain and SetLogCallback: " + extra);
  *detail =
      names.count("SetLogCallback") ? "plugMain, SetLogCallback" : "plugMain (no SetLogCallback)";
  return true;
}

// Opening the rig already loads the module, so what is left is to judge what it says of itself.
// The tests run in order and the first failure is the one reported; when they pass, the detail
// becomes a one-line identity.
bool checkInfo(const CheckContext& context, std::string* detail) {
  Rig rig;
  if (!rig.open(context, detail)) return false;
  const host::Module& m = rig.module();
  if (m.name().empty()) return *detail = "empty plug-in name", false;
  if (m.code().size() != 4)
    return *detail = "the unique code '" + m.code() + "' is not 4 characters", false;
  // FF_MIXER is the highest type accepted here; a larger value would leave inputsFor and the type
  // name with nothing sensible to go by.
  if (m.type() > FF_MIXER)
    return *detail = "unknown plug-in type " + std::to_string(m.type()), false;
  if (m.description().empty())
    return *detail = "no extended info or an empty description (FF_GET_EXTENDED_INFO)", false;
  *detail = m.name() + " (" + m.code() + "), " + m.typeName() + ", API " +
            std::to_string(m.apiMajor()) + "." + std::to_string(m.apiMinor());
  return true;
}

// --- parameter table ---------------------------------------------------------

bool checkParameters(const CheckContext& context, std::string* detail) {
  Rig rig;
  if (!rig.open(context, detail)) return false;
  host::Module& m = rig.module();
  // The table itself can be read without an instance, but the display text asked for at the end of
  // the loop comes from a live one.
  auto instance = host::Instance::create(m, kSide, kSide, detail);
  if (!instance) return false;
  std::set<std::string> seen;
  for (const host::ParamInfo& p : m.params()) {
    // Prefix of the failure messages below. It carries the index as well as the name, since the
    // name may be the very thing that is empty, escaped or repeated.
    const std::string at = "parameter " + std::to_string(p.index) + " '" + p.name + "'";
    if (p.name.empty()) return *detail = at + " has no name", false;
    if (p.nameEscaped)
      return *detail = at + " has no terminator within the bound or unprintable bytes", false;
    // insert().second is false when the name was already in the set, so the second holder of a
    // name is the one reported.
    if (!seen.insert(p.name).second) return *detail = at + ": the name is not unique", false;
    if (p.isOption()) {
      if (p.options.empty()) return *detail = at + " is an option parameter without options", false;
      // Fresh sets for each parameter: option names and values must be unique within one
      // parameter, while two parameters may share both.
      std::set<std::string> names;
      std::set<float> values;
      for (const host::ParamOption& o : p.options) {
        if (o.name.empty() || !names.insert(o.name).second)
          return *detail = at + ": option names empty or repeated", false;
        // The finiteness test comes first so that a NaN stays out of the set: it compares false
        // with everything, which would break the ordering the set relies on.
        if (!std::isfinite(o.value) || !values.insert(o.value).second)
          return *detail = at + ": option values not finite or repeated", false;
      }
      // The default is held to the span from the lowest option value to the highest. With options
      // 0, 1 and 2, a default of 3 fails while 1.5 passes, as it need not equal one of them.
      const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
      if (p.defaultValue < *lo || p.defaultValue > *hi)
        return *detail = at + ": default outside its options", false;
    } else if (!p.isText() && (!std::isfinite(p.defaultValue) || p.defaultValue < p.min ||
                               p.defaultValue > p.max)) {
      return *detail = at + ": default " + std::to_string(p.defaultValue) + " outside " +
                       std::to_string(p.min) + ".." + std::to_string(p.max),
             false;
    }
    // Buffer parameters are exempt; the others, text included, must give some display text for the
    // state of a fresh instance.
    if (p.type != FF_TYPE_BUFFER && instance->display(p.index).empty())
      return *detail = at + " has no display text", false;
  }
  checkFigure("parameters", static_cast<double>(m.params().size()));
  *detail = std::to_string(m.params().size()) + " parameters";
  return true;
}

// --- life cycle: GL errors, objects left alive, memory ------------------------

// First names asked about per kind (besides every name made during the
// check): room for a module's objects where the driver reuses names.
constexpr unsigned kFirstNames = 4096;

bool checkLifecycle(const CheckContext& context, std::string* detail) {
  Rig rig;
  if (!rig.open(context, detail)) return false;
  host::Module& m = rig.module();
  const auto inputs = rig.inputs();
  // One full life: create, draw one frame, destroy. The GL error queue is drained after each of
  // the three steps, so an error is blamed on the call that caused it and not on a later one. n
  // serves only the messages.
  const auto cycle = [&](long n) {
    auto instance = host::Instance::create(m, kSide, kSide, detail);
    // Puts the cycle number in front of the reason that create() left in detail; the right side is
    // built before the assignment, so the old text survives.
    if (!instance) return *detail = "cycle " + std::to_string(n) + ": " + *detail, false;
    if (GLenum e = drainGlErrors(); e != GL_NO_ERROR)
      return *detail = "GL error " + std::to_string(e) + " after FF_INSTANTIATE_GL", false;
    if (!instance->process(inputs, rig.target))
      return *detail = "cycle " + std::to_string(n) + ": the frame failed", false;
    if (GLenum e = drainGlErrors(); e != GL_NO_ERROR)
      return *detail = "GL error " + std::to_string(e) + " after FF_PROCESS_OPENGL", false;
    // Destroys the instance here and not at the end of the lambda, so that errors raised while
    // deinstantiating are seen by the test that follows.
    instance.reset();
    if (GLenum e = drainGlErrors(); e != GL_NO_ERROR)
      return *detail = "GL error " + std::to_string(e) + " after FF_DEINSTANTIATE_GL", false;
    // A live host's frames finish; until then a driver may keep what the
    // module deleted (a software one keeps each program's compiled code).
    glFinish();
    return true;
  };
  // Taken before the first cycle, so names made during warm-up fall within both counts below and
  // cancel out in their difference.
  const host::GlNameMark mark = host::markGlNames();
  // A few cycles first: caches a module or the driver fills once.
  const long warm = std::min(10L, context.cycles);
  // With 10 cycles or fewer, this loop runs them all and the measured loop below has none left, so
  // both readings are then taken with no cycle in between. The default of 1000 leaves 990 to
  // measure.
  for (long n = 0; n < warm; ++n) {
    checkProgress(n, context.cycles);
    if (!cycle(n)) return false;
  }
  // Baseline after warm-up. It need not be zero: the rig's own texture and target, and what the
  // module caches for good, may be in it. Only growth beyond it fails.
  const host::LiveGlObjects before = host::countLiveGlObjects(mark, kFirstNames);
  const long memoryBefore = residentKilobytes();
  const long heapBefore = heapInUseKilobytes();
  for (long n = warm; n < context.cycles; ++n) {
    checkProgress(n, context.cycles);
    if (!cycle(n)) return false;
  }
  // Uses the same mark and the same bound as the baseline, or the two totals would not be
  // comparable. A module that leaves one texture per cycle goes from, say, 3 before to 993 after
  // 990 measured cycles.
  const host::LiveGlObjects after = host::countLiveGlObjects(mark, kFirstNames);
  const long growth = residentKilobytes() - memoryBefore;
  const long heapGrowth = heapInUseKilobytes() - heapBefore;
  checkFigure("cycles", static_cast<double>(context.cycles));
  // Held at zero, since a module or driver that drops a cached object between the two counts would
  // otherwise report a negative number of leftovers.
  checkFigure("gl_objects_left", std::max(0, after.total() - before.total()));
  checkFigure("heap_growth_kb", static_cast<double>(heapGrowth));
  checkFigure("resident_growth_kb", static_cast<double>(growth));
  // GL objects are judged first and without tolerance: a single object more than the baseline
  // fails, and the message gives both counts. The memory tests below do allow for some growth.
  if (after.total() > before.total())
    return *detail = "GL objects left alive after " + std::to_string(context.cycles) +
                     " cycles: " + after.text() + " (before: " + before.text() + ")",
           false;
  const std::string cycles = std::to_string(context.cycles) + " cycles";
  const std::string memory = "heap in use " + std::to_string(heapGrowth) +
                             " kB more, resident memory " + std::to_string(growth) + " kB more";
  // The heap is the module's own memory: a leak of a kilobyte per cycle over
  // 1,000 cycles shows, allocator noise does not.
  if (heapGrowth > 1024 + context.cycles)
    return *detail = cycles + ": the heap grew, a leak: " + memory, false;
  // Resident memory also counts what the driver keeps and what its allocator
  // and the module map outside the heap; only a large growth is worth a look.
  if (growth > 16384 + 16 * context.cycles)
    return passWithWarning(detail, cycles + ": " + memory +
                                       "; the heap stayed flat, so the growth is memory the GL "
                                       "driver keeps or the module maps outside the heap");
  *detail = cycles + ", " + memory;
  return true;
}

// --- GL state after every call that may touch GL -------------------------------

bool checkGlState(const CheckContext& context, std::string* detail) {
  // This check sends raw FFGL calls instead of using host::Instance, so that the GL state can be
  // compared between one call and the next. The calls follow a host's usual order: instantiate,
  // connect, parameters, frames, resize, deinstantiate.
  Rig rig;
  if (!rig.open(context, detail)) return false;
  host::Module& m = rig.module();
  char difference[256];
  // The fbo argument is the framebuffer that should be bound when the call returns: 0 outside
  // drawing, the host's own target after a frame. The first deviation ends the check, so later
  // calls are not blamed for state an earlier one left behind.
  const auto expectDefaults = [&](const char* call, std::optional<GLuint> fbo) {
    if (describeGlStateDifference(difference, sizeof difference, fbo) == 0) return true;
    *detail = std::string("after ") + call + ": " + difference;
    return false;
  };
  // Starts from the defaults, or leftovers from loading the module and creating the rig's textures
  // would be charged to FF_INSTANTIATE_GL.
  resetGlState();
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  FFGLViewportStruct viewport{0, 0, kSide, kSide};
  const FFMixed made = m.call(FF_INSTANTIATE_GL, ffMixedFromPointer(&viewport));
  // A pointer answer signals failure in its own way, so it goes through isFailedPointer and not
  // through a comparison with FF_FAIL.
  if (host::isFailedPointer(made.PointerValue)) return *detail = "FF_INSTANTIATE_GL failed", false;
  const FFInstanceID handle = made.PointerValue;
  if (!expectDefaults("FF_INSTANTIATE_GL", 0u)) return false;
  static const char kName[] = "fxhost", kVersion[] = "1.0";
  SetHostinfoStruct hostInfo{kName, kVersion};
  m.call(FF_SET_HOSTINFO, ffMixedFromPointer(&hostInfo), handle);
  m.call(FF_CONNECT, 0u, handle);
  if (!expectDefaults("FF_SET_HOSTINFO and FF_CONNECT", 0u)) return false;
  for (const host::ParamInfo& p : m.params()) {
    // Text parameters are passed over because the struct below carries a float, and their value is
    // a string.
    if (p.isText()) continue;
    SetParameterStruct set{static_cast<FFUInt32>(p.index), ffMixedFromFloat(p.defaultValue)};
    m.call(FF_SET_PARAMETER, ffMixedFromPointer(&set), handle);
    m.call(FF_GET_PARAMETER_DISPLAY, static_cast<FFUInt32>(p.index), handle);
  }
  // One comparison for the whole loop: a failure names the pair of calls, not the parameter that
  // caused it.
  if (!expectDefaults("FF_SET_PARAMETER and FF_GET_PARAMETER_DISPLAY", 0u)) return false;
  // Sized in full before any address is taken. Growing this vector after the pointers are
  // collected would move its elements and leave them dangling, so textures must stay untouched
  // until the last frame is drawn.
  std::vector<FFGLTextureStruct> textures(inputsFor(m), rig.input.textureStruct());
  std::vector<FFGLTextureStruct*> pointers;
  for (FFGLTextureStruct& t : textures) pointers.push_back(&t);
  ProcessOpenGLStruct frame{static_cast<FFUInt32>(pointers.size()),
                            pointers.empty() ? nullptr : pointers.data(), rig.target.fbo()};
  // Three frames, since a module may build its resources on the first one and take another path
  // later; state leaked only by a repeat frame shows as well.
  for (int i = 0; i < 3; ++i) {
    double seconds = i / 30.0;
    m.call(FF_SET_TIME, ffMixedFromPointer(&seconds), handle);
    // The host binds its target and sets the viewport before each frame, and the comparison below
    // expects that same framebuffer to be bound again. A module that draws through framebuffers of
    // its own has to restore this one, not 0.
    glBindFramebuffer(GL_FRAMEBUFFER, rig.target.fbo());
    glViewport(0, 0, kSide, kSide);
    if (m.call(FF_PROCESS_OPENGL, ffMixedFromPointer(&frame), handle).UIntValue != FF_SUCCESS)
      return *detail = "FF_PROCESS_OPENGL failed", false;
    if (!expectDefaults("FF_PROCESS_OPENGL", rig.target.fbo())) return false;
  }
  // The target is still bound after the last frame, and the two calls below are compared against
  // framebuffer 0.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Half the size, 32x32, so that a module which reallocates its buffers on a change of size
  // really does so.
  FFGLViewportStruct resized{0, 0, kSide / 2, kSide / 2};
  m.call(FF_RESIZE, ffMixedFromPointer(&resized), handle);
  if (!expectDefaults("FF_RESIZE", 0u)) return false;
  m.call(FF_DEINSTANTIATE_GL, 0u, handle);
  if (!expectDefaults("FF_DEINSTANTIATE_GL", 0u)) return false;
  *detail = "defaults after every call";
  return true;
}

// --- bad input ----------------------------------------------------------------

bool checkBadInput(const CheckContext& context, std::string* detail) {
  Rig rig;
  if (!rig.open(context, detail)) return false;
  host::Module& m = rig.module();
  // Collects the complaints instead of stopping at the first, so one run exercises the whole list
  // of bad calls. A crash or a hang inside one of them ends the child process instead.
  std::vector<std::string> wrong;
  // pointer tells how the answer is to be read: calls that return a pointer have their own failure
  // values, the others answer FF_FAIL. A refusal adds nothing; anything else is noted under the
  // name given in what.
  const auto expectFail = [&](const char* what, FFMixed answer, bool pointer) {
    const bool failed =
        pointer ? host::isFailedPointer(answer.PointerValue) : answer.UIntValue == FF_FAIL;
    if (!failed) wrong.push_back(what);
  };
  // Valid indices run from 0 to count - 1, so the count + 7 used below lies past the end whatever
  // the module's table size, including an empty table.
  const auto count = static_cast<FFUInt32>(m.params().size());
  FFGLViewportStruct viewport{0, 0, kSide, kSide};
  expectFail("FF_INSTANTIATE_GL with a null viewport",
             m.call(FF_INSTANTIATE_GL, ffMixedFromPointer(nullptr)), true);
  expectFail("FF_GET_PARAMETER_NAME past the last", m.call(FF_GET_PARAMETER_NAME, count + 7), true);
  expectFail("FF_GET_PARAM_GROUP with a null struct",
             m.call(FF_GET_PARAM_GROUP, ffMixedFromPointer(nullptr)), false);
  // A proper instance, so the calls that follow are wrong in one respect only and are not refused
  // merely for want of a handle.
  const FFMixed made = m.call(FF_INSTANTIATE_GL, ffMixedFromPointer(&viewport));
  if (host::isFailedPointer(made.PointerValue)) return *detail = "FF_INSTANTIATE_GL failed", false;
  const FFInstanceID handle = made.PointerValue;
  // Its address serves as a handle that no instance of the module can have, yet points at real
  // memory, so reading through it need not fault at once.
  int unknown = 0;
  expectFail("FF_SET_PARAMETER with a null struct",
             m.call(FF_SET_PARAMETER, ffMixedFromPointer(nullptr), handle), false);
  SetParameterStruct past{count + 7, ffMixedFromFloat(0.5f)};
  expectFail("FF_SET_PARAMETER past the last",
             m.call(FF_SET_PARAMETER, ffMixedFromPointer(&past), handle), false);
  for (const host::ParamInfo& p : m.params()) {
    if (p.isText()) continue;
    for (float bad :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
      // The answer to the set call is ignored on purpose of the rule: a module may refuse the
      // value, clamp it or swap it for another. What counts is that reading the parameter back
      // gives a finite number.
      SetParameterStruct set{static_cast<FFUInt32>(p.index), ffMixedFromFloat(bad)};
      m.call(FF_SET_PARAMETER, ffMixedFromPointer(&set), handle);
      if (!std::isfinite(
              ffFloatFromMixed(m.call(FF_GET_PARAMETER, static_cast<FFUInt32>(p.index), handle))))
        wrong.push_back("'" + p.name + "' keeps a value that is not finite");
    }
  }
  expectFail("FF_PROCESS_OPENGL with a null struct",
             m.call(FF_PROCESS_OPENGL, ffMixedFromPointer(nullptr), handle), false);
  ProcessOpenGLStruct frame{0, nullptr, rig.target.fbo()};
  m.call(FF_PROCESS_OPENGL, ffMixedFromPointer(&frame), &unknown);
  expectFail("FF_PROCESS_OPENGL with an unknown handle",
             m.call(FF_PROCESS_OPENGL, ffMixedFromPointer(&frame), &unknown), false);
  // From here on the handle is stale, which is what the next two calls need. Tests that want a
  // live instance belong above this line.
  m.call(FF_DEINSTANTIATE_GL, 0u, handle);
  expectFail("FF_DEINSTANTIATE_GL with a stale handle", m.call(FF_DEINSTANTIATE_GL, 0u, handle),
             false);
  expectFail("FF_SET_PARAMETER with a stale handle",
             m.call(FF_SET_PARAMETER, ffMixedFromPointer(&past), handle), false);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // Names the first complaint and counts the rest: three entries read as the first one followed by
  // "(and 2 more)".
  if (!wrong.empty()) {
    *detail = "answered success to: " + wrong.front() +
              (wrong.size() > 1 ? " (and " + std::to_string(wrong.size() - 1) + " more)" : "");
    return false;
  }
  *detail =
      "null structs, stale and unknown handles, out-of-range indices, NaN and infinities refused";
  return true;
}

// --- output, instances, threads, timing ---------------------------------------

// Frame `frame` at 30 frames a second of the module's clock.
bool renderDefault(Rig& rig, host::Instance& instance, long frame, host::Image* out,
                   std::string* detail) {
  // Wipes the previous picture, so a module that draws nothing cannot pass with pixels left from
  // an earlier frame or from another instance.
  rig.target.clear();
  if (!rig.step.draw(instance, rig.inputs(), rig.target, frameSeconds(frame, 30.0)))
    return *detail = "the frame failed", false;
  // The reads into out happen only after a successful draw; on false the caller must not use the
  // image.
  if (!rig.target.read(out)) return *detail = "cannot read the frame back", false;
  return true;
}

// The same frame into a float framebuffer, where a NaN the module writes
// stays a NaN instead of becoming some byte.
bool checkNoNan(Rig& rig, host::Instance& instance, std::string* detail) {
  GLuint texture = 0, fbo = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  // No data is uploaded, only storage reserved. The size matches the instance's, and the internal
  // format is what keeps NaN intact up to the read below.
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kSide, kSide, 0, GL_RGBA, GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  std::vector<FFGLTextureStruct> textures(inputsFor(rig.module()), rig.input.textureStruct());
  std::vector<FFGLTextureStruct*> pointers;
  for (FFGLTextureStruct& t : textures) pointers.push_back(&t);
  ProcessOpenGLStruct frame{static_cast<FFUInt32>(pointers.size()),
                            pointers.empty() ? nullptr : pointers.data(), fbo};
  glViewport(0, 0, kSide, kSide);
  // Kept in a variable instead of returning at once, so the framebuffer and the texture are
  // deleted on the failure path too.
  const bool drawn = rig.module()
                         .call(FF_PROCESS_OPENGL, ffMixedFromPointer(&frame), instance.handle())
                         .UIntValue == FF_SUCCESS;
  std::vector<float> pixels(static_cast<std::size_t>(kSide) * kSide * 4);
  // Bound again because the read must come from this framebuffer, whatever the module left bound
  // after its frame.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_FLOAT, pixels.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
  if (!drawn) return *detail = "the frame into a float framebuffer failed", false;
  // Counts channels, not pixels: one pixel that is NaN throughout adds 4. Infinities are not
  // counted.
  const long nans =
      std::count_if(pixels.begin(), pixels.end(), [](float v) { return std::isnan(v); });
  checkFigure("nan_values", static_cast<double>(nans));
  if (nans > 0)
    return *detail = "the output holds " + std::to_string(nans) + " NaN values" +
                     (inputsFor(rig.module()) > 0 ? " where the input has none" : ""),
           false;
  return true;
}

bool checkOutput(const CheckContext& context, std::string* detail) {
  Rig rig;
  // Must come before open(), which reads it first.
  rig.settled = true;
  if (!rig.open(context, detail)) return false;
  auto instance = host::Instance::create(rig.module(), kSide, kSide, detail);
  host::Image out;
  if (!instance || !renderDefault(rig, *instance, 0, &out, detail)) return false;
  // Gathered over the whole picture: one pixel with non-zero alpha is enough for the first, one
  // pixel that differs from the first pixel in any channel for the second. The comparison is
  // exact, without kTolerance.
  bool anyAlpha = false, varied = false;
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    anyAlpha |= out.rgba[i + 3] != 0;
    varied |= std::memcmp(&out.rgba[i], &out.rgba[0], 4) != 0;
  }
  // Ahead of the alpha verdict, because NaN is a failure and transparency only a warning; the
  // other order would let a transparent output hide its NaN values.
  if (!checkNoNan(rig, *instance, detail)) return false;
  const bool source = inputsFor(rig.module()) == 0;
  // A key that finds nothing to keep is transparent by design, an effect
  // that forgets alpha is not: worth a look, no crash or corruption.
  if (!anyAlpha)
    return passWithWarning(detail, source ? "the output of the source is fully transparent"
                                          : "the output is fully transparent where the input "
                                            "is not (a key that keeps nothing of the test "
                                            "card, or alpha forgotten)");
  // A source may draw one colour; an effect of the test card should not.
  if (!varied && !source)
    return *detail = "the output is one flat colour where the input is not", false;
  *detail = source ? "the source's output is not transparent and holds no NaN"
                   : "output varies, is not transparent and holds no NaN";
  return true;
}

// Channels further apart than this differ (rounding of a GPU aside).
constexpr int kTolerance = 2;

// The bytes are promoted to int before the subtraction, so 0 against 3 gives -3 and then 3, with
// no wrap-around.
bool near(std::uint8_t x, std::uint8_t y) { return std::abs(x - y) <= kTolerance; }

bool checkTwoInstances(const CheckContext& context, std::string* detail) {
  Rig rig;
  rig.settled = true;
  if (!rig.open(context, detail)) return false;
  // Both instances are alive before either draws, which is the condition for state kept in globals
  // or under shared GL names to show up.
  auto a = host::Instance::create(rig.module(), kSide, kSide, detail);
  auto b = host::Instance::create(rig.module(), kSide, kSide, detail);
  if (!a || !b) return false;
  // Each instance draws each frame twice: what differs between the two is
  // randomness (particles seeded by rand()), not state the instances share.
  // Channels that repeat in each instance yet differ between the two are
  // shared state, unless no more than randomness explains: where two random
  // draws of one instance happen to agree, the other's may not.
  host::Image a1, a2, b1, b2;
  int difference = 0;
  long unexplained = 0, randomA = 0, randomB = 0;
  for (int i = 0; i < 3; ++i) {
    // The draws run a, a, b, b within each of the three frames, so from frame 1 on, instance a
    // draws after b has drawn. Both get the same frame number and therefore the same time, leaving
    // no honest reason to differ.
    if (!renderDefault(rig, *a, i, &a1, detail) || !renderDefault(rig, *a, i, &a2, detail) ||
        !renderDefault(rig, *b, i, &b1, detail) || !renderDefault(rig, *b, i, &b2, detail))
      return false;
    for (std::size_t c = 0; c < a1.rgba.size(); ++c) {
      const bool repeatsA = near(a1.rgba[c], a2.rgba[c]), repeatsB = near(b1.rgba[c], b2.rgba[c]);
      randomA += !repeatsA;
      randomB += !repeatsB;
      // A channel counts against the module only if it repeats in a, repeats in b and still
      // differs between them. Say 10 and 11 in a, and 40 and 40 in b: both repeat within 2, yet 10
      // and 40 are 30 apart, so it is unexplained.
      if (!repeatsA || !repeatsB || near(a1.rgba[c], b1.rgba[c])) continue;
      ++unexplained;
      difference = std::max(difference, std::abs(a1.rgba[c] - b1.rgba[c]));
    }
  }
  // The noisier instance sets the allowance. The counts run over all three frames, up to 3 * 16384
  // = 49152 channels for each instance.
  const long random = std::max(randomA, randomB);
  checkFigure("max_difference", difference);
  checkFigure("channels_differing", static_cast<double>(unexplained));
  checkFigure("channels_random", static_cast<double>(random));
  const std::string what = inputsFor(rig.module()) > 0
                               ? "two instances on one context"
                               : "two instances of the source on one context";
  const std::string share =
      random > 0 ? " (where each repeats its own frame; " + std::to_string(random) +
                       " channels change between two draws of one instance: randomness)"
                 : "";
  // With no randomness the allowance is 0 and a single unexplained channel fails. With 120 random
  // channels up to 60 are tolerated, and the 61st fails.
  if (unexplained > random / 2)
    return *detail = what + " differ by " + std::to_string(difference) + " in " +
                     std::to_string(unexplained) + " channels" + share +
                     ": one instance's frames change what the other draws",
           false;
  *detail = what + " agree" + share;
  return true;
}

bool checkTwoThreads(const CheckContext& context, std::string* detail) {
  // The module loads on this thread; each worker thread has its own context
  // and its own instance, drawing at the same time as the other. Frames are
  // settled, as in the output checks: a module that analyses on threads of
  // its own then shows each instance the same results at the same frames,
  // whichever thread the machine favoured.
  Rig rig;
  rig.settled = true;
  if (!rig.open(context, detail)) return false;
  host::Module& module = rig.module();
  // One slot per thread in each of the three arrays: a worker writes only at its own index and the
  // slots are read after both joins, so no lock is needed.
  std::string details[2];
  host::Image outputs[2];
  bool ok[2] = {false, false};
  // Captures by reference, which holds because both threads are joined before this function goes
  // on to read or leave. t is both the slot index and the number in the messages.
  const auto work = [&](int t) {
    markOwnThread();  // settling waits for the module's threads, not the other host thread
    FrameStep step(false);
    const std::string thread = "thread " + std::to_string(t) + ": ";
    // Created on the worker itself and not passed in, since a GL context is current on one thread
    // at a time.
    host::GlContext own;
    if (!own.create(4, 1)) return void(details[t] = thread + "no context");
    {
      // The enclosing braces matter: the instance, target and input are destroyed at their end,
      // while this thread's context still exists. Without them their GL names would be released
      // after own.destroy().
      host::InputTexture input;
      host::OutputTarget target;
      std::string why;
      // Short-circuits: if the upload or the target fails, no instance is tried and why stays
      // empty. That empty string is how the code after the loop tells a texture failure from a
      // failed instantiation.
      auto instance = input.upload(host::makeTestCard(kSide, kSide)) && target.create(kSide, kSide)
                          ? host::Instance::create(module, kSide, kSide, &why)
                          : nullptr;
      const std::vector<const host::InputTexture*> inputs(inputsFor(module), &input);
      // GL names kept from another context make GL errors in this one,
      // break its framebuffers, or draw something else.
      for (int i = 0; i < 20 && instance && why.empty(); ++i) {
        target.clear();
        if (!step.draw(*instance, inputs, target, frameSeconds(i, 30.0)))
          why = "frame " + std::to_string(i) + " failed";
        else if (GLenum e = drainGlErrors(); e != GL_NO_ERROR)
          why = "GL error " + std::to_string(e) + " after frame " + std::to_string(i);
      }
      if (!instance && why.empty()) why = "cannot create GL textures";
      if (!instance && why.find("failed to instantiate") != std::string::npos)
        why = "FF_INSTANTIATE_GL failed in a GL context of its own on a second thread (" + why +
              "): a host that draws on more than one thread, each with its own context (a "
              "preview and an output, say), gets no instance there and shows nothing";
      // Reached with an empty why only when an instance exists and its frames went through, so a
      // read failure cannot overwrite an earlier reason.
      if (why.empty() && !target.read(&outputs[t])) why = "cannot read the frame back";
      ok[t] = why.empty();
      details[t] = thread + why;
    }
    own.destroy();
  };
  // Both workers are started before either is joined; joining the first before starting the second
  // would run them one after the other and test nothing about drawing at the same time.
  std::thread first(work, 0), second(work, 1);
  first.join();
  second.join();
  if (!ok[0] || !ok[1])
    return *detail = !ok[0] && !ok[1] ? details[0] + "; " + details[1]
                                      : details[ok[0] ? 1 : 0] +
                                            " (the other thread's instance "
                                            "works)",
           false;
  // Safe to compare only here, past the test of both ok flags, since a failed worker leaves its
  // image empty or stale.
  const int difference = host::maxChannelDifference(outputs[0], outputs[1]);
  checkFigure("max_difference", difference);
  if (difference > kTolerance)
    return *detail = "two contexts on two threads differ by " + std::to_string(difference), false;
  *detail = "two contexts on two threads agree";
  return true;
}

// A median above a quarter of a second per 1920x1080 frame (4 frames a
// second) is far from live use on any renderer, a software one included.
constexpr double kTimingLimitMs = 250.0;

bool checkTiming(const CheckContext& context, std::string* detail) {
  Rig rig;
  // settled stays false here, unlike in the output checks, so what is measured is the ordinary
  // drawing path.
  if (!rig.open(context, detail, 1920, 1080)) return false;
  auto instance = host::Instance::create(rig.module(), 1920, 1080, detail);
  if (!instance) return false;
  const auto inputs = rig.inputs();
  using Clock = std::chrono::steady_clock;
  // The target starts each frame as a colour no module draws everywhere; a
  // frame that leaves it so drew nothing, and its time says nothing.
  constexpr float kUntouched[4] = {1.0f, 0.0f, 1.0f, 0.5f};
  host::Image picture;
  // Returns at the first channel that is off the starting colour, so for most modules it looks at
  // very little of the picture. Alpha 0.5 is 127.5 in bytes and may be stored as 127 or 128; the
  // tolerance in near() takes either.
  const auto drew = [&] {
    if (!rig.target.read(&picture)) return false;
    const std::uint8_t untouched[4] = {255, 0, 255, 128};
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4)
      for (int c = 0; c < 4; ++c)
        if (!near(picture.rgba[i + c], untouched[c])) return true;
    return false;
  };
  const auto frame = [&](double* ms, bool* drawn) {
    rig.target.clear(kUntouched[0], kUntouched[1], kUntouched[2], kUntouched[3]);
    // Waits until the clear and earlier work are done, so their cost does not fall within the
    // measured time. The second glFinish below does the reverse: it makes the clock wait for the
    // module's own GPU work.
    glFinish();
    const auto t0 = Clock::now();
    if (!instance->process(inputs, rig.target)) return false;
    glFinish();
    *ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    *drawn = drew();
    return true;
  };
  // Up to 3 frames to warm up and 20 to measure, each run cut short by a time
  // budget (at least 1 and 3 frames), so a slow module fails in seconds.
  std::vector<double> ms;
  // took is the latest frame, spent the running total that is held against the time budget; both
  // are in milliseconds.
  double spent = 0, took = 0;
  bool drawn = false;
  long blank = 0;
  // At 300 ms per frame the total is 300 after the first and 600 after the second, which is over
  // 500, so two frames warm up. Whether they drew anything is not looked at.
  for (int i = 0; i < 3 && (i == 0 || spent < 500); ++i, spent += took)
    if (!frame(&took, &drawn)) return *detail = "the frame failed", false;
  // Warm-up must not eat into the measuring budget.
  spent = 0;
  // At 400 ms per frame three frames make 1200, still under 1500, so a fourth is drawn and 1600
  // ends the loop. Blank frames add to the time but not to ms, so a module that draws nothing
  // would keep it going for want of three samples; the cap of 40 tries ends that.
  for (int tries = 0; ms.size() < 20 && (ms.size() < 3 || spent < 1500) && tries < 40; ++tries) {
    if (!frame(&took, &drawn)) return *detail = "the frame failed", false;
    spent += took;
    if (drawn)
      ms.push_back(took);
    else
      ++blank;
  }
  checkFigure("frames_timed", static_cast<double>(ms.size()));
  checkFigure("frames_blank", static_cast<double>(blank));
  // Also guards the indexing below, which needs at least one sample.
  if (ms.empty())
    return passWithWarning(detail, "1920x1080: no frame drew anything (" + std::to_string(blank) +
                                       " answered success and left the output untouched), so "
                                       "there is no time to report");
  std::sort(ms.begin(), ms.end());
  // The upper middle for an even count: of 20 sorted times it takes index 10, the eleventh. The
  // p90 takes index 20 * 9 / 10 = 18, and with 3 samples index 2, the slowest.
  const double median = ms[ms.size() / 2];
  char text[160];
  std::snprintf(text, sizeof text, "1920x1080: median %.2f ms per frame (p90 %.2f ms)", median,
                ms[ms.size() * 9 / 10]);
  checkFigure("median_ms", median);
  checkFigure("p90_ms", ms[ms.size() * 9 / 10]);
  *detail = text;
  if (blank > 0) *detail += ", " + std::to_string(blank) + " frames that drew nothing not counted";
  // The limit is judged after the figures and the text are complete, so a failing run reports its
  // median and p90 as well.
  if (median > kTimingLimitMs) {
    std::snprintf(text, sizeof text, "; more than the limit of %.0f ms", kTimingLimitMs);
    *detail += text;
    return false;
  }
  return true;
}

// Each check's limit bounds a slow module; a hung call ends a check much
// sooner (--timeout).
const std::vector<CheckSpec> kChecks = {
    {"exports", checkExports, 60},         {"info", checkInfo, 120},
    {"parameters", checkParameters, 120},  {"lifecycle", checkLifecycle, 600},
    {"gl-state", checkGlState, 120},       {"bad-input", checkBadInput, 120},
    {"output", checkOutput, 120},          {"two-instances", checkTwoInstances, 120},
    {"two-threads", checkTwoThreads, 180}, {"hostile-host", checkHostileHost, 300},
    {"timing-1080p", checkTiming, 300},
};

// "exports, info, ..." in the order they run.
std::string checkNameList() {
  // Built from the table, so a check added to kChecks appears in the help and in the error texts
  // without further edits.
  std::string names;
  for (const CheckSpec& check : kChecks)
    names += (names.empty() ? "" : ", ") + std::string(check.name);
  return names;
}

// Fills expected whether or not the value matches, which leaves the parser a ready message. The
// match is exact, so neither a prefix nor another letter case is accepted.
bool checkNameValue(const std::string& value, std::string* expected) {
  *expected = "a check; checks: " + checkNameList();
  return std::any_of(std::begin(kChecks), std::end(kChecks),
                     [&](const CheckSpec& check) { return value == check.name; });
}

// Ties the table to the plain signature a child entry needs. The child gets the full table and not
// the parent's filtered list, so a name chosen by the parent can be found in it.
int runCheckChild(const std::vector<std::string>& args) { return runCheckInChild(kChecks, args); }
// A namespace-scope object, constructed during static initialisation and after kChecks, which
// stands above it in the same file. Keep it below the table.
const ChildEntryName kCheckEntry("check", runCheckChild);

}  // namespace

// Built once, on the first call, and then shared by reference. Some help texts are put together at
// that moment from kChecks and the constants above, so they cannot drift from what the checks do.
const OptionTable& checkOptions() {
  static const OptionTable table = {
      {.name = "json",
       .argument = "REPORT.json",
       .help = "write the results as JSON too (- for standard output, where the run's lines "
               "then give way to standard error): each check's severity, time and figures"},
      {.name = "junit",
       .argument = "REPORT.xml",
       .help = "write the results as JUnit XML too: one testcase per check, a failure as "
               "<failure>, a warning as a passed testcase that says so in <system-out>"},
      {.name = "cycles",
       .argument = "N",
       .help = "instantiate, draw and deinstantiate cycles of the lifecycle check (default 1000)",
       .check = countValue},
      {.name = "only",
       .argument = "NAME",
       .help = "run only this check (repeatable); checks: " + checkNameList() +
               " (timing-1080p: a median of at most " + std::to_string(int(kTimingLimitMs)) +
               " ms per 1920x1080 frame)",
       .check = checkNameValue,
       .repeatable = true},
      {.name = "skip",
       .argument = "NAME",
       .help = "leave this check out (repeatable)",
       .check = checkNameValue,
       .repeatable = true},
      {.name = "timeout",
       .argument = "S",
       .help = "a module call that has not answered after S seconds has hung: its check fails "
               "naming the call and the run goes on (default " +
               std::to_string(static_cast<int>(kDefaultCallTimeout)) + ")",
       .check = durationValue},
      {.name = "limit",
       .argument = "S",
       .help = "each check ends after at most S seconds; a module still answering by then is "
               "slow, not hung (default: each check's own limit, 1 to 10 minutes)",
       .check = durationValue},
      options::loadGl(),
      options::log(),
  };
  return table;
}

// A report to `path`, standard output for "-".
bool writeReport(const std::string& path, const std::string& text, std::string* error) {
  // Anything but "-" is a file path; on failure error holds the reason for the caller to print.
  if (path != "-") return host::writeWholeFile(path, text.data(), text.size(), error);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return true;
}

int runCheck(const std::vector<std::string>& args) {
  ParsedArgs parsed;
  std::string error;
  // A status of zero means parsing went through; any other value is handed on as the exit status
  // together with the parser's message.
  if (int status = parseArgs(args, checkOptions(), "check", &parsed, &error))
    return failWith(status, error);
  if (parsed.positional.size() != 1) return usageError("usage: fxhost check MODULE [options]");
  // Every check would fail the same way, each in its own child.
  std::error_code missing;
  // The overload with an error code reports trouble as false instead of throwing, so a missing
  // path, a directory and an unreadable location end in the same message.
  if (!std::filesystem::is_regular_file(host::filePath(parsed.positional[0]), missing))
    return fail("cannot load module '" + parsed.positional[0] + "': no such file");
  CheckContext context;
  context.modulePath = parsed.positional[0];
  // Options not given fall back to the defaults already held by the struct, so those are stated in
  // one place only.
  context.cycles = parsed.count("cycles", context.cycles);
  context.echoLog = parsed.has("log");
  context.loadGl = parsed.has("load-gl");
  CheckLimits limits;
  limits.callTimeout = parsed.number("timeout", limits.callTimeout);
  // Zero stands for "not given", which leaves each check its own limit from kChecks.
  limits.limit = parsed.number("limit", 0);
  const auto only = parsed.all("only"), skip = parsed.all("skip");
  const auto named = [](const std::vector<std::string>& names, const CheckSpec& check) {
    return std::find(names.begin(), names.end(), check.name) != names.end();
  };
  // Walks the table and not the command line: "--only info --only exports" still runs exports
  // first, and a name given twice runs once. --skip wins over --only for the same name.
  std::vector<CheckSpec> checks;
  for (const CheckSpec& check : kChecks)
    if ((only.empty() || named(only, check)) && !named(skip, check)) checks.push_back(check);
  const auto json = parsed.value("json"), junit = parsed.value("junit");
  // Standard output holds the JSON alone when it goes there.
  FILE* lines = json == "-" ? stderr : stdout;
  std::vector<CheckResult> results;
  // An interrupted run leaves here with a failure and before the reports, so a report file is not
  // written from partial results.
  if (!runChecks(checks, context, limits, lines, &results))
    return fail("interrupted; the remaining checks did not run and no report was written");
  const CheckCounts counts = countResults(results);
  std::fprintf(lines, "%s\n", summaryLine(counts).c_str());
  // Flushed before the reports, so the summary is out ahead of whatever they print, even where
  // both streams end in the same terminal.
  std::fflush(lines);
  // Written when checks have failed too, since the exit status is decided only at the end. An
  // error here returns at once, before the JUnit report is tried.
  if (json && !writeReport(*json, checksJson(context.modulePath, results), &error))
    return fail(error);
  if (junit && !writeReport(*junit, checksJunit(context.modulePath, results), &error))
    return fail(error);
  // Warnings are worth a look but fail nothing.
  return counts.failed ? 1 : 0;
}

}  // namespace fxhost
