// Test descriptor with person analysis and faces switched on.
#include "shell/effect_descriptor.h"
#include "tests/shell/shell_test_support.h"

namespace {

// Pairs a seven-row parameter table with the factory of the recording test effect, in the single
// constant kEffectDescriptor.
const ParamSpec kRows[] = {
    {"Palette", Option, 0.0f, "Look", "Rainbow|Heat Cycle|Psychedelic|Ocean|Candy", nullptr},
    {"Solarize", Range, 0.25f, "Look", nullptr, "0|100|%.0f %%"},
    {"Shift", Range, 0.0f, "Look", nullptr, "0|360|%.0f deg"},
    {"Cycles", Range, 0.0f, "Look", nullptr, "1|4|%.1f"},
    {"Speed", Range, 0.0f, "Look", nullptr, "0|100|%.0f %%"},
    {"Detail", Range, 0.35f, "Look", nullptr, "0|100|%.0f %%"},
    {"Scanlines", Range, 0.7f, "Look", nullptr, "0|100|%.0f %%"},
};

}  // namespace

// The count 7 has to equal the number of rows in kRows, which carries no end marker, so change
// both together.
const EffectDescriptor kEffectDescriptor = {
    "TST2",
    "Subject FX",
    "subject-fx",
    "Recording effect with person analysis",
    kNeedsSubject | kNeedsFaces,
    kRows,
    7,
    shelltest::createTestEffect,
};
