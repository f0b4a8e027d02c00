// The AVX2 kernels of the certified bilinear scaler; see resample_simd.h and resample.cpp.
#include "imaging/resample_simd.h"

#include <cstring>

#include "imaging/avx2_target.h"

#define TARVIX_WIDE_RESAMPLE TARVIX_AVX2_KERNELS

namespace tarvix::resample_simd {

#if TARVIX_WIDE_RESAMPLE

TARVIX_AVX2_BEGIN

namespace {

constexpr float kMargin = 1.0f / 4096;  // the certificate's e (resample.cpp)

inline __m128i LoadPixel(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

inline __m256d PixelAsDoubles(const uint8_t* p) { return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(LoadPixel(p))); }

// Byte shuffles for four pixels in 32-bit lanes: pick[c] moves byte c of each lane to the lane's
// low byte, the rest zero. (Plain bytes worked out at compile time: nothing here runs before the
// processor is checked.)
struct Shuffles {
  alignas(16) uint8_t pick[4][16];
  constexpr Shuffles() : pick{} {
    for (int c = 0; c < 4; ++c) {
      for (int b = 0; b < 16; ++b) pick[c][b] = b % 4 == 0 ? static_cast<uint8_t>(b + c) : 0x80;
    }
  }
};
constexpr Shuffles kShuffles;

inline __m128i Bytes(const uint8_t (&bytes)[16]) { return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes)); }

// The four products' weights of four samples, a sample a lane.
struct LaneWeights {
  __m256d w00, w01, w10, w11;
};

// Channel c of the rule's bytes of four samples, one in each 32-bit lane: w00 x a0 + w01 x a1,
// then + w10 x b0, then + w11 x b1, truncated (a0 .. b1 hold the taps' pixels).
inline __m256d Channel(__m128i pixels, __m128i pick) { return _mm256_cvtepi32_pd(_mm_shuffle_epi8(pixels, pick)); }

inline __m128i ChannelSums(int c, const LaneWeights& w, __m128i a0, __m128i a1, __m128i b0, __m128i b1) {
  const __m128i pick = Bytes(kShuffles.pick[c]);
  __m256d sum = _mm256_add_pd(_mm256_mul_pd(w.w00, Channel(a0, pick)), _mm256_mul_pd(w.w01, Channel(a1, pick)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(w.w10, Channel(b0, pick)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(w.w11, Channel(b1, pick)));
  return _mm256_cvttpd_epi32(sum);
}

// All four channels of the rule's bytes of four samples, a pixel a lane.
inline __m128i LaneSums(const LaneWeights& w, __m128i a0, __m128i a1, __m128i b0, __m128i b1) {
  const __m128i blue = ChannelSums(0, w, a0, a1, b0, b1), green = ChannelSums(1, w, a0, a1, b0, b1);
  const __m128i red = ChannelSums(2, w, a0, a1, b0, b1), alpha = ChannelSums(3, w, a0, a1, b0, b1);
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(blue, green), _mm_packs_epi32(red, alpha));
  // Channel-major bytes (B of the four, then G, ...) turned pixel-major.
  return _mm_shuffle_epi8(bytes, _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
}

}  // namespace

void ConvertRow(const uint8_t* row, int32_t width, float* out) {
  int32_t x = 0;
  for (; x + 2 <= width; x += 2) {
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * x));
    _mm256_storeu_ps(out + 4 * x, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes)));
  }
  for (; x < width; ++x) {
    for (int c = 0; c < 4; ++c) out[4 * x + c] = row[4 * x + c];
  }
}

void CombineColumns(const float* f, const int32_t* firsts, const int32_t* seconds, const float* w0, const float* w1,
                    std::size_t count, float* out) {
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + firsts[i])),
                                          _mm_loadu_ps(f + firsts[i + 1]), 1);
    const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(f + seconds[i])),
                                          _mm_loadu_ps(f + seconds[i + 1]), 1);
    _mm256_storeu_ps(out + 4 * i, _mm256_add_ps(_mm256_mul_ps(a, _mm256_loadu_ps(w0 + 4 * i)),
                                                _mm256_mul_ps(b, _mm256_loadu_ps(w1 + 4 * i))));
  }
  for (; i < count; ++i) {
    _mm_storeu_ps(out + 4 * i, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(f + firsts[i]), _mm_loadu_ps(w0 + 4 * i)),
                                          _mm_mul_ps(_mm_loadu_ps(f + seconds[i]), _mm_loadu_ps(w1 + 4 * i))));
  }
}

