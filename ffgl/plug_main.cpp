// The entry point: the function code table, its handlers and the dispatch to
// the registration, the prototype instance's registry and live instances.
// Every input is checked first: a bad struct pointer, handle, index or code
// answers the failure answer of the code's row.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>
#include <vector>

#include "ffgl/ffgl_gl_loader.h"
#include "ffgl/ffgl_plugin_info.h"
#include "ffgl/function_codes.h"

namespace {

// ---------------------------------------------------------------------------
// Module-wide state

struct KitState {
  // Recursive: a log callback run inside a call may call back into plugMain.
  std::recursive_mutex lock;
  // Null until a registration record is constructed and null again once that record is destroyed;
  // no code gets a handler call while it is null.
  const CFFGLPluginInfo* registered = nullptr;
  // Owned here and built on demand by prototype(). It serves registry and capability queries and
  // is never put in the live list, so it receives neither InitGL nor frames.
  CFFGLPlugin* prototype = nullptr;
  // Membership is what makes a handle valid: an instance enters after InitGL succeeds and leaves
  // before its teardown starts.
  std::vector<CFFGLPlugin*> live;  // instances handed to the host
};

// A function-local static exists as soon as it is first used, even when a plug-in's static
// initialiser registers before this file's own globals are set up. Its construction finishes
// inside the record's constructor, so at exit it outlives a static record, whose destructor still
// locks it.
KitState& kit() {
  static KitState state;
  return state;
}

// Runs the registered factory and returns an instance the caller owns, or null. An object stored
// by a factory that then reports failure is deleted here. A factory that reports success but
// leaves the pointer null also yields null, so callers test the pointer alone.
CFFGLPlugin* createInstance(const CFFGLPluginInfo& info) {
  CFFGLPlugin* instance = nullptr;
  if (!info.GetFactory() || info.GetFactory()(&instance) != FF_SUCCESS) {
    delete instance;
    return nullptr;
  }
  return instance;
}

// The prototype answers parameter information; created on demand so queries
// before FF_INITIALISE_V2 work. Caller holds the lock.
CFFGLPlugin* prototype() {
  KitState& state = kit();
  if (!state.prototype && state.registered) state.prototype = createInstance(*state.registered);
  return state.prototype;
}

// Compares addresses only, so testing an unknown handle reads no memory through it. The calling
// thread may already hold the lock, as with OptionalInstance codes, which the recursive mutex
// permits.
bool isLive(FFInstanceID handle) {
  if (!handle) return false;
  KitState& state = kit();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  return std::find(state.live.begin(), state.live.end(), handle) != state.live.end();
}

// Live instance for a handle, or null.
CFFGLPlugin* liveInstance(FFInstanceID handle) {
  // The cast back is exact because instantiateGl hands out the address of a CFFGLPlugin, the same
  // type that is restored here.
  return isLive(handle) ? static_cast<CFFGLPlugin*>(handle) : nullptr;
}

// Copies at most maxToWrite characters, no terminator (the host zeroes).
std::optional<FFMixed> copyString(GetStringStruct* request, const char* text) {
  // An empty text passes this test and succeeds with nothing written, whereas a null text, such as
  // the group of an unregistered index, fails.
  if (!request || !request->address || request->maxToWrite == 0 || !text) return std::nullopt;
  // For "Colour" and maxToWrite 4 the length is 4 and "Colo" is written; with maxToWrite 16 six
  // characters are written and the other ten are left as they were.
  const std::size_t length = std::min<std::size_t>(std::strlen(text), request->maxToWrite);
  std::memcpy(request->address, text, length);
  return ffMixedFromUInt(FF_SUCCESS);
}

std::optional<FFMixed> result(FFResult value) { return ffMixedFromUInt(value); }
std::optional<FFMixed> number(FFUInt32 value) { return ffMixedFromUInt(value); }
std::optional<FFMixed> pointer(const void* value) { return ffMixedFromPointer(value); }
// Handler for codes the kit recognises but cannot answer: they take their row's failure answer.
std::optional<FFMixed> none(const CodeCall&) { return std::nullopt; }

// indexOf and structOf read the same input in two ways. The function code alone tells which
// reading is valid, so a handler must use the one its code defines.
FFUInt32 indexOf(const CodeCall& call) { return call.input.UIntValue; }
template <typename T>
T* structOf(const CodeCall& call) {
  return static_cast<T*>(call.input.PointerValue);
}

// ---------------------------------------------------------------------------
// Instance life cycle

std::optional<FFMixed> instantiateGl(const CodeCall& call) {
  const auto* viewport = structOf<const FFGLViewportStruct>(call);
  KitState& state = kit();
  const CFFGLPluginInfo* info = nullptr;
  CFFGLPlugin* proto = nullptr;
  {
    // The lock covers the lookup and, if needed, the making of the prototype. Creating the new
    // instance, setting its defaults and its GL setup run without it.
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    info = state.registered;
    proto = prototype();
  }
  // proto is not used further, but a plug-in whose prototype cannot be made gets no instances
  // either.
  if (!viewport || !info || !proto) return std::nullopt;
  CFFGLPlugin* instance = createInstance(*info);
  if (!instance) return std::nullopt;
  // Every registered default goes through the instance's own setter.
  for (FFUInt32 i = 0; i < instance->GetNumParams(); ++i) {
    // GetNumParams also counts gaps below the highest index; GetParamDefault returns false for
    // them, so they are skipped. The setters run before InitGL, so an override must not rely on
    // objects that InitGL creates, and their answers are ignored.
    float value = 0.0f;
    if (!instance->IsTextParam(i) && instance->GetParamDefault(i, &value))
      instance->SetFloatParameter(i, value);
  }
  // Entry points must be loaded before InitGL can call them, and loading needs a current GL
  // context. The first result is kept for the whole process, so after one failure later
  // instantiations fail here too.
  if (!ffglLoadGlOnce()) {
    delete instance;
    return std::nullopt;
  }
  // DeInitGL runs even after a failed InitGL, to release whatever was created up to that point, so
  // an override has to cope with partly built state.
  if (instance->InitGL(viewport) != FF_SUCCESS) {
    instance->DeInitGL();
    delete instance;
    return std::nullopt;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    // Added last, so that a handle is accepted only for an instance that is fully set up.
    state.live.push_back(instance);
  }
  return pointer(instance);
}

std::optional<FFMixed> deinstantiateGl(const CodeCall& call) {
  KitState& state = kit();
  CFFGLPlugin* instance = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    auto it = std::find(state.live.begin(), state.live.end(), call.handle);
    if (!call.handle || it == state.live.end()) return std::nullopt;
    instance = *it;
    // Once the entry is gone, a second call with the same handle finds nothing and fails instead
    // of deleting twice.
    state.live.erase(it);
  }
  // The order matters to overrides: Disconnect still finds the GL objects in place, and DeInitGL
  // runs while the derived object is still whole.
  instance->Disconnect();
  instance->DeInitGL();
  delete instance;
  return result(FF_SUCCESS);
}

