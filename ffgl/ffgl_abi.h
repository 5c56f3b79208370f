// Binary facts of the FreeFrame GL 2 interface: function codes, result words,
// parameter types and the structs that cross the boundary. Both sides of the
// project use this header: the plug-in kit answers these codes and the
// headless host sends them. Plain C layout, no behaviour.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(_WIN32) && !defined(_WIN64)
#define FF_CALL __stdcall
#else
#define FF_CALL
#endif

// Marks the module's two entry points; everything else stays hidden.
#if defined(_WIN32)
#define FF_EXPORT __declspec(dllexport)
#else
#define FF_EXPORT __attribute__((visibility("default")))
#endif

using FFUInt32 = std::uint32_t;

// Pointer-sized argument and answer of plugMain. Floats travel as their bits in
// UIntValue.
union FFMixed {
  FFUInt32 UIntValue;
  void* PointerValue;
};

using FFResult = FFUInt32;
using FFInstanceID = void*;

using PlugMainFunc = FFMixed(FF_CALL*)(FFUInt32 functionCode, FFMixed input, FFInstanceID instance);
using LogCallback = void(FF_CALL*)(char* text);
using SetLogCallbackFunc = void(FF_CALL*)(LogCallback callback);

inline constexpr FFUInt32 FF_SUCCESS = 0;
inline constexpr FFUInt32 FF_FAIL = 0xFFFFFFFFu;
inline constexpr FFUInt32 FF_TRUE = 1;
inline constexpr FFUInt32 FF_FALSE = 0;
inline constexpr FFUInt32 FF_INPUT_INUSE = 1;
inline constexpr FFUInt32 FF_INPUT_NOTINUSE = 0;

// Function codes, in ascending order: one list generates the enum, their
// names (ffFunctionCodeName) and the order check of the kit's code table.
// X(name, value)
#define FF_FUNCTION_CODES(X)                                        \
  X(FF_GET_INFO, 0)                                                 \
  X(FF_INITIALISE, 1) /* first generation, answered with FF_FAIL */ \
  X(FF_DEINITIALISE, 2)                                             \
  X(FF_PROCESS_FRAME, 3) /* first generation */                     \
  X(FF_GET_NUM_PARAMETERS, 4)                                       \
  X(FF_GET_PARAMETER_NAME, 5)                                       \
  X(FF_GET_PARAMETER_DEFAULT, 6)                                    \
  X(FF_GET_PARAMETER_DISPLAY, 7)                                    \
  X(FF_SET_PARAMETER, 8)                                            \
  X(FF_GET_PARAMETER, 9)                                            \
  X(FF_GET_PLUGIN_CAPS, 10)                                         \
  X(FF_INSTANTIATE, 11)   /* first generation */                    \
  X(FF_DEINSTANTIATE, 12) /* first generation */                    \
  X(FF_GET_EXTENDED_INFO, 13)                                       \
  X(FF_PROCESS_FRAME_COPY, 14) /* first generation */               \
  X(FF_GET_PARAMETER_TYPE, 15)                                      \
  X(FF_GET_INPUT_STATUS, 16)                                        \
  X(FF_PROCESS_OPENGL, 17)                                          \
  X(FF_INSTANTIATE_GL, 18)                                          \
  X(FF_DEINSTANTIATE_GL, 19)                                        \
  X(FF_SET_TIME, 20)                                                \
  X(FF_CONNECT, 21)                                                 \
  X(FF_DISCONNECT, 22)                                              \
  X(FF_RESIZE, 23)                                                  \
  X(FF_GET_NUM_PARAMETER_ELEMENTS, 31)                              \
  X(FF_GET_PARAMETER_USAGE, 32)                                     \
  X(FF_GET_PLUGIN_SHORT_NAME, 33)                                   \
  X(FF_INITIALISE_V2, 34)                                           \
  X(FF_GET_PARAMETER_ELEMENT_NAME, 35)                              \
  X(FF_GET_PARAMETER_ELEMENT_VALUE, 36)                             \
  X(FF_SET_PARAMETER_ELEMENT_VALUE, 37)                             \
  X(FF_SET_BEATINFO, 38)                                            \
  X(FF_SET_HOSTINFO, 39)                                            \
  X(FF_SET_SAMPLERATE, 40)                                          \
  X(FF_GET_RANGE, 41)                                               \
  X(FF_GET_THUMBNAIL, 42)                                           \
  X(FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, 43)                       \
  X(FF_GET_FILE_PARAMETER_EXTENSION, 44)                            \
  X(FF_GET_PARAMETER_VISIBILITY, 45)                                \
  X(FF_GET_PARAMETER_EVENTS, 46)                                    \
  X(FF_GET_NUM_ELEMENT_SEPARATORS, 47)                              \
  X(FF_GET_SEPARATOR_ELEMENT_INDEX, 48)                             \
  X(FF_ENABLE_PLUGIN_CAP, 49)                                       \
  X(FF_GET_PARAM_GROUP, 50)                                         \
  X(FF_GET_PARAM_DISPLAY_NAME, 51)

enum : FFUInt32 {
#define FF_CODE_ENUMERATOR(name, value) name = value,
  FF_FUNCTION_CODES(FF_CODE_ENUMERATOR)
#undef FF_CODE_ENUMERATOR
};

