// The entry point: dispatch of the host's function codes to the registration,
// the prototype instance's registry and live instances. Every input is checked
// first: a bad struct pointer, handle, index or code answers FF_FAIL or null.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "ffgl/ffgl_gl_loader.h"
#include "ffgl/ffgl_plugin_info.h"

namespace {

// ---------------------------------------------------------------------------
// Module-wide state

struct KitState {
  // Recursive: a log callback run inside a call may call back into plugMain.
  std::recursive_mutex lock;
  const CFFGLPluginInfo* registered = nullptr;
  CFFGLPlugin* prototype = nullptr;
  std::vector<CFFGLPlugin*> live;  // instances handed to the host
};

KitState& kit() {
  static KitState state;
  return state;
}

const FFMixed kFail = ffMixedFromUInt(FF_FAIL);
const FFMixed kNull = ffMixedFromPointer(nullptr);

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

bool isLive(FFInstanceID handle) {
  if (!handle) return false;
  KitState& state = kit();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  return std::find(state.live.begin(), state.live.end(), handle) != state.live.end();
}

// Live instance for a handle, or null.
CFFGLPlugin* liveInstance(FFInstanceID handle) {
  return isLive(handle) ? static_cast<CFFGLPlugin*>(handle) : nullptr;
}

// Codes whose instance is optional: a given handle must be live, none means
// the prototype.
const CFFGLPluginManager* registryFor(FFInstanceID handle) {
  if (handle) return liveInstance(handle);
  return prototype();
}

// Copies at most maxToWrite characters, no terminator (the host zeroes).
FFMixed copyString(GetStringStruct* request, const char* text) {
  if (!request || !request->address || request->maxToWrite == 0 || !text) return kFail;
  const std::size_t length = std::min<std::size_t>(std::strlen(text), request->maxToWrite);
  std::memcpy(request->address, text, length);
  return ffMixedFromUInt(FF_SUCCESS);
}

bool answersPointer(FFUInt32 code);

// The failure answer of a code: null for codes that answer a pointer.
FFMixed failureOf(FFUInt32 code) { return answersPointer(code) ? kNull : kFail; }

// ---------------------------------------------------------------------------
// Instance life cycle

FFMixed instantiateGl(const FFGLViewportStruct* viewport) {
  KitState& state = kit();
  const CFFGLPluginInfo* info = nullptr;
  CFFGLPlugin* proto = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    info = state.registered;
    proto = prototype();
  }
  if (!viewport || !info || !proto) return kFail;
  CFFGLPlugin* instance = createInstance(*info);
  if (!instance) return kFail;
  // Every registered default goes through the instance's own setter.
  for (FFUInt32 i = 0; i < instance->GetNumParams(); ++i) {
    float value = 0.0f;
    if (!instance->IsTextParam(i) && instance->GetParamDefault(i, &value))
      instance->SetFloatParameter(i, value);
  }
  if (!ffglLoadGlOnce()) {
    delete instance;
    return kFail;
  }
  if (instance->InitGL(viewport) != FF_SUCCESS) {
    instance->DeInitGL();
    delete instance;
    return kFail;
  }
  {
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    state.live.push_back(instance);
  }
  return ffMixedFromPointer(instance);
}

FFMixed deinstantiateGl(FFInstanceID handle) {
  KitState& state = kit();
  CFFGLPlugin* instance = nullptr;
  {
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    auto it = std::find(state.live.begin(), state.live.end(), handle);
    if (!handle || it == state.live.end()) return kFail;
    instance = *it;
    state.live.erase(it);
  }
  instance->Disconnect();
  instance->DeInitGL();
  delete instance;
  return ffMixedFromUInt(FF_SUCCESS);
}

// ---------------------------------------------------------------------------
// Codes answered from the registration and the prototype's registry