// ---------------------------------------------------------------------------
// Codes answered from the registration record

std::optional<FFMixed> getInfo(const CodeCall& call) { return pointer(call.info->GetPluginInfo()); }
std::optional<FFMixed> getExtendedInfo(const CodeCall& call) {
  return pointer(call.info->GetPluginExtendedInfo());
}
// Succeeds when a prototype exists or can be built now; repeated calls reuse the same one.
std::optional<FFMixed> initialiseV2(const CodeCall&) {
  return result(prototype() ? FF_SUCCESS : FF_FAIL);
}
// Drops only the prototype. Live instances and the registration stay, and the next query that
// needs a prototype builds a new one.
std::optional<FFMixed> deinitialise(const CodeCall&) {
  KitState& state = kit();
  delete state.prototype;
  state.prototype = nullptr;
  return result(FF_SUCCESS);
}
std::optional<FFMixed> noElementSeparators(const CodeCall&) { return number(0); }

// ---------------------------------------------------------------------------
// Codes answered from the prototype's registry

std::optional<FFMixed> getNumParameters(const CodeCall& call) {
  return number(call.prototype->GetNumParams());
}
// The answer points into the prototype's own string, so it is valid only while that prototype and
// its entry last.
std::optional<FFMixed> getParameterName(const CodeCall& call) {
  const char* name = call.prototype->GetParamName(indexOf(call));
  return name ? pointer(name) : std::nullopt;
}
// A text or file parameter fails here although the registry holds a float default for it, because
// its value travels as a pointer.
std::optional<FFMixed> getParameterDefault(const CodeCall& call) {
  float value = 0.0f;
  const FFUInt32 index = indexOf(call);
  if (!call.prototype->GetParamDefault(index, &value) || call.prototype->IsTextParam(index))
    return std::nullopt;
  return ffMixedFromFloat(value);
}
// The registry marks an unknown index with FF_FAIL as its type; turning that into an empty
// optional leaves the choice of failure answer to the table.
std::optional<FFMixed> getParameterType(const CodeCall& call) {
  const FFUInt32 type = call.prototype->GetParamType(indexOf(call));
  return type == FF_FAIL ? std::nullopt : number(type);
}
std::optional<FFMixed> getParameterUsage(const CodeCall& call) {
  return call.prototype->HasParam(indexOf(call)) ? number(0) : std::nullopt;
}
std::optional<FFMixed> getPluginCaps(const CodeCall& call) {
  return number(call.prototype->GetPluginCaps(indexOf(call)));
}
std::optional<FFMixed> getParamGroup(const CodeCall& call) {
  auto* request = structOf<GetStringStruct>(call);
  if (!request) return std::nullopt;
  return copyString(request, call.prototype->GetParamGroup(request->parameterNumber));
}
std::optional<FFMixed> getRange(const CodeCall& call) {
  auto* range = structOf<RangeStruct>(call);
  if (!range || !call.prototype->HasParam(range->parameterNumber)) return std::nullopt;
  // No range is stored per parameter: an option spans its element positions, and other types span
  // 0 to 1.
  range->min = 0.0f;
  range->max = 1.0f;
  if (call.prototype->GetParamType(range->parameterNumber) == FF_TYPE_OPTION) {
    const FFUInt32 n = call.prototype->GetNumParamElements(range->parameterNumber);
    // Four elements give n = 4 and a range of 0 to 3. The test keeps n = 0 from wrapping round to
    // a huge unsigned number.
    range->max = n > 0 ? static_cast<float>(n - 1) : 0.0f;
  }
  return result(FF_SUCCESS);
}

