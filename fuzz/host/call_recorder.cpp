// A stand-in module that records a host's real session in the plugMain
// fuzzers' input format (plugmain_input.h) and passes every call on to the
// module named by QELFX_RECORD_MODULE. scripts/fuzz.sh record runs fxhost's
// commands on it; their recordings seed the fuzzers' corpora.
//
// Each initialisation of the module (or a first call after the module was
// deinitialised) starts a recording of its own, written to QELFX_RECORD_DIR as
// TAG-PID-N (TAG from QELFX_RECORD_TAG) when the module is deinitialised or the
// process exits. What the fuzzer would not read is left out: calls past
// kMaxCalls and frames past kMaxFrames (instantiations past kMaxInstantiations
// stay: the fuzzer reads and skips them, so later handles of a long session may
// pick other instances than the host's). Viewports keep their shape at most
// kMaxSide on the longer side, so the fuzzer's draws stay small; inputs are the
// fuzzer's own test card.
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ffgl/ffgl_abi.h"
#include "fuzz/host/plugmain_input.h"

using namespace plugfuzz;

namespace {

struct Recorder {
  PlugMainFunc plugMain = nullptr;
  SetLogCallbackFunc setLogCallback = nullptr;
  std::vector<std::uint8_t> bytes;
  std::vector<FFInstanceID> live, freed;
  std::size_t calls = 0, frames = 0;
  int recordings = 0;
  bool open = false;

  Recorder() {
    const char* module = std::getenv("QELFX_RECORD_MODULE");
    void* library = module ? dlopen(module, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!library) {
      std::fprintf(stderr, "call recorder: cannot load QELFX_RECORD_MODULE '%s'\n",
                   module ? module : "");
      return;
    }
    plugMain = reinterpret_cast<PlugMainFunc>(dlsym(library, "plugMain"));
    setLogCallback = reinterpret_cast<SetLogCallbackFunc>(dlsym(library, "SetLogCallback"));
  }
  ~Recorder() { flush(); }

  void flush() {
    if (!open) return;
    open = false;
    const char* dir = std::getenv("QELFX_RECORD_DIR");
    const char* tag = std::getenv("QELFX_RECORD_TAG");
    const std::string path = std::string(dir ? dir : ".") + "/" + (tag ? tag : "session") + "-" +
                             std::to_string(getpid()) + "-" + std::to_string(recordings++);
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    bytes.clear();
  }
  void start() {
    flush();
    open = true;
    live.clear();
    freed.clear();
    calls = frames = 0;
  }

  void byte(std::uint8_t b) { bytes.push_back(b); }
  void word(FFUInt32 w) {
    for (int shift = 24; shift >= 0; shift -= 8) byte(static_cast<std::uint8_t>(w >> shift));
  }
  void value(float v) {
    for (std::uint8_t i = 0; i < kValueCount; ++i)
      if (std::memcmp(&kValues[i], &v, sizeof v) == 0) return byte(i);
    FFUInt32 bits;
    std::memcpy(&bits, &v, sizeof bits);
    byte(kValueWord);
    word(bits);
  }
  void side(FFUInt32 side) {
    if (side <= kMaxSide) return byte(static_cast<std::uint8_t>(side));
    for (std::size_t i = 1; i < sizeof kNotableSides / sizeof kNotableSides[0]; ++i)
      if (kNotableSides[i] == side) return byte(static_cast<std::uint8_t>(kNotableSideByte + i));
    byte(kNotableSideByte);
    word(side);
  }
  void viewport(const FFGLViewportStruct& v) {
    // The longer side down to kMaxSide, the shorter in proportion (at least 1).
    const FFUInt32 longer = std::max(v.width, v.height);
    const auto scaled = [&](FFUInt32 s) {
      if (longer <= kMaxSide) return s;
      return std::max<FFUInt32>(1, static_cast<FFUInt32>(std::uint64_t{s} * kMaxSide / longer));
    };
    side(scaled(v.width));
    side(scaled(v.height));
  }
  void handle(FFInstanceID id) {
    if (!id) return byte(kNullHandle);
    for (std::size_t i = 0; i < live.size(); ++i)
      if (live[i] == id) return byte(kLiveHandle), byte(static_cast<std::uint8_t>(i));
    for (std::size_t i = 0; i < freed.size(); ++i)
      if (freed[i] == id) return byte(kFreedHandle), byte(static_cast<std::uint8_t>(i));
    byte(reinterpret_cast<std::uintptr_t>(id) == FF_FAIL ? kFailHandle : kInventedHandle);
  }