FFMixed answerGlobal(FFUInt32 code, FFMixed input, FFInstanceID handle) {
  KitState& state = kit();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  const CFFGLPluginInfo* info = state.registered;
  if (!info) return failureOf(code);
  switch (code) {
    case FF_GET_INFO:
      return ffMixedFromPointer(info->GetPluginInfo());
    case FF_GET_EXTENDED_INFO:
      return ffMixedFromPointer(info->GetPluginExtendedInfo());
    case FF_INITIALISE_V2:
      return ffMixedFromUInt(prototype() ? FF_SUCCESS : FF_FAIL);
    case FF_DEINITIALISE:
      delete state.prototype;
      state.prototype = nullptr;
      return ffMixedFromUInt(FF_SUCCESS);
    case FF_GET_PLUGIN_SHORT_NAME:
      return kNull;
    case FF_GET_THUMBNAIL:
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
    case FF_GET_SEPARATOR_ELEMENT_INDEX:
      return kFail;
    case FF_GET_FILE_PARAMETER_EXTENSION:
      return kNull;
    case FF_GET_NUM_ELEMENT_SEPARATORS:
      return ffMixedFromUInt(0);
    default:
      break;
  }

  const CFFGLPlugin* proto = prototype();
  if (!proto) return failureOf(code);
  const FFUInt32 index = input.UIntValue;
  switch (code) {
    case FF_GET_NUM_PARAMETERS:
      return ffMixedFromUInt(proto->GetNumParams());
    case FF_GET_PARAMETER_NAME:
      return ffMixedFromPointer(proto->GetParamName(index));
    case FF_GET_PARAMETER_DEFAULT: {
      float value = 0.0f;
      if (!proto->GetParamDefault(index, &value) || proto->IsTextParam(index)) return kFail;
      return ffMixedFromFloat(value);
    }
    case FF_GET_PARAMETER_TYPE:
      return ffMixedFromUInt(proto->GetParamType(index));
    case FF_GET_PARAMETER_USAGE:
      return proto->HasParam(index) ? ffMixedFromUInt(0) : kFail;
    case FF_GET_PLUGIN_CAPS:
      return ffMixedFromUInt(proto->GetPluginCaps(index));
    case FF_GET_PARAM_GROUP: {
      auto* request = static_cast<GetStringStruct*>(input.PointerValue);
      if (!request) return kFail;
      return copyString(request, proto->GetParamGroup(request->parameterNumber));
    }
    case FF_GET_RANGE: {
      auto* range = static_cast<RangeStruct*>(input.PointerValue);
      if (!range || !proto->HasParam(range->parameterNumber)) return kFail;
      range->min = 0.0f;
      range->max = 1.0f;
      if (proto->GetParamType(range->parameterNumber) == FF_TYPE_OPTION) {
        const FFUInt32 n = proto->GetNumParamElements(range->parameterNumber);
        range->max = n > 0 ? static_cast<float>(n - 1) : 0.0f;
      }
      return ffMixedFromUInt(FF_SUCCESS);
    }
    default:
      break;
  }

  // Optional instance: a given handle must be live.
  const CFFGLPluginManager* registry = registryFor(handle);
  switch (code) {
    case FF_GET_NUM_PARAMETER_ELEMENTS:
      return registry ? ffMixedFromUInt(registry->GetNumParamElements(index)) : kFail;
    case FF_GET_PARAMETER_VISIBILITY:
      return registry && registry->HasParam(index) ? ffMixedFromUInt(1) : kFail;
    case FF_GET_PARAMETER_ELEMENT_NAME: {
      auto* request = static_cast<GetParameterElementNameStruct*>(input.PointerValue);
      if (!registry || !request) return kNull;
      return ffMixedFromPointer(
          registry->GetParamElementName(request->ParameterNumber, request->ElementNumber));
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
      auto* request = static_cast<GetParameterElementValueStruct*>(input.PointerValue);
      float value = 0.0f;
      if (!registry || !request ||
          !registry->GetParamElementValue(request->ParameterNumber, request->ElementNumber,
                                          &value))
        return kFail;
      return ffMixedFromFloat(value);
    }
    default:
      return kFail;
  }
}

// ---------------------------------------------------------------------------
// Codes that act on a live instance

FFMixed answerInstance(FFUInt32 code, FFMixed input, CFFGLPlugin* instance) {
  const FFUInt32 index = input.UIntValue;
  switch (code) {
    case FF_GET_PARAMETER_DISPLAY:
      if (!instance->HasParam(index)) return kNull;
      return ffMixedFromPointer(instance->GetParameterDisplay(index));
    case FF_SET_PARAMETER: {
      auto* request = static_cast<SetParameterStruct*>(input.PointerValue);
      if (!request || !instance->HasParam(request->ParameterNumber)) return kFail;
      if (instance->IsTextParam(request->ParameterNumber))
        return ffMixedFromUInt(instance->SetTextParameter(
            request->ParameterNumber,
            static_cast<const char*>(request->NewParameterValue.PointerValue)));
      return ffMixedFromUInt(instance->SetFloatParameter(
          request->ParameterNumber, ffFloatFromMixed(request->NewParameterValue)));
    }
    case FF_GET_PARAMETER:
      if (!instance->HasParam(index)) return kFail;
      if (instance->IsTextParam(index))
        return ffMixedFromPointer(instance->GetTextParameter(index));
      return ffMixedFromFloat(instance->GetFloatParameter(index));
    case FF_GET_INPUT_STATUS:
      return ffMixedFromUInt(index < instance->GetMaxInputs() ? instance->GetInputStatus(index)
                                                              : FF_FAIL);
    case FF_PROCESS_OPENGL: {
      auto* frame = static_cast<ProcessOpenGLStruct*>(input.PointerValue);
      if (!frame) return kFail;
      if (!instance->IsConnected()) instance->Connect();
      return ffMixedFromUInt(instance->ProcessOpenGL(frame));
    }
    case FF_SET_TIME: {
      auto* time = static_cast<const double*>(input.PointerValue);
      if (!time) return kFail;
      return ffMixedFromUInt(instance->SetTime(*time));
    }
    case FF_CONNECT:
      return ffMixedFromUInt(instance->Connect());
    case FF_DISCONNECT:
      return ffMixedFromUInt(instance->Disconnect());
    case FF_RESIZE: {
      auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
      if (!viewport) return kFail;
      return ffMixedFromUInt(instance->Resize(viewport));
    }
    case FF_SET_BEATINFO: {
      auto* beat = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
      if (!beat) return kFail;
      instance->SetBeatInfo(beat->bpm, beat->barPhase);
      return ffMixedFromUInt(FF_SUCCESS);
    }
    case FF_SET_HOSTINFO: {
      auto* host = static_cast<const SetHostinfoStruct*>(input.PointerValue);
      if (!host) return kFail;
      return ffMixedFromUInt(instance->SetHostInfo(host->name, host->version));
    }
    case FF_SET_SAMPLERATE:
      return ffMixedFromUInt(instance->SetSampleRate(index));
    case FF_GET_PARAMETER_EVENTS: {
      auto* events = static_cast<ParamEventsStruct*>(input.PointerValue);
      if (!events) return kFail;
      events->count = 0;  // the kit raises no parameter events
      return ffMixedFromUInt(FF_SUCCESS);
    }
    case FF_ENABLE_PLUGIN_CAP:
      return ffMixedFromUInt(instance->EnablePluginCapability(index));
    case FF_GET_PARAM_DISPLAY_NAME: {
      auto* request = static_cast<GetStringStruct*>(input.PointerValue);
      if (!request) return kFail;
      return copyString(request, instance->GetParamName(request->parameterNumber));
    }
    case FF_SET_PARAMETER_ELEMENT_VALUE:
      // Option elements are fixed by the registry; nothing else has elements.
      return kFail;
    default:
      return kFail;
  }
}

