// Drives a built FFGL 2 module through plugMain with call sequences taken
// from the fuzz input (format: plugmain_input.h): every function code, live,
// freed and invented instance handles, null and odd-sized structs, NaN and
// infinite values, viewports from 0 x 0 to 1 x 2^31-1, and
// instantiate/deinstantiate/initialise orders no polite host uses. One
// headless EGL context per process; one fuzzer binary per module, the module
// built in (QELFX_FUZZ_MODULE names another). A crash, a sanitizer report or
// a text answer without a terminator within 64 KiB is a finding, and so is
// a GL object or a thread that outlives the input (each input ends with every
// instance gone and the module deinitialised; the leak checker cannot see
// GL objects, which the driver still holds).
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "ffgl/ffgl_abi.h"
#include "fuzz/host/plugmain_input.h"
#include "gl/gl_api.h"
#include "host/gl_objects.h"
#include "host/gl_targets.h"
#include "host/module_threads.h"
#include "host/platform/gl_context.h"

namespace {

using namespace plugfuzz;

struct Process {
  host::GlContext context;
  PlugMainFunc plugMain = nullptr;
  host::InputTexture input;
  host::OutputTarget output;
};
Process* gProcess = nullptr;

// Reads the fuzz input front to back; zeros once it runs out.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  FFUInt32 word() {
    FFUInt32 v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v;
  }
  float value() {
    const std::uint8_t pick = byte();
    if (pick < kValueCount) return kValues[pick];
    const FFUInt32 bits = word();
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
  }
  // Mostly small sides, now and then one no framebuffer can have.
  FFUInt32 side() {
    const std::uint8_t pick = byte();
    if (pick < kNotableSideByte) return pick % (kMaxSide + 1);
    const FFUInt32 notable = kNotableSides[pick - kNotableSideByte];
    return notable ? notable : word();
  }
  // `n` bytes of the input (zeros past its end) in a heap block of exactly
  // that size, so reads past a struct's end are caught.
  std::unique_ptr<std::uint8_t[]> block(std::size_t n) {
    std::unique_ptr<std::uint8_t[]> b(new std::uint8_t[n ? n : 1]);
    for (std::size_t i = 0; i < n; ++i) b[i] = byte();
    return b;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
};

struct Handles {
  std::vector<FFInstanceID> live, freed;
  std::size_t frames = 0;
  std::size_t instantiations = 0;
};

FFInstanceID pickHandle(Reader& in, const Handles& handles) {
  static int invented = 0;
  switch (in.byte() % kHandleChoices) {
    case kNullHandle:
      return nullptr;
    case kFreedHandle:
      return handles.freed.empty() ? nullptr : handles.freed[in.byte() % handles.freed.size()];
    case kFailHandle:
      return reinterpret_cast<FFInstanceID>(static_cast<std::uintptr_t>(FF_FAIL));
    case kInventedHandle:
      return &invented;
    default:
      return handles.live.empty() ? nullptr : handles.live[in.byte() % handles.live.size()];
  }
}

// What the process holds: GL objects among the first names and those made
// during the input, and threads (the driver's own aside).
struct Holdings {
  host::LiveGlObjects objects;
  std::size_t threads = 0;
};

Holdings holdings(const host::GlNameMark& inputStart) {
  return {host::countLiveGlObjects(inputStart, 256), host::threadsBesidesDriver().size()};
}

void checkNothingOutlives(const host::GlNameMark& inputStart, const Holdings& before) {
  const std::vector<host::ThreadEntry> threads =
      host::threadsBesidesDriverOnceDownTo(before.threads);
  const host::LiveGlObjects objects = host::countLiveGlObjects(inputStart, 256);
  if (objects == before.objects && threads.size() == before.threads) return;
  std::fprintf(stderr,
               "left alive by the input: %s, %zu threads (before it: %s, %zu threads)\n"
               "threads now: %s\n",
               objects.text().c_str(), threads.size(), before.objects.text().c_str(),
               before.threads, host::threadText(threads).c_str());
  std::abort();
}

bool isFailedPointer(const void* p) { return !p || reinterpret_cast<std::uintptr_t>(p) == FF_FAIL; }