namespace {

// The 8 bytes of pixels `left` and left + 1 of a row.
inline __m128i PairBytes(const uint8_t* row, int32_t left) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 4 * static_cast<std::size_t>(left)));
}

}  // namespace

void CombinePairs(const uint8_t* row, const int32_t* lefts, const float* weights, std::size_t count, float* out) {
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    // Each column's pair widened straight from memory (one load and one shuffle each).
    const __m256 p = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(PairBytes(row, lefts[i]))),
                                   _mm256_loadu_ps(weights + 8 * i));
    const __m256 q = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(PairBytes(row, lefts[i + 1]))),
                                   _mm256_loadu_ps(weights + 8 * i + 8));
    // Left products of both columns plus their right products.
    const __m256 leftProducts = _mm256_permute2f128_ps(p, q, 0x20), rightProducts = _mm256_permute2f128_ps(p, q, 0x31);
    _mm256_storeu_ps(out + 4 * i, _mm256_add_ps(leftProducts, rightProducts));
  }
  for (; i < count; ++i) {
    int64_t pair;
    std::memcpy(&pair, row + 4 * static_cast<std::size_t>(lefts[i]), 8);
    const __m256 p = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(pair))),
                                   _mm256_loadu_ps(weights + 8 * i));
    _mm_storeu_ps(out + 4 * i, _mm_add_ps(_mm256_castps256_ps128(p), _mm256_extractf128_ps(p, 1)));
  }
}

namespace {

// For each set of uncertain pixels among eight (a bit each), their positions in order.
struct Positions {
  alignas(8) uint8_t at[256][8];
  constexpr Positions() : at{} {
    for (int mask = 0; mask < 256; ++mask) {
      int n = 0;
      for (int p = 0; p < 8; ++p) {
        if ((mask >> p) & 1) at[mask][n++] = static_cast<uint8_t>(p);
      }
    }
  }
};
constexpr Positions kPositions;

constexpr int32_t kAlphaBits = static_cast<int32_t>(0xFF000000u);  // a pixel's alpha byte in its 32-bit lane

// The positions of the set bits of `mask` (eight bits), in order, as 32-bit lanes.
inline __m256i Positions8(uint32_t mask) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(kPositions.at[mask])));
}

// The certified bytes of two pixels (8 floats) and the lanes whose certificate holds.
inline __m256i Certify(const float* h0, const float* h1, __m256 v0, __m256 v1, __m256i& same) {
  const __m256 margin = _mm256_set1_ps(kMargin);
  const __m256 f = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(h0), v0), _mm256_mul_ps(_mm256_loadu_ps(h1), v1));
  const __m256i low = _mm256_cvttps_epi32(_mm256_sub_ps(f, margin));
  same = _mm256_cmpeq_epi32(low, _mm256_cvttps_epi32(_mm256_add_ps(f, margin)));
  return low;
}

}  // namespace

