// Sigmoid with the exp in double-precision lanes. The reference rounds the
// platform's double exp(-x) to float, so the lanes compute exp to within a
// few double ulps and keep a result only where that error cannot change the
// rounding to float: far from a float rounding midpoint (4096 double ulps of
// margin; the overflow to infinity is such a midpoint too), or with -x below
// -17, where exp(-x) < 2^-24 and e + 1 rounds to 1 whatever e is. Every
// other lane (NaN, |x| > 700, the rare near-tie) is handed to the scalar
// sigmoidOf. The add and the divide are single precision, as in the
// reference. SSE2 keeps the scalar loop.
//
// exp(d) = 2^k * 2^(j/16) * exp(r) with n = round(d * 16/ln2), k = n >> 4,
// j = n & 15 and r = d - n * ln2/16, so |r| <= ln2/32 + 2^-40 < 0.02167.
// Error of the kept result, in double ulps of exp(d):
// - reduction: |n| < 2^14 for |d| <= 700 and kLn2Hi16 has 32 significant
//   bits, so n * kLn2Hi16 is exact; it and d (n = 0 when |d| < 2^-13) are
//   multiples of 2^-36 and |r| < 2^-5, so d - n * kLn2Hi16 is exact; the
//   kLn2Lo16 product and subtraction change exp(r) by < 2^-60 relative;
// - degree-6 Taylor polynomial: truncation < |r|^7/7! * e^|r| < 4.6e-16
//   relative (< 4.2 ulps); Horner rounding with |r| < 0.022 stays < 1.2 ulps;
// - table entry (correctly rounded) 0.5 ulp, its product 0.5 ulp; 2^k exact.
// Under 7 ulps in all (under 16 with every conversion between relative error
// and ulps taken at its worst), far inside the 4096-ulp margin.
#pragma once

#include "nn/kernels/simd/common.inl"

namespace {

#if defined(__AVX512F__) || defined(__AVX2__)
constexpr double kSixteenOverLn2 = 23.083120654223414;  // 16 / ln 2
constexpr double kShifter = 0x1.8p52;              // adding it rounds to an integer in the low bits
constexpr double kLn2Hi16 = 0x1.62e42fee00000p-5;  // ln2/16, 32 significant bits
constexpr double kLn2Lo16 = 0x1.a39ef35793c76p-37;
// Added to n before the split: a multiple of 16 that makes n + kBias >= 0
// for |d| <= 700, so (n + kBias) >> 4 is k + 1023, the biased exponent of 2^k.
constexpr long long kBias = 16 * 1023;
alignas(64) constexpr double kExp2Sixteenths[16] = {
    0x1.0000000000000p+0, 0x1.0b5586cf9890fp+0, 0x1.172b83c7d517bp+0, 0x1.2387a6e756238p+0,
    0x1.306fe0a31b715p+0, 0x1.3dea64c123422p+0, 0x1.4bfdad5362a27p+0, 0x1.5ab07dd485429p+0,
    0x1.6a09e667f3bcdp+0, 0x1.7a11473eb0187p+0, 0x1.8ace5422aa0dbp+0, 0x1.9c49182a3f090p+0,
    0x1.ae89f995ad3adp+0, 0x1.c199bdd85529cp+0, 0x1.d5818dcfba487p+0, 0x1.ea4afa2a490dap+0};
constexpr double kTaylor[7] = {1.0, 1.0, 1.0 / 2, 1.0 / 6, 1.0 / 24, 1.0 / 120, 1.0 / 720};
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
  const D t = dadd(dmul(d, dset(kSixteenOverLn2)), dset(kShifter));
  const D n = dsub(t, dset(kShifter));
  const D r = dsub(dsub(d, dmul(n, dset(kLn2Hi16))), dmul(n, dset(kLn2Lo16)));
  D p = dset(kTaylor[6]);
  for (int i = 5; i >= 0; --i) p = dadd(dmul(p, r), dset(kTaylor[i]));
  const __m512i nb =
      _mm512_sub_epi64(_mm512_castpd_si512(t), _mm512_set1_epi64(0x4338000000000000LL - kBias));
  // permutex2var reads the low four bits of each index: j.
  const D table = _mm512_permutex2var_pd(_mm512_load_pd(kExp2Sixteenths), nb,
                                         _mm512_load_pd(kExp2Sixteenths + 8));
  const __m512i scale = _mm512_slli_epi64(_mm512_srli_epi64(nb, 4), 52);
  const D y = dmul(dmul(p, table), _mm512_castsi512_pd(scale));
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
  const D t = dadd(dmul(d, dset(kSixteenOverLn2)), dset(kShifter));
  const D n = dsub(t, dset(kShifter));
  const D r = dsub(dsub(d, dmul(n, dset(kLn2Hi16))), dmul(n, dset(kLn2Lo16)));
  D p = dset(kTaylor[6]);
  for (int i = 5; i >= 0; --i) p = dadd(dmul(p, r), dset(kTaylor[i]));
  const __m256i nb =
      _mm256_sub_epi64(_mm256_castpd_si256(t), _mm256_set1_epi64x(0x4338000000000000LL - kBias));
  const D table =
      _mm256_i64gather_pd(kExp2Sixteenths, _mm256_and_si256(nb, _mm256_set1_epi64x(15)), 8);
  const __m256i scale = _mm256_slli_epi64(_mm256_srli_epi64(nb, 4), 52);
  const D y = dmul(dmul(p, table), _mm256_castsi256_pd(scale));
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
#if defined(__AVX512F__)
  // Sixteen at a time: one divide for both halves.
  const __m512 one16 = _mm512_set1_ps(1.0f);
  for (; i + 2 * kDLanes <= a.yCount; i += 2 * kDLanes) {
    unsigned okLo, okHi;
    const __m256 lo = expNeg8(a.x + i, &okLo);
    const __m256 hi = expNeg8(a.x + i + kDLanes, &okHi);
    const __m512 e = _mm512_castpd_ps(
        _mm512_insertf64x4(_mm512_castpd256_pd512(_mm256_castps_pd(lo)), _mm256_castps_pd(hi), 1));
    _mm512_storeu_ps(a.y + i, _mm512_div_ps(one16, _mm512_add_ps(e, one16)));
    const unsigned ok = okLo | (okHi << kDLanes);
    if (ok != 0xFFFFu)
      for (int l = 0; l < 2 * kDLanes; ++l)
        if ((ok & (1u << l)) == 0) a.y[i + l] = nn::sigmoidOf(a.x[i + l]);
  }
#endif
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