// ---------------------------------------------------------------------------
// Codes answered from a live instance's registry or the prototype's

std::optional<FFMixed> getNumParameterElements(const CodeCall& call) {
  // A parameter without elements counts 0, which is a success; FF_FAIL comes back only for an
  // unregistered index.
  const FFUInt32 count = call.registry->GetNumParamElements(indexOf(call));
  return count == FF_FAIL ? std::nullopt : number(count);
}
std::optional<FFMixed> getParameterVisibility(const CodeCall& call) {
  return call.registry->HasParam(indexOf(call)) ? number(1) : std::nullopt;
}
std::optional<FFMixed> getParameterElementName(const CodeCall& call) {
  auto* request = structOf<GetParameterElementNameStruct>(call);
  if (!request) return std::nullopt;
  const char* name =
      call.registry->GetParamElementName(request->ParameterNumber, request->ElementNumber);
  return name ? pointer(name) : std::nullopt;
}
std::optional<FFMixed> getParameterElementValue(const CodeCall& call) {
  auto* request = structOf<GetParameterElementValueStruct>(call);
  float value = 0.0f;
  if (!request || !call.registry->GetParamElementValue(request->ParameterNumber,
                                                       request->ElementNumber, &value))
    return std::nullopt;
  return ffMixedFromFloat(value);
}

// ---------------------------------------------------------------------------
// Codes that act on a live instance

