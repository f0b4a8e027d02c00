// The engine's own resampling: mirrored copies, nearest-neighbour and bilinear scaling, rotation
// sampling and the lightness shift, on premultiplied, bottom-up B, G, R, A pixels.
//
// Every result is defined by IEEE double-precision arithmetic performed in a fixed order (the
// sample positions, the weights, the products and the sums), so each build must produce the same
// bytes. The fast paths therefore either keep exactly the operations of the plain formulas and
// only change where the operands come from (tables of per-column and per-row positions and
// weights, source rows converted to doubles once instead of once per tap), or switch to integer
// arithmetic where that is provably the same result: bilinear weights that are all 0 or 1, or all
// multiples of 1/128 (halving, doubling and other power-of-two factors).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "imaging/blend_simd.h"
#include "imaging/c32bppDIB.h"
#include "imaging/pixel_ops.h"
#include "imaging/resample_simd.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

// Every result is an exact function of IEEE double arithmetic, so the 32-bit x86 build must do
// its floating point in SSE2 registers too (x87 registers keep extra bits and would now and then
// change a floored byte).
#if defined(__i386__) && !defined(__SSE2_MATH__)
#error "build with -msse2 -mfpmath=sse"
#endif

namespace tarvix::pixel_ops {
namespace {

uint32_t LoadPixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void StorePixel(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

int32_t FloorToIndex(double value, int32_t last) {
  // The sample positions stay below the block's size by construction; the clamp only guards
  // the table against a position that rounding could push onto the edge.
  const double f = std::floor(value);
  if (!(f >= 0)) return 0;
  if (f > last) return last;
  return static_cast<int32_t>(f);
}

// ---- Bilinear taps.
// One axis of the two-by-two rule, the same on both axes. Columns: x0 with weight 1 - fx and
// x0 + 1 with weight fx, or the last column alone with weight 1. Memory rows: y0 with weight
// 1 - fy and y0 + 1 with weight fy, or the top row (sh - 1) alone with weight 1. (Pairing y0 with
// the row below it, weighted fy, would sample half a row to a row too low: at scale 1 every row
// would show the one beneath it.) A tap that is not used gets weight 0 and points at the
// first tap, so it reads a byte inside the block and adds exactly nothing (x + 0 = x): the sum
// is that of the skipped term.
using Taps = resample_simd::Taps;

// x0 = floor(xs) and y0 = floor(ys), computed by the caller.
Taps ColumnTaps(double xs, int32_t x0, int32_t sw) {
  Taps t;
  t.first = x0;
  t.second = t.first;
  if (t.first == sw - 1) return t;
  const double fx = xs - t.first;
  t.second = t.first + 1;
  t.wFirst = 1 - fx;
  t.wSecond = fx;
  return t;
}

Taps RowTaps(double ys, int32_t y0, int32_t sh) { return ColumnTaps(ys, y0, sh); }

// Each byte = floor(sum of weight_x x weight_y x byte), summed row y0 first, then row y0 + 1,
// each row column x0 first. `a0`, `a1` are the pixels of the first row, `b0`, `b1` those of the
// second, as doubles or bytes; all terms are non-negative, so truncation is the floor.
template <typename Sample>
void BilinearPixel(const Sample* a0, const Sample* a1, const Sample* b0, const Sample* b1, const Taps& tx,
                   const Taps& ty, uint8_t* out) {
  const double w00 = tx.wFirst * ty.wFirst;
  const double w01 = tx.wSecond * ty.wFirst;
  const double w10 = tx.wFirst * ty.wSecond;
  const double w11 = tx.wSecond * ty.wSecond;
  for (int c = 0; c < 4; ++c) {
    double sum = w00 * static_cast<double>(a0[c]) + w01 * static_cast<double>(a1[c]);
    sum = sum + w10 * static_cast<double>(b0[c]);
    sum = sum + w11 * static_cast<double>(b1[c]);
    out[c] = static_cast<uint8_t>(sum);
  }
}

// A source row as doubles, 4 per pixel: the scaler reads every source byte several times when
// enlarging, and converting it once per row is the same value each time.
void ConvertRow(const uint8_t* row, int32_t width, double* out) {
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; x + 2 <= width; x += 2) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * x));
    const __m128i words = _mm_unpacklo_epi8(bytes, zero);
    const __m128i first = _mm_unpacklo_epi16(words, zero);
    const __m128i second = _mm_unpackhi_epi16(words, zero);
    double* o = out + 4 * x;
    _mm_storeu_pd(o, _mm_cvtepi32_pd(first));
    _mm_storeu_pd(o + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(first, 0xEE)));
    _mm_storeu_pd(o + 4, _mm_cvtepi32_pd(second));
    _mm_storeu_pd(o + 6, _mm_cvtepi32_pd(_mm_shuffle_epi32(second, 0xEE)));
  }
#endif
  for (; x < width; ++x) {
    for (int c = 0; c < 4; ++c) out[4 * x + c] = row[4 * x + c];
  }
}

#if defined(__SSE2__)
// The two-by-two sum with SSE2, two channels per register: `p` holds the four pixels' channels
// B, G and R, A as doubles (a0, a1, b0, b1). Same products, same order as BilinearPixel.
uint32_t BilinearSum(const Taps& tx, const __m128d wyFirst, const __m128d wySecond, const __m128d (&p)[8]) {
  const __m128d wxFirst = _mm_set1_pd(tx.wFirst);
  const __m128d wxSecond = _mm_set1_pd(tx.wSecond);
  const __m128d w00 = _mm_mul_pd(wxFirst, wyFirst);
  const __m128d w01 = _mm_mul_pd(wxSecond, wyFirst);
  const __m128d w10 = _mm_mul_pd(wxFirst, wySecond);
  const __m128d w11 = _mm_mul_pd(wxSecond, wySecond);
  __m128d lo = _mm_add_pd(_mm_mul_pd(w00, p[0]), _mm_mul_pd(w01, p[2]));
  __m128d hi = _mm_add_pd(_mm_mul_pd(w00, p[1]), _mm_mul_pd(w01, p[3]));
  lo = _mm_add_pd(lo, _mm_mul_pd(w10, p[4]));
  hi = _mm_add_pd(hi, _mm_mul_pd(w10, p[5]));
  lo = _mm_add_pd(lo, _mm_mul_pd(w11, p[6]));
  hi = _mm_add_pd(hi, _mm_mul_pd(w11, p[7]));
  __m128i v = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
  v = _mm_packs_epi32(v, v);
  v = _mm_packus_epi16(v, v);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Two pixels' bytes as doubles: B, G | R, A of the first, then of the second.
void ConvertPair(uint32_t first, uint32_t second, __m128d* out) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(first)),
                                           _mm_cvtsi32_si128(static_cast<int32_t>(second)));
  const __m128i words = _mm_unpacklo_epi8(bytes, zero);
  const __m128i a = _mm_unpacklo_epi16(words, zero);
  const __m128i b = _mm_unpackhi_epi16(words, zero);
  out[0] = _mm_cvtepi32_pd(a);
  out[1] = _mm_cvtepi32_pd(_mm_shuffle_epi32(a, 0xEE));
  out[2] = _mm_cvtepi32_pd(b);
  out[3] = _mm_cvtepi32_pd(_mm_shuffle_epi32(b, 0xEE));
}
#endif

// One output row of the bilinear scaler. `columns` holds the column taps with their indexes
// already multiplied by 4 (offsets into the double rows).
void BilinearRow(const double* rowFirst, const double* rowSecond, const Taps* columns, int32_t count,
                 const Taps& ty, uint8_t* out) {
  int32_t i = 0;
#if defined(__SSE2__)
  const __m128d wyFirst = _mm_set1_pd(ty.wFirst);
  const __m128d wySecond = _mm_set1_pd(ty.wSecond);
  for (; i < count; ++i) {
    const Taps& tx = columns[i];
    const double* a0 = rowFirst + tx.first;
    const double* a1 = rowFirst + tx.second;
    const double* b0 = rowSecond + tx.first;
    const double* b1 = rowSecond + tx.second;
    const __m128d p[8] = {_mm_loadu_pd(a0), _mm_loadu_pd(a0 + 2), _mm_loadu_pd(a1), _mm_loadu_pd(a1 + 2),
                          _mm_loadu_pd(b0), _mm_loadu_pd(b0 + 2), _mm_loadu_pd(b1), _mm_loadu_pd(b1 + 2)};
    StorePixel(out + 4 * i, BilinearSum(tx, wyFirst, wySecond, p));
  }
#endif
  for (; i < count; ++i) {
    const Taps& tx = columns[i];
    BilinearPixel(rowFirst + tx.first, rowFirst + tx.second, rowSecond + tx.first, rowSecond + tx.second, tx, ty,
                  out + 4 * i);
  }
}

// One sample of the rotation, straight from the block's bytes.
void BilinearSample(const PixelView& source, const Taps& tx, const Taps& ty, uint8_t* out) {
  const uint8_t* first = source.Row(ty.first);
  const uint8_t* second = source.Row(ty.second);
#if defined(__SSE2__)
  __m128d p[8];
  ConvertPair(LoadPixel(first + 4 * tx.first), LoadPixel(first + 4 * tx.second), p);
  ConvertPair(LoadPixel(second + 4 * tx.first), LoadPixel(second + 4 * tx.second), p + 4);
  StorePixel(out, BilinearSum(tx, _mm_set1_pd(ty.wFirst), _mm_set1_pd(ty.wSecond), p));
#else
  BilinearPixel(first + 4 * tx.first, first + 4 * tx.second, second + 4 * tx.first, second + 4 * tx.second, tx, ty,
                out);
#endif
}