  void anyCall(FFUInt32 code, FFMixed input, FFInstanceID instance) {
    byte(kAnyCall);
    if (code < kCodeCount) {
      byte(1);
      byte(static_cast<std::uint8_t>(code));
    } else {
      byte(0);
      word(code);
    }
    if (const PointerInput* shape = pointerInputOf(code)) {
      if (!input.PointerValue) {
        byte(0);
      } else {
        byte(1);
        byte(0);  // no extra size
        const auto* block = static_cast<const std::uint8_t*>(input.PointerValue);
        bytes.insert(bytes.end(), block, block + shape->size);
        for (int at : shape->pointerAt) {
          if (at < 0) continue;
          void* pointer;
          std::memcpy(&pointer, block + at, sizeof pointer);
          byte(pointer ? 1 : 0);
          if (code == FF_GET_PARAM_GROUP || code == FF_GET_PARAM_DISPLAY_NAME) {
            FFUInt32 room;
            std::memcpy(&room, block + kStringRoomAt, sizeof room);
            byte(0);
            word(static_cast<FFUInt32>(std::min<std::size_t>(room, kTextRoom - 1)));
          }
        }
      }
    } else {
      byte(1);  // a word
      word(input.UIntValue);
    }
    handle(instance);
  }

  void record(FFUInt32 code, FFMixed input, FFInstanceID instance) {
    if (code == FF_INITIALISE_V2 || !open) start();
    if (calls >= kMaxCalls) return;
    ++calls;
    switch (code) {
      case FF_INITIALISE_V2:
        return byte(kInitialise);
      case FF_DEINITIALISE:
        return byte(kDeinitialise);
      case FF_INSTANTIATE_GL: {
        byte(kInstantiate);
        const auto* v = static_cast<const FFGLViewportStruct*>(input.PointerValue);
        byte(0), byte(0);
        viewport(v ? *v : FFGLViewportStruct{});
        return byte(v ? 1 : 0);
      }
      case FF_DEINSTANTIATE_GL:
        byte(kDeinstantiate);
        return handle(instance);
      case FF_PROCESS_OPENGL: {
        if (++frames > kMaxFrames) return void(--calls);
        const auto* frame = static_cast<const ProcessOpenGLStruct*>(input.PointerValue);
        byte(kProcess);
        byte(kCardTexture);
        const bool second =
            frame && frame->inputTextures && frame->numInputTextures > 1 && frame->inputTextures[1];
        byte(second ? 1 : 0);
        byte(static_cast<std::uint8_t>(frame ? std::min<FFUInt32>(frame->numInputTextures, 2) : 0));
        byte(frame && frame->inputTextures ? 1 : 0);
        byte(frame ? 1 : 0);
        return handle(instance);
      }
      default:
        if (anyCallSkips(code)) return void(--calls);
        return anyCall(code, input, instance);
    }
  }
  void answered(FFUInt32 code, FFMixed answer, FFInstanceID instance) {
    if (code == FF_DEINITIALISE) return flush();
    if (code == FF_INSTANTIATE_GL && answer.PointerValue &&
        reinterpret_cast<std::uintptr_t>(answer.PointerValue) != FF_FAIL)
      live.push_back(answer.PointerValue);
    if (code == FF_DEINSTANTIATE_GL) {
      auto it = std::find(live.begin(), live.end(), instance);
      if (it != live.end()) live.erase(it), freed.push_back(instance);
    }
  }
};

Recorder& recorder() {
  static Recorder r;
  return r;
}

}  // namespace

extern "C" FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 code, FFMixed input, FFInstanceID instance) {
  Recorder& r = recorder();
  if (!r.plugMain) return ffMixedFromUInt(FF_FAIL);
  r.record(code, input, instance);
  const FFMixed answer = r.plugMain(code, input, instance);
  r.answered(code, answer, instance);
  return answer;
}

extern "C" FF_EXPORT void FF_CALL SetLogCallback(LogCallback callback) {
  Recorder& r = recorder();
  if (r.setLogCallback) r.setLogCallback(callback);
}
