// Half-to-float widening of stored weights.
#include <cmath>
#include <cstring>

#include "nn/network.h"

// Builds the magnitude by exponent class, exact for all finite halves, then applies the sign; NaN
// payloads are dropped.
float halfToFloat(std::uint16_t bits) {
  const unsigned sign = bits >> 15;
  const unsigned exponent = (bits >> 10) & 0x1F;
  const unsigned mantissa = bits & 0x3FF;
  float magnitude;
  if (exponent == 0) {
    magnitude = std::ldexp(static_cast<float>(mantissa), -24);
  } else if (exponent == 31) {
    if (mantissa != 0) {
      const std::uint32_t quietNan = 0x7FC00000u;
      std::memcpy(&magnitude, &quietNan, sizeof magnitude);
    } else {
      magnitude = INFINITY;
    }
  } else {
    // 1024 restores the implicit leading bit; 25 is bias 15 plus 10 mantissa bits, so 0x3C00 gives
    // 1024 * 2^-10 = 1.
    magnitude = std::ldexp(static_cast<float>(mantissa + 1024), static_cast<int>(exponent) - 25);
  }
  if (sign) {
    std::uint32_t u;
    std::memcpy(&u, &magnitude, sizeof u);
    // Flipping the bit also signs zeros: 0x8000 gives -0.0.
    u ^= 0x80000000u;
    std::memcpy(&magnitude, &u, sizeof u);
  }
  return magnitude;
}
