// halfToFloat over every bit pattern, against the CPU's own conversion where
// it has one and against an independent bit-level construction everywhere.
#include <gtest/gtest.h>

#include <cmath>

#include "nn/network.h"
#include "tests/nn/test_util.h"

#if defined(QELFX_NN_X86)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

using nn_test::bitsOf;

// Builds the float bits directly: rebias the exponent, normalise subnormals
// by shifting, NaN to the default quiet NaN with the sign kept.
std::uint32_t referenceBits(std::uint16_t h) {
  const std::uint32_t sign = static_cast<std::uint32_t>(h & 0x8000u) << 16;
  std::uint32_t e = (h >> 10) & 0x1Fu;
  std::uint32_t m = h & 0x3FFu;
  if (e == 31) return sign | (m != 0 ? 0x7FC00000u : 0x7F800000u);
  if (e == 0) {
    if (m == 0) return sign;
    int shift = 0;
    while ((m & 0x400u) == 0) {
      m <<= 1;
      ++shift;
    }
    m &= 0x3FFu;
    return sign | (static_cast<std::uint32_t>(127 - 15 + 1 - shift) << 23) | (m << 13);
  }
  return sign | ((e + 127 - 15) << 23) | (m << 13);
}

#if defined(QELFX_NN_X86)
__attribute__((target("f16c"))) float cpuHalfToFloat(std::uint16_t h) { return _cvtsh_ss(h); }

// CPUID leaf 1, ECX bit 29; clang's __builtin_cpu_supports does not know
// "f16c".
bool hasF16c() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & (1u << 29)) != 0;
}
#endif

TEST(HalfToFloat, EveryPatternMatchesBitConstruction) {
  for (std::uint32_t h = 0; h < 65536; ++h) {
    const std::uint16_t half = static_cast<std::uint16_t>(h);
    ASSERT_EQ(bitsOf(halfToFloat(half)), referenceBits(half)) << std::hex << "half 0x" << h;
  }
}

TEST(HalfToFloat, EveryPatternMatchesCpuConversion) {
#if defined(QELFX_NN_X86)
  if (!hasF16c()) GTEST_SKIP() << "no F16C";
  for (std::uint32_t h = 0; h < 65536; ++h) {
    const std::uint16_t half = static_cast<std::uint16_t>(h);
    const float cpu = cpuHalfToFloat(half);
    const float ours = halfToFloat(half);
    if (std::isnan(cpu)) {
      // The CPU keeps the payload; ours is always the default quiet NaN.
      ASSERT_EQ(bitsOf(ours), (bitsOf(cpu) & 0x80000000u) | 0x7FC00000u) << std::hex << h;
    } else {
      ASSERT_EQ(bitsOf(ours), bitsOf(cpu)) << std::hex << "half 0x" << h;
    }
  }
#else
  GTEST_SKIP() << "portable build";
#endif
}

TEST(HalfToFloat, EdgeCases) {
  struct Case {
    std::uint16_t half;
    std::uint32_t bits;
  };
  const Case cases[] = {
      {0x0000, 0x00000000},  // +0
      {0x8000, 0x80000000},  // -0
      {0x0001, 0x33800000},  // 2^-24 = 5.9604645e-8
      {0x03FF, 0x387FC000},  // 1023 * 2^-24
      {0x0400, 0x38800000},  // 2^-14
      {0x3C00, 0x3F800000},  // 1
      {0xC000, 0xC0000000},  // -2
      {0x7BFF, 0x477FE000},  // 65504
      {0x7C00, 0x7F800000},  // +inf
      {0xFC00, 0xFF800000},  // -inf
      {0x7E00, 0x7FC00000},  // NaN -> default quiet NaN
      {0x7C01, 0x7FC00000},  // signalling payload dropped
      {0xFE00, 0xFFC00000},  // sign kept
  };
  for (const Case& c : cases)
    EXPECT_EQ(bitsOf(halfToFloat(c.half)), c.bits) << std::hex << "half 0x" << c.half;
  EXPECT_EQ(halfToFloat(0x0001), 5.9604645e-8f);
  EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
}

}  // namespace