std::size_t CertifyRow(const float* h0, const float* h1, float wy0, float wy1, std::size_t count, uint8_t* out,
                       uint32_t* uncertain, uint32_t* alphaOnly, std::size_t& nAlpha) {
  nAlpha = 0;
  const __m256 v0 = _mm256_set1_ps(wy0), v1 = _mm256_set1_ps(wy1);
  // packs and packus interleave the 128-bit halves: pixels i, i+2, i+4, i+6 | i+1, i+3, i+5, i+7.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t n = 0;
  std::size_t i = 0;
  // `uncertain` and `alphaOnly` have room for count + 8 entries: eight are written at a time.
  for (; i + 8 <= count; i += 8) {
    __m256i s0, s1, s2, s3;
    const std::size_t at = 4 * i;
    const __m256i l0 = Certify(h0 + at, h1 + at, v0, v1, s0);
    const __m256i l1 = Certify(h0 + at + 8, h1 + at + 8, v0, v1, s1);
    const __m256i l2 = Certify(h0 + at + 16, h1 + at + 16, v0, v1, s2);
    const __m256i l3 = Certify(h0 + at + 24, h1 + at + 24, v0, v1, s3);
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(l0, l1), _mm256_packs_epi32(l2, l3));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_permutevar8x32_epi32(bytes, order));
    const __m256i certain = _mm256_permutevar8x32_epi32(
        _mm256_packs_epi16(_mm256_packs_epi32(s0, s1), _mm256_packs_epi32(s2, s3)), order);
    const __m256i all = _mm256_set1_epi32(-1);
    const auto unsure = static_cast<uint32_t>(
        _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(certain, all)))) ^ 0xFFu;
    // Pixels with an uncertain colour channel (B, G or R), and those where only alpha is.
    const auto colour = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(
                            _mm256_cmpeq_epi32(_mm256_or_si256(certain, _mm256_set1_epi32(kAlphaBits)), all)))) ^
                        0xFFu;
    const uint32_t alpha = unsure & ~colour;
    const __m256i first = _mm256_set1_epi32(static_cast<int32_t>(i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(uncertain + n), _mm256_add_epi32(first, Positions8(colour)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(alphaOnly + nAlpha), _mm256_add_epi32(first, Positions8(alpha)));
    n += static_cast<std::size_t>(__builtin_popcount(colour));
    nAlpha += static_cast<std::size_t>(__builtin_popcount(alpha));
  }
  for (; i < count; ++i) {
    const __m128 f = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(h0 + 4 * i), _mm_set1_ps(wy0)),
                                _mm_mul_ps(_mm_loadu_ps(h1 + 4 * i), _mm_set1_ps(wy1)));
    const __m128i low = _mm_cvttps_epi32(_mm_sub_ps(f, _mm_set1_ps(kMargin)));
    const __m128i same = _mm_cmpeq_epi32(low, _mm_cvttps_epi32(_mm_add_ps(f, _mm_set1_ps(kMargin))));
    const __m128i words = _mm_packs_epi32(low, low);
    const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + 4 * i, &pixel, 4);
    uncertain[n] = static_cast<uint32_t>(i);
    n += _mm_movemask_ps(_mm_castsi128_ps(same)) == 0xF ? 0 : 1;
  }
  return n;
}

void ExactPixels(const uint8_t* rowFirst, const uint8_t* rowSecond, const Taps& row, const Taps* columns,
                 const uint32_t* pixels, std::size_t n, bool alphaOnly, uint8_t* out) {
  const __m256d wy0 = _mm256_set1_pd(row.wFirst), wy1 = _mm256_set1_pd(row.wSecond);
  std::size_t k = 0;
  // Four pixels at a time, a pixel a lane, where all four have two columns: both taps of a row in
  // one 8-byte load, then per channel the same products and sums as below.
  for (; k + 4 <= n; k += 4) {
    const uint32_t* at = pixels + k;
    const Taps* t[4] = {&columns[at[0]], &columns[at[1]], &columns[at[2]], &columns[at[3]]};
    if (t[0]->second == t[0]->first || t[1]->second == t[1]->first || t[2]->second == t[2]->first ||
        t[3]->second == t[3]->first) {
      break;
    }
    const auto pair = [](const uint8_t* r, const Taps* taps) {
      int64_t v;
      std::memcpy(&v, r + 4 * static_cast<std::size_t>(taps->first), 8);
      return v;
    };
    const __m128 a01 = _mm_castsi128_ps(_mm_set_epi64x(pair(rowFirst, t[1]), pair(rowFirst, t[0])));
    const __m128 a23 = _mm_castsi128_ps(_mm_set_epi64x(pair(rowFirst, t[3]), pair(rowFirst, t[2])));
    const __m128 b01 = _mm_castsi128_ps(_mm_set_epi64x(pair(rowSecond, t[1]), pair(rowSecond, t[0])));
    const __m128 b23 = _mm_castsi128_ps(_mm_set_epi64x(pair(rowSecond, t[3]), pair(rowSecond, t[2])));
    const __m256d wx0 = _mm256_setr_pd(t[0]->wFirst, t[1]->wFirst, t[2]->wFirst, t[3]->wFirst);
    const __m256d wx1 = _mm256_setr_pd(t[0]->wSecond, t[1]->wSecond, t[2]->wSecond, t[3]->wSecond);
    const LaneWeights w{_mm256_mul_pd(wx0, wy0), _mm256_mul_pd(wx1, wy0), _mm256_mul_pd(wx0, wy1),
                        _mm256_mul_pd(wx1, wy1)};
    const __m128i a0 = _mm_castps_si128(_mm_shuffle_ps(a01, a23, 0x88));
    const __m128i a1 = _mm_castps_si128(_mm_shuffle_ps(a01, a23, 0xDD));
    const __m128i b0 = _mm_castps_si128(_mm_shuffle_ps(b01, b23, 0x88));
    const __m128i b1 = _mm_castps_si128(_mm_shuffle_ps(b01, b23, 0xDD));
    alignas(16) uint32_t bytes[4];
    if (alphaOnly) {
      // Their colour bytes in `out` are the certified ones.
      _mm_store_si128(reinterpret_cast<__m128i*>(bytes), ChannelSums(3, w, a0, a1, b0, b1));
      for (std::size_t lane = 0; lane < 4; ++lane) {
        out[4 * static_cast<std::size_t>(at[lane]) + 3] = static_cast<uint8_t>(bytes[lane]);
      }
      continue;
    }
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), LaneSums(w, a0, a1, b0, b1));
    for (std::size_t lane = 0; lane < 4; ++lane) {
      std::memcpy(out + 4 * static_cast<std::size_t>(at[lane]), &bytes[lane], 4);
    }
  }
  for (; k < n; ++k) {
    const uint32_t i = pixels[k];
    const Taps& t = columns[i];
    const __m256d wx0 = _mm256_set1_pd(t.wFirst), wx1 = _mm256_set1_pd(t.wSecond);
    // The rule's order: w00 x a0 + w01 x a1, then + w10 x b0, then + w11 x b1; one channel a lane.
    __m256d sum = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(wx0, wy0), PixelAsDoubles(rowFirst + 4 * t.first)),
                                _mm256_mul_pd(_mm256_mul_pd(wx1, wy0), PixelAsDoubles(rowFirst + 4 * t.second)));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(wx0, wy1), PixelAsDoubles(rowSecond + 4 * t.first)));
    sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(wx1, wy1), PixelAsDoubles(rowSecond + 4 * t.second)));
    const __m128i words = _mm_packs_epi32(_mm256_cvttpd_epi32(sum), _mm_setzero_si128());
    const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + 4 * static_cast<std::size_t>(i), &pixel, 4);
  }
}

