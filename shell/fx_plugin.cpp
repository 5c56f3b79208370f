// FxPlugin: parameters, GL life cycle and the frame pipeline.
#include "shell/fx_plugin.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "analysis/subject_off.h"
#include "gl/copy_pass.h"
#include "gl/gl_api.h"
#include "gl/gl_state.h"
#include "log/log.h"
#include "shell/module_clock.h"
#include "shell/param_kinds.h"

namespace {

constexpr float kBypassMix = 0.002f;
// Given to an instance's first frame, which has no earlier frame to measure from.
constexpr double kFirstFrameDelta = 1.0 / 60.0;
// Caps the step, not the effect's time: after a 0.6 s stall the effect gets a delta of 0.25 while
// its time moves on by the full 0.6.
constexpr double kMaxDelta = 0.25;
constexpr double kPauseRestart = 1.0;  // seconds between frames that restart effect time

const ParamSpec kMixRow = {"Mix", Range, 1.0f, "Mix", nullptr, "0|100|%.0f %%"};
// The order of the names is tied to maskSourceOf, which turns the option index straight into a
// mask source.
const ParamSpec kPersonRow = {
    "Person", Option, 0.0f, "Person", "Auto|AI Person|Input Alpha|Whole Frame", nullptr};
const ParamSpec kEdgeSoftRow = {"Edge Soft", Range, 0.25f, "Person", nullptr, "0|100|%.0f %%"};

bool hasFlag(std::int32_t flag) { return (kEffectDescriptor.flags & flag) != 0; }

// Option names: every '|' ends an item; a missing text is one empty item.
std::vector<std::string> splitOptions(const char* options) {
  // Starting with one item gives null or empty text its single empty name; "A|B" gives two, and a
  // trailing '|' adds an empty one.
  std::vector<std::string> items(1);
  for (const char* c = options ? options : ""; *c; ++c) {
    if (*c == '|')
      items.emplace_back();
    else
      items.back() += *c;
  }
  return items;
}

// A toggle given as 0.7 is registered as 1, and an event as 0 whatever its row says.
float hostDefaultOf(const ParamKindInfo& kind, float defaultValue) {
  switch (kind.hostDefault) {
    case HostDefault::OnAboveHalf:
      return defaultValue > 0.5f ? 1.0f : 0.0f;
    case HostDefault::Off:
      return 0.0f;
    case HostDefault::AsGiven:
      break;
  }
  return defaultValue;
}

fx::MaskSource maskSourceOf(float value) {
  // Halves away from zero: 2.5 is "Whole Frame".
  const long source = std::lround(value);
  // Both ends saturate, so only 1 and 2 reach the cast below.
  if (source <= 0) return fx::Auto;
  if (source >= 3) return fx::WholeFrame;
  return static_cast<fx::MaskSource>(source);
}

#ifndef NDEBUG
// Debug builds: says when a host call leaves the GL state off its defaults,
// once per kind of difference for the life of the process so a host log is
// not flooded. Logs only; the host's run goes on.
void checkGlState(const char* after, std::optional<GLuint> hostFramebuffer) {
  static std::atomic<std::uint32_t> reported{0};
  char text[512];
  const std::uint32_t found =
      describeGlStateDifference(text, sizeof text, hostFramebuffer, reported.load());
  if (found == 0) return;
  // fetch_or returns the bits as they were before this call, so when two threads find the same
  // difference only the first one logs it.
  if ((reported.fetch_or(found) & found) == found) return;  // another thread said it
  logMessage("gl state after %s: %s", after, text);
}
#endif

}  // namespace

// ---------------------------------------------------------------------------
// Construction

FxPlugin::FxPlugin() : FxPlugin(std::make_unique<fx::SubjectOff>()) {}

FxPlugin::FxPlugin(std::unique_ptr<fx::SubjectStage> stage)
    : CFFGLPlugin(false), subject(stage ? std::move(stage) : std::make_unique<fx::SubjectOff>()) {
  SetMinInputs(1);
  SetMaxInputs(1);
  buildParameters();
  // Null when the factory makes nothing. InitGL accepts that, but ProcessOpenGL then fails every
  // frame.
  effectInstance = makeEffect(kEffectDescriptor);
}