std::optional<FFMixed> getParameterDisplay(const CodeCall& call) {
  // An unknown index and a plug-in without display text both reach the host as a null pointer; the
  // test keeps overrides from being called with an unregistered index.
  if (!call.instance->HasParam(indexOf(call))) return std::nullopt;
  return pointer(call.instance->GetParameterDisplay(indexOf(call)));
}
std::optional<FFMixed> setParameter(const CodeCall& call) {
  auto* request = structOf<SetParameterStruct>(call);
  CFFGLPlugin* instance = call.instance;
  if (!request || !instance->HasParam(request->ParameterNumber)) return std::nullopt;
  // The registered type decides how the value is read: as a character pointer for text and file
  // parameters, as float bits for the rest. A null text pointer is passed on as it is, so an
  // override must expect it.
  if (instance->IsTextParam(request->ParameterNumber))
    return result(instance->SetTextParameter(
        request->ParameterNumber,
        static_cast<const char*>(request->NewParameterValue.PointerValue)));
  return result(instance->SetFloatParameter(request->ParameterNumber,
                                            ffFloatFromMixed(request->NewParameterValue)));
}
std::optional<FFMixed> getParameter(const CodeCall& call) {
  const FFUInt32 index = indexOf(call);
  // Hosts read the value as a float, and FF_FAIL's bits are a NaN: a live
  // instance answers an index past its parameters with 0.0. Without a live
  // instance the code fails like every other per-instance code.
  if (!call.instance->HasParam(index)) return ffMixedFromFloat(0.0f);
  // The base class has no text and returns null, which goes out as a null pointer and not as this
  // row's FF_FAIL.
  if (call.instance->IsTextParam(index)) return pointer(call.instance->GetTextParameter(index));
  return ffMixedFromFloat(call.instance->GetFloatParameter(index));
}
std::optional<FFMixed> getInputStatus(const CodeCall& call) {
  const FFUInt32 index = indexOf(call);
  // With a maximum of 2, indices 0 and 1 are answered and 2 fails.
  if (index >= call.instance->GetMaxInputs()) return std::nullopt;
  return number(call.instance->GetInputStatus(index));
}
std::optional<FFMixed> processOpenGl(const CodeCall& call) {
  auto* frame = structOf<ProcessOpenGLStruct>(call);
  if (!frame) return std::nullopt;
  // A host that renders without sending FF_CONNECT still gets Connect before the frame. An
  // override of Connect must call the base version, or IsConnected stays false and Connect runs
  // again before each frame.
  if (!call.instance->IsConnected()) call.instance->Connect();
  return result(call.instance->ProcessOpenGL(frame));
}
std::optional<FFMixed> setTime(const CodeCall& call) {
  // The input carries the address of a double, not the time itself.
  const auto* time = structOf<const double>(call);
  if (!time) return std::nullopt;
  return result(call.instance->SetTime(*time));
}
std::optional<FFMixed> connect(const CodeCall& call) { return result(call.instance->Connect()); }
std::optional<FFMixed> disconnect(const CodeCall& call) {
  return result(call.instance->Disconnect());
}
std::optional<FFMixed> resize(const CodeCall& call) {
  const auto* viewport = structOf<const FFGLViewportStruct>(call);
  if (!viewport) return std::nullopt;
  return result(call.instance->Resize(viewport));
}
std::optional<FFMixed> setBeatInfo(const CodeCall& call) {
  const auto* beat = structOf<const SetBeatinfoStruct>(call);
  if (!beat) return std::nullopt;
  // SetBeatInfo returns nothing, so success only tells the host that its structure was present.
  call.instance->SetBeatInfo(beat->bpm, beat->barPhase);
  return result(FF_SUCCESS);
}
std::optional<FFMixed> setHostInfo(const CodeCall& call) {
  const auto* host = structOf<const SetHostinfoStruct>(call);
  if (!host) return std::nullopt;
  return result(call.instance->SetHostInfo(host->name, host->version));
}
std::optional<FFMixed> setSampleRate(const CodeCall& call) {
  return result(call.instance->SetSampleRate(indexOf(call)));
}
std::optional<FFMixed> getParameterEvents(const CodeCall& call) {
  auto* events = structOf<ParamEventsStruct>(call);
  if (!events) return std::nullopt;
  events->count = 0;  // the kit raises no parameter events
  return result(FF_SUCCESS);
}
std::optional<FFMixed> enablePluginCap(const CodeCall& call) {
  return result(call.instance->EnablePluginCapability(indexOf(call)));
}
std::optional<FFMixed> getParamDisplayName(const CodeCall& call) {
  auto* request = structOf<GetStringStruct>(call);
  if (!request) return std::nullopt;
  // The display name is the registered name, copied into the host's buffer; FF_GET_PARAMETER_NAME
  // hands out a pointer instead.
  return copyString(request, call.instance->GetParamName(request->parameterNumber));
}

}  // namespace

