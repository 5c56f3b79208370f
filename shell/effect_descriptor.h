// The static description of an effect: identity, feature flags, parameter
// table and factory. One module carries exactly one descriptor, named
// kEffectDescriptor and defined by the effect's own source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "effect/effect.h"
#include "effect/param_accessors.h"

// Kinds of parameter row. What each is registered as with the host, and how
// its value is kept and shown, is the table kParamKinds (shell/param_kinds.h).
enum ParamKind : std::int32_t {
  Range = 0,   // 0..1, shown through the row's format
  Toggle = 1,  // 0..1, on when the default is above 0.5
  Event = 2,   // 0..1, default off
  Option = 3,  // option index 0..n-1
  // One channel of a colour, 0..1, shown through the row's format like
  // Range. Hosts that know the colour types show three consecutive rows
  // (red, green, blue) as one colour control; others show three sliders.
  ColourRed = 4,
  ColourGreen = 5,
  ColourBlue = 6,
};

// One row of a parameter table.
struct ParamSpec {
  const char* paramName;
  std::int32_t kind;  // a ParamKind
  float defaultValue;
  const char* group;    // may be null: no group
  const char* options;  // Option only: names joined by '|'
  const char* format;   // Range only: "min|max|printf format"
};

// The project's page: every module's description ends with it in
// parentheses, as hosts show it.
#define QELFX_PROJECT_PAGE "https://github.com/qelfx/qelfx"

// Descriptor flag bits.
inline constexpr std::int32_t kNeedsSubject = 1 << 0;
inline constexpr std::int32_t kNeedsFaces = 1 << 1;

struct EffectDescriptor {
  const char* code;         // exactly 4 characters
  const char* displayName;  // at most 16 characters
  const char* identifier;   // lower-case, hyphenated name
  const char* description;
  std::int32_t flags;
  const ParamSpec* paramTable;
  std::int32_t paramCount;
  fx::Effect* (*createEffect)();
  const char* about;  // the host's "about" text: maker, framework; may be null
};

// Defined by the effect this module carries.
extern const EffectDescriptor kEffectDescriptor;

// The row count of a parameter table, for its descriptor, checked while the
// effect is compiled: every row's name must give a usable shader accessor,
// distinct from the other rows' (effect/param_accessors.h has the rule).
template <std::size_t N>
consteval std::int32_t paramCountOf(const ParamSpec (&rows)[N]) {
  if (fx::firstBadAccessor(static_cast<int>(N), [&](int i) { return rows[i].paramName; }) >= 0)
    throw "a parameter name gives no usable shader accessor, or the same one as another row";
  return static_cast<std::int32_t>(N);
}

// The names of the descriptor's own rows, in table order.
inline std::vector<const char*> paramNamesOf(const EffectDescriptor& descriptor) {
  std::vector<const char*> names;
  const std::int32_t count = descriptor.paramTable ? descriptor.paramCount : 0;
  for (std::int32_t i = 0; i < count; ++i) names.push_back(descriptor.paramTable[i].paramName);
  return names;
}

// A new effect from the descriptor's factory, told its display name, its
// parameter count and its row names; null when the descriptor has no factory
// or it made none.
inline fx::Effect* makeEffect(const EffectDescriptor& descriptor) {
  fx::Effect* effect = descriptor.createEffect ? descriptor.createEffect() : nullptr;
  if (effect) {
    effect->describe(descriptor.displayName, descriptor.paramTable ? descriptor.paramCount : 0,
                     paramNamesOf(descriptor));
  }
  return effect;
}
