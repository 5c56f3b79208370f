// How each ParamKind reaches the host: the FFGL parameter type it is
// registered with, the default the host reads, the range SetFloatParameter
// keeps and whether the display text follows the row's format. One row per
// kind, in enum order; registration, the value rules and the display all read
// this table, and a host sees the kinds only as the types named here.
#pragma once

#include <cstdint>

#include "ffgl/ffgl_abi.h"
#include "shell/effect_descriptor.h"

// The default the host reads for a row.
enum class HostDefault : std::uint8_t {
  AsGiven,      // defaultValue itself, not clamped
  OnAboveHalf,  // 1 when defaultValue > 0.5, else 0
  Off,          // always 0
};

struct ParamKindInfo {
  ParamKind kind;
  const char* name;  // for messages and tests
  FFUInt32 hostType;
  HostDefault hostDefault;
  bool optionIndex;  // kept in 0..n-1 (n options) instead of 0..1
  bool formatted;    // shown through the row's format ("min|max|printf")
};

inline constexpr ParamKindInfo kParamKinds[] = {
    {Range, "range", FF_TYPE_STANDARD, HostDefault::AsGiven, false, true},
    {Toggle, "toggle", FF_TYPE_BOOLEAN, HostDefault::OnAboveHalf, false, false},
    {Event, "event", FF_TYPE_EVENT, HostDefault::Off, false, false},
    {Option, "option", FF_TYPE_OPTION, HostDefault::AsGiven, true, false},
    {ColourRed, "colour red", FF_TYPE_RED, HostDefault::AsGiven, false, true},
    {ColourGreen, "colour green", FF_TYPE_GREEN, HostDefault::AsGiven, false, true},
    {ColourBlue, "colour blue", FF_TYPE_BLUE, HostDefault::AsGiven, false, true},
};

inline constexpr std::int32_t kParamKindCount =
    static_cast<std::int32_t>(sizeof kParamKinds / sizeof kParamKinds[0]);

constexpr bool paramKindsInEnumOrder() {
  for (std::int32_t i = 0; i < kParamKindCount; ++i)
    if (kParamKinds[i].kind != i) return false;
  return true;
}
static_assert(paramKindsInEnumOrder(), "kParamKinds must list the kinds in enum order");

// The table row of a kind; null for a value outside the table (such rows are
// not registered).
constexpr const ParamKindInfo* paramKindInfo(std::int32_t kind) {
  return kind >= 0 && kind < kParamKindCount ? &kParamKinds[kind] : nullptr;
}
