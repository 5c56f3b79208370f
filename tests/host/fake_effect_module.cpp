// A tiny FFGL 2 effect module for the host tests, independent of the real
// effect. It draws a flat colour, copies its input, or shows its own clock as
// grey, and reports the host's time and beat info back as parameters.
// Copy mode places input i in the i-th vertical strip of the output (all of it
// for one input; the flat colour for none). Compile definitions make the
// other variants: FAKE_TYPE and FAKE_INPUTS (a source, a mixer), and the
// broken ones: FAKE_API_MAJOR,
// FAKE_NO_PLUGMAIN, FAKE_FAIL_POINTERS (FF_FAIL for every text and struct
// answer after FF_GET_INFO), FAKE_SLOW_MS=N (each frame sleeps first),
// FAKE_NO_GL_LOAD (never loads its GL entry points), FAKE_CRASH_FRAME=N (dies
// on the N-th frame, counting from 0), and one planted fault per conformance
// check: FAKE_EXTRA_EXPORT, FAKE_DUP_NAME, FAKE_LEAK, FAKE_LEAVE_STATE,
// FAKE_NULL_CRASH, FAKE_HANG, FAKE_TRANSPARENT, FAKE_NAN, FAKE_SHARED_STATE,
// FAKE_GLOBAL_GL (one read framebuffer for the whole process, made in the
// first context and used in every other), FAKE_TRUST_HOST_STATE (clears and
// blits with whatever scissor box and colour mask the host left) and
// FAKE_SLOW_1080P (each frame of 1920x1080 or more sleeps 400 ms);
// FAKE_HANG_INSTANCE (FF_INSTANTIATE_GL never returns) and
// FAKE_SLOW_INSTANCE_MS=N (FF_INSTANTIATE_GL takes N ms).
// Behaviours a check must tell apart from faults, or name rightly:
// FAKE_RANDOM_PARTICLES (white specks at rand() places on every frame),
// FAKE_ONE_THREAD (FF_INSTANTIATE_GL fails on any thread but the first
// instance's), FAKE_DRAW_NOTHING (frames answer success and draw nothing) and
// FAKE_PROGRAM_PER_INSTANCE (each instance compiles, uses and deletes a
// shader program).
// Threads of their own: FAKE_WORKER (each frame hands its number n to a
// worker thread of the instance, which works on it for a while and publishes
// n + 1; frames draw the last number published as red, n / 16) and
// FAKE_SPIN_THREAD (a thread that spins from instantiation to
// deinstantiation). FAKE_NO_MIX names "Mix" "Amount". With FAKE_MARKER set
// in the environment, the module writes its process id to that file when it
// draws its first frame or starts to hang, so that a test can act once the
// module is busy.
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "ffgl/ffgl_abi.h"
#include "gl/gl_api.h"

#if defined(_WIN32)
#include <process.h>
#define FAKE_GETPID _getpid
#define FAKE_EXPORT __declspec(dllexport)
#else
#include <unistd.h>
#define FAKE_GETPID getpid
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

#ifndef FAKE_API_MAJOR
#define FAKE_API_MAJOR 2
#endif
#ifndef FAKE_TYPE
#define FAKE_TYPE FF_EFFECT
#endif
#ifndef FAKE_INPUTS
#define FAKE_INPUTS 1
#endif

