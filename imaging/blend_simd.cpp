// The AVX2 source-over kernels: the SSE2 kernels of render.cpp at twice the width. See
// blend_simd.h; the arithmetic is explained beside the SSE2 kernels.
#include "imaging/blend_simd.h"

#include "imaging/avx2_target.h"

namespace tarvix::blend_simd {
namespace {
bool g_useWide = true;
}  // namespace

void UseWideKernels(bool use) { g_useWide = use; }

#if TARVIX_AVX2_KERNELS

bool WideKernelsAvailable() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return available && g_useWide;
}

// Everything from here on is compiled for AVX2 and runs only after the check above.
TARVIX_AVX2_BEGIN

namespace {

// x \ 255 = ((x + 1) x 257) >> 16, exact for x up to 65534.
inline __m256i Div255(__m256i x) {
  return _mm256_mulhi_epu16(_mm256_add_epi16(x, _mm256_set1_epi16(1)), _mm256_set1_epi16(257));
}

// Takes `v` where `take` is all ones (per byte), `d` elsewhere.
inline __m256i Select(__m256i take, __m256i v, __m256i d) { return _mm256_blendv_epi8(d, v, take); }

inline __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

inline __m256i AlphaMask() { return _mm256_set1_epi32(static_cast<int>(0xFF000000u)); }

// Per-pixel values spread to the four 16-bit lanes of their pixel, in the order of
// _mm256_unpacklo/hi_epi8 (pixels 0, 1 and 4, 5 in `low`; 2, 3 and 6, 7 in `high`).
inline __m256i Pick(char a, char b, char c, char d) {
  return _mm256_setr_epi8(a, b, a, b, a, b, a, b, c, d, c, d, c, d, c, d, a, b, a, b, a, b, a, b, c, d, c, d, c, d, c, d);
}

// The fourth byte (alpha) of each pixel, as a 16-bit value.
inline void SpreadAlpha(__m256i v, __m256i& low, __m256i& high) {
  low = _mm256_shuffle_epi8(v, Pick(3, -128, 7, -128));
  high = _mm256_shuffle_epi8(v, Pick(11, -128, 15, -128));
}

// The 16-bit value in the low half of each pixel's 32-bit lane.
inline void SpreadWord(__m256i v, __m256i& low, __m256i& high) {
  low = _mm256_shuffle_epi8(v, Pick(0, 1, 4, 5));
  high = _mm256_shuffle_epi8(v, Pick(8, 9, 12, 13));
}

// Keeps the destination's fourth bytes when asked.
template <bool kKeepAlpha>
inline __m256i Finish(__m256i v, __m256i d) {
  if constexpr (kKeepAlpha) {
    return Select(AlphaMask(), d, v);
  } else {
    return v;
  }
}

// (D x k + S x o) \ 255 per byte, k per 16-bit lane; unless the source is known to be opaque, D
// is kept where the sum passes 65279 (the quotient would pass 255).
template <bool kOpaque>
inline __m256i Mix(__m256i d, __m256i s, __m256i kLow, __m256i kHigh, __m256i o) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i dkLow = _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), kLow);
  const __m256i dkHigh = _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), kHigh);
  const __m256i soLow = _mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), o);
  const __m256i soHigh = _mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), o);
  if constexpr (kOpaque) {
    return _mm256_packus_epi16(Div255(_mm256_add_epi16(dkLow, soLow)), Div255(_mm256_add_epi16(dkHigh, soHigh)));
  } else {
    const __m256i xLow = _mm256_adds_epu16(dkLow, soLow);
    const __m256i xHigh = _mm256_adds_epu16(dkHigh, soHigh);
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(65279));
    const __m256i fits = _mm256_packs_epi16(_mm256_cmpeq_epi16(_mm256_subs_epu16(xLow, limit), zero),
                                            _mm256_cmpeq_epi16(_mm256_subs_epu16(xHigh, limit), zero));
    const __m256i v = _mm256_packus_epi16(Div255(xLow), Div255(xHigh));
    if (_mm256_movemask_epi8(fits) == -1) return v;
    return Select(fits, v, d);
  }
}