// ---------------------------------------------------------------------------
// The table

using enum CodeScope;
using enum AnswerType;

// The header's extern declaration gives this array external linkage despite constexpr, and
// constexpr lets the check below read it at compile time. Only Retired rows may hold a null
// handler. A new code needs its row at the position it has in the code list.
constexpr FunctionCodeRow kFunctionCodes[] = {
    {FF_GET_INFO, Registration, Pointer, getInfo},
    {FF_INITIALISE, Retired, Result, nullptr},
    {FF_DEINITIALISE, Registration, Result, deinitialise},
    {FF_PROCESS_FRAME, Retired, Result, nullptr},
    {FF_GET_NUM_PARAMETERS, Prototype, Number, getNumParameters},
    {FF_GET_PARAMETER_NAME, Prototype, Pointer, getParameterName},
    {FF_GET_PARAMETER_DEFAULT, Prototype, Float, getParameterDefault},
    {FF_GET_PARAMETER_DISPLAY, Instance, Pointer, getParameterDisplay},
    {FF_SET_PARAMETER, Instance, Result, setParameter},
    {FF_GET_PARAMETER, Instance, Float, getParameter},
    {FF_GET_PLUGIN_CAPS, Prototype, Number, getPluginCaps},
    {FF_INSTANTIATE, Retired, Result, nullptr},
    {FF_DEINSTANTIATE, Retired, Result, nullptr},
    {FF_GET_EXTENDED_INFO, Registration, Pointer, getExtendedInfo},
    {FF_PROCESS_FRAME_COPY, Retired, Result, nullptr},
    {FF_GET_PARAMETER_TYPE, Prototype, Number, getParameterType},
    {FF_GET_INPUT_STATUS, Instance, Number, getInputStatus},
    {FF_PROCESS_OPENGL, Instance, Result, processOpenGl},
    {FF_INSTANTIATE_GL, Lifecycle, Handle, instantiateGl},
    {FF_DEINSTANTIATE_GL, Lifecycle, Result, deinstantiateGl},
    {FF_SET_TIME, Instance, Result, setTime},
    {FF_CONNECT, Instance, Result, connect},
    {FF_DISCONNECT, Instance, Result, disconnect},
    {FF_RESIZE, Instance, Result, resize},
    {FF_GET_NUM_PARAMETER_ELEMENTS, OptionalInstance, Number, getNumParameterElements},
    {FF_GET_PARAMETER_USAGE, Prototype, Number, getParameterUsage},
    {FF_GET_PLUGIN_SHORT_NAME, Registration, Pointer, none},  // the kit has none
    {FF_INITIALISE_V2, Registration, Result, initialiseV2},
    {FF_GET_PARAMETER_ELEMENT_NAME, OptionalInstance, Pointer, getParameterElementName},
    {FF_GET_PARAMETER_ELEMENT_VALUE, OptionalInstance, Float, getParameterElementValue},
    // Option elements are fixed by the registry; nothing else has elements.
    {FF_SET_PARAMETER_ELEMENT_VALUE, Instance, Result, none},
    {FF_SET_BEATINFO, Instance, Result, setBeatInfo},
    {FF_SET_HOSTINFO, Instance, Result, setHostInfo},
    {FF_SET_SAMPLERATE, Instance, Result, setSampleRate},
    {FF_GET_RANGE, Prototype, Result, getRange},
    {FF_GET_THUMBNAIL, Registration, Result, none},
    {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, Registration, Number, none},
    {FF_GET_FILE_PARAMETER_EXTENSION, Registration, Pointer, none},
    {FF_GET_PARAMETER_VISIBILITY, OptionalInstance, Number, getParameterVisibility},
    {FF_GET_PARAMETER_EVENTS, Instance, Result, getParameterEvents},
    {FF_GET_NUM_ELEMENT_SEPARATORS, Registration, Number, noElementSeparators},
    {FF_GET_SEPARATOR_ELEMENT_INDEX, Registration, Number, none},
    {FF_ENABLE_PLUGIN_CAP, Instance, Result, enablePluginCap},
    {FF_GET_PARAM_GROUP, Prototype, Result, getParamGroup},
    {FF_GET_PARAM_DISPLAY_NAME, Instance, Result, getParamDisplayName},
};

