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
  // Rows r[i] become columns: r[i][l] = old r[l][i]. Swaps of 8, 4, 2 and
  // 1-lane blocks between row pairs.
  template <int B>
  static void swapBlocks(T (&r)[N]) {
    const __m512i lo = _mm512_setr_epi32(
        (0 & B) ? N + 0 - B : 0, (1 & B) ? N + 1 - B : 1, (2 & B) ? N + 2 - B : 2,
        (3 & B) ? N + 3 - B : 3, (4 & B) ? N + 4 - B : 4, (5 & B) ? N + 5 - B : 5,
        (6 & B) ? N + 6 - B : 6, (7 & B) ? N + 7 - B : 7, (8 & B) ? N + 8 - B : 8,
        (9 & B) ? N + 9 - B : 9, (10 & B) ? N + 10 - B : 10, (11 & B) ? N + 11 - B : 11,
        (12 & B) ? N + 12 - B : 12, (13 & B) ? N + 13 - B : 13, (14 & B) ? N + 14 - B : 14,
        (15 & B) ? N + 15 - B : 15);
    const __m512i hi = _mm512_add_epi32(lo, _mm512_set1_epi32(B));
#pragma GCC unroll 16
    for (int i = 0; i < N; ++i) {
      if ((i & B) != 0) continue;
      const T a = r[i], c = r[i + B];
      r[i] = _mm512_permutex2var_ps(a, lo, c);
      r[i + B] = _mm512_permutex2var_ps(a, hi, c);
    }
  }
  static void transpose(T (&r)[N]) {
    swapBlocks<8>(r);
    swapBlocks<4>(r);
    swapBlocks<2>(r);
    swapBlocks<1>(r);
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
