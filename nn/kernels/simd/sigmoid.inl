// Sigmoid with the exp in double-precision lanes. The reference rounds the
// platform's double exp(-x) to float, so the lanes compute exp to within a
// few double ulps (Cody-Waite reduction, degree-13 Taylor polynomial, no
// fused multiply-add) and keep a result only where that error cannot change
// the rounding to float: far from a float rounding midpoint (4096 double
// ulps of margin; the overflow to infinity is such a midpoint too), or with
// -x below -17, where exp(-x) < 2^-24 and e + 1 rounds to 1 whatever e is.
// Every other lane (NaN, |x| > 700, the rare near-tie) is handed to the
// scalar sigmoidOf. The add and the divide are single
// precision, as in the reference. SSE2 keeps the scalar loop.
#pragma once

#include "nn/kernels/simd/common.inl"

namespace {

#if defined(__AVX512F__) || defined(__AVX2__)
constexpr double kLog2e = 1.4426950408889634;
constexpr double kShifter = 0x1.8p52;            // adding it rounds to an integer in the low bits
constexpr double kLn2Hi = 0x1.62e42fee00000p-1;  // 32 significant bits: k * kLn2Hi is exact
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kTaylor[14] = {1.0,
                                1.0,
                                1.0 / 2,
                                1.0 / 6,
                                1.0 / 24,
                                1.0 / 120,
                                1.0 / 720,
                                1.0 / 5040,
                                1.0 / 40320,
                                1.0 / 362880,
                                1.0 / 3628800,
                                1.0 / 39916800,
                                1.0 / 479001600,
                                1.0 / 6227020800};
constexpr long long kMidpoint = 1LL << 28;  // low 29 bits of a double at a float tie
constexpr long long kMargin = 4096;
#endif

#if defined(__AVX512F__)
using D = __m512d;
constexpr int kDLanes = 8;
inline D dset(double v) { return _mm512_set1_pd(v); }
inline D dadd(D a, D b) { return _mm512_add_pd(a, b); }
inline D dsub(D a, D b) { return _mm512_sub_pd(a, b); }
inline D dmul(D a, D b) { return _mm512_mul_pd(a, b); }

// exp(-x) for 8 floats of x as floats; `ok` gets one bit per lane kept.
inline __m256 expNeg8(const float* x, unsigned* ok) {
  const D d = _mm512_cvtps_pd(_mm256_xor_ps(_mm256_loadu_ps(x), _mm256_set1_ps(-0.0f)));
  const __mmask8 inRange = _mm512_cmp_pd_mask(d, dset(700.0), _CMP_LE_OQ) &
                           _mm512_cmp_pd_mask(d, dset(-700.0), _CMP_GE_OQ);
  const __mmask8 belowOne = _mm512_cmp_pd_mask(d, dset(-17.0), _CMP_LT_OQ);
  const D t = dadd(dmul(d, dset(kLog2e)), dset(kShifter));
  const D k = dsub(t, dset(kShifter));
  const D r = dsub(dsub(d, dmul(k, dset(kLn2Hi))), dmul(k, dset(kLn2Lo)));
  D p = dset(kTaylor[13]);
  for (int i = 12; i >= 0; --i) p = dadd(dmul(p, r), dset(kTaylor[i]));
  const __m512i ki = _mm512_sub_epi64(_mm512_castpd_si512(t), _mm512_castpd_si512(dset(kShifter)));
  const __m512i scale = _mm512_slli_epi64(_mm512_add_epi64(ki, _mm512_set1_epi64(1023)), 52);
  const D y = dmul(p, _mm512_castsi512_pd(scale));
  const __m512i low =
      _mm512_sub_epi64(_mm512_and_si512(_mm512_castpd_si512(y), _mm512_set1_epi64((1LL << 29) - 1)),
                       _mm512_set1_epi64(kMidpoint - kMargin));
  const __mmask8 nearTie =
      _mm512_cmp_epi64_mask(low, _mm512_setzero_si512(), _MM_CMPINT_NLT) &
      _mm512_cmp_epi64_mask(low, _mm512_set1_epi64(2 * kMargin), _MM_CMPINT_LE);
  *ok = static_cast<unsigned>(inRange & (static_cast<__mmask8>(~nearTie) | belowOne));
  return _mm512_cvtpd_ps(y);
}
#elif defined(__AVX2__)
using D = __m256d;
constexpr int kDLanes = 8;  // two vectors of four
inline D dset(double v) { return _mm256_set1_pd(v); }
inline D dadd(D a, D b) { return _mm256_add_pd(a, b); }
inline D dsub(D a, D b) { return _mm256_sub_pd(a, b); }
inline D dmul(D a, D b) { return _mm256_mul_pd(a, b); }

inline __m128 expNeg4(const float* x, unsigned* ok) {
  const D d = _mm256_cvtps_pd(_mm_xor_ps(_mm_loadu_ps(x), _mm_set1_ps(-0.0f)));
  const D inRange = _mm256_and_pd(_mm256_cmp_pd(d, dset(700.0), _CMP_LE_OQ),
                                  _mm256_cmp_pd(d, dset(-700.0), _CMP_GE_OQ));
  const D belowOne = _mm256_cmp_pd(d, dset(-17.0), _CMP_LT_OQ);
  const D t = dadd(dmul(d, dset(kLog2e)), dset(kShifter));
  const D k = dsub(t, dset(kShifter));
  const D r = dsub(dsub(d, dmul(k, dset(kLn2Hi))), dmul(k, dset(kLn2Lo)));
  D p = dset(kTaylor[13]);
  for (int i = 12; i >= 0; --i) p = dadd(dmul(p, r), dset(kTaylor[i]));
  const __m256i ki = _mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_castpd_si256(dset(kShifter)));
  const __m256i scale = _mm256_slli_epi64(_mm256_add_epi64(ki, _mm256_set1_epi64x(1023)), 52);
  const D y = dmul(p, _mm256_castsi256_pd(scale));
  const __m256i low = _mm256_sub_epi64(
      _mm256_and_si256(_mm256_castpd_si256(y), _mm256_set1_epi64x((1LL << 29) - 1)),
      _mm256_set1_epi64x(kMidpoint - kMargin));
  const __m256i nearTie =
      _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_setzero_si256(), low),
                          _mm256_cmpgt_epi64(_mm256_set1_epi64x(2 * kMargin + 1), low));
  const D keep = _mm256_and_pd(
      inRange, _mm256_or_pd(_mm256_andnot_pd(_mm256_castsi256_pd(nearTie), inRange), belowOne));
  *ok = static_cast<unsigned>(_mm256_movemask_pd(keep));
  return _mm256_cvtpd_ps(y);
}

inline __m256 expNeg8(const float* x, unsigned* ok) {
  unsigned lo, hi;
  const __m128 a = expNeg4(x, &lo);
  const __m128 b = expNeg4(x + 4, &hi);
  *ok = lo | (hi << 4);
  return _mm256_set_m128(b, a);
}
#endif

void sigmoidSimd(const OpArgs& a) {
#if defined(__AVX512F__) || defined(__AVX2__)
  std::ptrdiff_t i = 0;
  const __m256 one = _mm256_set1_ps(1.0f);
  for (; i + kDLanes <= a.yCount; i += kDLanes) {
    unsigned ok;
    const __m256 e = expNeg8(a.x + i, &ok);
    _mm256_storeu_ps(a.y + i, _mm256_div_ps(one, _mm256_add_ps(e, one)));
    if (ok != 0xFFu)
      for (int l = 0; l < kDLanes; ++l)
        if ((ok & (1u << l)) == 0) a.y[i + l] = nn::sigmoidOf(a.x[i + l]);
  }
  for (; i < a.yCount; ++i) a.y[i] = nn::sigmoidOf(a.x[i]);
#else
  nn::sigmoid_f32__scalar(a);
#endif
}

}  // namespace