// Eight destination pixels under eight source pixels whose transparent ones are zeroed (k = 255
// then, and the blend gives D back).
template <bool kFullOpacity>
inline __m256i BlendEight(__m256i d, __m256i s, __m256i o) {
  __m256i kLow, kHigh;
  if constexpr (kFullOpacity) {
    // k = 255 - A; D x k \ 255 + S unless that passes 255.
    const __m256i zero = _mm256_setzero_si256();
    SpreadAlpha(_mm256_xor_si256(s, _mm256_set1_epi32(-1)), kLow, kHigh);
    const __m256i q = _mm256_packus_epi16(Div255(_mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), kLow)),
                                          Div255(_mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), kHigh)));
    const __m256i sum = _mm256_add_epi8(q, s);
    const __m256i fits = _mm256_cmpeq_epi8(sum, _mm256_adds_epu8(q, s));
    if (_mm256_movemask_epi8(fits) == -1) return sum;
    return Select(fits, sum, d);
  } else {
    // k = 255 - A x o \ 255 once per pixel, in the low half of its 32-bit lane.
    const __m256i k =
        _mm256_sub_epi32(_mm256_set1_epi32(255), Div255(_mm256_mullo_epi16(_mm256_srli_epi32(s, 24), o)));
    SpreadWord(k, kLow, kHigh);
    return Mix<false>(d, s, kLow, kHigh, o);
  }
}

// Eight pixels: skipped when all are transparent; when all are opaque, copied at full opacity and
// mixed with the constant k = 255 - o otherwise; blended in any other case.
template <bool kFullOpacity, bool kKeepAlpha>
inline void BlendGroup(uint8_t* p, __m256i s, __m256i o) {
  auto* at = reinterpret_cast<__m256i*>(p);
  const __m256i alpha = _mm256_and_si256(s, AlphaMask());
  const __m256i transparent = _mm256_cmpeq_epi32(alpha, _mm256_setzero_si256());
  const int transparentBits = _mm256_movemask_epi8(transparent);
  if (transparentBits == -1) return;
  if (transparentBits == 0 && _mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, AlphaMask())) == -1) {
    if constexpr (kFullOpacity && !kKeepAlpha) {
      _mm256_storeu_si256(at, s);
    } else {
      const __m256i d = _mm256_loadu_si256(at);
      if constexpr (kFullOpacity) {
        _mm256_storeu_si256(at, Finish<kKeepAlpha>(s, d));
      } else {
        const __m256i k = _mm256_sub_epi16(_mm256_set1_epi16(255), o);
        _mm256_storeu_si256(at, Finish<kKeepAlpha>(Mix<true>(d, s, k, k, o), d));
      }
    }
    return;
  }
  const __m256i d = _mm256_loadu_si256(at);
  _mm256_storeu_si256(at, Finish<kKeepAlpha>(BlendEight<kFullOpacity>(d, _mm256_andnot_si256(transparent, s), o), d));
}

// Sixteen pixels at a time are tested for all transparent and all opaque first (skins have long
// runs of both), then blended in groups of eight.
template <bool kFullOpacity, bool kKeepAlpha>
int32_t Row(uint8_t* dst, const uint8_t* src, int32_t count, uint32_t opacity) {
  const __m256i o = _mm256_set1_epi16(static_cast<short>(opacity));
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i s0 = Load(src + 4 * i), s1 = Load(src + 4 * i + 32);
    const __m256i any = _mm256_and_si256(_mm256_or_si256(s0, s1), AlphaMask());
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(any, _mm256_setzero_si256())) == -1) continue;
    BlendGroup<kFullOpacity, kKeepAlpha>(dst + 4 * i, s0, o);
    BlendGroup<kFullOpacity, kKeepAlpha>(dst + 4 * i + 32, s1, o);
  }
  for (; i + 8 <= count; i += 8) BlendGroup<kFullOpacity, kKeepAlpha>(dst + 4 * i, Load(src + 4 * i), o);
  return i;
}

}  // namespace

int32_t BlendRowWide(uint8_t* dst, const uint8_t* src, int32_t count, uint32_t opacity, bool keepAlpha) {
  if (opacity == 255) return keepAlpha ? Row<true, true>(dst, src, count, opacity) : Row<true, false>(dst, src, count, opacity);
  return keepAlpha ? Row<false, true>(dst, src, count, opacity) : Row<false, false>(dst, src, count, opacity);
}

TARVIX_AVX2_END

#else  // !TARVIX_AVX2_KERNELS

bool WideKernelsAvailable() { return false; }
int32_t BlendRowWide(uint8_t*, const uint8_t*, int32_t, uint32_t, bool) { return 0; }

#endif

}  // namespace tarvix::blend_simd