// ---- Copying whole pixels: nearest neighbour, and bilinear sampling whose every weight is 0 or 1
// (halving, for one: 1 x byte plus terms of weight 0 is the byte itself).
void GatherRows(const PixelView& source, const PixelView& target, const std::vector<int32_t>& columns,
                const std::vector<int32_t>& rows) {
  const std::size_t count = columns.size();
  // Halving (columns 2 apart) copies with whole-register shuffles; the last loads must stay inside
  // the source row.
  bool halving = count >= 4;
  for (std::size_t i = 1; i < count && halving; ++i) halving = columns[i] == columns[i - 1] + 2;
  const int32_t lastColumn = source.width - 1;
  static_cast<void>(halving);
  static_cast<void>(lastColumn);
  for (int32_t y = 0; y < target.height; ++y) {
    uint8_t* out = target.Row(y);
    if (y > 0 && rows[y] == rows[y - 1]) {
      // Enlarging repeats source rows: the row below is the same bytes.
      std::memcpy(out, target.Row(y - 1), count * 4);
      continue;
    }
    const uint8_t* in = source.Row(rows[y]);
    std::size_t i = 0;
#if defined(__SSE2__)
    if (halving) {
      // Every second pixel from columns[0] on: two loads of four pixels, the even ones kept.
      const auto* from = reinterpret_cast<const float*>(in + 4 * columns[0]);
      for (; i + 4 <= count && columns[i + 3] + 2 <= lastColumn; i += 4) {
        const __m128 even = _mm_shuffle_ps(_mm_loadu_ps(from + 2 * i), _mm_loadu_ps(from + 2 * i + 4), 0x88);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_castps_si128(even));
      }
    }
#endif
    for (; i < count; ++i) StorePixel(out + 4 * i, LoadPixel(in + 4 * columns[i]));
  }
}

// The tap of weight 1 of an axis whose weights are all 0 or 1.
std::vector<int32_t> SingleTaps(const std::vector<Taps>& taps) {
  std::vector<int32_t> index(taps.size());
  for (std::size_t k = 0; k < taps.size(); ++k) index[k] = taps[k].wFirst == 1 ? taps[k].first : taps[k].second;
  return index;
}

// ---- Bilinear sampling whose weights are all multiples of 1/128 (doubling, for one). Then every
// product weight_x x weight_y x byte and every partial sum is exact in double precision (at most
// 14 fraction bits and 10 integer bits), so the double result is the exact rational sum and its
// floor is the integer sum shifted right by 14. Exact integers may be summed in any order: each
// output row first combines its two source rows (16 bits per channel), then each pixel its two
// columns.
constexpr int kWeightBits = 7;
constexpr double kWeightScale = 1 << kWeightBits;

bool FitsWeightBits(const std::vector<Taps>& taps) {
  for (const Taps& t : taps) {
    const double a = t.wFirst * kWeightScale;
    const double b = t.wSecond * kWeightScale;
    if (a != std::floor(a) || b != std::floor(b)) return false;
  }
  return true;
}

bool AllSingle(const std::vector<Taps>& taps) {
  for (const Taps& t : taps) {
    if (t.wFirst != 0 && t.wFirst != 1) return false;
  }
  return true;
}

// Columns for the integer path: two neighbouring columns from `left` with their weights. The last
// column, used alone, is paired with its left neighbour at weight 0.
struct ColumnPair {
  int32_t left = 0;
  int16_t wLeft = 0;
  int16_t wRight = 0;
};

void IntegerRows(const PixelView& source, const PixelView& target, const std::vector<Taps>& columnTaps,
                 const std::vector<Taps>& rowTaps) {
  const int32_t sw = source.width;
  std::vector<ColumnPair> columns(columnTaps.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const Taps& t = columnTaps[i];
    const auto wFirst = static_cast<int16_t>(t.wFirst * kWeightScale);
    const auto wSecond = static_cast<int16_t>(t.wSecond * kWeightScale);
    if (t.first == sw - 1) {
      columns[i] = {sw - 2, wSecond, wFirst};  // wSecond is 0 here
    } else {
      columns[i] = {t.first, wFirst, wSecond};
    }
  }
  // One source row pair combined: 4 channels x 16 bits per source column, at most 128 x 255.
  std::vector<int16_t> combined(static_cast<std::size_t>(sw) * 4 + 8);
  for (int32_t y = 0; y < target.height; ++y) {
    const Taps& ty = rowTaps[y];
    const auto w0 = static_cast<int16_t>(ty.wFirst * kWeightScale);
    const auto w1 = static_cast<int16_t>(ty.wSecond * kWeightScale);
    const uint8_t* row0 = source.Row(ty.first);
    const uint8_t* row1 = source.Row(ty.second);
    int32_t x = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i v0 = _mm_set1_epi16(w0);
    const __m128i v1 = _mm_set1_epi16(w1);
    for (; x + 2 <= sw; x += 2) {
      const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row0 + 4 * x)), zero);
      const __m128i b = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row1 + 4 * x)), zero);
      const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(a, v0), _mm_mullo_epi16(b, v1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(combined.data() + 4 * x), sum);
    }
#endif
    for (; x < sw; ++x) {
      for (int c = 0; c < 4; ++c) {
        combined[4 * x + c] = static_cast<int16_t>(w0 * row0[4 * x + c] + w1 * row1[4 * x + c]);
      }
    }

    uint8_t* out = target.Row(y);
    const int16_t* v = combined.data();
    std::size_t i = 0;
    const std::size_t count = columns.size();
#if defined(__SSE2__)
    const auto pairOf = [&](const ColumnPair& p) {
      // Left pixel's four channels, then the right pixel's, interleaved per channel.
      const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 4 * p.left));
      const __m128i mixed = _mm_unpacklo_epi16(both, _mm_srli_si128(both, 8));
      const __m128i weights =
          _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(p.wLeft) | (static_cast<uint32_t>(p.wRight) << 16)));
      return _mm_srli_epi32(_mm_madd_epi16(mixed, weights), 2 * kWeightBits);
    };
    for (; i + 2 <= count; i += 2) {
      const __m128i words = _mm_packs_epi32(pairOf(columns[i]), pairOf(columns[i + 1]));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * i), _mm_packus_epi16(words, words));
    }
#endif
    for (; i < count; ++i) {
      const ColumnPair& p = columns[i];
      for (int c = 0; c < 4; ++c) {
        const int32_t sum = p.wLeft * v[4 * p.left + c] + p.wRight * v[4 * p.left + 4 + c];
        out[4 * i + c] = static_cast<uint8_t>(sum >> (2 * kWeightBits));
      }
    }
  }
}

// ---- Any other bilinear sampling, in double precision with the rule's own operations (builds
// without SSE2; the others certify in single precision below).
[[maybe_unused]] void DoubleRows(const PixelView& source, const PixelView& target, std::vector<Taps> columns,
                const std::vector<Taps>& rowTaps) {
  const int32_t sw = source.width;
  for (Taps& t : columns) {
    t.first *= 4;
    t.second *= 4;
  }
  // Two source rows as doubles, reused while consecutive output rows read the same ones.
  const auto rowLength = static_cast<std::size_t>(sw) * 4;
  std::vector<double> cache(rowLength * 2);
  double* slots[2] = {cache.data(), cache.data() + rowLength};
  int32_t held[2] = {-1, -1};
  const auto rowOf = [&](int32_t memoryRow) -> const double* {
    for (int k = 0; k < 2; ++k) {
      if (held[k] == memoryRow) return slots[k];
    }
    return nullptr;
  };
  for (int32_t y = 0; y < target.height; ++y) {
    const Taps& ty = rowTaps[y];
    // Fill the slot that holds neither row wanted now.
    for (const int32_t wanted : {ty.first, ty.second}) {
      if (rowOf(wanted) != nullptr) continue;
      const int k = (held[0] == ty.first || held[0] == ty.second) ? 1 : 0;
      ConvertRow(source.Row(wanted), sw, slots[k]);
      held[k] = wanted;
    }
    BilinearRow(rowOf(ty.first), rowOf(ty.second), columns.data(), target.width, ty, target.Row(y));
  }
}

#if defined(__SSE2__)
// ---- Any other bilinear sampling, certified in single precision, with the rule's own doubles
// wherever the certificate cannot decide.
//
// Let R be the exact (real) value of the rule's sum with its double weights wx, wy: R = sum of
// wx_i x wy_j x byte_ij, all terms non-negative, R <= 255 x (1 + 2^-53)^2. The rule's double result D
// lies within 1.5e-13 of R: every term reaches D through at most five roundings to double (the
// weight product, the byte product, up to three sums), each off by a factor within 1 +- 2^-53.
// F below is the same sum in single precision, each source row first combined over its two
// columns (h = byte_0 x wx_0 + byte_1 x wx_1), then the two rows (h_0 x wy_0 + h_1 x wy_1), with
// the weights rounded to single precision. Every term reaches F through six roundings (its
// column weight, that product, the row sum, its row weight, that product, the final sum), each a
// factor within 1 +- 2^-24, so |F - R| <= ((1 + 2^-24)^6 - 1) x R < 9.2e-5 (weights that
// underflow single precision add less than 2^-140). So |F - D| < 9.2e-5.
// With e = 2^-12, F - e and F + e rounded to single precision (off by at most 2^-17 below 256):
// when both truncate to the same n, then D < n + 1 (as F + e < n + 1 + 2^-17) and D >= n (when
// n >= 1, as F - e >= n - 2^-17; when n = 0, as D >= 0), so n = floor(D), the rule's byte. Where
// they differ (F within about e of a whole number, which is where the four taps of a channel are
// equal, as in opaque or flat areas, or rarely by chance), that channel is worked out with the
// rule's doubles. tests/imaging/resample_test.cpp checks this on random images, and
// tests/imaging/bilinear_exactness.cpp (a separate program) on many millions of samples.
constexpr float kCertificateMargin = 1.0f / 4096;