FxPlugin::~FxPlugin() {
  // Memory only: the kit has called DeInitGL, which released the GL objects.
  delete effectInstance;
  effectInstance = nullptr;
}

FFResult FxPlugin::create(CFFGLPlugin** instance, fx::SubjectStageFactory makeStage) {
  if (!instance || !makeStage) return FF_FAIL;
  // Nothing may throw into the host.
  try {
    *instance = new FxPlugin(makeStage());
    return FF_SUCCESS;
  } catch (...) {
    // The assignment happens only once the constructor has returned, so *instance keeps its
    // earlier value here.
    return FF_FAIL;
  }
}

// A row's position is its host parameter index, and rows and values share it. The effect's rows
// come first so that they keep the indexes of its own table; with five of them Mix is 5, Person 6
// and Edge Soft 7. Without kNeedsSubject the last two indexes stay -1.
void FxPlugin::buildParameters() {
  effectParamCount = kEffectDescriptor.paramTable ? kEffectDescriptor.paramCount : 0;
  if (effectParamCount < 0) effectParamCount = 0;
  // A null table comes with a count of 0 here, which makes this an empty range.
  rows.assign(kEffectDescriptor.paramTable, kEffectDescriptor.paramTable + effectParamCount);
  mixIndex = static_cast<std::int32_t>(rows.size());
  rows.push_back(kMixRow);
  if (hasFlag(kNeedsSubject)) {
    personIndex = static_cast<std::int32_t>(rows.size());
    rows.push_back(kPersonRow);
    edgeSoftIndex = static_cast<std::int32_t>(rows.size());
    rows.push_back(kEdgeSoftRow);
  }
  values.assign(rows.size(), 0.0f);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ParamSpec& row = rows[i];
    const auto index = static_cast<FFUInt32>(i);
    values[i] = row.defaultValue;
    const ParamKindInfo* kind = paramKindInfo(row.kind);
    // The row keeps its slot in rows and values, so the indexes after it still match.
    if (!kind) continue;  // not a kind of the table: not registered
    if (kind->optionIndex) {
      const std::vector<std::string> items = splitOptions(row.options);
      SetOptionParamInfo(index, row.paramName, static_cast<FFUInt32>(items.size()),
                         row.defaultValue);
      // Each element's value is its own position, so what the host sends back is the option index.
      for (std::size_t j = 0; j < items.size(); ++j)
        SetParamElementInfo(index, static_cast<FFUInt32>(j), items[j].c_str(),
                            static_cast<float>(j));
    } else {
      SetParamInfo(index, row.paramName, kind->hostType, hostDefaultOf(*kind, row.defaultValue));
    }
    if (row.group && row.group[0]) SetParamGroup(index, row.group);
  }
}

// ---------------------------------------------------------------------------
// Parameters

FFResult FxPlugin::SetFloatParameter(FFUInt32 index, float value) {
  // A NaN would pass through std::clamp unchanged, so it is refused here. Infinities are refused
  // too rather than clamped, and the stored value stays as it was.
  if (index >= values.size() || std::isnan(value) || std::isinf(value)) return FF_FAIL;
  const ParamKindInfo* kind = paramKindInfo(rows[index].kind);
  if (kind && kind->optionIndex) {
    const FFUInt32 n = GetNumParamElements(index);
    // FF_FAIL shares the return type with the count and must not be taken for one; then, or with
    // no elements, only 0 can be kept. With four options last is 3, so 7 is stored as 3. Fractions
    // are kept as they are, and maskSourceOf does its own rounding.
    const float last = n == FF_FAIL || n == 0 ? 0.0f : static_cast<float>(n - 1);
    value = value < 0.0f ? 0.0f : std::min(value, last);
  } else {
    value = std::clamp(value, 0.0f, 1.0f);
  }
  values[index] = value;
  return FF_SUCCESS;
}

float FxPlugin::GetFloatParameter(FFUInt32 index) {
  return index < values.size() ? values[index] : 0.0f;
}