const std::size_t kFunctionCodeCount = std::size(kFunctionCodes);

namespace {

// One row per code the interface names, in the list's order, which ascends:
// findFunctionCode searches the table by halves.
constexpr bool rowsFollowTheCodeList() {
  // Comparing the sizes first keeps the loop index within both arrays.
  if (std::size(kFunctionCodes) != std::size(kFFFunctionCodes)) return false;
  for (std::size_t i = 0; i < std::size(kFunctionCodes); ++i) {
    if (kFunctionCodes[i].code != kFFFunctionCodes[i]) return false;
    // Strict ascent also rules out duplicates. Rows are matched to the list just above, so an
    // ascending list means an ascending table.
    if (i > 0 && kFFFunctionCodes[i - 1] >= kFFFunctionCodes[i]) return false;
  }
  return true;
}
static_assert(rowsFollowTheCodeList(),
              "kFunctionCodes: one row per FF_FUNCTION_CODES entry, in order");

}  // namespace

// The search stops at the first row whose code is not below the wanted one, which may be a larger
// code or the end. Among codes 4, 7 and 9, a search for 8 stops at 9, and the equality test turns
// that into null.
const FunctionCodeRow* findFunctionCode(FFUInt32 code) {
  const FunctionCodeRow* end = kFunctionCodes + kFunctionCodeCount;
  const FunctionCodeRow* row =
      std::lower_bound(kFunctionCodes, end, code,
                       [](const FunctionCodeRow& r, FFUInt32 wanted) { return r.code < wanted; });
  return row != end && row->code == code ? row : nullptr;
}

// Pointer alone fails with null. An answer type added later takes FF_FAIL unless it gets a case of
// its own.
FFMixed failureAnswer(AnswerType answer) {
  switch (answer) {
    case Pointer:
      return ffMixedFromPointer(nullptr);
    default:
      return ffMixedFromUInt(FF_FAIL);  // as a pointer too: FF_INSTANTIATE_GL's failure
  }
}