// Text answers must end within a sane bound.
void checkText(FFMixed answer) {
  if (isFailedPointer(answer.PointerValue)) return;
  const char* text = static_cast<const char*>(answer.PointerValue);
  if (strnlen(text, 65536) == 65536) {
    std::fprintf(stderr, "text answer without a terminator\n");
    std::abort();
  }
}

bool answersText(FFUInt32 code) {
  return code == FF_GET_PARAMETER_NAME || code == FF_GET_PARAMETER_DISPLAY ||
         code == FF_GET_PARAMETER_ELEMENT_NAME || code == FF_GET_PLUGIN_SHORT_NAME;
}

FFMixed call(FFUInt32 code, FFMixed input, FFInstanceID instance) {
  const FFMixed answer = gProcess->plugMain(code, input, instance);
  if (answersText(code)) checkText(answer);
  while (glGetError() != GL_NO_ERROR) {
  }
  return answer;
}

void instantiate(Reader& in, Handles& handles) {
  FFGLViewportStruct viewport{in.byte() % 4u, in.byte() % 4u, 0, 0};
  viewport.width = in.side();
  viewport.height = in.side();
  const bool nullStruct = in.byte() % 8 == 0;
  // Past the cap the bytes are read all the same, so the steps after stay.
  if (++handles.instantiations > kMaxInstantiations) return;
  const FFMixed answer =
      call(FF_INSTANTIATE_GL, ffMixedFromPointer(nullStruct ? nullptr : &viewport), nullptr);
  if (!isFailedPointer(answer.PointerValue)) handles.live.push_back(answer.PointerValue);
}

void deinstantiate(Reader& in, Handles& handles) {
  const FFInstanceID handle = pickHandle(in, handles);
  call(FF_DEINSTANTIATE_GL, ffMixedFromUInt(0), handle);
  for (std::size_t i = 0; i < handles.live.size(); ++i)
    if (handles.live[i] == handle) {
      handles.live.erase(handles.live.begin() + static_cast<long>(i));
      handles.freed.push_back(handle);
      break;
    }
}