// A source row as single-precision floats, 4 per pixel.
void ConvertRowToFloat(const uint8_t* row, int32_t width, float* out) {
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 4 * x));
    const __m128i low = _mm_unpacklo_epi8(bytes, zero);
    const __m128i high = _mm_unpackhi_epi8(bytes, zero);
    float* o = out + 4 * x;
    _mm_storeu_ps(o, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
    _mm_storeu_ps(o + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
    _mm_storeu_ps(o + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
    _mm_storeu_ps(o + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
  }
  for (; x < width; ++x) {
    for (int c = 0; c < 4; ++c) out[4 * x + c] = row[4 * x + c];
  }
}

void CombineColumns(const float* f, const int32_t* firsts, const int32_t* seconds, const float* w0, const float* w1,
                    std::size_t count, float* out) {
  for (std::size_t i = 0; i < count; ++i) {
    _mm_storeu_ps(out + 4 * i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(f + firsts[i]), _mm_loadu_ps(w0 + 4 * i)),
                                          _mm_mul_ps(_mm_loadu_ps(f + seconds[i]), _mm_loadu_ps(w1 + 4 * i))));
  }
}

// The certified estimate of one pixel: its bytes n (in 32-bit lanes) and, per channel, all ones
// where the certificate holds.
inline __m128i Certify(__m128 f, __m128i& certain) {
  const __m128 margin = _mm_set1_ps(kCertificateMargin);
  const __m128i low = _mm_cvttps_epi32(_mm_sub_ps(f, margin));
  certain = _mm_cmpeq_epi32(low, _mm_cvttps_epi32(_mm_add_ps(f, margin)));
  return low;
}

std::size_t CertifyRow(const float* h0, const float* h1, float wy0, float wy1, std::size_t count, uint8_t* out,
                       uint32_t* uncertain) {
  const __m128 v0 = _mm_set1_ps(wy0), v1 = _mm_set1_ps(wy1);
  const auto estimate = [&](std::size_t i, __m128i& certain) {
    return Certify(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(h0 + 4 * i), v0), _mm_mul_ps(_mm_loadu_ps(h1 + 4 * i), v1)),
                   certain);
  };
  std::size_t n = 0;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128i c[4];
    const __m128i n0 = estimate(i, c[0]), n1 = estimate(i + 1, c[1]), n2 = estimate(i + 2, c[2]),
                  n3 = estimate(i + 3, c[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i),
                     _mm_packus_epi16(_mm_packs_epi32(n0, n1), _mm_packs_epi32(n2, n3)));
    const __m128i all = _mm_and_si128(_mm_and_si128(c[0], c[1]), _mm_and_si128(c[2], c[3]));
    if (_mm_movemask_epi8(all) != 0xFFFF) {
      for (uint32_t p = 0; p < 4; ++p) {
        uncertain[n] = static_cast<uint32_t>(i) + p;
        n += _mm_movemask_epi8(c[p]) == 0xFFFF ? 0 : 1;
      }
    }
  }
  for (; i < count; ++i) {
    __m128i c0;
    const __m128i words = _mm_packs_epi32(estimate(i, c0), _mm_setzero_si128());
    StorePixel(out + 4 * i, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))));
    uncertain[n] = static_cast<uint32_t>(i);
    n += _mm_movemask_epi8(c0) == 0xFFFF ? 0 : 1;
  }
  return n;
}

void CertifiedRows(const PixelView& source, const PixelView& target, const std::vector<Taps>& columnTaps,
                   const std::vector<Taps>& rowTaps) {
  const bool wide = blend_simd::WideKernelsAvailable();
  const int32_t sw = source.width;
  const std::size_t count = columnTaps.size();
  // The wide kernels combine each column's two neighbouring pixels straight from the bytes (the
  // same products and sums as from a float copy of the row).
  const bool pairs = wide && sw >= 2;
  // Otherwise per output column: the float offsets of its two taps and its two weights, each 4 times.
  std::vector<int32_t> firsts(pairs ? 0 : count), seconds(pairs ? 0 : count);
  std::vector<float> w0(pairs ? 0 : count * 4), w1(pairs ? 0 : count * 4);
  for (std::size_t i = 0; !pairs && i < count; ++i) {
    firsts[i] = columnTaps[i].first * 4;
    seconds[i] = columnTaps[i].second * 4;
    for (std::size_t c = 0; c < 4; ++c) {
      w0[i * 4 + c] = static_cast<float>(columnTaps[i].wFirst);
      w1[i * 4 + c] = static_cast<float>(columnTaps[i].wSecond);
    }
  }
  std::vector<int32_t> lefts(pairs ? count : 0);
  std::vector<float> pairWeights(pairs ? count * 8 : 0);
  for (std::size_t i = 0; pairs && i < count; ++i) {
    const Taps& t = columnTaps[i];
    const bool alone = t.first == sw - 1;
    lefts[i] = alone ? sw - 2 : t.first;
    for (std::size_t c = 0; c < 4; ++c) {
      pairWeights[i * 8 + c] = static_cast<float>(alone ? t.wSecond : t.wFirst);
      pairWeights[i * 8 + 4 + c] = static_cast<float>(alone ? t.wFirst : t.wSecond);
    }
  }
  std::vector<float> converted(pairs ? 0 : static_cast<std::size_t>(sw) * 4);
  std::vector<uint32_t> uncertain(count + 8), alphaOnly(wide ? count + 8 : 0);
  // Two source rows combined over their columns, reused while consecutive output rows read them.
  std::vector<float> cache(count * 8);
  float* slots[2] = {cache.data(), cache.data() + count * 4};
  int32_t held[2] = {-1, -1};
  const auto rowOf = [&](int32_t memoryRow) -> const float* {
    for (int k = 0; k < 2; ++k) {
      if (held[k] == memoryRow) return slots[k];
    }
    return nullptr;
  };
  for (int32_t y = 0; y < target.height; ++y) {
    const Taps& ty = rowTaps[static_cast<std::size_t>(y)];
    for (const int32_t wanted : {ty.first, ty.second}) {
      if (rowOf(wanted) != nullptr) continue;
      const int k = (held[0] == ty.first || held[0] == ty.second) ? 1 : 0;
      if (pairs) {
        resample_simd::CombinePairs(source.Row(wanted), lefts.data(), pairWeights.data(), count, slots[k]);
      } else if (wide) {
        resample_simd::ConvertRow(source.Row(wanted), sw, converted.data());
        resample_simd::CombineColumns(converted.data(), firsts.data(), seconds.data(), w0.data(), w1.data(), count,
                                      slots[k]);
      } else {
        ConvertRowToFloat(source.Row(wanted), sw, converted.data());
        CombineColumns(converted.data(), firsts.data(), seconds.data(), w0.data(), w1.data(), count, slots[k]);
      }
      held[k] = wanted;
    }
    uint8_t* out = target.Row(y);
    const auto wy0 = static_cast<float>(ty.wFirst);
    const auto wy1 = static_cast<float>(ty.wSecond);
    if (wide) {
      std::size_t nAlpha = 0;
      const std::size_t n = resample_simd::CertifyRow(rowOf(ty.first), rowOf(ty.second), wy0, wy1, count, out,
                                                      uncertain.data(), alphaOnly.data(), nAlpha);
      resample_simd::ExactPixels(source.Row(ty.first), source.Row(ty.second), ty, columnTaps.data(),
                                 uncertain.data(), n, false, out);
      resample_simd::ExactPixels(source.Row(ty.first), source.Row(ty.second), ty, columnTaps.data(),
                                 alphaOnly.data(), nAlpha, true, out);
    } else {
      const std::size_t n = CertifyRow(rowOf(ty.first), rowOf(ty.second), wy0, wy1, count, out, uncertain.data());
      for (std::size_t k = 0; k < n; ++k) {
        const uint32_t i = uncertain[k];
        BilinearSample(source, columnTaps[i], ty, out + 4 * static_cast<std::size_t>(i));
      }
    }
  }
}
#endif  // __SSE2__

// ---- The scaler, shared by both overloads: `target` receives columns cx .. cx + target.width - 1
// of the W x H resampled image and its memory rows 0 .. target.height - 1.
void Resample(const PixelView& source, const PixelView& target, int32_t cx, int32_t W, int32_t H,
                                bool HighQualityInterpolation) {
  const int32_t sw = source.width;
  const int32_t sh = source.height;
  const double rx = static_cast<double>(sw) / W;
  const double ry = static_cast<double>(sh) / H;
  const auto count = static_cast<std::size_t>(target.width);
  const auto height = static_cast<std::size_t>(target.height);
  const auto xs = [&](std::size_t i) { return static_cast<double>(cx + static_cast<int64_t>(i)) * rx; };

  if (!HighQualityInterpolation) {
    std::vector<int32_t> columns(count);
    std::vector<int32_t> rows(height);
    for (std::size_t i = 0; i < count; ++i) columns[i] = FloorToIndex(xs(i), sw - 1);
    for (std::size_t y = 0; y < height; ++y) rows[y] = FloorToIndex(static_cast<double>(y) * ry, sh - 1);
    GatherRows(source, target, columns, rows);
    return;
  }

  std::vector<Taps> columns(count);
  std::vector<Taps> rows(height);
  for (std::size_t i = 0; i < count; ++i) columns[i] = ColumnTaps(xs(i), FloorToIndex(xs(i), sw - 1), sw);
  for (std::size_t y = 0; y < height; ++y) {
    const double ys = static_cast<double>(y) * ry;
    rows[y] = RowTaps(ys, FloorToIndex(ys, sh - 1), sh);
  }
  if (AllSingle(columns) && AllSingle(rows)) {
    GatherRows(source, target, SingleTaps(columns), SingleTaps(rows));
  } else if (sw >= 2 && FitsWeightBits(columns) && FitsWeightBits(rows)) {
    IntegerRows(source, target, columns, rows);
  } else {
#if defined(__SSE2__)
    CertifiedRows(source, target, columns, rows);
#else
    DoubleRows(source, target, std::move(columns), rows);
#endif
  }
}

}  // namespace

