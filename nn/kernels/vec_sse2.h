// Four-lane float vectors (SSE2, the x86-64 baseline). Included only by the
// sse2 kernel files; everything has internal linkage so no inline copy can
// leak between files built with different instruction sets.
#pragma once

#include <emmintrin.h>

#include <cstddef>

namespace {

struct Vec {
  using T = __m128;
  static constexpr int N = 4;
  // Output-channel vectors per tile (index = vectors) and pixels per tile:
  // the accumulators and one weight row must fit the 16 registers.
  static constexpr int kMaxVectors = 4;
  static constexpr int kPixels[5] = {0, 12, 6, 3, 2};

  static T zero() { return _mm_setzero_ps(); }
  static T set1(float f) { return _mm_set1_ps(f); }
  static T load(const float* p) { return _mm_loadu_ps(p); }
  static T loadPart(const float* p, int n) {
    alignas(16) float t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < n; ++i) t[i] = p[i];
    return _mm_load_ps(t);
  }
  static void store(float* p, T v) { _mm_storeu_ps(p, v); }
  static void storePart(float* p, T v, int n) {
    alignas(16) float t[4];
    _mm_store_ps(t, v);
    for (int i = 0; i < n; ++i) p[i] = t[i];
  }
  static T gather(const float* p, std::ptrdiff_t stride, int n) {
    alignas(16) float t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < n; ++i) t[i] = p[i * stride];
    return _mm_load_ps(t);
  }
  // Rows r[i] become columns: r[i][l] = old r[l][i].
  static void transpose(T (&r)[N]) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
  // Lanes a0 b0 a1 b1 ... into lo (first half of each) and hi.
  static void interleave(T a, T b, T* lo, T* hi) {
    *lo = _mm_unpacklo_ps(a, b);
    *hi = _mm_unpackhi_ps(a, b);
  }
  static T add(T a, T b) { return _mm_add_ps(a, b); }
  static T mul(T a, T b) { return _mm_mul_ps(a, b); }
  static T div(T a, T b) { return _mm_div_ps(a, b); }
  static T max(T a, T b) { return _mm_max_ps(a, b); }  // a > b ? a : b
  static T min(T a, T b) { return _mm_min_ps(a, b); }  // a < b ? a : b
};

}  // namespace