namespace {

// ---------------------------------------------------------------------------
// Dispatch: the row's scope finds what the handler needs, or the call fails.

std::optional<FFMixed> answer(const FunctionCodeRow& row, FFMixed input, FFInstanceID handle) {
  CodeCall call;
  call.input = input;
  call.handle = handle;
  KitState& state = kit();
  switch (row.scope) {
    // This has to return before any handler call, because these rows hold a null handler.
    case Retired:
      return std::nullopt;
    case Lifecycle: {
      std::unique_lock<std::recursive_mutex> hold(state.lock);
      if (!state.registered) return std::nullopt;
      // Released before the handler, so that factory and GL work on the new or dying instance does
      // not hold up other threads. The handlers lock again for the short steps that touch shared
      // state.
      hold.unlock();
      return row.handler(call);
    }
    case Instance:
      // Without the lock: a frame may call the log callback, which may call back in.
      {
        std::lock_guard<std::recursive_mutex> hold(state.lock);
        if (!state.registered) return std::nullopt;
      }
      // A null or unknown handle ends here, so handlers of this scope use call.instance without
      // testing it.
      call.instance = liveInstance(handle);
      if (!call.instance) return std::nullopt;
      return row.handler(call);
    case Registration:
    case Prototype:
    case OptionalInstance:
      break;
  }
  // For the remaining scopes the lock is held until the handler returns, which keeps the
  // registration and the prototype in place while they are read.
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  call.info = state.registered;
  if (!call.info) return std::nullopt;
  if (row.scope != Registration) {
    // This may run the plug-in's factory, so even a plain parameter query fails when the factory
    // does.
    call.prototype = prototype();
    if (!call.prototype) return std::nullopt;
  }
  if (row.scope == OptionalInstance) {
    // Only a null handle selects the prototype. A handle that is given but not live fails, so the
    // host does not get another object's answers for it.
    call.registry = handle ? liveInstance(handle) : call.prototype;
    if (!call.registry) return std::nullopt;
  }
  return row.handler(call);
}

FFMixed dispatch(FFUInt32 code, FFMixed input, FFInstanceID handle) {
  const FunctionCodeRow* row = findFunctionCode(code);
  // An unknown code has no row and so no answer type; it gets FF_FAIL as a number.
  if (!row) return ffMixedFromUInt(FF_FAIL);
  const std::optional<FFMixed> answered = answer(*row, input, handle);
  // An FF_FAIL returned by a handler counts as an answer and passes through unchanged; only an
  // empty optional takes the row's failure answer.
  return answered ? *answered : failureAnswer(row->answer);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration record

CFFGLPluginInfo::CFFGLPluginInfo(FFGLPluginFactory factory, const char* uniqueId, const char* name,
                                 FFUInt32 apiMajorVersion, FFUInt32 apiMinorVersion,
                                 FFUInt32 pluginMajorVersion, FFUInt32 pluginMinorVersion,
                                 FFUInt32 pluginType, const char* description, const char* about,
                                 FFUInt32 extendedDataSize, void* extendedDataBlock)
    : factory(factory), info{}, extendedInfo{} {
  info.APIMajorVersion = apiMajorVersion;
  info.APIMinorVersion = apiMinorVersion;
  // Fixed-size fields without terminator; the unused tail stays zero.
  if (uniqueId)
    std::memcpy(info.PluginUniqueID, uniqueId,
                std::min(std::strlen(uniqueId), sizeof info.PluginUniqueID));
  // A longer name is cut to the field's size. A name that fills the field has no zero after it, so
  // readers must go by the size.
  if (name) std::memcpy(info.PluginName, name, std::min(std::strlen(name), sizeof info.PluginName));
  info.PluginType = pluginType;
  extendedInfo.PluginMajorVersion = pluginMajorVersion;
  extendedInfo.PluginMinorVersion = pluginMinorVersion;
  extendedInfo.Description = description;
  extendedInfo.About = about;
  extendedInfo.FreeFrameExtendedDataSize = extendedDataSize;
  extendedInfo.FreeFrameExtendedDataBlock = extendedDataBlock;
  KitState& state = kit();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  // Set last and under the lock, so that other threads see only a filled record. A record
  // constructed later takes this one's place.
  state.registered = this;
}

CFFGLPluginInfo::~CFFGLPluginInfo() {
  KitState& state = kit();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  // A record that has been replaced must not clear its successor's registration.
  if (state.registered != this) return;
  // The prototype was made by this registration's factory.
  delete state.prototype;
  state.prototype = nullptr;
  // From here on calls fail, FF_DEINSTANTIATE_GL included, so instances have to be deleted before
  // the record goes.
  state.registered = nullptr;
}

// The lock covers only the read; the returned pointer is good for as long as the record itself
// exists.
const CFFGLPluginInfo* ffglRegisteredPlugin() {
  KitState& state = kit();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  return state.registered;
}

// ---------------------------------------------------------------------------
// Entry point

extern "C" FF_EXPORT FFMixed FF_CALL plugMain(FFUInt32 functionCode, FFMixed input,
                                              FFInstanceID instance) {
  // Nothing throws across the host boundary.
  try {
    return dispatch(functionCode, input, instance);
  } catch (...) {
    // The exception skipped the choice made in dispatch, so the row is looked up again and a
    // throwing handler answers like one that fails. Locks held through guards were released while
    // the stack unwound.
    const FunctionCodeRow* row = findFunctionCode(functionCode);
    return row ? failureAnswer(row->answer) : ffMixedFromUInt(FF_FAIL);
  }
}
