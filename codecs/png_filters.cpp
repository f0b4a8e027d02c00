// Undoing the five PNG filter types. The reference version follows the PNG standard (ISO/IEC 15948)
// byte by byte; the fast path handles the common filter distances of 3 and 4 bytes (RGB and
// RGBA at 8 bits) a whole pixel at a time, with SSE2 where the target has it.
#include "codecs/png_filters.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvix::png {
namespace {

inline uint8_t PaethPredictor(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a);
  const int pb = std::abs(p - b);
  const int pc = std::abs(p - c);
  // Ties go to the left byte, then to the byte above.
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  if (pb <= pc) return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

void UnfilterUp(uint8_t* row, const uint8_t* prior, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prior + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
  }
#endif
  for (; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
}

void UnfilterSub(uint8_t* row, std::size_t n, std::size_t bpp) {
  for (std::size_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
}

void UnfilterAverageScalar(uint8_t* row, const uint8_t* prior, std::size_t n, std::size_t bpp) {
  std::size_t i = 0;
  for (; i < bpp && i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
  for (; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
}

void UnfilterPaethScalar(uint8_t* row, const uint8_t* prior, std::size_t n, std::size_t bpp) {
  std::size_t i = 0;
  for (; i < bpp && i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
  for (; i < n; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(row[i - bpp], prior[i], prior[i - bpp]));
  }
}

#if defined(__SSE2__)

// Pixels of 3 or 4 bytes in the low lanes of a register. A 3-byte pixel is read as 4 bytes
// while the row goes on (the extra byte is the next pixel's, still untouched, and is dropped);
// only the last pixel goes through a 3-byte copy, so nothing outside the row is touched.
template <std::size_t Bpp>
inline __m128i LoadPixel(const uint8_t* p, bool last) {
  uint32_t v = 0;
  if (Bpp == 4 || !last) {
    std::memcpy(&v, p, 4);
  } else {
    std::memcpy(&v, p, Bpp);
  }
  return _mm_cvtsi32_si128(static_cast<int>(v));
}

template <std::size_t Bpp>
inline void StorePixel(uint8_t* p, __m128i v) {
  const uint32_t w = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
  std::memcpy(p, &w, Bpp);
}

// Sub is a running sum of pixels. Four-byte pixels: a prefix sum over four pixels at a time in
// two shifted adds, plus the last pixel of the previous group.
void UnfilterSub4Sse2(uint8_t* row, std::size_t n) {
  __m128i last = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
    v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
    v = _mm_add_epi8(v, last);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), v);
    last = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 3, 3, 3));
  }
  for (; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + (i >= 4 ? row[i - 4] : 0));
}

void UnfilterSub3Sse2(uint8_t* row, std::size_t n) {
  __m128i a = _mm_setzero_si128();
  for (std::size_t i = 0; i + 3 <= n; i += 3) {
    a = _mm_add_epi8(a, LoadPixel<3>(row + i, i + 3 == n));
    StorePixel<3>(row + i, a);
  }
}

template <std::size_t Bpp>
void UnfilterAverageSse2(uint8_t* row, const uint8_t* prior, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero;  // the unfiltered pixel to the left, as 16-bit lanes
  for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
    const bool last = i + Bpp == n;
    const __m128i b = _mm_unpacklo_epi8(LoadPixel<Bpp>(prior + i, last), zero);
    const __m128i x = _mm_unpacklo_epi8(LoadPixel<Bpp>(row + i, last), zero);
    const __m128i avg = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
    a = _mm_and_si128(_mm_add_epi16(x, avg), _mm_set1_epi16(0xFF));
    StorePixel<Bpp>(row + i, _mm_packus_epi16(a, a));
  }
}

template <std::size_t Bpp>
void UnfilterPaethSse2(uint8_t* row, const uint8_t* prior, std::size_t n) {
  const __m128i zero = _mm_setzero_si128();
  __m128i a = zero;  // left
  __m128i c = zero;  // upper left
  for (std::size_t i = 0; i + Bpp <= n; i += Bpp) {
    const bool last = i + Bpp == n;
    const __m128i b = _mm_unpacklo_epi8(LoadPixel<Bpp>(prior + i, last), zero);
    const __m128i x = _mm_unpacklo_epi8(LoadPixel<Bpp>(row + i, last), zero);
    // pa = |b - c|, pb = |a - c|, pc = |a + b - 2c|: the distances of p = a + b - c.
    const __m128i bc = _mm_sub_epi16(b, c);
    const __m128i ac = _mm_sub_epi16(a, c);
    const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
    const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
    const __m128i abc = _mm_add_epi16(bc, ac);
    const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
    // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
    const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeC, c), _mm_andnot_si128(takeC, b));
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i pred = _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
    a = _mm_and_si128(_mm_add_epi16(x, pred), _mm_set1_epi16(0xFF));
    c = b;
    StorePixel<Bpp>(row + i, _mm_packus_epi16(a, a));
  }
}

#endif  // __SSE2__

}  // namespace

bool UnfilterReference(uint8_t filter, uint8_t* row, const uint8_t* prior, std::size_t rowBytes,
                       std::size_t bpp) {
  for (std::size_t i = 0; i < rowBytes; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0;
    const int b = prior[i];
    const int c = i >= bpp ? prior[i - bpp] : 0;
    int predictor = 0;
    switch (filter) {
      case kFilterNone: return true;
      case kFilterSub: predictor = a; break;
      case kFilterUp: predictor = b; break;
      case kFilterAverage: predictor = (a + b) / 2; break;
      case kFilterPaeth: predictor = PaethPredictor(a, b, c); break;
      default: return false;
    }
    row[i] = static_cast<uint8_t>(row[i] + predictor);
  }
  return filter <= kFilterPaeth;
}

bool Unfilter(uint8_t filter, uint8_t* row, const uint8_t* prior, std::size_t rowBytes, std::size_t bpp) {
  switch (filter) {
    case kFilterNone:
      return true;
    case kFilterSub:
#if defined(__SSE2__)
      if (bpp == 4) return UnfilterSub4Sse2(row, rowBytes), true;
      if (bpp == 3 && rowBytes % 3 == 0) return UnfilterSub3Sse2(row, rowBytes), true;
#endif
      UnfilterSub(row, rowBytes, bpp);
      return true;
    case kFilterUp:
      UnfilterUp(row, prior, rowBytes);
      return true;
    case kFilterAverage:
#if defined(__SSE2__)
      // Rows are whole pixels whenever bpp is 3 or 4 (8-bit RGB and RGBA, 16-bit grey + alpha).
      if (bpp == 4 && rowBytes % 4 == 0) return UnfilterAverageSse2<4>(row, prior, rowBytes), true;
      if (bpp == 3 && rowBytes % 3 == 0) return UnfilterAverageSse2<3>(row, prior, rowBytes), true;
#endif
      UnfilterAverageScalar(row, prior, rowBytes, bpp);
      return true;
    case kFilterPaeth:
#if defined(__SSE2__)
      if (bpp == 4 && rowBytes % 4 == 0) return UnfilterPaethSse2<4>(row, prior, rowBytes), true;
      if (bpp == 3 && rowBytes % 3 == 0) return UnfilterPaethSse2<3>(row, prior, rowBytes), true;
#endif
      UnfilterPaethScalar(row, prior, rowBytes, bpp);
      return true;
    default:
      return false;
  }
}

}  // namespace tarvix::png
