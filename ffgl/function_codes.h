// The entry point's function codes in one table: for each code the scope it
// is answered in, the type of its answer (which fixes its failure answer) and
// its handler. Dispatch, the failure answers and the kit's tests all read it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ffgl/ffgl_abi.h"

class CFFGLPlugin;
class CFFGLPluginInfo;
class CFFGLPluginManager;

enum class CodeScope : std::uint8_t {
  Registration,      // the registration record alone
  Prototype,         // the prototype's parameter registry
  OptionalInstance,  // a given handle's registry (it must be live), else the prototype's
  Instance,          // a live instance handle is required
  Lifecycle,         // creates or deletes an instance
  Retired,           // first generation (CPU frames): always the failure answer
};

enum class AnswerType : std::uint8_t {
  Result,   // FF_SUCCESS or FF_FAIL
  Number,   // a count, type, flag or status; FF_FAIL on failure
  Float,    // float bits (a text pointer for a text parameter's value); FF_FAIL on failure
  Pointer,  // null on failure
  Handle,   // a new instance; on failure the pointer whose value is FF_FAIL
};

// What a handler gets: the host's input and handle, and what its scope found
// (the registration, the prototype, the registry or the live instance).
struct CodeCall {
  FFMixed input;
  FFInstanceID handle = nullptr;
  const CFFGLPluginInfo* info = nullptr;
  CFFGLPlugin* prototype = nullptr;
  const CFFGLPluginManager* registry = nullptr;
  CFFGLPlugin* instance = nullptr;
};

// The answer, or none for a failure: the caller then answers failureAnswer.
using CodeHandler = std::optional<FFMixed> (*)(const CodeCall& call);

struct FunctionCodeRow {
  FFUInt32 code;
  CodeScope scope;
  AnswerType answer;
  CodeHandler handler;  // null for Retired rows
};

// One row per code of FF_FUNCTION_CODES (ffgl/ffgl_abi.h), in its ascending
// order; a compile-time check holds the two together. Any other code answers
// FF_FAIL.
extern const FunctionCodeRow kFunctionCodes[];
extern const std::size_t kFunctionCodeCount;

// The row of a code, or null when the kit does not know it.
const FunctionCodeRow* findFunctionCode(FFUInt32 code);

// What a code of this answer type answers when it fails.
FFMixed failureAnswer(AnswerType answer);