namespace {

// The rule's taps of one axis at position p (0 <= p < size), as ColumnTaps in resample.cpp.
inline Taps AxisTaps(double p, int32_t size) {
  Taps t;
  t.first = static_cast<int32_t>(p);
  t.second = t.first;
  if (t.first == size - 1) return t;
  const double f = p - t.first;
  t.second = t.first + 1;
  t.wFirst = 1 - f;
  t.wSecond = f;
  return t;
}

// The rotation's positions of four samples of a row: xs = xsColumn[u] + xsRow, ys = ysRow -
// ysColumn[u], and the lanes (all ones) where 0 <= xs < sw and 0 <= ys < sh.
class SamplePositions {
 public:
  SamplePositions(double xsRow, double ysRow, int32_t sw, int32_t sh)
      : xr_(_mm256_set1_pd(xsRow)), yr_(_mm256_set1_pd(ysRow)), width_(_mm256_set1_pd(sw)),
        height_(_mm256_set1_pd(sh)) {}
  __m256d Inside(const double* xsColumn, const double* ysColumn, __m256d& xs, __m256d& ys) const {
    const __m256d zero = _mm256_setzero_pd();
    xs = _mm256_add_pd(_mm256_loadu_pd(xsColumn), xr_);
    ys = _mm256_sub_pd(yr_, _mm256_loadu_pd(ysColumn));
    return _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(xs, zero, _CMP_GE_OQ), _mm256_cmp_pd(xs, width_, _CMP_LT_OQ)),
                         _mm256_and_pd(_mm256_cmp_pd(ys, zero, _CMP_GE_OQ), _mm256_cmp_pd(ys, height_, _CMP_LT_OQ)));
  }

 private:
  __m256d xr_, yr_, width_, height_;
};

// The 64-bit lane masks narrowed to 32 bits: the low half of each.
inline __m128i NarrowMask(__m256d inside) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castpd_ps(_mm256_castpd256_pd128(inside)),
                                         _mm_castpd_ps(_mm256_extractf128_pd(inside, 1)), 0x88));
}

inline void BilinearSample(const uint8_t* bits, std::size_t stride, const Taps& tx, const Taps& ty, uint8_t* out) {
  const uint8_t* rowFirst = bits + static_cast<std::size_t>(ty.first) * stride;
  const uint8_t* rowSecond = bits + static_cast<std::size_t>(ty.second) * stride;
  const __m256d wx0 = _mm256_set1_pd(tx.wFirst), wx1 = _mm256_set1_pd(tx.wSecond);
  const __m256d wy0 = _mm256_set1_pd(ty.wFirst), wy1 = _mm256_set1_pd(ty.wSecond);
  __m256d sum = _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(wx0, wy0), PixelAsDoubles(rowFirst + 4 * tx.first)),
                              _mm256_mul_pd(_mm256_mul_pd(wx1, wy0), PixelAsDoubles(rowFirst + 4 * tx.second)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(wx0, wy1), PixelAsDoubles(rowSecond + 4 * tx.first)));
  sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_mul_pd(wx1, wy1), PixelAsDoubles(rowSecond + 4 * tx.second)));
  const __m128i words = _mm_packs_epi32(_mm256_cvttpd_epi32(sum), _mm_setzero_si128());
  const int32_t pixel = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(out, &pixel, 4);
}

}  // namespace

