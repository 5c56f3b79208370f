// Test descriptor without feature flags: rows of every kind, including odd
// option lists and formats, and the recording effect.
#include "shell/effect_descriptor.h"
#include "tests/shell/shell_test_support.h"

namespace {

const ParamSpec kRows[] = {
    {"Palette", Option, 0.0f, "Look", "Rainbow|Heat Cycle|Psychedelic|Ocean|Candy", nullptr},
    {"Solarize", Range, 0.25f, "Look", nullptr, "0|100|%.0f %%"},
    {"Shift", Range, 0.0f, "Look", nullptr, "0|360|%.0f deg"},
    {"Cycles", Range, 0.0f, "Look", nullptr, "1|4|%.1f"},
    {"Flash", Toggle, 0.7f, nullptr, nullptr, nullptr},
    {"Kick", Event, 0.9f, "", nullptr, nullptr},
    {"Ends", Option, 1.0f, "Look", "A|", nullptr},
    {"Raw", Range, 1.5f, "Look", nullptr, nullptr},
    {"OneNum", Range, 0.5f, "Look", nullptr, "10"},
    {"NoOpts", Option, 0.0f, "Look", nullptr, nullptr},
};

}  // namespace

const EffectDescriptor kEffectDescriptor = {
    "TST1",
    "Test FX",
    "test-fx",
    "Recording effect for the shell tests",
    0,
    kRows,
    static_cast<std::int32_t>(sizeof kRows / sizeof kRows[0]),
    shelltest::createTestEffect,
};
