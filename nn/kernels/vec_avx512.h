// Sixteen-lane float vectors (AVX-512F). Included only by the avx512 kernel
// files; everything has internal linkage so no inline copy can leak between
// files built with different instruction sets.
#pragma once

// GCC 12 reports the deliberately undefined pass-through operand inside
// _mm512_max_ps/_mm512_min_ps as maybe-uninitialised; the lanes are all
// written, so that report is noise.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include <cstddef>

namespace {

struct Vec {
  using T = __m512;
  static constexpr int N = 16;
  // 32 registers: up to 24 accumulators, a weight row and a broadcast.
  static constexpr int kMaxVectors = 4;
  static constexpr int kPixels[5] = {0, 24, 12, 8, 6};

  static __mmask16 mask(int n) { return static_cast<__mmask16>((1u << n) - 1u); }
  static T zero() { return _mm512_setzero_ps(); }
  static T set1(float f) { return _mm512_set1_ps(f); }
  static T load(const float* p) { return _mm512_loadu_ps(p); }
  static T loadPart(const float* p, int n) { return _mm512_maskz_loadu_ps(mask(n), p); }
  static void store(float* p, T v) { _mm512_storeu_ps(p, v); }
  static void storePart(float* p, T v, int n) { _mm512_mask_storeu_ps(p, mask(n), v); }
  static T gather(const float* p, std::ptrdiff_t stride, int n) {
    const __m512i index =
        _mm512_mullo_epi32(_mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                           _mm512_set1_epi32(static_cast<int>(stride)));
    return _mm512_mask_i32gather_ps(_mm512_setzero_ps(), mask(n), index, p, 4);
  }
  // Lanes a0 b0 a1 b1 ... into lo (first half of each) and hi.
  static void interleave(T a, T b, T* lo, T* hi) {
    *lo = _mm512_permutex2var_ps(
        a, _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23), b);
    *hi = _mm512_permutex2var_ps(
        a, _mm512_setr_epi32(8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31), b);
  }
  static T add(T a, T b) { return _mm512_add_ps(a, b); }
  static T mul(T a, T b) { return _mm512_mul_ps(a, b); }
  static T div(T a, T b) { return _mm512_div_ps(a, b); }
  static T max(T a, T b) { return _mm512_max_ps(a, b); }  // a > b ? a : b
  static T min(T a, T b) { return _mm512_min_ps(a, b); }  // a < b ? a : b
};

}  // namespace