#ifdef FAKE_NO_PLUGMAIN
extern "C" FAKE_EXPORT int notPlugMain() { return 0; }
#else
namespace {

enum Param : FFUInt32 {
  kRed,
  kMode,
  kSpeed,
  kMix,
  kHostTime,
  kBarPhase,
  kBpm,
  kSteps,
  kEnabled,
  kTrigger,
  kTitle,
  kParamCount
};
enum Mode { kFlat, kCopy, kClock };

struct Row {
  const char* name;
  FFUInt32 type;
  float defaultValue;
  const char* group;
  float min = 0.0f, max = 1.0f;
};
#ifdef FAKE_DUP_NAME
#define FAKE_SPEED_NAME "Red"
#else
#define FAKE_SPEED_NAME "Speed"
#endif
#ifdef FAKE_NO_MIX
#define FAKE_MIX_NAME "Amount"
#else
#define FAKE_MIX_NAME "Mix"
#endif
const Row kRows[kParamCount] = {
    {"Red", FF_TYPE_STANDARD, 0.25f, "Colour"},
    {"Mode", FF_TYPE_OPTION, 1.0f, "Look"},
    {FAKE_SPEED_NAME, FF_TYPE_STANDARD, 0.5f, "Look"},
    {FAKE_MIX_NAME, FF_TYPE_STANDARD, 1.0f, "Mix"},
    {"Host Time", FF_TYPE_STANDARD, 0.0f, "Host"},
    {"Bar Phase", FF_TYPE_STANDARD, 0.0f, "Host"},
    {"BPM", FF_TYPE_STANDARD, 0.0f, "Host"},
    {"Steps", FF_TYPE_INTEGER, 4.0f, "Kinds", 1.0f, 16.0f},
    {"Enabled", FF_TYPE_BOOLEAN, 1.0f, "Kinds"},
    {"Trigger", FF_TYPE_EVENT, 0.0f, "Kinds"},
    {"Title", FF_TYPE_TEXT, 0.0f, "Kinds"},
};
const char kDefaultTitle[] = "hello";
// FAKE_BAD_NAME: the first name has a control byte and no terminator within
// the 64 characters a host reads.
const char kBadName[64] = {'R', 'e', 'd', '\x01', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A',
                           'A', 'A', 'A', 'A',    'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A',
                           'A', 'A', 'A', 'A',    'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A',
                           'A', 'A', 'A', 'A',    'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A',
                           'A', 'A', 'A', 'A',    'A', 'A', 'A', 'A', 'A', 'A', 'A', 'B'};
const char* const kModeNames[] = {"Flat", "Copy", "Clock"};

// A thread of an instance: FAKE_WORKER's worker or FAKE_SPIN_THREAD's
// spinner, started with the instance and joined when it goes.
struct Helper {
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> stop{false};
  long pending = -1;  // a frame handed over, under mutex
  std::atomic<long> published{0};

  void start() {
#if defined(FAKE_WORKER)
    thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "fake-worker");
      for (;;) {
        long frame = -1;
        {
          std::unique_lock<std::mutex> lock(mutex);
          wake.wait(lock, [this] { return stop || pending >= 0; });
          if (stop) return;
          std::swap(frame, pending);
        }
        // Work on the processor, far longer than drawing a frame takes.
        volatile std::uint64_t sum = 0;
        for (std::uint64_t i = 0; i < 30000000; ++i) sum = sum + i;
        published = frame + 1;
      }
    });
#elif defined(FAKE_SPIN_THREAD)
    thread = std::thread([this] {
      pthread_setname_np(pthread_self(), "fake-spinner");
      while (!stop) {
      }
    });
#endif
  }
  void hand(long frame) {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      pending = frame;
    }
    wake.notify_one();
  }
  void finish() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    wake.notify_one();
    if (thread.joinable()) thread.join();
  }
};

struct Fake {
  float values[kParamCount];
  FFUInt32 width, height;
  GLuint readFbo = 0;
  double hostTime = 0, bpm = 0, barPhase = 0;
  bool started = false;
  std::chrono::steady_clock::time_point origin;
  char display[64];
  std::string title = kDefaultTitle;
  bool connected = false;  // FF_CONNECT came, and FF_SET_HOSTINFO before it
  bool hostKnown = false;
  long frames = 0;
  GLuint program = 0;  // FAKE_PROGRAM_PER_INSTANCE
  Helper helper;
};

