// An FFGL 2 effect module loaded by path and driven through plugMain exactly as
// a live host drives it: identity check, initialisation, parameter table,
// log messages collected from the module's log callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ffgl/ffgl_abi.h"

namespace host {

struct ParamOption {
  std::string name;
  float value = 0.0f;
};

struct ParamInfo {
  int index = 0;
  std::string name;          // as the module gives it, cut at the bound
  bool nameEscaped = false;  // `name` had no terminator or unprintable bytes: shown escaped
  FFUInt32 type = FF_TYPE_STANDARD;
  float defaultValue = 0.0f;
  std::string defaultText;       // text and file parameters: their default as text
  float min = 0.0f, max = 1.0f;  // FF_GET_RANGE, 0..1 without an answer
  std::string group;
  std::vector<ParamOption> options;  // only for FF_TYPE_OPTION

  bool isOption() const { return type == FF_TYPE_OPTION; }
  // Text and file parameters carry a pointer to text instead of float bits.
  bool isText() const { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }
  bool isEvent() const { return type == FF_TYPE_EVENT; }
  bool isWhole() const { return type == FF_TYPE_INTEGER; }
  // Option whose name matches, or null.
  const ParamOption* findOption(std::string_view optionName) const;
};

// Name of an FFGL parameter type ("standard", "option", ...).
std::string paramTypeName(FFUInt32 type);
// Name of an FFGL function code ("FF_PROCESS_OPENGL", ...), or of a pseudo
// code ("loading the module").
std::string functionCodeName(FFUInt32 code);

// Pseudo function codes for module code that runs outside plugMain: its
// initialisers while the library loads, its finalisers while it unloads.
inline constexpr FFUInt32 kLoadingCode = 0xFFFF0001u;
inline constexpr FFUInt32 kUnloadingCode = 0xFFFF0002u;

// What the host is doing inside the module, kept where a supervising process
// can read it after a crash or while a call hangs (shared memory): the call
// under way (or the last one), the frame being drawn, and progress counts.
// Every thread that calls the module updates it; the fault fields are written
// by the thread that faulted, naming its own call.
struct CallRecord {
  std::atomic<FFUInt32> code{0};  // the call started last
  std::atomic<int> inside{0};     // calls under way, on all threads
  std::atomic<long> frame{-1};    // set by a command that numbers its frames; -1 = none
  std::atomic<long> drawn{0};     // FF_PROCESS_OPENGL calls started
  std::atomic<long> calls{0};     // calls returned
  std::atomic<long> events{0};    // calls started or returned: progress
  // The module's code in memory, for telling its faults from the host's.
  std::uintptr_t imageStart = 0, imageEnd = 0;
  // Where a fatal fault struck (faulted is set last).
  std::atomic<int> faulted{0};
  FFUInt32 faultCode = 0;
  int faultInside = 0;  // the faulting thread was inside that call
  long faultFrame = -1;
  std::uintptr_t faultAddress = 0, faultInstruction = 0;
};
// Every Module::call updates `record` from now on (null stops it).
void setCallRecord(CallRecord* record);
CallRecord* callRecord();
// In a fault handler: notes the faulting thread's call and frame in the
// record with the fault's addresses (async-signal-safe).
void noteFault(std::uintptr_t address, std::uintptr_t instruction);

// Text an answer points to, or nothing when it is null or FF_FAIL; read up to
// `bound` characters (a text without a terminator is cut there). With
// `terminated`, says whether a terminator came within the bound.
bool answerText(FFMixed answer, std::size_t bound, std::string* text, bool* terminated = nullptr);
// Bytes outside printable ASCII as \xNN (and a backslash as \\).
std::string escapeText(const std::string& text);
// Longest parameter name read; a name without a terminator by then is cut.
inline constexpr std::size_t kParamNameBound = 64;
// Whether a pointer answer is a failure: null or the FF_FAIL word.
bool isFailedPointer(const void* pointer);

class Module {
 public:
  // Loads and initialises the module. On failure returns null and says why.
  static std::unique_ptr<Module> open(const std::string& path, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  FFMixed call(FFUInt32 code, FFMixed input, FFInstanceID instance = nullptr) const;
  FFMixed call(FFUInt32 code, FFUInt32 input = 0, FFInstanceID instance = nullptr) const;

  const std::string& path() const { return path_; }
  void* library() const { return library_; }  // the system's handle
  const std::string& name() const { return name_; }
  const std::string& code() const { return code_; }  // the 4-character unique ID
  FFUInt32 apiMajor() const { return apiMajor_; }
  FFUInt32 apiMinor() const { return apiMinor_; }
  FFUInt32 versionMajor() const { return versionMajor_; }
  FFUInt32 versionMinor() const { return versionMinor_; }
  const std::string& description() const { return description_; }
  const std::string& about() const { return about_; }
  FFUInt32 type() const { return type_; }  // FF_EFFECT, FF_SOURCE, FF_MIXER or another number
  std::string typeName() const;            // "effect", "source", "mixer", "type N"
  FFUInt32 minInputs() const { return minInputs_; }
  FFUInt32 maxInputs() const { return maxInputs_; }
  // Inputs to send each frame when the user gives none or too few of its
  // own: the least the module takes, and one for an effect.
  FFUInt32 inputsToSend(std::size_t given) const;
  bool hasLogCallback() const { return hasLogCallback_; }

  const std::vector<ParamInfo>& params() const { return params_; }
  // Host-name lookup; null when there is no such parameter.
  const ParamInfo* findParam(std::string_view name) const;
  // "Palette, Solarize, ..." for error messages.
  std::string paramNameList() const;

  // Messages the module wrote through its log callback, oldest first. A file
  // opened twice is one library with one callback: its messages go to the
  // Module opened last (and back to the earlier one when that closes).
  std::vector<std::string> messages() const;
  void clearMessages();
  // Also print each message on stderr as it arrives.
  void setEchoLog(bool echo);

  // Called by the log trampolines.
  void addMessage(const char* text);

 private:
  Module() = default;
  bool load(const std::string& path, std::string* error);
  bool readParams(std::string* error);

  std::string path_;
  void* library_ = nullptr;
  PlugMainFunc plugMain_ = nullptr;
  SetLogCallbackFunc setLogCallback_ = nullptr;
  int logSlot_ = -1;
  bool hasLogCallback_ = false;
  bool initialised_ = false;

  std::string name_, code_, description_, about_;
  FFUInt32 apiMajor_ = 0, apiMinor_ = 0, versionMajor_ = 0, versionMinor_ = 0;
  FFUInt32 type_ = FF_EFFECT;
  FFUInt32 minInputs_ = 1, maxInputs_ = 1;
  std::vector<ParamInfo> params_;

  mutable std::mutex logMutex_;
  std::vector<std::string> messages_;
  bool echoLog_ = false;
};

}  // namespace host
