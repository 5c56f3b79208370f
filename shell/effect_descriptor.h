// The static description of an effect: identity, feature flags, parameter
// table and factory. One module carries exactly one descriptor, named
// kEffectDescriptor and defined by the effect's own source.
#pragma once

#include <cstdint>

#include "effect/effect.h"

enum ParamKind : std::int32_t {
  Range = 0,   // 0..1, shown through the row's format
  Toggle = 1,  // 0..1, on when the default is above 0.5
  Event = 2,   // 0..1, default off
  Option = 3,  // option index 0..n-1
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

// A new effect from the descriptor's factory, told its display name and
// parameter count; null when the descriptor has no factory or it made none.
inline fx::Effect* makeEffect(const EffectDescriptor& descriptor) {
  fx::Effect* effect = descriptor.createEffect ? descriptor.createEffect() : nullptr;
  if (effect) {
    effect->describe(descriptor.displayName, descriptor.paramTable ? descriptor.paramCount : 0);
  }
  return effect;
}