// The text lives in a member buffer, so the next call on the same instance overwrites it.
char* FxPlugin::GetParameterDisplay(FFUInt32 index) {
  displayText[0] = '\0';
  if (index >= values.size()) return displayText;
  const ParamSpec& row = rows[index];
  const float value = values[index];
  const ParamKindInfo* kind = paramKindInfo(row.kind);
  // Kinds without a format, options and toggles among them, show the stored number itself.
  if (!kind || !kind->formatted || !row.format) {
    std::snprintf(displayText, sizeof displayText, "%.2f", value);
    return displayText;
  }
  float minimum = 0.0f;
  float maximum = 1.0f;
  char displayFormat[48] = "%.2f";
  // The printf part is used only when both bounds were read; otherwise "%.2f" stays. For
  // "0|100|%.0f %%" the bounds are 0 and 100, so a value of 0.25 becomes 25 and shows as "25 %".
  const int read = std::sscanf(row.format, "%f|%f|", &minimum, &maximum);
  if (read == 2) {
    const char* first = std::strchr(row.format, '|');
    const char* second = first ? std::strchr(first + 1, '|') : nullptr;
    if (second) std::snprintf(displayFormat, sizeof displayFormat, "%s", second + 1);
  }
  const float shown = minimum + value * (maximum - minimum);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The format is run as it stands in the row, so it must consume exactly one floating-point
  // argument.
  std::snprintf(displayText, sizeof displayText, displayFormat, static_cast<double>(shown));
#pragma GCC diagnostic pop
  return displayText;
}

FFResult FxPlugin::SetTextParameter(FFUInt32 index, const char* value) {
  (void)index;
  (void)value;
  return FF_FAIL;
}

char* FxPlugin::GetTextParameter(FFUInt32 index) {
  (void)index;
  // The caller gets a writable pointer, so the terminator is put back on each call.
  emptyText[0] = '\0';
  return emptyText;
}

void FxPlugin::SetBeatInfo(float newBpm, float newBarPhase) {
  // The two values are judged separately: a tempo out of range leaves the previous one in place
  // and does not stop the bar phase from being taken.
  if (std::isfinite(newBpm) && newBpm > 0.0f && newBpm < 1000.0f) bpm = newBpm;
  if (std::isfinite(newBarPhase) && std::fabs(newBarPhase) < 1000000.0f) {
    // Keeps the position within the bar: 3.25 gives 0.25 and -0.25 gives 0.75.
    const float fraction = newBarPhase - std::floor(newBarPhase);
    // For a tiny negative phase such as -1e-9 the subtraction rounds to exactly 1, which is
    // outside the range and becomes 0.
    barPhase = fraction >= 0.0f && fraction < 1.0f ? fraction : 0.0f;
  }
}

// ---------------------------------------------------------------------------
// GL life cycle

FFResult FxPlugin::InitGL(const FFGLViewportStruct* viewport) {
  flushLog();
  if (viewport) currentViewport = *viewport;
  drainGlErrors();
  // One full-value texel serves as the mask of every frame for which the subject stage is not run.
  static const unsigned char kWhite = 255;
  // The chain stops at the first failure; DeInitGL releases what exists.
  ready = triangle.ensure() && buildCopyProgram(copyProgram) &&
          whiteMask.create(1, 1, GL_R8, true, false, &kWhite) &&
          (!effectInstance || effectInstance->initGL()) &&
          (!hasFlag(kNeedsSubject) || subject->initGL());
  // Runs before the result is looked at, so a failed init resets the state too.
  resetGlState();
#ifndef NDEBUG
  checkGlState("init", std::nullopt);
#endif
  if (!ready) {
    logMessage("%s: GL init failed", kEffectDescriptor.displayName);
    return FF_FAIL;
  }
  return FF_SUCCESS;
}

FFResult FxPlugin::DeInitGL() {
  // A driver may hold on to a deleted program's compiled code for good while
  // draws that used it are still pending (Mesa's software rasteriser kept
  // about 380 KB per instance cycle; a flush alone still lost some under
  // load). Waiting once here, at the end of an instance's GL life, lets it
  // free everything below.
  glFinish();
  if (effectInstance) effectInstance->releaseGL();
  subject->releaseGL();
  copyProgram.release();
  triangle.release();
  whiteMask.release();
  // ProcessOpenGL refuses frames from here until InitGL succeeds again. The effect and the stage
  // themselves stay allocated; only their GL side was released.
  ready = false;
  return FF_SUCCESS;
}

// ---------------------------------------------------------------------------
// Frame pipeline

