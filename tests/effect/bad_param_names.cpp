// Compiled by a test that expects the compiler to refuse it: a parameter
// table whose names clash (BAD_TABLE_clash) or give no shader accessor
// (BAD_TABLE_unusable).
#include "shell/effect_descriptor.h"

namespace {

#if defined(BAD_TABLE_clash)
constexpr ParamSpec kRows[] = {
    {"Edge Soft", Range, 0.25f, nullptr, nullptr, nullptr},
    {"edge-soft", Range, 0.25f, nullptr, nullptr, nullptr},
};
#else
constexpr ParamSpec kRows[] = {
    {"Amount", Range, 0.5f, nullptr, nullptr, nullptr},
    {"%", Range, 0.5f, nullptr, nullptr, nullptr},
};
#endif

}  // namespace

const std::int32_t kRowCount = paramCountOf(kRows);
