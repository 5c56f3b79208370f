// The plugMain fuzzers' input format, shared by the fuzzer that reads it and
// the recorder that writes fxhost's real sessions in it: a list of steps,
// each a step byte and its operands. Multi-byte words are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "ffgl/ffgl_abi.h"

namespace plugfuzz {

// The step byte, taken modulo kStepChoices; the bytes past kAnyCall also
// mean kAnyCall, so that generic calls come up most often.
enum Step : std::uint8_t {
  kInitialise,
  kDeinitialise,
  kInstantiate,    // x, y, side, side, null-struct byte
  kDeinstantiate,  // handle
  kProcess,        // texture, second input, count, inputs-null, struct-null bytes, handle
  kSetParameter,   // index, value, then three handles (set, get, display)
  kTimeAndBeat,    // time value, null byte, handle, beat values, handle, side, side, handle
  kAnyCall,        // code, input, handle
};
inline constexpr std::uint8_t kStepChoices = 9;

// Per input: enough for an info session of a dozen parameters; frames are
// capped lower, since each one draws (and may start an analysis), and so are
// instantiations: each compiles programs and may load networks and start a
// worker, and an input of nothing but them made 80 instances, a second or
// more under the sanitizers for what a few instances cover.
inline constexpr std::size_t kMaxCalls = 160;
inline constexpr std::size_t kMaxFrames = 6;
inline constexpr std::size_t kMaxInstantiations = 8;

// The process step's input texture, modulo kTextureChoices: a name that may
// not exist (a word follows), hardware width below the picture's, a zero
// picture size, or the test card as it is.
enum Texture : std::uint8_t { kAnyTextureName, kNarrowTexture, kEmptyTexture, kCardTexture };
inline constexpr std::uint8_t kTextureChoices = 4;

// The handle byte, modulo kHandleChoices (a live handle is then picked by a
// further byte).
enum Handle : std::uint8_t { kNullHandle, kFreedHandle, kFailHandle, kInventedHandle, kLiveHandle };
inline constexpr std::uint8_t kHandleChoices = 6;

// Codes above this come from a full word (anyCall's first byte a multiple of
// four); below it from one byte.
inline constexpr FFUInt32 kCodeCount = 56;

// Viewport sides: a byte below kNotableSideByte is a small side (modulo
// kMaxSide + 1), the rest pick a notable one; the first of those reads a
// full word.
inline constexpr FFUInt32 kMaxSide = 64;
inline constexpr std::uint8_t kNotableSideByte = 248;
inline constexpr FFUInt32 kNotableSides[] = {0,  // a full word follows
                                             0x7FFFFFFFu, 1000001u, 0xFFFFFFFFu, 0x80000000u,
                                             16385u,      16384u,   4097u};
static_assert(kNotableSideByte + sizeof kNotableSides / sizeof kNotableSides[0] == 256);

// Values: a byte below kValueCount picks one of these, any other byte reads
// the float's bits from a word.
inline constexpr float kValues[] = {0.0f,
                                    1.0f,
                                    0.5f,
                                    -1.0f,
                                    2.0f,
                                    7.3f,
                                    -0.0f,
                                    1e30f,
                                    -1e30f,
                                    1e-40f,
                                    std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity()};
inline constexpr std::uint8_t kValueCount = sizeof kValues / sizeof kValues[0];
inline constexpr std::uint8_t kValueWord = 0xFF;

// Codes whose input is a pointer to a struct: its size and where its own
// pointers sit. A host sends null or a real struct of at least that size
// there, never an arbitrary number or a shorter block (no module could
// check either). anyCall reads a null byte (modulo 6, 0 = null), an extra
// size byte (modulo 17), the struct's bytes, then for each pointer field a
// byte (modulo 4, 0 = null, else a zeroed text buffer) and for the string
// codes the room: a byte (odd: one more byte, even: a word modulo
// kTextRoom).
struct PointerInput {
  FFUInt32 code;
  std::size_t size;
  int pointerAt[2];  // byte offsets of pointer fields, -1 = none
};
inline constexpr PointerInput kPointerInputs[] = {
    {FF_SET_PARAMETER, sizeof(SetParameterStruct), {-1, -1}},
    {FF_SET_TIME, sizeof(double), {-1, -1}},
    {FF_RESIZE, sizeof(FFGLViewportStruct), {-1, -1}},
    {FF_GET_PARAMETER_ELEMENT_NAME, sizeof(GetParameterElementNameStruct), {-1, -1}},
    {FF_GET_PARAMETER_ELEMENT_VALUE, sizeof(GetParameterElementValueStruct), {-1, -1}},
    {FF_SET_PARAMETER_ELEMENT_VALUE, sizeof(SetParameterElementValueStruct), {-1, -1}},
    {FF_SET_BEATINFO, sizeof(SetBeatinfoStruct), {-1, -1}},
    {FF_SET_HOSTINFO, sizeof(SetHostinfoStruct), {0, 8}},
    {FF_GET_RANGE, sizeof(RangeStruct), {-1, -1}},
    {FF_GET_PARAM_GROUP, sizeof(GetStringStruct), {8, -1}},
    {FF_GET_PARAM_DISPLAY_NAME, sizeof(GetStringStruct), {8, -1}},
};
inline constexpr std::size_t kTextRoom = 4096;
inline constexpr std::size_t kStringRoomAt = 16;  // GetStringStruct::maxToWrite

inline const PointerInput* pointerInputOf(FFUInt32 code) {
  for (const PointerInput& p : kPointerInputs)
    if (p.code == code) return &p;
  return nullptr;
}

// Codes with steps of their own, and 42 and 46, whose pixel and event
// arrays only the host can size: anyCall skips them.
inline bool anyCallSkips(FFUInt32 code) {
  return code == FF_PROCESS_OPENGL || code == FF_INSTANTIATE_GL || code == FF_DEINSTANTIATE_GL ||
         code == FF_GET_THUMBNAIL || code == FF_GET_PARAMETER_EVENTS;
}

}  // namespace plugfuzz