void process(Reader& in, Handles& handles) {
  FFGLTextureStruct texture = gProcess->input.textureStruct();
  switch (in.byte() % kTextureChoices) {
    case kAnyTextureName:
      texture.Handle = in.word();
      break;
    case kNarrowTexture:
      texture.HardwareWidth = texture.Width / 2;
      break;
    case kEmptyTexture:
      texture.Width = texture.Height = 0;
      break;
    default:
      break;
  }
  FFGLTextureStruct* inputs[2] = {&texture, in.byte() % 2 ? &texture : nullptr};
  ProcessOpenGLStruct frame{in.byte() % 3u, in.byte() % 5 ? inputs : nullptr,
                            gProcess->output.fbo()};
  const bool nullStruct = in.byte() % 8 == 0;
  const FFInstanceID handle = pickHandle(in, handles);
  // Past the cap the bytes are read all the same, so the steps after stay.
  if (++handles.frames > kMaxFrames) return;
  glBindFramebuffer(GL_FRAMEBUFFER, gProcess->output.fbo());
  call(FF_PROCESS_OPENGL, ffMixedFromPointer(nullStruct ? nullptr : &frame), handle);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Any code with an input shaped from the fuzz data: a number or a float for
// codes that take one; null or a struct of the right size or larger, with
// any field values, for codes that take a pointer.
void anyCall(Reader& in, const Handles& handles) {
  const FFUInt32 code = in.byte() % 4 == 0 ? in.word() : in.byte() % kCodeCount;
  if (anyCallSkips(code)) return;
  // Texts the module may write into or read from: zeroed, with room for
  // whatever maxToWrite says up to its size.
  static char text[kTextRoom];
  std::memset(text, 0, sizeof text);
  FFMixed input = ffMixedFromPointer(nullptr);
  std::unique_ptr<std::uint8_t[]> block;
  const PointerInput* shape = pointerInputOf(code);
  if (!shape) {
    switch (in.byte() % 3) {
      case 0:
        input = ffMixedFromUInt(in.byte() % 16u);
        break;
      case 1:
        input = ffMixedFromUInt(in.word());
        break;
      default:
        input = ffMixedFromFloat(in.value());
        break;
    }
  } else if (in.byte() % 6) {
    const std::size_t size = shape->size + in.byte() % 17;
    block = in.block(size);
    for (int at : shape->pointerAt) {
      if (at < 0) continue;
      char* pointer = in.byte() % 4 ? text : nullptr;
      std::memcpy(block.get() + at, &pointer, sizeof pointer);
      if (code == FF_GET_PARAM_GROUP || code == FF_GET_PARAM_DISPLAY_NAME) {
        FFUInt32 room = in.byte() % 2 ? in.byte() : in.word() % sizeof text;
        std::memcpy(block.get() + kStringRoomAt, &room, sizeof room);
      }
    }
    input = ffMixedFromPointer(block.get());
  }
  call(code, input, pickHandle(in, handles));
}

void setParameter(Reader& in, const Handles& handles) {
  SetParameterStruct set{in.byte() % 12u, ffMixedFromFloat(in.value())};
  call(FF_SET_PARAMETER, ffMixedFromPointer(&set), pickHandle(in, handles));
  call(FF_GET_PARAMETER, ffMixedFromUInt(set.ParameterNumber), pickHandle(in, handles));
  call(FF_GET_PARAMETER_DISPLAY, ffMixedFromUInt(set.ParameterNumber), pickHandle(in, handles));
}

void timeAndBeat(Reader& in, const Handles& handles) {
  double seconds = in.value();
  call(FF_SET_TIME, ffMixedFromPointer(in.byte() % 4 ? &seconds : nullptr),
       pickHandle(in, handles));
  SetBeatinfoStruct beat{in.value(), in.value()};
  call(FF_SET_BEATINFO, ffMixedFromPointer(&beat), pickHandle(in, handles));
  FFGLViewportStruct viewport{0, 0, 0, 0};
  viewport.width = in.side();
  viewport.height = in.side();
  call(FF_RESIZE, ffMixedFromPointer(&viewport), pickHandle(in, handles));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* path = std::getenv("QELFX_FUZZ_MODULE");
  if (!path) path = QELFX_FUZZ_DEFAULT_MODULE;
  gProcess = new Process();
  std::string error;
  if (!gProcess->context.create(4, 1) || !host::loadHostGl(&error)) {
    std::fprintf(stderr, "no headless GL context: %s\n", error.c_str());
    std::exit(1);
  }
  void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  gProcess->plugMain =
      library ? reinterpret_cast<PlugMainFunc>(dlsym(library, "plugMain")) : nullptr;
  if (!gProcess->plugMain) {
    std::fprintf(stderr, "cannot load plugMain from '%s': %s\n", path,
                 library ? "no plugMain" : dlerror());
    std::exit(1);
  }
  host::Image card = host::makeTestCard(32, 32);
  if (!gProcess->input.upload(card) || !gProcess->output.create(32, 32)) std::exit(1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Taken per input: the fuzzing engine and the driver start threads of their
  // own along the way.
  const host::GlNameMark inputStart = host::markGlNames();
  const Holdings before = holdings(inputStart);
  Reader in(data, size);
  Handles handles;
  for (std::size_t calls = 0; calls < kMaxCalls && !in.empty(); ++calls) {
    switch (in.byte() % kStepChoices) {
      case kInitialise:
        call(FF_INITIALISE_V2, ffMixedFromUInt(0), nullptr);
        break;
      case kDeinitialise:
        call(FF_DEINITIALISE, ffMixedFromUInt(0), nullptr);
        break;
      case kInstantiate:
        instantiate(in, handles);
        break;
      case kDeinstantiate:
        deinstantiate(in, handles);
        break;
      case kProcess:
        process(in, handles);
        break;
      case kSetParameter:
        setParameter(in, handles);
        break;
      case kTimeAndBeat:
        timeAndBeat(in, handles);
        break;
      default:
        anyCall(in, handles);
        break;
    }
  }
  // Each input starts from the same module state.
  for (FFInstanceID handle : handles.live) call(FF_DEINSTANTIATE_GL, ffMixedFromUInt(0), handle);
  call(FF_DEINITIALISE, ffMixedFromUInt(0), nullptr);
  checkNothingOutlives(inputStart, before);
  return 0;
}