void RotateRow(const uint8_t* bits, std::size_t stride, int32_t sw, int32_t sh, const double* xsColumn,
               const double* ysColumn, double xsRow, double ysRow, std::size_t begin, std::size_t end, bool bilinear,
               uint8_t* out) {
  std::size_t u = begin;
  if (!bilinear) {
    // Four samples at a time: the positions and the test in double lanes, the pixels gathered
    // by their byte offsets and stored where the test holds.
    const SamplePositions at(xsRow, ysRow, sw, sh);
    const __m128i rowBytes = _mm_set1_epi32(static_cast<int32_t>(stride));
    for (; u + 4 <= end; u += 4) {
      __m256d xs, ys;
      const __m256d inside = at.Inside(xsColumn + u, ysColumn + u, xs, ys);
      if (_mm256_movemask_pd(inside) == 0) continue;
      const __m128i mask = NarrowMask(inside);
      // Positions outside give any index; their lanes are neither read nor written.
      const __m128i x0 = _mm_and_si128(_mm256_cvttpd_epi32(_mm256_and_pd(xs, inside)), mask);
      const __m128i y0 = _mm_and_si128(_mm256_cvttpd_epi32(_mm256_and_pd(ys, inside)), mask);
      const __m128i offsets = _mm_add_epi32(_mm_mullo_epi32(y0, rowBytes), _mm_slli_epi32(x0, 2));
      const __m128i pixels = _mm_mask_i32gather_epi32(_mm_setzero_si128(), reinterpret_cast<const int*>(bits), offsets,
                                                      mask, 1);
      _mm_maskstore_epi32(reinterpret_cast<int*>(out + 4 * u), mask, pixels);
    }
  }
  if (bilinear) {
    // Four samples at a time, a sample a lane: the taps and weights of AxisTaps, the four pixels
    // gathered, then per channel the products and sums of BilinearSample in the same order.
    const SamplePositions at(xsRow, ysRow, sw, sh);
    const __m256d one = _mm256_set1_pd(1);
    const __m128i lastColumn = _mm_set1_epi32(sw - 1), lastRow = _mm_set1_epi32(sh - 1);
    const __m128i rowBytes = _mm_set1_epi32(static_cast<int32_t>(stride));
    for (; u + 4 <= end; u += 4) {
      __m256d xs, ys;
      const __m256d inside = at.Inside(xsColumn + u, ysColumn + u, xs, ys);
      if (_mm256_movemask_pd(inside) == 0) continue;
      const __m128i mask = NarrowMask(inside);
      // Lanes outside sample position 0 (in range, never read nor written).
      const __m256d x = _mm256_and_pd(xs, inside), y = _mm256_and_pd(ys, inside);
      const __m128i x0 = _mm256_cvttpd_epi32(x), y0 = _mm256_cvttpd_epi32(y);
      // A single tap (the last column or the top row): weights 1 and 0, both taps the same.
      const __m128i xSingle = _mm_cmpeq_epi32(x0, lastColumn), ySingle = _mm_cmpeq_epi32(y0, lastRow);
      const __m256d xAlone = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(xSingle));
      const __m256d yAlone = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(ySingle));
      const __m256d fx = _mm256_sub_pd(x, _mm256_cvtepi32_pd(x0)), fy = _mm256_sub_pd(y, _mm256_cvtepi32_pd(y0));
      const __m256d wx0 = _mm256_blendv_pd(_mm256_sub_pd(one, fx), one, xAlone);
      const __m256d wx1 = _mm256_andnot_pd(xAlone, fx);
      const __m256d wy0 = _mm256_blendv_pd(_mm256_sub_pd(one, fy), one, yAlone);
      const __m256d wy1 = _mm256_andnot_pd(yAlone, fy);
      // x + 1 unless alone (the mask is -1 there).
      const __m128i x1 = _mm_add_epi32(x0, _mm_andnot_si128(xSingle, _mm_set1_epi32(1)));
      const __m128i y1 = _mm_add_epi32(y0, _mm_andnot_si128(ySingle, _mm_set1_epi32(1)));
      const __m128i row0 = _mm_mullo_epi32(y0, rowBytes), row1 = _mm_mullo_epi32(y1, rowBytes);
      const __m128i col0 = _mm_slli_epi32(x0, 2), col1 = _mm_slli_epi32(x1, 2);
      __m128i a0, a1, b0, b1;
      if (_mm256_movemask_pd(inside) == 0xF && _mm_movemask_epi8(xSingle) == 0) {
        // All four inside with two columns each: both taps of a row in one 8-byte load.
        alignas(16) int32_t first[4], second[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(first), _mm_add_epi32(row0, col0));
        _mm_store_si128(reinterpret_cast<__m128i*>(second), _mm_add_epi32(row1, col0));
        const auto pair = [&](int32_t offset) {
          int64_t v;
          std::memcpy(&v, bits + static_cast<uint32_t>(offset), 8);
          return v;
        };
        const __m128 a01 = _mm_castsi128_ps(_mm_set_epi64x(pair(first[1]), pair(first[0])));
        const __m128 a23 = _mm_castsi128_ps(_mm_set_epi64x(pair(first[3]), pair(first[2])));
        const __m128 b01 = _mm_castsi128_ps(_mm_set_epi64x(pair(second[1]), pair(second[0])));
        const __m128 b23 = _mm_castsi128_ps(_mm_set_epi64x(pair(second[3]), pair(second[2])));
        a0 = _mm_castps_si128(_mm_shuffle_ps(a01, a23, 0x88));
        a1 = _mm_castps_si128(_mm_shuffle_ps(a01, a23, 0xDD));
        b0 = _mm_castps_si128(_mm_shuffle_ps(b01, b23, 0x88));
        b1 = _mm_castps_si128(_mm_shuffle_ps(b01, b23, 0xDD));
      } else {
        const auto* base = reinterpret_cast<const int*>(bits);
        const __m128i none = _mm_setzero_si128();
        a0 = _mm_mask_i32gather_epi32(none, base, _mm_add_epi32(row0, col0), mask, 1);
        a1 = _mm_mask_i32gather_epi32(none, base, _mm_add_epi32(row0, col1), mask, 1);
        b0 = _mm_mask_i32gather_epi32(none, base, _mm_add_epi32(row1, col0), mask, 1);
        b1 = _mm_mask_i32gather_epi32(none, base, _mm_add_epi32(row1, col1), mask, 1);
      }
      const LaneWeights w{_mm256_mul_pd(wx0, wy0), _mm256_mul_pd(wx1, wy0), _mm256_mul_pd(wx0, wy1),
                          _mm256_mul_pd(wx1, wy1)};
      const __m128i pixels = LaneSums(w, a0, a1, b0, b1);
      _mm_maskstore_epi32(reinterpret_cast<int*>(out + 4 * u), mask, pixels);
    }
  }
  for (; u < end; ++u) {
    const double xs = xsColumn[u] + xsRow;
    const double ys = ysRow - ysColumn[u];
    if (!(xs >= 0 && xs < sw && ys >= 0 && ys < sh)) continue;
    if (bilinear) {
      BilinearSample(bits, stride, AxisTaps(xs, sw), AxisTaps(ys, sh), out + 4 * u);
    } else {
      std::memcpy(out + 4 * u, bits + static_cast<std::size_t>(static_cast<int32_t>(ys)) * stride +
                                    static_cast<std::size_t>(static_cast<int32_t>(xs)) * 4, 4);
    }
  }
}

TARVIX_AVX2_END

#else  // !TARVIX_WIDE_RESAMPLE: never called (the wide kernels are never available).

void ConvertRow(const uint8_t*, int32_t, float*) {}
void CombineColumns(const float*, const int32_t*, const int32_t*, const float*, const float*, std::size_t, float*) {}
void CombinePairs(const uint8_t*, const int32_t*, const float*, std::size_t, float*) {}
std::size_t CertifyRow(const float*, const float*, float, float, std::size_t, uint8_t*, uint32_t*, uint32_t*,
                       std::size_t&) {
  return 0;
}
void ExactPixels(const uint8_t*, const uint8_t*, const Taps&, const Taps*, const uint32_t*, std::size_t, bool,
                 uint8_t*) {}
void RotateRow(const uint8_t*, std::size_t, int32_t, int32_t, const double*, const double*, double, double, std::size_t,
               std::size_t, bool, uint8_t*) {}

#endif

}  // namespace tarvix::resample_simd