bool isInstanceCode(FFUInt32 code) {
  switch (code) {
    case FF_GET_PARAMETER_DISPLAY:
    case FF_SET_PARAMETER:
    case FF_GET_PARAMETER:
    case FF_GET_INPUT_STATUS:
    case FF_PROCESS_OPENGL:
    case FF_SET_TIME:
    case FF_CONNECT:
    case FF_DISCONNECT:
    case FF_RESIZE:
    case FF_SET_PARAMETER_ELEMENT_VALUE:
    case FF_SET_BEATINFO:
    case FF_SET_HOSTINFO:
    case FF_SET_SAMPLERATE:
    case FF_GET_PARAMETER_EVENTS:
    case FF_ENABLE_PLUGIN_CAP:
    case FF_GET_PARAM_DISPLAY_NAME:
      return true;
    default:
      return false;
  }
}

bool answersPointer(FFUInt32 code) {
  switch (code) {
    case FF_GET_INFO:
    case FF_GET_EXTENDED_INFO:
    case FF_GET_PARAMETER_NAME:
    case FF_GET_PARAMETER_DISPLAY:
    case FF_GET_PLUGIN_SHORT_NAME:
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_FILE_PARAMETER_EXTENSION:
      return true;
    default:
      return false;
  }
}

FFMixed dispatch(FFUInt32 code, FFMixed input, FFInstanceID handle) {
  {
    KitState& state = kit();
    std::lock_guard<std::recursive_mutex> hold(state.lock);
    if (!state.registered) return failureOf(code);
  }
  switch (code) {
    case FF_INSTANTIATE_GL:
      return instantiateGl(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    case FF_DEINSTANTIATE_GL:
      return deinstantiateGl(handle);
    case FF_INITIALISE:
    case FF_PROCESS_FRAME:
    case FF_INSTANTIATE:
    case FF_DEINSTANTIATE:
    case FF_PROCESS_FRAME_COPY:
      return kFail;  // first generation, CPU frames
    default:
      break;
  }
  if (isInstanceCode(code)) {
    CFFGLPlugin* instance = liveInstance(handle);
    if (!instance) return failureOf(code);
    return answerInstance(code, input, instance);
  }
  return answerGlobal(code, input, handle);
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration record

CFFGLPluginInfo::CFFGLPluginInfo(FFGLPluginFactory factory, const char* uniqueId,
                                 const char* name, FFUInt32 apiMajorVersion,
                                 FFUInt32 apiMinorVersion, FFUInt32 pluginMajorVersion,
                                 FFUInt32 pluginMinorVersion, FFUInt32 pluginType,
                                 const char* description, const char* about,
                                 FFUInt32 extendedDataSize, void* extendedDataBlock)
    : factory(factory), info{}, extendedInfo{} {
  info.APIMajorVersion = apiMajorVersion;
  info.APIMinorVersion = apiMinorVersion;
  // Fixed-size fields without terminator; the unused tail stays zero.
  if (uniqueId)
    std::memcpy(info.PluginUniqueID, uniqueId,
                std::min(std::strlen(uniqueId), sizeof info.PluginUniqueID));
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
  state.registered = this;
}

CFFGLPluginInfo::~CFFGLPluginInfo() {
  KitState& state = kit();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (state.registered != this) return;
  // The prototype was made by this registration's factory.
  delete state.prototype;
  state.prototype = nullptr;
  state.registered = nullptr;
}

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
    return failureOf(functionCode);
  }
}