FFResult FxPlugin::ProcessOpenGL(ProcessOpenGLStruct* pgl) {
  flushLog();
  // These checks come before the clock is read, so a refused frame leaves the effect's time
  // untouched.
  if (!ready || !effectInstance || !pgl || pgl->numInputTextures == 0 || !pgl->inputTextures)
    return FF_FAIL;
  const FFGLTextureStruct* input = pgl->inputTextures[0];
  // The hardware sizes are divisors further down and must not be zero.
  if (!input || input->Handle == 0 || input->HardwareWidth == 0 || input->HardwareHeight == 0)
    return FF_FAIL;

  // Module clock; a pause of more than a second restarts effect time.
  const double now = moduleClockNow();
  double dt = kFirstFrameDelta;
  // A negative origin means that no frame has been timed yet.
  if (timeOrigin < 0.0) {
    timeOrigin = now;
  } else {
    const double d = now - lastTime;
    // After a 3 s pause the effect sees time 0 with a delta of 0.25, whereas on the very first
    // frame it sees time 0 with a delta of 1/60.
    if (d > kPauseRestart) timeOrigin = now;
    dt = std::clamp(d, 0.0, kMaxDelta);
  }
  lastTime = now;

  const auto width = static_cast<std::int32_t>(currentViewport.width);
  const auto height = static_cast<std::int32_t>(currentViewport.height);
  // The clock has already moved on at this point, but frameCounter has not, so frame indexes stay
  // consecutive.
  if (width <= 0 || height <= 0) return FF_FAIL;

  EffectFrame frame;
  frame.width = width;
  frame.height = height;
  frame.time = now - timeOrigin;
  frame.deltaTime = dt;
  frame.frameIndex = static_cast<std::int64_t>(frameCounter++);
  frame.bpm = bpm;
  frame.barPhase = barPhase;
  frame.inputTexture = input->Handle;
  // The share of the texture that the picture fills: 1920 pixels in a texture 2048 wide give
  // 0.9375.
  frame.inputMax[0] = static_cast<float>(input->Width) / static_cast<float>(input->HardwareWidth);
  frame.inputMax[1] = static_cast<float>(input->Height) / static_cast<float>(input->HardwareHeight);
  frame.maskTexture = whiteMask.name;
  frame.personMask = false;
  // A pointer and not a copy, so the stage has to keep the scene alive until render returns.
  frame.scene = &subject->scene();
  frame.outputFbo = pgl->HostFBO;
  // The whole value array, with the shared rows after the effect's own.
  frame.params = values.data();
  frame.mix = values[static_cast<std::size_t>(mixIndex)];

  // At this mix neither the effect nor the subject stage runs; the input is copied straight to the
  // host's framebuffer.
  if (frame.mix <= kBypassMix) {
    glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFbo);
    glViewport(0, 0, width, height);
    drawCopyPass(copyProgram, triangle, frame.inputTexture, frame.inputMax);
    bypassed = true;
  } else {
    // Resume is called once, on the first effect frame after a bypass, and before the effect is
    // asked anything else.
    if (bypassed) {
      effectInstance->resume();
      bypassed = false;
    }
    // The flag has to be tested first, because without it personIndex and edgeSoftIndex are -1 and
    // would index outside values.
    if (hasFlag(kNeedsSubject) && effectInstance->usesSubject(frame.params)) {
      const fx::MaskSource source = maskSourceOf(values[static_cast<std::size_t>(personIndex)]);
      const float soft = values[static_cast<std::size_t>(edgeSoftIndex)];
      subject->update(frame.inputTexture, frame.inputMax, width, height, source, soft,
                      hasFlag(kNeedsFaces), now, dt, frame.outputFbo);
      frame.maskTexture = subject->maskTexture();
      // For the whole frame the mask still comes from the stage, but the effect is told that it
      // does not outline a person.
      frame.personMask = source != fx::WholeFrame;
    }
    // Set after the subject step, so that render starts on the host's framebuffer at full size
    // whatever update bound.
    glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFbo);
    glViewport(0, 0, width, height);
    effectInstance->render(frame);
  }
  resetGlState();
  // Bound after the reset, so that the host gets its own framebuffer back on both paths.
  glBindFramebuffer(GL_FRAMEBUFFER, frame.outputFbo);
#ifndef NDEBUG
  checkGlState("frame", frame.outputFbo);
#endif
  return FF_SUCCESS;
}