#ifdef FAKE_PROGRAM_PER_INSTANCE
GLuint compileProgram() {
  static const char* const kSources[2] = {
      "#version 410 core\nvoid main() { gl_Position = vec4(0.0, 0.0, 0.0, 1.0); }\n",
      "#version 410 core\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n"};
  const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
  const GLuint program = glCreateProgram();
  for (int i = 0; i < 2; ++i) {
    const GLuint shader = glCreateShader(kinds[i]);
    glShaderSource(shader, 1, &kSources[i], nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glDeleteShader(shader);  // goes with the program
  }
  glLinkProgram(program);
  return program;
}
#endif

// Instances on several threads (one context each) come and go at once.
std::mutex gInstancesMutex;
std::set<Fake*> gInstances;
LogCallback gLog = nullptr;
bool gInitialised = false;

void logText(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logText(const char* format, ...) {
  if (!gLog) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  gLog(text);
}

// Once per process: the process id into the file FAKE_MARKER names.
void mark() {
  static std::once_flag marked;
  std::call_once(marked, [] {
    const char* path = std::getenv("FAKE_MARKER");
    if (!path) return;
    const std::string temp = std::string(path) + ".part";
    if (FILE* file = std::fopen(temp.c_str(), "w")) {
      std::fprintf(file, "%ld\n", static_cast<long>(FAKE_GETPID()));
      std::fclose(file);
      std::rename(temp.c_str(), path);  // whole, or not there at all
    }
  });
}

[[noreturn, maybe_unused]] void hang() {
  mark();
  for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
}

Fake* find(FFInstanceID id) {
  const std::lock_guard<std::mutex> lock(gInstancesMutex);
  auto it = gInstances.find(static_cast<Fake*>(id));
  return it == gInstances.end() ? nullptr : *it;
}

float paramValue(const Fake* fake, FFUInt32 i) {
  switch (i) {
    case kHostTime:
      return static_cast<float>(fake->hostTime);
    case kBarPhase:
      return static_cast<float>(fake->barPhase);
    case kBpm:
      return static_cast<float>(fake->bpm);
    default:
      return fake->values[i];
  }
}

#ifdef FAKE_GLOBAL_GL
// GL names belong to the context that made them; this one is made once, in
// whichever context comes first, and never released.
GLuint sharedReadFbo() {
  static std::mutex mutex;
  static GLuint fbo = 0;
  const std::lock_guard<std::mutex> lock(mutex);
  if (!fbo) glGenFramebuffers(1, &fbo);
  return fbo;
}
#endif

FFResult process(Fake* fake, const ProcessOpenGLStruct* frame) {
  if (!frame) return FF_FAIL;
#ifdef FAKE_DRAW_NOTHING
  return FF_SUCCESS;
#endif
#ifdef FAKE_SLOW_1080P
  // Far slower than any live use allows, at full HD only.
  if (fake->width * fake->height >= 1920u * 1080u)
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
#endif
#ifdef FAKE_SLOW_MS
  // A slow machine: every frame takes this long before the clock is read.
  std::this_thread::sleep_for(std::chrono::milliseconds(FAKE_SLOW_MS));
#endif
#ifdef FAKE_CRASH_FRAME
  static int frames = 0;
  if (frames++ == FAKE_CRASH_FRAME) __builtin_trap();
#endif
  mark();
#ifndef FAKE_TRUST_HOST_STATE
  // What a clear or a blit depends on, whatever the host left; each is also
  // GL's default, so the host gets its context back as it should.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_RASTERIZER_DISCARD);
  glDisable(GL_FRAMEBUFFER_SRGB);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
#endif
#ifdef FAKE_WORKER
  glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
  glClearColor(static_cast<float>(fake->helper.published) / 16.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  fake->helper.hand(fake->frames++);
  return FF_SUCCESS;
#endif
  const auto now = std::chrono::steady_clock::now();
  if (!fake->started) {
    fake->started = true;
    fake->origin = now;
  }
  const double t = std::chrono::duration<double>(now - fake->origin).count();
#ifdef FAKE_LEAVE_STATE
  glEnable(GL_BLEND);  // and never turned off again
#endif
  int mode = static_cast<int>(fake->values[kMode] + 0.5f);
  if (fake->values[kMix] <= 0.002f) mode = kCopy;
#if FAKE_INPUTS > 0  // a source takes none, and no count is below 0
  if (frame->numInputTextures < FAKE_INPUTS) return FF_FAIL;
#endif
  if (frame->numInputTextures && !frame->inputTextures) return FF_FAIL;
  if (mode == kCopy && FAKE_INPUTS == 0) mode = kFlat;
  if (mode == kCopy) {
    const FFUInt32 n = frame->numInputTextures;
    for (FFUInt32 i = 0; i < n; ++i) {
      const FFGLTextureStruct* in = frame->inputTextures[i];
      if (!in || !in->Handle) return FF_FAIL;
      glBindFramebuffer(GL_READ_FRAMEBUFFER, fake->readFbo);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, in->Handle,
                             0);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frame->HostFBO);
      const GLint x0 = static_cast<GLint>(fake->width * i / n),
                  x1 = static_cast<GLint>(fake->width * (i + 1) / n);
      glBlitFramebuffer(in->Width * i / n, 0, in->Width * (i + 1) / n, in->Height, x0, 0, x1,
                        fake->height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
  } else {
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    if (mode == kClock) {
      const float grey = static_cast<float>(std::fmod(t * fake->values[kSpeed], 1.0));
      glClearColor(grey, grey, grey, 1.0f);
    } else {
      glClearColor(fake->values[kRed], 0.5f, 0.25f, 1.0f);
    }
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0, 0, 0, 0);
  }
#ifdef FAKE_NAN
  glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
  glEnable(GL_SCISSOR_TEST);  // one NaN pixel in a corner
  glScissor(0, 0, 1, 1);
  glClearColor(std::nanf(""), 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
  glDisable(GL_SCISSOR_TEST);
#endif
#ifdef FAKE_TRANSPARENT
  glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
  glClear(GL_COLOR_BUFFER_BIT);
#endif
#ifdef FAKE_SHARED_STATE
  // Every instance draws how many frames the others drew: a count kept for
  // the process where one per instance belongs.
  static long gFramesOfAll = 0;
  const long others = gFramesOfAll++ - fake->frames++;
  glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
  glClearColor(static_cast<float>(std::fmod(others * 0.25, 1.0)), 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glClearColor(0, 0, 0, 0);
#endif
#ifdef FAKE_RANDOM_PARTICLES
  glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
  glEnable(GL_SCISSOR_TEST);
  glClearColor(1, 1, 1, 1);
  for (int i = 0; i < 16; ++i) {
    glScissor(std::rand() % static_cast<int>(fake->width),
              std::rand() % static_cast<int>(fake->height), 3, 3);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glClearColor(0, 0, 0, 0);
  glDisable(GL_SCISSOR_TEST);
#endif
#ifdef FAKE_PROGRAM_PER_INSTANCE
  glUseProgram(fake->program);
  glUseProgram(0);
#endif
  glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
  return FF_SUCCESS;
}

}  // namespace

extern "C" {

FAKE_EXPORT void SetLogCallback(LogCallback callback) { gLog = callback; }
#ifdef FAKE_EXTRA_EXPORT
FAKE_EXPORT int fakeHelperLeftVisible() { return 1; }
#endif

FAKE_EXPORT FFMixed plugMain(FFUInt32 code, FFMixed input, FFInstanceID id) {
  static PluginInfoStruct info = {
      FAKE_API_MAJOR, 1, {'F', 'A', 'K', 'E'}, "Fake Effect", FAKE_TYPE};
  static PluginExtendedInfoStruct extended = {1, 2,      "Flat colour, copy or clock", "host tests",
                                              0, nullptr};
  Fake* fake = find(id);
  const FFUInt32 index = input.UIntValue;
#ifdef FAKE_FAIL_POINTERS
  FFMixed failed;
  failed.PointerValue = reinterpret_cast<void*>(static_cast<std::uintptr_t>(FF_FAIL));
  switch (code) {
    case FF_GET_EXTENDED_INFO:
    case FF_GET_PARAMETER_NAME:
    case FF_GET_PARAMETER_DISPLAY:
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PLUGIN_SHORT_NAME:
      return failed;
    default:
      break;
  }
#endif
  switch (code) {
    case FF_GET_INFO:
      return ffMixedFromPointer(&info);
    case FF_GET_EXTENDED_INFO:
      return ffMixedFromPointer(&extended);
    case FF_INITIALISE_V2:
      gInitialised = true;
      return ffMixedFromUInt(FF_SUCCESS);
    case FF_DEINITIALISE:
      gInitialised = false;
      return ffMixedFromUInt(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS:
      return ffMixedFromUInt(kParamCount);
    case FF_GET_PARAMETER_NAME:
#ifdef FAKE_BAD_NAME
      if (index == kRed) return ffMixedFromPointer(kBadName);
#endif
      return ffMixedFromPointer(index < kParamCount ? kRows[index].name : nullptr);
    case FF_GET_PARAMETER_TYPE:
      return ffMixedFromUInt(index < kParamCount ? kRows[index].type : FF_FAIL);
    case FF_GET_PARAMETER_DEFAULT:
      if (index == kTitle) return ffMixedFromPointer(kDefaultTitle);
      return index < kParamCount ? ffMixedFromFloat(kRows[index].defaultValue)
                                 : ffMixedFromUInt(FF_FAIL);
    case FF_GET_RANGE: {
      auto* range = static_cast<RangeStruct*>(input.PointerValue);
      if (!range || range->parameterNumber >= kParamCount) return ffMixedFromUInt(FF_FAIL);
      range->min = kRows[range->parameterNumber].min;
      range->max = kRows[range->parameterNumber].max;
      return ffMixedFromUInt(FF_SUCCESS);
    }
    case FF_GET_PARAM_GROUP: {
      auto* query = static_cast<GetStringStruct*>(input.PointerValue);
      if (!query || query->parameterNumber >= kParamCount || !query->maxToWrite)
        return ffMixedFromUInt(FF_FAIL);
      std::strncpy(query->address, kRows[query->parameterNumber].group, query->maxToWrite);
      return ffMixedFromUInt(FF_SUCCESS);
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS:
      return ffMixedFromUInt(index == kMode ? 3 : 0);
    case FF_GET_PARAMETER_ELEMENT_NAME: {
      auto* q = static_cast<GetParameterElementNameStruct*>(input.PointerValue);
      const bool known = q && q->ParameterNumber == kMode && q->ElementNumber < 3;
      return ffMixedFromPointer(known ? kModeNames[q->ElementNumber] : nullptr);
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
      auto* q = static_cast<GetParameterElementValueStruct*>(input.PointerValue);
      return q && q->ParameterNumber == kMode && q->ElementNumber < 3
                 ? ffMixedFromFloat(static_cast<float>(q->ElementNumber))
                 : ffMixedFromUInt(FF_FAIL);
    }
    case FF_GET_PLUGIN_CAPS:
      return ffMixedFromUInt(
          index == FF_CAP_MINIMUM_INPUT_FRAMES || index == FF_CAP_MAXIMUM_INPUT_FRAMES ? FAKE_INPUTS
          : index == FF_CAP_SET_TIME                                                   ? FF_TRUE
                                                                                       : FF_FALSE);
    case FF_INSTANTIATE_GL: {
      auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
      if (!viewport) return ffMixedFromUInt(FF_FAIL);
      if (!gInitialised) {
        logText("fake: not initialised");
        return ffMixedFromUInt(FF_FAIL);
      }
      if (viewport->width == 13) {
        logText("fake: refusing width %u", viewport->width);
        return ffMixedFromUInt(FF_FAIL);
      }
#ifdef FAKE_HANG_INSTANCE
      hang();
#endif
#ifdef FAKE_ONE_THREAD
      {
        static std::mutex mutex;
        static std::thread::id first;
        const std::lock_guard<std::mutex> lock(mutex);
        if (first == std::thread::id()) first = std::this_thread::get_id();
        if (first != std::this_thread::get_id()) {
          logText("fake: instances only on the thread of the first");
          return ffMixedFromUInt(FF_FAIL);
        }
      }
#endif
#ifdef FAKE_SLOW_INSTANCE_MS
      std::this_thread::sleep_for(std::chrono::milliseconds(FAKE_SLOW_INSTANCE_MS));
#endif
#ifndef FAKE_NO_GL_LOAD
      // GLEW's entry points are process-wide: loaded once, by the first
      // instance, whichever thread makes it.
      static std::once_flag glLoaded;
      std::call_once(glLoaded, [] {
        glewExperimental = GL_TRUE;
        glewInit();
      });
#endif
      auto* created = new Fake{};
      for (FFUInt32 i = 0; i < kParamCount; ++i) created->values[i] = kRows[i].defaultValue;
      created->width = viewport->width;
      created->height = viewport->height;
#ifdef FAKE_GLOBAL_GL
      created->readFbo = sharedReadFbo();
#else
      glGenFramebuffers(1, &created->readFbo);
#endif
#ifdef FAKE_PROGRAM_PER_INSTANCE
      created->program = compileProgram();
#endif
#ifdef FAKE_LEAK
      GLuint leaked = 0;  // a texture per instance, never deleted
      glGenTextures(1, &leaked);
      glBindTexture(GL_TEXTURE_2D, leaked);
      glBindTexture(GL_TEXTURE_2D, 0);
#endif
      created->helper.start();
      {
        const std::lock_guard<std::mutex> lock(gInstancesMutex);
        gInstances.insert(created);
      }
      logText("fake: instance %ux%u", viewport->width, viewport->height);
      return ffMixedFromPointer(created);
    }
    case FF_DEINSTANTIATE_GL:
      if (!fake) return ffMixedFromUInt(FF_FAIL);
#ifndef FAKE_GLOBAL_GL
      glDeleteFramebuffers(1, &fake->readFbo);
#endif
      if (fake->program) glDeleteProgram(fake->program);
      {
        const std::lock_guard<std::mutex> lock(gInstancesMutex);
        gInstances.erase(fake);
      }
      fake->helper.finish();
      delete fake;
      return ffMixedFromUInt(FF_SUCCESS);
    case FF_RESIZE: {
      auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
      if (!fake || !viewport) return ffMixedFromUInt(FF_FAIL);
      fake->width = viewport->width;
      fake->height = viewport->height;
      return ffMixedFromUInt(FF_SUCCESS);
    }
    case FF_SET_PARAMETER: {
      auto* set = static_cast<const SetParameterStruct*>(input.PointerValue);
#ifdef FAKE_NULL_CRASH
      // Dies on a null struct as a read through it would, the same way in
      // every build: under the sanitizers the read itself would be caught and
      // the process would end with their report instead of the signal.
      if (fake && !set) {
#if defined(_WIN32)
        // Windows has no such signal to raise: a real write through null.
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
#else
        std::signal(SIGSEGV, SIG_DFL);
        std::raise(SIGSEGV);
#endif
      }
#endif
#ifdef FAKE_HANG
      if (set && std::isnan(ffFloatFromMixed(set->NewParameterValue))) hang();
#endif
      if (!fake || !set || set->ParameterNumber >= kParamCount) return ffMixedFromUInt(FF_FAIL);
      if (set->ParameterNumber == kTitle) {
        const char* text = static_cast<const char*>(set->NewParameterValue.PointerValue);
        if (!text) return ffMixedFromUInt(FF_FAIL);
        fake->title = text;
        return ffMixedFromUInt(FF_SUCCESS);
      }
      const float v = ffFloatFromMixed(set->NewParameterValue);
      const Row& row = kRows[set->ParameterNumber];
      if (!std::isfinite(v)) return ffMixedFromUInt(FF_FAIL);
      fake->values[set->ParameterNumber] = set->ParameterNumber == kMode
                                               ? std::fmin(std::fmax(v, 0.0f), 2.0f)
                                               : std::fmin(std::fmax(v, row.min), row.max);
      return ffMixedFromUInt(FF_SUCCESS);
    }
    case FF_GET_PARAMETER:
      if (fake && index == kTitle) return ffMixedFromPointer(fake->title.c_str());
      return fake && index < kParamCount ? ffMixedFromFloat(paramValue(fake, index))
                                         : ffMixedFromUInt(0);
    case FF_GET_PARAMETER_DISPLAY:
      if (!fake || index >= kParamCount) return ffMixedFromPointer(nullptr);
      if (index == kMode)
        std::snprintf(fake->display, sizeof fake->display, "%s",
                      kModeNames[static_cast<int>(fake->values[kMode] + 0.5f)]);
      else if (index == kTitle)
        std::snprintf(fake->display, sizeof fake->display, "%s", fake->title.c_str());
      else if (index == kRed)
        std::snprintf(fake->display, sizeof fake->display, "%.0f %%", fake->values[kRed] * 100.0f);
      else
        std::snprintf(fake->display, sizeof fake->display, "%.3f", paramValue(fake, index));
      return ffMixedFromPointer(fake->display);
    case FF_SET_TIME: {
      auto* seconds = static_cast<const double*>(input.PointerValue);
      if (!fake || !seconds) return ffMixedFromUInt(FF_FAIL);
      fake->hostTime = *seconds;
      return ffMixedFromUInt(FF_SUCCESS);
    }
    case FF_SET_BEATINFO: {
      auto* beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
      if (!fake || !beat) return ffMixedFromUInt(FF_FAIL);
      fake->bpm = beat->bpm;
      fake->barPhase = beat->barPhase;
      return ffMixedFromUInt(FF_SUCCESS);
    }
    case FF_SET_HOSTINFO: {
      auto* host = static_cast<const SetHostinfoStruct*>(input.PointerValue);
      if (!fake || !host || !host->name) return ffMixedFromUInt(FF_FAIL);
      fake->hostKnown = true;
      return ffMixedFromUInt(FF_SUCCESS);
    }
    case FF_CONNECT:
      if (!fake) return ffMixedFromUInt(FF_FAIL);
      fake->connected = fake->hostKnown;
      return ffMixedFromUInt(FF_SUCCESS);
    case FF_DISCONNECT:
      if (!fake) return ffMixedFromUInt(FF_FAIL);
      fake->connected = false;
      return ffMixedFromUInt(FF_SUCCESS);
    case FF_PROCESS_OPENGL:
      if (!fake) return ffMixedFromUInt(FF_FAIL);
      // As a live host does: host info, then FF_CONNECT, before any frame.
      if (!fake->connected) {
        logText("fake: drawn before FF_SET_HOSTINFO and FF_CONNECT");
        return ffMixedFromUInt(FF_FAIL);
      }
      return ffMixedFromUInt(
          process(fake, static_cast<const ProcessOpenGLStruct*>(input.PointerValue)));
    default:
      return ffMixedFromUInt(FF_FAIL);
  }
}
}
#endif