bool PixelBlock::Allocate(int32_t blockWidth, int32_t blockHeight) {
  if (blockWidth <= 0 || blockHeight <= 0) return false;
  // The same bound as the image buffer: a byte count that fits a signed 32-bit number.
  const uint64_t byteCount = static_cast<uint64_t>(blockWidth) * static_cast<uint64_t>(blockHeight) * 4;
  if (byteCount > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;
  try {
    bytes.assign(static_cast<std::size_t>(byteCount), 0);
  } catch (const std::bad_alloc&) {
    bytes.clear();
    width = height = 0;
    return false;
  }
  width = blockWidth;
  height = blockHeight;
  return true;
}

PixelView WholeImage(const c32bppDIB& image) {
  return {image.BitsPointer(), image.Width(), image.Height(), static_cast<std::size_t>(image.Width()) * 4};
}

PixelView SourceRectangle(const c32bppDIB& image, int32_t SrcX, int32_t SrcY, int32_t srcWidth, int32_t srcHeight) {
  const PixelView whole = WholeImage(image);
  return {whole.Pixel(SrcX, image.Height() - SrcY - srcHeight), srcWidth, srcHeight, whole.stride};
}

bool MirrorCopy(const c32bppDIB& image, int32_t SrcX, int32_t SrcY, int32_t srcWidth, int32_t srcHeight,
                int32_t& destWidth, int32_t& destHeight, float& LightAdjustment, PixelBlock& block) {
  if (destWidth > 0 && destHeight > 0) return false;
  // The rectangle must lie inside the image (the caller's normalisation ensures it).
  if (image.BitsPointer() == nullptr || SrcX < 0 || SrcY < 0 || srcWidth <= 0 || srcHeight <= 0 ||
      srcWidth > image.Width() - SrcX || srcHeight > image.Height() - SrcY) {
    return false;
  }
  if (!block.Allocate(srcWidth, srcHeight)) return false;
  const bool mirrorX = destWidth < 0;
  const bool mirrorY = destHeight < 0;
  const PixelView out = block.View();
  for (int32_t r = 0; r < srcHeight; ++r) {
    // Block row r from the top comes from image row SrcY + r, or Height - 1 - SrcY - r mirrored.
    const int32_t imageRow = mirrorY ? image.Height() - 1 - SrcY - r : SrcY + r;
    const uint8_t* in = image.Row(imageRow);
    uint8_t* to = out.Row(srcHeight - 1 - r);
    if (!mirrorX) {
      std::memcpy(to, in + static_cast<std::size_t>(SrcX) * 4, static_cast<std::size_t>(srcWidth) * 4);
      continue;
    }
    // Block column k comes from image column Width - 1 - SrcX - k.
    const uint8_t* last = in + static_cast<std::size_t>(image.Width() - 1 - SrcX) * 4;
    for (int32_t k = 0; k < srcWidth; ++k) StorePixel(to + 4 * k, LoadPixel(last - 4 * k));
  }
  destWidth = destWidth < 0 ? -destWidth : destWidth;
  destHeight = destHeight < 0 ? -destHeight : destHeight;
  if (LightAdjustment != 0) {
    ApplyLightAdjustment(out, LightAdjustment);
    LightAdjustment = 0;
  }
  return true;
}

bool ScaleImage(const PixelView& source, int32_t destX, int32_t destY, int32_t& destWidth, int32_t& destHeight,
                bool HighQualityInterpolation, float& LightAdjustment, PixelBlock& output) {
  if (source.bits == nullptr || source.width <= 0 || source.height <= 0) return false;
  const int64_t W = destWidth < 0 ? -static_cast<int64_t>(destWidth) : destWidth;
  const int64_t H = destHeight < 0 ? -static_cast<int64_t>(destHeight) : destHeight;
  if (W == 0 || H == 0 || W > std::numeric_limits<int32_t>::max() || H > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  // Clipping at the destination's left and top edges: the dropped columns shift the sampling by
  // cx; the dropped rows are the top ones, so in bottom-up order nothing shifts.
  const int64_t cx = destX < 0 ? -static_cast<int64_t>(destX) : 0;
  const int64_t outWidth = destX < 0 ? destX + W : W;
  const int64_t outHeight = destY < 0 ? destY + H : H;
  if (outWidth <= 0 || outHeight <= 0) return false;
  if (!output.Allocate(static_cast<int32_t>(outWidth), static_cast<int32_t>(outHeight))) return false;
  const PixelView out = output.View();
  {
    Resample(source, out, static_cast<int32_t>(cx), static_cast<int32_t>(W), static_cast<int32_t>(H),
             HighQualityInterpolation);
  }
  destWidth = out.width;
  destHeight = out.height;
  if (LightAdjustment != 0) {
    ApplyLightAdjustment(out, LightAdjustment);
    LightAdjustment = 0;
  }
  return true;
}

bool ScaleImage(const PixelView& source, const PixelView& target, bool HighQualityInterpolation) {
  if (source.bits == nullptr || source.width <= 0 || source.height <= 0) return false;
  if (target.bits == nullptr || target.width <= 0 || target.height <= 0) return false;
  Resample(source, target, 0, target.width, target.height, HighQualityInterpolation);
  return true;
}

void ApplyLightAdjustment(const PixelView& block, float L) {
  if (L == 0 || block.bits == nullptr) return;
  // a = L / 100 x 255 in single precision, once; then d = round(a x A) \ 255 for each alpha A.
  // a x A is exact in double (24 by 8 bits), and rint rounds halves to even.
  const float a = L / 100.0f * 255.0f;
  int32_t shift[256];
  for (int32_t A = 0; A < 256; ++A) {
    shift[A] = static_cast<int32_t>(std::rint(static_cast<double>(a) * A)) / 255;
  }
  const bool lighter = a > 0;
  for (int32_t y = 0; y < block.height; ++y) {
    uint8_t* p = block.Row(y);
    for (int32_t x = 0; x < block.width; ++x, p += 4) {
      const int32_t A = p[3];
      if (A == 0) continue;
      const int32_t d = shift[A];
      for (int c = 0; c < 3; ++c) {
        const int32_t v = p[c] + d;
        p[c] = static_cast<uint8_t>(lighter ? (v > A ? A : v) : (v < 0 ? 0 : v));
      }
    }
  }
}

namespace {

// cos r and sin r for r = -(4 x atan(1)) x n / 180 (in double precision) and n = 0 .. 359, each
// correctly rounded to double (worked out once with 80-digit arithmetic). The C libraries miss
// the last bit for a few whole angles, each library for others (one even at 90 and 180 degrees),
// and the turned images would differ with them; negative n give the same cosines and negated
// sines, as r is then exactly negated.
constexpr double kWholeDegrees[360][2] = {
    {0x1.0000000000000p+0, 0x0.0p+0},  // 0
    {0x1.ffec097f5af8ap-1, -0x1.1df0b2b89dd1ep-6},  // 1
    {0x1.ffb0278bf0567p-1, -0x1.1de58c9f7dc27p-5},  // 2
    {0x1.ff4c5ed12e61dp-1, -0x1.acbc748efc90dp-5},  // 3
    {0x1.fec0b7170fff6p-1, -0x1.1db8f6d6a5128p-4},  // 4
    {0x1.fe0d3b41815a2p-1, -0x1.64fd6b8c28102p-4},  // 5
    {0x1.fd31f94f867c6p-1, -0x1.ac2609b3c576bp-4},  // 6
    {0x1.fc2f025a23e8bp-1, -0x1.f32d44c4f62d3p-4},  // 7
    {0x1.fb046a930947ap-1, -0x1.1d06c968d9e19p-3},  // 8
    {0x1.f9b24942fe45cp-1, -0x1.4060b67a85375p-3},  // 9
    {0x1.f838b8c811c17p-1, -0x1.63a1a7e0b7389p-3},  // 10
    {0x1.f697d6938b6c2p-1, -0x1.86c6ddd76624fp-3},  // 11
    {0x1.f4cfc327a0080p-1, -0x1.a9cd9ac4258f5p-3},  // 12
    {0x1.f2e0a214e870fp-1, -0x1.ccb3236cdc675p-3},  // 13
    {0x1.f0ca99f79ba25p-1, -0x1.ef74bf2e4b91dp-3},  // 14
    {0x1.ee8dd4748bf15p-1, -0x1.0907dc1930690p-2},  // 15
    {0x1.ec2a7e35e7b80p-1, -0x1.1a40add328e29p-2},  // 16
    {0x1.e9a0c6e7bdb1fp-1, -0x1.2b637cf83d5c8p-2},  // 17
    {0x1.e6f0e134454ffp-1, -0x1.3c6ef372fe94fp-2},  // 18
    {0x1.e41b02bfeb4cbp-1, -0x1.4d61bd000cddbp-2},  // 19
    {0x1.e11f642522d1cp-1, -0x1.5e3a8748a0bf5p-2},  // 20
    {0x1.ddfe40effb805p-1, -0x1.6ef801fced33cp-2},  // 21
    {0x1.dab7d7997cb58p-1, -0x1.7f98deee59681p-2},  // 22
    {0x1.d74c6982c666fp-1, -0x1.901bd2298ffaap-2},  // 23
    {0x1.d3bc3aeff7f95p-1, -0x1.a07f921061ad0p-2},  // 24
    {0x1.d0079302dd767p-1, -0x1.b0c2d77379853p-2},  // 25
    {0x1.cc2ebbb5638cap-1, -0x1.c0e45dabe05c8p-2},  // 26
    {0x1.c83201d3d2c6dp-1, -0x1.d0e2e2b44de00p-2},  // 27
    {0x1.c411b4f6d2708p-1, -0x1.e0bd274245079p-2},  // 28
    {0x1.bfce277d339c6p-1, -0x1.f071eedefa0edp-2},  // 29
    {0x1.bb67ae8584cabp-1, -0x1.fffffffffffffp-2},  // 30
    {0x1.b6dea1e76eadep-1, -0x1.07b3120fddf13p-1},  // 31
    {0x1.b2335c2cda945p-1, -0x1.0f5193eacdd2ap-1},  // 32
    {0x1.ad663a8ae2fdcp-1, -0x1.16daed770771dp-1},  // 33
    {0x1.a8779cda8eea4p-1, -0x1.1e4e88411fd13p-1},  // 34
    {0x1.a367e59158747p-1, -0x1.25abcf87c4978p-1},  // 35
    {0x1.9e3779b97f4a8p-1, -0x1.2cf2304755a5ep-1},  // 36
    {0x1.98e6c0ea27a14p-1, -0x1.342119455beb6p-1},  // 37
    {0x1.9376253f463d2p-1, -0x1.3b37fb1bdc938p-1},  // 38
    {0x1.8de613515a328p-1, -0x1.4236484487abdp-1},  // 39
    {0x1.8836fa2cf5039p-1, -0x1.491b7523c161cp-1},  // 40
    {0x1.82694b4a11c38p-1, -0x1.4fe6f81384fd3p-1},  // 41
    {0x1.7c7d7a833bec2p-1, -0x1.5698496e20bd8p-1},  // 42
    {0x1.7673fe0c86983p-1, -0x1.5d2ee398c9c2bp-1},  // 43
    {0x1.704d4e6a54d39p-1, -0x1.63aa430e07310p-1},  // 44
    {0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bccp-1},  // 45
    {0x1.63aa430e07311p-1, -0x1.704d4e6a54d38p-1},  // 46
    {0x1.5d2ee398c9c2bp-1, -0x1.7673fe0c86982p-1},  // 47
    {0x1.5698496e20bd8p-1, -0x1.7c7d7a833bec1p-1},  // 48
    {0x1.4fe6f81384fd4p-1, -0x1.82694b4a11c37p-1},  // 49
    {0x1.491b7523c161dp-1, -0x1.8836fa2cf5039p-1},  // 50
    {0x1.4236484487abep-1, -0x1.8de613515a327p-1},  // 51
    {0x1.3b37fb1bdc939p-1, -0x1.9376253f463d2p-1},  // 52
    {0x1.342119455beb7p-1, -0x1.98e6c0ea27a14p-1},  // 53
    {0x1.2cf2304755a5ep-1, -0x1.9e3779b97f4a8p-1},  // 54
    {0x1.25abcf87c4979p-1, -0x1.a367e59158747p-1},  // 55
    {0x1.1e4e88411fd12p-1, -0x1.a8779cda8eea5p-1},  // 56
    {0x1.16daed770771ep-1, -0x1.ad663a8ae2fdbp-1},  // 57
    {0x1.0f5193eacdd2ap-1, -0x1.b2335c2cda945p-1},  // 58
    {0x1.07b3120fddf15p-1, -0x1.b6dea1e76eaddp-1},  // 59
    {0x1.0000000000001p-1, -0x1.bb67ae8584caap-1},  // 60
    {0x1.f071eedefa0eep-2, -0x1.bfce277d339c6p-1},  // 61
    {0x1.e0bd27424507ap-2, -0x1.c411b4f6d2707p-1},  // 62
    {0x1.d0e2e2b44de01p-2, -0x1.c83201d3d2c6cp-1},  // 63
    {0x1.c0e45dabe05c9p-2, -0x1.cc2ebbb5638cap-1},  // 64
    {0x1.b0c2d77379853p-2, -0x1.d0079302dd767p-1},  // 65
    {0x1.a07f921061ad1p-2, -0x1.d3bc3aeff7f95p-1},  // 66
    {0x1.901bd2298ffaep-2, -0x1.d74c6982c666ep-1},  // 67
    {0x1.7f98deee59680p-2, -0x1.dab7d7997cb58p-1},  // 68
    {0x1.6ef801fced33ep-2, -0x1.ddfe40effb805p-1},  // 69
    {0x1.5e3a8748a0bf7p-2, -0x1.e11f642522d1bp-1},  // 70
    {0x1.4d61bd000cdddp-2, -0x1.e41b02bfeb4cap-1},  // 71
    {0x1.3c6ef372fe950p-2, -0x1.e6f0e134454ffp-1},  // 72
    {0x1.2b637cf83d5c8p-2, -0x1.e9a0c6e7bdb1fp-1},  // 73
    {0x1.1a40add328e29p-2, -0x1.ec2a7e35e7b80p-1},  // 74
    {0x1.0907dc1930690p-2, -0x1.ee8dd4748bf15p-1},  // 75
    {0x1.ef74bf2e4b923p-3, -0x1.f0ca99f79ba25p-1},  // 76
    {0x1.ccb3236cdc672p-3, -0x1.f2e0a214e870fp-1},  // 77
    {0x1.a9cd9ac4258fap-3, -0x1.f4cfc327a007fp-1},  // 78
    {0x1.86c6ddd766253p-3, -0x1.f697d6938b6c2p-1},  // 79
    {0x1.63a1a7e0b738cp-3, -0x1.f838b8c811c17p-1},  // 80
    {0x1.4060b67a85377p-3, -0x1.f9b24942fe45cp-1},  // 81
    {0x1.1d06c968d9e22p-3, -0x1.fb046a9309479p-1},  // 82
    {0x1.f32d44c4f62d4p-4, -0x1.fc2f025a23e8bp-1},  // 83
    {0x1.ac2609b3c576bp-4, -0x1.fd31f94f867c6p-1},  // 84
    {0x1.64fd6b8c28100p-4, -0x1.fe0d3b41815a2p-1},  // 85
    {0x1.1db8f6d6a5133p-4, -0x1.fec0b7170fff6p-1},  // 86
    {0x1.acbc748efc921p-5, -0x1.ff4c5ed12e61dp-1},  // 87
    {0x1.1de58c9f7dc37p-5, -0x1.ffb0278bf0567p-1},  // 88
    {0x1.1df0b2b89dcf7p-6, -0x1.ffec097f5af8ap-1},  // 89
    {0x1.1a62633145c07p-54, -0x1.0000000000000p+0},  // 90
    {-0x1.1df0b2b89dd14p-6, -0x1.ffec097f5af8ap-1},  // 91
    {-0x1.1de58c9f7dc05p-5, -0x1.ffb0278bf0567p-1},  // 92
    {-0x1.acbc748efc8efp-5, -0x1.ff4c5ed12e61dp-1},  // 93
    {-0x1.1db8f6d6a512ap-4, -0x1.fec0b7170fff6p-1},  // 94
    {-0x1.64fd6b8c28107p-4, -0x1.fe0d3b41815a2p-1},  // 95
    {-0x1.ac2609b3c5762p-4, -0x1.fd31f94f867c7p-1},  // 96
    {-0x1.f32d44c4f62cbp-4, -0x1.fc2f025a23e8cp-1},  // 97
    {-0x1.1d06c968d9e16p-3, -0x1.fb046a930947ap-1},  // 98
    {-0x1.4060b67a8537bp-3, -0x1.f9b24942fe45bp-1},  // 99
    {-0x1.63a1a7e0b7388p-3, -0x1.f838b8c811c17p-1},  // 100
    {-0x1.86c6ddd76624fp-3, -0x1.f697d6938b6c2p-1},  // 101
    {-0x1.a9cd9ac4258eep-3, -0x1.f4cfc327a0080p-1},  // 102
    {-0x1.ccb3236cdc66ep-3, -0x1.f2e0a214e870fp-1},  // 103
    {-0x1.ef74bf2e4b91fp-3, -0x1.f0ca99f79ba25p-1},  // 104
    {-0x1.0907dc1930692p-2, -0x1.ee8dd4748bf15p-1},  // 105
    {-0x1.1a40add328e27p-2, -0x1.ec2a7e35e7b80p-1},  // 106
    {-0x1.2b637cf83d5c6p-2, -0x1.e9a0c6e7bdb20p-1},  // 107
    {-0x1.3c6ef372fe94ep-2, -0x1.e6f0e13445500p-1},  // 108
    {-0x1.4d61bd000cdd7p-2, -0x1.e41b02bfeb4cbp-1},  // 109
    {-0x1.5e3a8748a0bf5p-2, -0x1.e11f642522d1cp-1},  // 110
    {-0x1.6ef801fced33cp-2, -0x1.ddfe40effb805p-1},  // 111
    {-0x1.7f98deee59682p-2, -0x1.dab7d7997cb58p-1},  // 112
    {-0x1.901bd2298ffa8p-2, -0x1.d74c6982c666fp-1},  // 113
    {-0x1.a07f921061acep-2, -0x1.d3bc3aeff7f96p-1},  // 114
    {-0x1.b0c2d77379851p-2, -0x1.d0079302dd768p-1},  // 115
    {-0x1.c0e45dabe05cap-2, -0x1.cc2ebbb5638c9p-1},  // 116
    {-0x1.d0e2e2b44ddffp-2, -0x1.c83201d3d2c6dp-1},  // 117
    {-0x1.e0bd274245074p-2, -0x1.c411b4f6d2709p-1},  // 118
    {-0x1.f071eedefa0ecp-2, -0x1.bfce277d339c7p-1},  // 119
    {-0x1.ffffffffffffcp-2, -0x1.bb67ae8584cabp-1},  // 120
    {-0x1.07b3120fddf14p-1, -0x1.b6dea1e76eadep-1},  // 121
    {-0x1.0f5193eacdd29p-1, -0x1.b2335c2cda946p-1},  // 122
    {-0x1.16daed770771dp-1, -0x1.ad663a8ae2fdbp-1},  // 123
    {-0x1.1e4e88411fd11p-1, -0x1.a8779cda8eea5p-1},  // 124
    {-0x1.25abcf87c4976p-1, -0x1.a367e59158749p-1},  // 125
    {-0x1.2cf2304755a5dp-1, -0x1.9e3779b97f4a8p-1},  // 126
    {-0x1.342119455beb7p-1, -0x1.98e6c0ea27a13p-1},  // 127
    {-0x1.3b37fb1bdc939p-1, -0x1.9376253f463d2p-1},  // 128
    {-0x1.4236484487abcp-1, -0x1.8de613515a329p-1},  // 129
    {-0x1.491b7523c161dp-1, -0x1.8836fa2cf5039p-1},  // 130
    {-0x1.4fe6f81384fd6p-1, -0x1.82694b4a11c35p-1},  // 131
    {-0x1.5698496e20bd8p-1, -0x1.7c7d7a833bec2p-1},  // 132
    {-0x1.5d2ee398c9c2ap-1, -0x1.7673fe0c86983p-1},  // 133
    {-0x1.63aa430e0730ep-1, -0x1.704d4e6a54d3bp-1},  // 134
    {-0x1.6a09e667f3bccp-1, -0x1.6a09e667f3bcdp-1},  // 135
    {-0x1.704d4e6a54d39p-1, -0x1.63aa430e0730fp-1},  // 136
    {-0x1.7673fe0c86982p-1, -0x1.5d2ee398c9c2cp-1},  // 137
    {-0x1.7c7d7a833bec0p-1, -0x1.5698496e20bd9p-1},  // 138
    {-0x1.82694b4a11c37p-1, -0x1.4fe6f81384fd4p-1},  // 139
    {-0x1.8836fa2cf5038p-1, -0x1.491b7523c161ep-1},  // 140
    {-0x1.8de613515a326p-1, -0x1.4236484487ac0p-1},  // 141
    {-0x1.9376253f463d1p-1, -0x1.3b37fb1bdc93ap-1},  // 142
    {-0x1.98e6c0ea27a15p-1, -0x1.342119455beb5p-1},  // 143
    {-0x1.9e3779b97f4a7p-1, -0x1.2cf2304755a5fp-1},  // 144
    {-0x1.a367e59158745p-1, -0x1.25abcf87c497bp-1},  // 145
    {-0x1.a8779cda8eea4p-1, -0x1.1e4e88411fd13p-1},  // 146
    {-0x1.ad663a8ae2fddp-1, -0x1.16daed770771cp-1},  // 147
    {-0x1.b2335c2cda945p-1, -0x1.0f5193eacdd2ap-1},  // 148
    {-0x1.b6dea1e76eaddp-1, -0x1.07b3120fddf15p-1},  // 149
    {-0x1.bb67ae8584cabp-1, -0x1.fffffffffffffp-2},  // 150
    {-0x1.bfce277d339c6p-1, -0x1.f071eedefa0efp-2},  // 151
    {-0x1.c411b4f6d2706p-1, -0x1.e0bd27424507ep-2},  // 152
    {-0x1.c83201d3d2c6cp-1, -0x1.d0e2e2b44de02p-2},  // 153
    {-0x1.cc2ebbb5638cap-1, -0x1.c0e45dabe05c6p-2},  // 154
    {-0x1.d0079302dd767p-1, -0x1.b0c2d77379854p-2},  // 155
    {-0x1.d3bc3aeff7f94p-1, -0x1.a07f921061ad5p-2},  // 156
    {-0x1.d74c6982c666dp-1, -0x1.901bd2298ffb2p-2},  // 157
    {-0x1.dab7d7997cb57p-1, -0x1.7f98deee59685p-2},  // 158
    {-0x1.ddfe40effb805p-1, -0x1.6ef801fced33bp-2},  // 159
    {-0x1.e11f642522d1bp-1, -0x1.5e3a8748a0bf8p-2},  // 160
    {-0x1.e41b02bfeb4cap-1, -0x1.4d61bd000cde2p-2},  // 161
    {-0x1.e6f0e134454ffp-1, -0x1.3c6ef372fe951p-2},  // 162
    {-0x1.e9a0c6e7bdb1fp-1, -0x1.2b637cf83d5cdp-2},  // 163
    {-0x1.ec2a7e35e7b7ep-1, -0x1.1a40add328e32p-2},  // 164
    {-0x1.ee8dd4748bf14p-1, -0x1.0907dc1930695p-2},  // 165
    {-0x1.f0ca99f79ba25p-1, -0x1.ef74bf2e4b91dp-3},  // 166
    {-0x1.f2e0a214e870fp-1, -0x1.ccb3236cdc66dp-3},  // 167
    {-0x1.f4cfc327a0080p-1, -0x1.a9cd9ac4258f5p-3},  // 168
    {-0x1.f697d6938b6c2p-1, -0x1.86c6ddd766255p-3},  // 169
    {-0x1.f838b8c811c17p-1, -0x1.63a1a7e0b7387p-3},  // 170
    {-0x1.f9b24942fe45bp-1, -0x1.4060b67a85379p-3},  // 171
    {-0x1.fb046a9309479p-1, -0x1.1d06c968d9e24p-3},  // 172
    {-0x1.fc2f025a23e8bp-1, -0x1.f32d44c4f62d8p-4},  // 173
    {-0x1.fd31f94f867c6p-1, -0x1.ac2609b3c577fp-4},  // 174
    {-0x1.fe0d3b41815a2p-1, -0x1.64fd6b8c28124p-4},  // 175
    {-0x1.fec0b7170fff6p-1, -0x1.1db8f6d6a5138p-4},  // 176
    {-0x1.ff4c5ed12e61dp-1, -0x1.acbc748efc90ap-5},  // 177
    {-0x1.ffb0278bf0567p-1, -0x1.1de58c9f7dc00p-5},  // 178
    {-0x1.ffec097f5af8ap-1, -0x1.1df0b2b89dd09p-6},  // 179
    {-0x1.0000000000000p+0, -0x1.1a62633145c07p-53},  // 180
    {-0x1.ffec097f5af8ap-1, 0x1.1df0b2b89dcc2p-6},  // 181
    {-0x1.ffb0278bf0567p-1, 0x1.1de58c9f7dc1dp-5},  // 182
    {-0x1.ff4c5ed12e61dp-1, 0x1.acbc748efc8e7p-5},  // 183
    {-0x1.fec0b7170fff7p-1, 0x1.1db8f6d6a5106p-4},  // 184
    {-0x1.fe0d3b41815a2p-1, 0x1.64fd6b8c280f2p-4},  // 185
    {-0x1.fd31f94f867c7p-1, 0x1.ac2609b3c574ep-4},  // 186
    {-0x1.fc2f025a23e8bp-1, 0x1.f32d44c4f62e6p-4},  // 187
    {-0x1.fb046a9309479p-1, 0x1.1d06c968d9e1cp-3},  // 188
    {-0x1.f9b24942fe45cp-1, 0x1.4060b67a85370p-3},  // 189
    {-0x1.f838b8c811c17p-1, 0x1.63a1a7e0b738ep-3},  // 190
    {-0x1.f697d6938b6c2p-1, 0x1.86c6ddd76624cp-3},  // 191
    {-0x1.f4cfc327a0080p-1, 0x1.a9cd9ac4258ecp-3},  // 192
    {-0x1.f2e0a214e870fp-1, 0x1.ccb3236cdc674p-3},  // 193
    {-0x1.f0ca99f79ba25p-1, 0x1.ef74bf2e4b915p-3},  // 194
    {-0x1.ee8dd4748bf16p-1, 0x1.0907dc1930689p-2},  // 195
    {-0x1.ec2a7e35e7b80p-1, 0x1.1a40add328e26p-2},  // 196
    {-0x1.e9a0c6e7bdb20p-1, 0x1.2b637cf83d5c1p-2},  // 197
    {-0x1.e6f0e134454ffp-1, 0x1.3c6ef372fe955p-2},  // 198
    {-0x1.e41b02bfeb4cap-1, 0x1.4d61bd000cdddp-2},  // 199
    {-0x1.e11f642522d1cp-1, 0x1.5e3a8748a0bf4p-2},  // 200
    {-0x1.ddfe40effb805p-1, 0x1.6ef801fced33fp-2},  // 201
    {-0x1.dab7d7997cb58p-1, 0x1.7f98deee59681p-2},  // 202
    {-0x1.d74c6982c666fp-1, 0x1.901bd2298ffa7p-2},  // 203
    {-0x1.d3bc3aeff7f97p-1, 0x1.a07f921061acap-2},  // 204
    {-0x1.d0079302dd768p-1, 0x1.b0c2d77379850p-2},  // 205
    {-0x1.cc2ebbb5638cbp-1, 0x1.c0e45dabe05c2p-2},  // 206
    {-0x1.c83201d3d2c6fp-1, 0x1.d0e2e2b44ddf7p-2},  // 207
    {-0x1.c411b4f6d2707p-1, 0x1.e0bd27424507ap-2},  // 208
    {-0x1.bfce277d339c7p-1, 0x1.f071eedefa0ebp-2},  // 209
    {-0x1.bb67ae8584caap-1, 0x1.0000000000001p-1},  // 210
    {-0x1.b6dea1e76eadep-1, 0x1.07b3120fddf13p-1},  // 211
    {-0x1.b2335c2cda946p-1, 0x1.0f5193eacdd29p-1},  // 212
    {-0x1.ad663a8ae2fdcp-1, 0x1.16daed770771dp-1},  // 213
    {-0x1.a8779cda8eea6p-1, 0x1.1e4e88411fd11p-1},  // 214
    {-0x1.a367e59158749p-1, 0x1.25abcf87c4976p-1},  // 215
    {-0x1.9e3779b97f4a9p-1, 0x1.2cf2304755a5dp-1},  // 216
    {-0x1.98e6c0ea27a16p-1, 0x1.342119455beb4p-1},  // 217
    {-0x1.9376253f463d4p-1, 0x1.3b37fb1bdc935p-1},  // 218
    {-0x1.8de613515a327p-1, 0x1.4236484487abfp-1},  // 219
    {-0x1.8836fa2cf5039p-1, 0x1.491b7523c161cp-1},  // 220
    {-0x1.82694b4a11c36p-1, 0x1.4fe6f81384fd5p-1},  // 221
    {-0x1.7c7d7a833bec2p-1, 0x1.5698496e20bd8p-1},  // 222
    {-0x1.7673fe0c86983p-1, 0x1.5d2ee398c9c2ap-1},  // 223
    {-0x1.704d4e6a54d38p-1, 0x1.63aa430e07311p-1},  // 224
    {-0x1.6a09e667f3bcep-1, 0x1.6a09e667f3bccp-1},  // 225
    {-0x1.63aa430e07313p-1, 0x1.704d4e6a54d36p-1},  // 226
    {-0x1.5d2ee398c9c2fp-1, 0x1.7673fe0c8697fp-1},  // 227
    {-0x1.5698496e20bdap-1, 0x1.7c7d7a833bec0p-1},  // 228
    {-0x1.4fe6f81384fd7p-1, 0x1.82694b4a11c34p-1},  // 229
    {-0x1.491b7523c161ep-1, 0x1.8836fa2cf5038p-1},  // 230
    {-0x1.4236484487abbp-1, 0x1.8de613515a32ap-1},  // 231
    {-0x1.3b37fb1bdc937p-1, 0x1.9376253f463d3p-1},  // 232
    {-0x1.342119455beb6p-1, 0x1.98e6c0ea27a14p-1},  // 233
    {-0x1.2cf2304755a5fp-1, 0x1.9e3779b97f4a7p-1},  // 234
    {-0x1.25abcf87c497bp-1, 0x1.a367e59158745p-1},  // 235
    {-0x1.1e4e88411fd16p-1, 0x1.a8779cda8eea2p-1},  // 236
    {-0x1.16daed770771cp-1, 0x1.ad663a8ae2fdcp-1},  // 237
    {-0x1.0f5193eacdd2bp-1, 0x1.b2335c2cda945p-1},  // 238
    {-0x1.07b3120fddf16p-1, 0x1.b6dea1e76eadcp-1},  // 239
    {-0x1.0000000000004p-1, 0x1.bb67ae8584ca8p-1},  // 240
    {-0x1.f071eedefa0e9p-2, 0x1.bfce277d339c8p-1},  // 241
    {-0x1.e0bd274245078p-2, 0x1.c411b4f6d2708p-1},  // 242
    {-0x1.d0e2e2b44de03p-2, 0x1.c83201d3d2c6cp-1},  // 243
    {-0x1.c0e45dabe05cep-2, 0x1.cc2ebbb5638c8p-1},  // 244
    {-0x1.b0c2d7737985cp-2, 0x1.d0079302dd765p-1},  // 245
    {-0x1.a07f921061acfp-2, 0x1.d3bc3aeff7f96p-1},  // 246
    {-0x1.901bd2298ffacp-2, 0x1.d74c6982c666ep-1},  // 247
    {-0x1.7f98deee59686p-2, 0x1.dab7d7997cb57p-1},  // 248
    {-0x1.6ef801fced344p-2, 0x1.ddfe40effb804p-1},  // 249
    {-0x1.5e3a8748a0c01p-2, 0x1.e11f642522d1ap-1},  // 250
    {-0x1.4d61bd000cddbp-2, 0x1.e41b02bfeb4cbp-1},  // 251
    {-0x1.3c6ef372fe952p-2, 0x1.e6f0e134454ffp-1},  // 252
    {-0x1.2b637cf83d5cep-2, 0x1.e9a0c6e7bdb1ep-1},  // 253
    {-0x1.1a40add328e24p-2, 0x1.ec2a7e35e7b81p-1},  // 254
    {-0x1.0907dc193068ep-2, 0x1.ee8dd4748bf15p-1},  // 255
    {-0x1.ef74bf2e4b91fp-3, 0x1.f0ca99f79ba25p-1},  // 256
    {-0x1.ccb3236cdc67ep-3, 0x1.f2e0a214e870ep-1},  // 257
    {-0x1.a9cd9ac425906p-3, 0x1.f4cfc327a007fp-1},  // 258
    {-0x1.86c6ddd766267p-3, 0x1.f697d6938b6c1p-1},  // 259
    {-0x1.63a1a7e0b7389p-3, 0x1.f838b8c811c17p-1},  // 260
    {-0x1.4060b67a8537bp-3, 0x1.f9b24942fe45bp-1},  // 261
    {-0x1.1d06c968d9e07p-3, 0x1.fb046a930947ap-1},  // 262
    {-0x1.f32d44c4f62bdp-4, 0x1.fc2f025a23e8cp-1},  // 263
    {-0x1.ac2609b3c5764p-4, 0x1.fd31f94f867c7p-1},  // 264
    {-0x1.64fd6b8c28108p-4, 0x1.fe0d3b41815a2p-1},  // 265
    {-0x1.1db8f6d6a513cp-4, 0x1.fec0b7170fff6p-1},  // 266
    {-0x1.acbc748efc952p-5, 0x1.ff4c5ed12e61dp-1},  // 267
    {-0x1.1de58c9f7dc89p-5, 0x1.ffb0278bf0566p-1},  // 268
    {-0x1.1df0b2b89dd1ap-6, 0x1.ffec097f5af8ap-1},  // 269
    {-0x1.a79394c9e8a0ap-53, 0x1.0000000000000p+0},  // 270
    {0x1.1df0b2b89dcb0p-6, 0x1.ffec097f5af8ap-1},  // 271
    {0x1.1de58c9f7dc54p-5, 0x1.ffb0278bf0567p-1},  // 272
    {0x1.acbc748efc91ep-5, 0x1.ff4c5ed12e61dp-1},  // 273
    {0x1.1db8f6d6a5122p-4, 0x1.fec0b7170fff7p-1},  // 274
    {0x1.64fd6b8c280eep-4, 0x1.fe0d3b41815a2p-1},  // 275
    {0x1.ac2609b3c5749p-4, 0x1.fd31f94f867c7p-1},  // 276
    {0x1.f32d44c4f62e2p-4, 0x1.fc2f025a23e8bp-1},  // 277
    {0x1.1d06c968d9e1ap-3, 0x1.fb046a930947ap-1},  // 278
    {0x1.4060b67a8536ep-3, 0x1.f9b24942fe45cp-1},  // 279
    {0x1.63a1a7e0b737cp-3, 0x1.f838b8c811c18p-1},  // 280
    {0x1.86c6ddd76623bp-3, 0x1.f697d6938b6c3p-1},  // 281
    {0x1.a9cd9ac4258dap-3, 0x1.f4cfc327a0081p-1},  // 282
    {0x1.ccb3236cdc672p-3, 0x1.f2e0a214e870fp-1},  // 283
    {0x1.ef74bf2e4b913p-3, 0x1.f0ca99f79ba26p-1},  // 284
    {0x1.0907dc1930697p-2, 0x1.ee8dd4748bf14p-1},  // 285
    {0x1.1a40add328e2dp-2, 0x1.ec2a7e35e7b7fp-1},  // 286
    {0x1.2b637cf83d5c7p-2, 0x1.e9a0c6e7bdb1fp-1},  // 287
    {0x1.3c6ef372fe94cp-2, 0x1.e6f0e13445500p-1},  // 288
    {0x1.4d61bd000cdd5p-2, 0x1.e41b02bfeb4ccp-1},  // 289
    {0x1.5e3a8748a0bebp-2, 0x1.e11f642522d1dp-1},  // 290
    {0x1.6ef801fced32fp-2, 0x1.ddfe40effb808p-1},  // 291
    {0x1.7f98deee59680p-2, 0x1.dab7d7997cb58p-1},  // 292
    {0x1.901bd2298ffa6p-2, 0x1.d74c6982c6670p-1},  // 293
    {0x1.a07f921061ad7p-2, 0x1.d3bc3aeff7f94p-1},  // 294
    {0x1.b0c2d77379856p-2, 0x1.d0079302dd767p-1},  // 295
    {0x1.c0e45dabe05c8p-2, 0x1.cc2ebbb5638cap-1},  // 296
    {0x1.d0e2e2b44ddfep-2, 0x1.c83201d3d2c6dp-1},  // 297
    {0x1.e0bd274245072p-2, 0x1.c411b4f6d2709p-1},  // 298
    {0x1.f071eedefa0e3p-2, 0x1.bfce277d339c9p-1},  // 299
    {0x1.0000000000001p-1, 0x1.bb67ae8584caap-1},  // 300
    {0x1.07b3120fddf13p-1, 0x1.b6dea1e76eadep-1},  // 301
    {0x1.0f5193eacdd28p-1, 0x1.b2335c2cda947p-1},  // 302
    {0x1.16daed7707719p-1, 0x1.ad663a8ae2fdep-1},  // 303
    {0x1.1e4e88411fd0dp-1, 0x1.a8779cda8eea8p-1},  // 304
    {0x1.25abcf87c4978p-1, 0x1.a367e59158747p-1},  // 305
    {0x1.2cf2304755a5cp-1, 0x1.9e3779b97f4a9p-1},  // 306
    {0x1.342119455beb3p-1, 0x1.98e6c0ea27a16p-1},  // 307
    {0x1.3b37fb1bdc93bp-1, 0x1.9376253f463d0p-1},  // 308
    {0x1.4236484487abep-1, 0x1.8de613515a327p-1},  // 309
    {0x1.491b7523c161cp-1, 0x1.8836fa2cf503ap-1},  // 310
    {0x1.4fe6f81384fd2p-1, 0x1.82694b4a11c39p-1},  // 311
    {0x1.5698496e20bd4p-1, 0x1.7c7d7a833bec5p-1},  // 312
    {0x1.5d2ee398c9c27p-1, 0x1.7673fe0c86987p-1},  // 313
    {0x1.63aa430e0730ap-1, 0x1.704d4e6a54d3ep-1},  // 314
    {0x1.6a09e667f3bcbp-1, 0x1.6a09e667f3bcep-1},  // 315
    {0x1.704d4e6a54d36p-1, 0x1.63aa430e07313p-1},  // 316
    {0x1.7673fe0c86984p-1, 0x1.5d2ee398c9c29p-1},  // 317
    {0x1.7c7d7a833bec2p-1, 0x1.5698496e20bd7p-1},  // 318
    {0x1.82694b4a11c36p-1, 0x1.4fe6f81384fd5p-1},  // 319
    {0x1.8836fa2cf5037p-1, 0x1.491b7523c161fp-1},  // 320
    {0x1.8de613515a325p-1, 0x1.4236484487ac1p-1},  // 321
    {0x1.9376253f463cep-1, 0x1.3b37fb1bdc93ep-1},  // 322
    {0x1.98e6c0ea27a14p-1, 0x1.342119455beb6p-1},  // 323
    {0x1.9e3779b97f4a7p-1, 0x1.2cf2304755a60p-1},  // 324
    {0x1.a367e59158745p-1, 0x1.25abcf87c497cp-1},  // 325
    {0x1.a8779cda8eea2p-1, 0x1.1e4e88411fd17p-1},  // 326
    {0x1.ad663a8ae2fdcp-1, 0x1.16daed770771cp-1},  // 327
    {0x1.b2335c2cda940p-1, 0x1.0f5193eacdd32p-1},  // 328
    {0x1.b6dea1e76eadcp-1, 0x1.07b3120fddf16p-1},  // 329
    {0x1.bb67ae8584ca8p-1, 0x1.0000000000004p-1},  // 330
    {0x1.bfce277d339c7p-1, 0x1.f071eedefa0eap-2},  // 331
    {0x1.c411b4f6d2707p-1, 0x1.e0bd274245079p-2},  // 332
    {0x1.c83201d3d2c6cp-1, 0x1.d0e2e2b44de04p-2},  // 333
    {0x1.cc2ebbb5638cbp-1, 0x1.c0e45dabe05c1p-2},  // 334
    {0x1.d0079302dd765p-1, 0x1.b0c2d7737985dp-2},  // 335
    {0x1.d3bc3aeff7f96p-1, 0x1.a07f921061ad0p-2},  // 336
    {0x1.d74c6982c666bp-1, 0x1.901bd2298ffbcp-2},  // 337
    {0x1.dab7d7997cb57p-1, 0x1.7f98deee59687p-2},  // 338
    {0x1.ddfe40effb803p-1, 0x1.6ef801fced345p-2},  // 339
    {0x1.e11f642522d1cp-1, 0x1.5e3a8748a0bf3p-2},  // 340
    {0x1.e41b02bfeb4c8p-1, 0x1.4d61bd000cdebp-2},  // 341
    {0x1.e6f0e134454ffp-1, 0x1.3c6ef372fe953p-2},  // 342
    {0x1.e9a0c6e7bdb21p-1, 0x1.2b637cf83d5bfp-2},  // 343
    {0x1.ec2a7e35e7b7ep-1, 0x1.1a40add328e34p-2},  // 344
    {0x1.ee8dd4748bf15p-1, 0x1.0907dc193068fp-2},  // 345
    {0x1.f0ca99f79ba25p-1, 0x1.ef74bf2e4b922p-3},  // 346
    {0x1.f2e0a214e870ep-1, 0x1.ccb3236cdc681p-3},  // 347
    {0x1.f4cfc327a007fp-1, 0x1.a9cd9ac425909p-3},  // 348
    {0x1.f697d6938b6c2p-1, 0x1.86c6ddd76624ap-3},  // 349
    {0x1.f838b8c811c16p-1, 0x1.63a1a7e0b73abp-3},  // 350
    {0x1.f9b24942fe45bp-1, 0x1.4060b67a8537dp-3},  // 351
    {0x1.fb046a9309479p-1, 0x1.1d06c968d9e29p-3},  // 352
    {0x1.fc2f025a23e8bp-1, 0x1.f32d44c4f6301p-4},  // 353
    {0x1.fd31f94f867c6p-1, 0x1.ac2609b3c5768p-4},  // 354
    {0x1.fe0d3b41815a2p-1, 0x1.64fd6b8c2810dp-4},  // 355
    {0x1.fec0b7170fff7p-1, 0x1.1db8f6d6a5101p-4},  // 356
    {0x1.ff4c5ed12e61dp-1, 0x1.acbc748efc95bp-5},  // 357
    {0x1.ffb0278bf0567p-1, 0x1.1de58c9f7dc12p-5},  // 358
    {0x1.ffec097f5af8ap-1, 0x1.1df0b2b89de2cp-6},  // 359
};

void RotateSamples(const PixelView& source, const PixelView& work, double sx, double sy,
                                     int32_t degrees, bool HighQualityInterpolation) {
  const int32_t sw = source.width;
  const int32_t sh = source.height;
  double c = 0;
  double s = 0;
  if (degrees % 90 == 0) {
    // Quarter turns exactly: cos and sin of the rounded radians are off zero by about 1e-16,
    // enough to push samples that lie on a pixel edge out of the image.
    static constexpr double kQuarter[4][2] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    const int32_t quarter = ((degrees / 90) % 4 + 4) % 4;
    c = kQuarter[quarter][0];
    s = kQuarter[quarter][1];
  } else if (degrees > -360 && degrees < 360) {
    const double* turn = kWholeDegrees[degrees < 0 ? -degrees : degrees];
    c = turn[0];
    s = degrees < 0 ? -turn[1] : turn[1];
  } else {
    const double r = -(4 * std::atan(1.0)) * degrees / 180;
    c = std::cos(r);
    s = std::sin(r);
  }
  const int32_t xc = sw / 2;
  const int32_t yc = sh / 2;
  const int32_t ox = (work.width - sw) / 2;
  const int32_t oy = (work.height - sh) / 2;

  // xs = xc + (j - xc) x c / sx + (i - yc) x s / sx and ys = yc + (i - yc) x c / sy - (j - xc) x s / sy,
  // evaluated left to right: the column parts and the row parts come from tables, and each pixel
  // adds (or subtracts) the two in the same order.
  const auto width = static_cast<std::size_t>(work.width);
  const bool wide = blend_simd::WideKernelsAvailable();
  std::vector<double> xsColumn(width);
  std::vector<double> ysColumn(width);
  for (std::size_t u = 0; u < width; ++u) {
    const double j = static_cast<double>(static_cast<int64_t>(u) - ox);
    xsColumn[u] = xc + (j - xc) * c / sx;
    ysColumn[u] = (j - xc) * s / sy;
  }
  for (int32_t v = 0; v < work.height; ++v) {
    const double i = static_cast<double>(static_cast<int64_t>(v) - oy);
    const double xsRow = (i - yc) * s / sx;
    const double ysRow = yc + (i - yc) * c / sy;
    uint8_t* out = work.Row(v);
    if (wide) {
      resample_simd::RotateRow(source.bits, source.stride, sw, sh, xsColumn.data(), ysColumn.data(), xsRow, ysRow, 0,
                               width, HighQualityInterpolation, out);
      continue;
    }
    for (std::size_t u = 0; u < width; ++u) {
      const double xs = xsColumn[u] + xsRow;
      const double ys = ysRow - ysColumn[u];
      if (!(xs >= 0 && xs < sw && ys >= 0 && ys < sh)) continue;
      // Both are non-negative here: truncation is the floor.
      const auto x0 = static_cast<int32_t>(xs);
      const auto y0 = static_cast<int32_t>(ys);
      if (HighQualityInterpolation) {
        BilinearSample(source, ColumnTaps(xs, x0, sw), RowTaps(ys, y0, sh), out + 4 * u);
      } else {
        StorePixel(out + 4 * u, LoadPixel(source.Pixel(x0, y0)));
      }
    }
  }
}

}  // namespace

void RotateInto(const PixelView& source, const PixelView& work, double sx, double sy, int32_t degrees,
                bool HighQualityInterpolation) {
  if (source.bits == nullptr || source.width <= 0 || source.height <= 0) return;
  if (work.bits == nullptr || work.width <= 0 || work.height <= 0) return;
  if (!(sx > 0) || !(sy > 0)) return;
  RotateSamples(source, work, sx, sy, degrees, HighQualityInterpolation);
}

}  // namespace tarvix::pixel_ops
