// Loading an FFGL 2 module and reading what it declares.
#include "host/module.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/platform/module_library.h"

namespace host {

namespace {

// SetLogCallback takes a bare function pointer, so each open module gets one
// of a few trampolines that finds it through its slot.
constexpr int kLogSlots = 8;
// Loads an FFGL library, reads its description and parameters into a Module, and passes every
// plugMain call through Module::call. open runs load, which ends in readParams; the destructor
// undoes whatever part of that succeeded. Each call is wrapped in a CallScope, which updates a
// shared CallRecord so that noteFault can tell which call and frame a fault belongs to. Log text
// comes in through a trampoline to addMessage. gSlotMutex guards gSlots and gOpen and must not be
// held while calling into a module, because a log message sent during that call needs it too.
std::mutex gSlotMutex;
// Entry i belongs to logTrampoline<i>; null means free.
std::array<Module*, kLogSlots> gSlots{};
// Every open Module. dlopen hands out one library per file, so modules opened
// twice share their state and their single log callback.
std::vector<Module*> gOpen;

// Holds the lock while it delivers, so the destructor cannot clear the slot and free the Module
// midway. This fixes the lock order: gSlotMutex first, then logMutex_.
template <int Slot>
void FF_CALL logTrampoline(char* text) {
  std::lock_guard<std::mutex> lock(gSlotMutex);
  if (gSlots[Slot] && text) gSlots[Slot]->addMessage(text);
}

// Expands to logTrampoline<0>, logTrampoline<1> and so on, so a slot number is also the index of
// its trampoline.
template <int... Slots>
constexpr std::array<LogCallback, sizeof...(Slots)> makeTrampolines(
    std::integer_sequence<int, Slots...>) {
  return {&logTrampoline<Slots>...};
}
constexpr auto kTrampolines = makeTrampolines(std::make_integer_sequence<int, kLogSlots>{});

std::atomic<CallRecord*> gRecord{nullptr};

// The call this thread is in, for naming it when this thread faults.
thread_local FFUInt32 tCode = 0;
// Above 0 while this thread is inside module code; nested calls add to it.
thread_local int tDepth = 0;
thread_local long tFrame = -1;

// One call into module code, counted in the record for as long as it runs.
class CallScope {
 public:
  // Takes the record pointer once, so entry and exit update the same record even if setCallRecord
  // runs in between.
  CallScope(FFUInt32 code) : record_(gRecord.load(std::memory_order_relaxed)) {
    if (!record_) return;
    // Kept for the destructor, so that after a nested call the outer one is named again.
    saved_ = {tCode, tDepth, tFrame};
    long frame = record_->frame;
    if (code == FF_PROCESS_OPENGL) {
      // Numbers the draw. If the record holds no frame (below 0), this count stands in: the first
      // draw is frame 0, the next frame 1.
      const long drawn = record_->drawn.fetch_add(1);
      if (frame < 0) frame = drawn;
    }
    tCode = code;
    tDepth = saved_.depth + 1;
    tFrame = frame;
    record_->code = code;
    ++record_->inside;
    ++record_->events;
  }
  // `calls` counts finished calls only, while `events` goes up on entry and on exit.
  ~CallScope() {
    if (!record_) return;
    --record_->inside;
    ++record_->calls;
    ++record_->events;
    tCode = saved_.code;
    tDepth = saved_.depth;
    tFrame = saved_.frame;
  }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  struct Saved {
    FFUInt32 code;
    int depth;
    long frame;
  };
  CallRecord* record_;
  Saved saved_{};
};

// A fixed-size field that is full has no NUL, so its size has to end the scan.
std::string fixedText(const char* chars, std::size_t size) {
  std::size_t n = 0;
  while (n < size && chars[n] != '\0') ++n;
  return std::string(chars, n);
}

// Names, option names and group texts: the ABI gives names no more room
// than this, and nothing a host shows is longer.
constexpr std::size_t kNameBound = 256;
constexpr std::size_t kTextBound = 4096;
// More inputs than any host offers is a broken answer.
constexpr FFUInt32 kMaxInputs = 64;

std::string cText(FFMixed answer, std::size_t bound = kNameBound) {
  std::string text;
  answerText(answer, bound, &text);
  return text;
}

}  // namespace

// The record stays the caller's. It must live until calls already under way have returned, since
// each CallScope keeps the pointer.
void setCallRecord(CallRecord* record) { gRecord = record; }
CallRecord* callRecord() { return gRecord; }

// Must run on the faulting thread, because the thread-locals name that thread's call. Keep mutexes
// and allocation out of here: the fault may have struck while either was in use.
void noteFault(std::uintptr_t address, std::uintptr_t instruction) {
  CallRecord* record = gRecord.load(std::memory_order_relaxed);
  // Only the first fault is kept; later ones may just follow from it.
  if (!record || record->faulted) return;
  record->faultInside = tDepth > 0;
  // Outside a module call this thread has nothing to name, so the code and frame last noted in the
  // record are used.
  record->faultCode = tDepth > 0 ? tCode : record->code.load();
  record->faultFrame = tDepth > 0 ? tFrame : record->frame.load();
  record->faultAddress = address;
  record->faultInstruction = instruction;
  // Set last, when the details it announces are filled in.
  record->faulted = 1;
}

// Modules signal failure with null or with FF_FAIL in the pointer, so both are checked before
// anything is read through it.
bool isFailedPointer(const void* pointer) {
  return pointer == nullptr || reinterpret_cast<std::uintptr_t>(pointer) == FF_FAIL;
}

bool answerText(FFMixed answer, std::size_t bound, std::string* text, bool* terminated) {
  text->clear();
  if (terminated) *terminated = false;
  if (isFailedPointer(answer.PointerValue)) return false;
  const char* chars = static_cast<const char*>(answer.PointerValue);
  // strnlen returns `bound` when it finds no NUL in that many bytes. With a bound of 4, "abc"
  // counts as terminated and "abcd" does not.
  const std::size_t length = strnlen(chars, bound);
  *text = std::string(chars, length);
  if (terminated) *terminated = length < bound;
  return true;
}

// Makes text printable without ambiguity: a newline becomes \x0A and a backslash is doubled, so
// the two cannot be confused. Bytes from 0x7F up are escaped one by one, so a UTF-8 é shows as
// \xC3\xA9.
std::string escapeText(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c == '\\') {
      shown += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

std::string functionCodeName(FFUInt32 code) {
  const char* name = ffFunctionCodeName(code);
  return name ? name : "code " + std::to_string(code);
}

// The first of several equal names wins. The pointer leads into `options` and is valid only while
// that vector is unchanged.
const ParamOption* ParamInfo::findOption(std::string_view optionName) const {
  for (const ParamOption& option : options)
    if (option.name == optionName) return &option;
  return nullptr;
}

std::string paramTypeName(FFUInt32 type) {
  switch (type) {
    case FF_TYPE_BOOLEAN:
      return "boolean";
    case FF_TYPE_EVENT:
      return "event";
    case FF_TYPE_RED:
      return "red";
    case FF_TYPE_GREEN:
      return "green";
    case FF_TYPE_BLUE:
      return "blue";
    case FF_TYPE_XPOS:
      return "xpos";
    case FF_TYPE_YPOS:
      return "ypos";
    case FF_TYPE_STANDARD:
      return "standard";
    case FF_TYPE_OPTION:
      return "option";
    case FF_TYPE_BUFFER:
      return "buffer";
    case FF_TYPE_INTEGER:
      return "integer";
    case FF_TYPE_FILE:
      return "file";
    case FF_TYPE_TEXT:
      return "text";
    case FF_TYPE_HUE:
      return "hue";
    case FF_TYPE_SATURATION:
      return "saturation";
    case FF_TYPE_BRIGHTNESS:
      return "brightness";
    case FF_TYPE_ALPHA:
      return "alpha";
    default:
      return "type " + std::to_string(type);
  }
}

// When load fails, the half-built Module is destroyed here, so the destructor has to cope with
// every stage at which load can stop.
std::unique_ptr<Module> Module::open(const std::string& path, std::string* error) {
  std::unique_ptr<Module> module(new Module());
  std::string why;
  if (!module->load(path, &why)) {
    if (error) *error = why;
    return nullptr;
  }
  return module;
}

// Here `error` must not be null; open passes its own string.
bool Module::load(const std::string& path, std::string* error) {
  path_ = path;
  std::string why;
  {
    // Loading a library already runs its initialisers, so a fault there is recorded under
    // kLoadingCode.
    const CallScope loading(kLoadingCode);
    library_ = openLibrary(path, &why);
  }
  if (!library_) {
    *error = "cannot load module '" + path + "': " + why;
    return false;
  }
  // Gives the record the library's address range, which is known only after loading.
  if (CallRecord* record = gRecord.load())
    libraryImage(library_, &record->imageStart, &record->imageEnd);
  {
    std::lock_guard<std::mutex> lock(gSlotMutex);
    gOpen.push_back(this);
  }
  plugMain_ = reinterpret_cast<PlugMainFunc>(librarySymbol(library_, "plugMain"));
  if (!plugMain_) {
    *error = "'" + path + "' is not an FFGL module: it exports no plugMain";
    return false;
  }
  setLogCallback_ = reinterpret_cast<SetLogCallbackFunc>(librarySymbol(library_, "SetLogCallback"));
  if (setLogCallback_) {
    // The lock covers only the search for a slot; the module is told about the callback after it
    // is released. If all eight slots are taken, logSlot_ is not set and this Module receives no
    // log.
    std::lock_guard<std::mutex> lock(gSlotMutex);
    for (int i = 0; i < kLogSlots; ++i)
      if (!gSlots[i]) {
        gSlots[i] = this;
        logSlot_ = i;
        break;
      }
  }
  if (logSlot_ >= 0) {
    setLogCallback_(kTrampolines[logSlot_]);
    hasLogCallback_ = true;
  }

  // Asked before FF_INITIALISE_V2, so a module with another API version is turned away without
  // being initialised.
  const FFMixed infoAnswer = call(FF_GET_INFO);
  const auto* info = static_cast<const PluginInfoStruct*>(infoAnswer.PointerValue);
  if (isFailedPointer(info)) {
    *error = "'" + path + "' answers no plug-in information (FF_GET_INFO)";
    return false;
  }
  apiMajor_ = info->APIMajorVersion;
  apiMinor_ = info->APIMinorVersion;
  code_ = fixedText(info->PluginUniqueID, sizeof info->PluginUniqueID);
  name_ = fixedText(info->PluginName, sizeof info->PluginName);
  if (apiMajor_ != 2) {
    *error = "'" + path + "' speaks FFGL API " + std::to_string(apiMajor_) + "." +
             std::to_string(apiMinor_) + "; only API 2 is supported";
    return false;
  }
  // Sources, effects, mixers and any other type: the input counts say what
  // each needs.
  type_ = info->PluginType;
  if (call(FF_INITIALISE_V2).UIntValue != FF_SUCCESS) {
    *error = "'" + path + "' failed to initialise (FF_INITIALISE_V2)";
    return false;
  }
  // Set before the parameters are read, so that a failure there still leads to FF_DEINITIALISE.
  initialised_ = true;
  const auto* extended =
      static_cast<const PluginExtendedInfoStruct*>(call(FF_GET_EXTENDED_INFO).PointerValue);
  // Extended information is optional; without it the version and texts keep their initial values.
  if (!isFailedPointer(extended)) {
    versionMajor_ = extended->PluginMajorVersion;
    versionMinor_ = extended->PluginMinorVersion;
    answerText(ffMixedFromPointer(extended->Description), kTextBound, &description_);
    answerText(ffMixedFromPointer(extended->About), kTextBound, &about_);
  }
  return readParams(error);
}

bool Module::readParams(std::string* error) {
  const FFUInt32 count = call(FF_GET_NUM_PARAMETERS).UIntValue;
  // An implausibly large count is treated like no answer, which bounds the loop below.
  if (count == FF_FAIL || count > 4096) {
    *error = "'" + path_ + "' answers no parameter count";
    return false;
  }
  for (FFUInt32 i = 0; i < count; ++i) {
    ParamInfo param;
    param.index = static_cast<int>(i);
    bool terminated = false;
    answerText(call(FF_GET_PARAMETER_NAME, i), kParamNameBound, &param.name, &terminated);
    const std::string shown = escapeText(param.name);
    // The escaped spelling replaces the name, and findParam compares against it. A name cut off at
    // the bound also gets "..." at its end.
    if (!terminated || shown != param.name) {
      param.name = shown + (terminated ? "" : "...");
      param.nameEscaped = true;
    }
    param.type = call(FF_GET_PARAMETER_TYPE, i).UIntValue;
    const FFMixed defaultAnswer = call(FF_GET_PARAMETER_DEFAULT, i);
    if (param.isText())
      answerText(defaultAnswer, kTextBound, &param.defaultText);
    else
      param.defaultValue = ffFloatFromMixed(defaultAnswer);
    // Starts as an empty range, so a module that reports success without filling it in fails the
    // min < max test and the default limits stay.
    RangeStruct range{i, 0.0f, 0.0f};
    if (!param.isText() && !param.isOption() &&
        call(FF_GET_RANGE, ffMixedFromPointer(&range)).UIntValue == FF_SUCCESS &&
        std::isfinite(range.min) && std::isfinite(range.max) && range.min < range.max) {
      param.min = range.min;
      param.max = range.max;
    }
    char group[128] = {};
    // The module is offered one byte less than the zeroed buffer holds, so a group name of full
    // length still ends in NUL.
    GetStringStruct groupQuery{i, group, sizeof group - 1};
    if (call(FF_GET_PARAM_GROUP, ffMixedFromPointer(&groupQuery)).UIntValue == FF_SUCCESS)
      param.group = group;
    if (param.type == FF_TYPE_OPTION) {
      const FFUInt32 n = call(FF_GET_NUM_PARAMETER_ELEMENTS, i).UIntValue;
      // FF_FAIL as a count would otherwise mean billions of options; the fixed cap bounds other
      // wild answers.
      for (FFUInt32 e = 0; n != FF_FAIL && e < n && e < 4096; ++e) {
        GetParameterElementNameStruct element{i, e};
        ParamOption option;
        option.name = cText(call(FF_GET_PARAMETER_ELEMENT_NAME, ffMixedFromPointer(&element)));
        GetParameterElementValueStruct valueQuery{i, e};
        option.value =
            ffFloatFromMixed(call(FF_GET_PARAMETER_ELEMENT_VALUE, ffMixedFromPointer(&valueQuery)));
        param.options.push_back(std::move(option));
      }
    }
    params_.push_back(std::move(param));
  }
  // Without an answer: what the type implies.
  const FFUInt32 typical = type_ == FF_SOURCE ? 0 : type_ == FF_MIXER ? 2 : 1;
  const FFUInt32 minInputs = call(FF_GET_PLUGIN_CAPS, FF_CAP_MINIMUM_INPUT_FRAMES).UIntValue;
  const FFUInt32 maxInputs = call(FF_GET_PLUGIN_CAPS, FF_CAP_MAXIMUM_INPUT_FRAMES).UIntValue;
  // Each missing or oversized answer is replaced separately. An effect that declares only a
  // minimum of 2 gets a maximum of max(1, 2) = 2.
  minInputs_ = minInputs != FF_FAIL && minInputs <= kMaxInputs ? minInputs : typical;
  maxInputs_ =
      maxInputs != FF_FAIL && maxInputs <= kMaxInputs ? maxInputs : std::max(typical, minInputs_);
  // Can also happen with a substituted value: a mixer that declares only a maximum of 1 gets the
  // typical minimum of 2 and is refused.
  if (maxInputs_ < minInputs_) {
    *error = "'" + path_ + "' declares at least " + std::to_string(minInputs_) +
             " inputs but at most " + std::to_string(maxInputs_);
    return false;
  }
  return true;
}

// The order matters: deinitialise while messages can still arrive, redirect the callback, free the
// slot, and unload last, since the earlier steps run code inside the library.
Module::~Module() {
  // Another Module of the same file keeps the library initialised and gets
  // the log callback back.
  Module* heir = nullptr;
  {
    std::lock_guard<std::mutex> lock(gSlotMutex);
    // Removed first, so the search below cannot choose this Module as its own heir.
    gOpen.erase(std::remove(gOpen.begin(), gOpen.end(), this), gOpen.end());
    for (Module* other : gOpen)
      if (library_ && other->library_ == library_ && other->initialised_) heir = other;
  }
  // If a file is open twice, only the last Module to go deinitialises it.
  if (initialised_ && !heir) call(FF_DEINITIALISE);
  // An heir without a slot cannot receive messages, so the callback is then set to null.
  if (setLogCallback_ && hasLogCallback_)
    setLogCallback_(heir && heir->logSlot_ >= 0 ? kTrampolines[heir->logSlot_] : nullptr);
  if (logSlot_ >= 0) {
    std::lock_guard<std::mutex> lock(gSlotMutex);
    gSlots[logSlot_] = nullptr;
  }
  if (library_) {
    // Unloading runs the library's own clean-up code, so it is recorded like a call.
    const CallScope unloading(kUnloadingCode);
    closeLibrary(library_);
  }
}

// Needs plugMain_, which load checks before its first call. The scope ends after plugMain_
// returns, so the record covers the whole call.
FFMixed Module::call(FFUInt32 code, FFMixed input, FFInstanceID instance) const {
  const CallScope scope(code);
  return plugMain_(code, input, instance);
}

FFMixed Module::call(FFUInt32 code, FFUInt32 input, FFInstanceID instance) const {
  return call(code, ffMixedFromUInt(input), instance);
}

std::string Module::typeName() const {
  switch (type_) {
    case FF_EFFECT:
      return "effect";
    case FF_SOURCE:
      return "source";
    case FF_MIXER:
      return "mixer";
    default:
      return "type " + std::to_string(type_);
  }
}

// Can exceed `given`, and the caller must then fill the gap. With limits 0 and 2, 0 given yields 1
// and 5 given yields 2; with both limits 2, 1 given yields 2.
FFUInt32 Module::inputsToSend(std::size_t given) const {
  const FFUInt32 least = std::max<FFUInt32>(minInputs_, maxInputs_ > 0 ? 1 : 0);
  return std::max<FFUInt32>(least, static_cast<FFUInt32>(std::min<std::size_t>(given, maxInputs_)));
}

// Returns the first match. The pointer leads into params_ and lives no longer than this Module.
const ParamInfo* Module::findParam(std::string_view name) const {
  for (const ParamInfo& param : params_)
    if (param.name == name) return &param;
  return nullptr;
}

std::string Module::paramNameList() const {
  std::string list;
  for (const ParamInfo& param : params_) {
    if (!list.empty()) list += ", ";
    list += param.name;
  }
  return list.empty() ? "(none)" : list;
}

// Returns a copy, because a module may log from another thread while the caller reads.
std::vector<std::string> Module::messages() const {
  std::lock_guard<std::mutex> lock(logMutex_);
  return messages_;
}

void Module::clearMessages() {
  std::lock_guard<std::mutex> lock(logMutex_);
  messages_.clear();
}

void Module::setEchoLog(bool echo) {
  std::lock_guard<std::mutex> lock(logMutex_);
  echoLog_ = echo;
}

// Copies the text, since the pointer belongs to the module. Runs with gSlotMutex already held by
// the trampoline, so it must not take that lock again.
void Module::addMessage(const char* text) {
  std::lock_guard<std::mutex> lock(logMutex_);
  messages_.emplace_back(text);
  // name_ is empty until FF_GET_INFO has been answered, so earlier messages appear under "module".
  if (echoLog_) std::fprintf(stderr, "[%s] %s\n", name_.empty() ? "module" : name_.c_str(), text);
}

}  // namespace host