// Every named code, in the list's order.
inline constexpr FFUInt32 kFFFunctionCodes[] = {
#define FF_CODE_VALUE(name, value) name,
    FF_FUNCTION_CODES(FF_CODE_VALUE)
#undef FF_CODE_VALUE
};

// "FF_PROCESS_OPENGL" for 17; null for a number the interface does not name.
inline const char* ffFunctionCodeName(FFUInt32 code) {
  switch (code) {
#define FF_CODE_NAME(name, value) \
  case name:                      \
    return #name;
    FF_FUNCTION_CODES(FF_CODE_NAME)
#undef FF_CODE_NAME
  }
  return nullptr;
}

// Capabilities asked with FF_GET_PLUGIN_CAPS.
enum : FFUInt32 {
  FF_CAP_SET_TIME = 5,
  FF_CAP_MINIMUM_INPUT_FRAMES = 10,
  FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
  FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

// Plug-in types.
enum : FFUInt32 { FF_EFFECT = 0, FF_SOURCE = 1, FF_MIXER = 2 };

// Parameter types.
enum : FFUInt32 {
  FF_TYPE_BOOLEAN = 0,
  FF_TYPE_EVENT = 1,
  FF_TYPE_RED = 2,
  FF_TYPE_GREEN = 3,
  FF_TYPE_BLUE = 4,
  FF_TYPE_XPOS = 5,
  FF_TYPE_YPOS = 6,
  FF_TYPE_STANDARD = 10,
  FF_TYPE_OPTION = 11,
  FF_TYPE_BUFFER = 12,
  FF_TYPE_INTEGER = 13,
  FF_TYPE_FILE = 14,
  FF_TYPE_TEXT = 100,
  FF_TYPE_HUE = 200,
  FF_TYPE_SATURATION = 201,
  FF_TYPE_BRIGHTNESS = 202,
  FF_TYPE_ALPHA = 203,
};

struct PluginInfoStruct {
  FFUInt32 APIMajorVersion;
  FFUInt32 APIMinorVersion;
  char PluginUniqueID[4];  // not NUL-terminated
  char PluginName[16];     // not NUL-terminated, unused tail zero
  FFUInt32 PluginType;
};

struct PluginExtendedInfoStruct {
  FFUInt32 PluginMajorVersion;
  FFUInt32 PluginMinorVersion;
  const char* Description;
  const char* About;
  FFUInt32 FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};

struct SetParameterStruct {
  FFUInt32 ParameterNumber;
  FFMixed NewParameterValue;
};

struct FFGLViewportStruct {
  FFUInt32 x, y, width, height;
};

struct FFGLTextureStruct {
  FFUInt32 Width, Height;
  FFUInt32 HardwareWidth, HardwareHeight;
  FFUInt32 Handle;  // GL texture name
};

struct ProcessOpenGLStruct {
  FFUInt32 numInputTextures;
  FFGLTextureStruct** inputTextures;
  FFUInt32 HostFBO;
};

struct GetStringStruct {
  FFUInt32 parameterNumber;
  char* address;
  FFUInt32 maxToWrite;
};

struct GetParameterElementNameStruct {
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
};

struct GetParameterElementValueStruct {
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
};

struct SetParameterElementValueStruct {
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
  FFMixed NewParameterValue;
};

struct SetBeatinfoStruct {
  float bpm;
  float barPhase;
};

struct SetHostinfoStruct {
  const char* name;
  const char* version;
};

struct RangeStruct {
  FFUInt32 parameterNumber;
  float min;
  float max;
};

struct GetThumbnailStruct {
  FFUInt32 width;
  FFUInt32 height;
  void* rgba;
};

struct ParamEventsStruct {
  FFUInt32 count;
  void* events;
};

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(FFMixed) == 8);
static_assert(sizeof(PluginInfoStruct) == 32);
static_assert(sizeof(PluginExtendedInfoStruct) == 40);
static_assert(sizeof(SetParameterStruct) == 16);
static_assert(sizeof(FFGLViewportStruct) == 16);
static_assert(sizeof(FFGLTextureStruct) == 20);
static_assert(sizeof(ProcessOpenGLStruct) == 24);
static_assert(sizeof(GetStringStruct) == 24);
#endif

// Building an FFMixed. A number fills the low half and leaves the upper half
// zero, so FF_FAIL reads 0x00000000FFFFFFFF on 64-bit hosts.
inline FFMixed ffMixedFromUInt(FFUInt32 value) {
  FFMixed m;
  m.PointerValue = nullptr;
  m.UIntValue = value;
  return m;
}
inline FFMixed ffMixedFromPointer(const void* pointer) {
  FFMixed m;
  m.PointerValue = const_cast<void*>(pointer);
  return m;
}

// Float bits in and out of FFMixed.
inline FFMixed ffMixedFromFloat(float value) {
  FFMixed m;
  m.PointerValue = nullptr;  // upper half of the word stays zero
  static_assert(sizeof(float) == sizeof(FFUInt32));
  std::memcpy(&m.UIntValue, &value, sizeof value);
  return m;
}
inline float ffFloatFromMixed(FFMixed m) {
  float value;
  std::memcpy(&value, &m.UIntValue, sizeof value);
  return value;
}
