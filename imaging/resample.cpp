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

#include "imaging/c32bppDIB.h"
#include "imaging/pixel_ops.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace tarvix::pixel_ops {
namespace {

#if (defined(__i386__) || defined(__x86_64__)) && defined(__GNUC__) && !defined(__SSE2_MATH__)
// x87 arithmetic (the 32-bit build) keeps 64-bit mantissas in its registers, which changes the
// last bits of products and sums and so, now and then, a floored byte. With the precision control
// at 53 bits every operation rounds as IEEE double does, and the bytes match the other builds.
// The compiler may move register arithmetic across the switch, so it is made in the public
// routines and the arithmetic lives in functions that are never inlined into them.
class DoubleRounding {
 public:
  DoubleRounding() {
    __asm__ volatile("fnstcw %0" : "=m"(saved_));
    const uint16_t word = static_cast<uint16_t>((saved_ & ~0x0300u) | 0x0200u);
    __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
  }
  ~DoubleRounding() { __asm__ volatile("fldcw %0" : : "m"(saved_) : "memory"); }
  DoubleRounding(const DoubleRounding&) = delete;
  DoubleRounding& operator=(const DoubleRounding&) = delete;

 private:
  uint16_t saved_ = 0;
};
#else
// SSE2 arithmetic rounds every operation to double already.
class DoubleRounding {};
#endif

// Forces a value through a single-precision store (x87 registers would otherwise keep more bits).
float StoredFloat(float value) {
  volatile float stored = value;
  return stored;
}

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
// One axis of the two-by-two rule. Columns: x0 with weight 1 - fx and x0 + 1 with weight fx, or
// the last column alone with weight 1. Memory rows: y0 with weight fy and y0 - 1 with weight
// 1 - fy, or row 0 alone with weight 1. A tap that is not used gets weight 0 and points at the
// first tap, so it reads a byte inside the block and adds exactly nothing (x + 0 = x): the sum
// is that of the skipped term.
struct Taps {
  int32_t first = 0;
  int32_t second = 0;
  double wFirst = 1;
  double wSecond = 0;
};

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

Taps RowTaps(double ys, int32_t y0) {
  Taps t;
  t.first = y0;
  t.second = t.first;
  if (t.first == 0) return t;
  const double fy = ys - t.first;
  t.second = t.first - 1;
  t.wFirst = fy;
  t.wSecond = 1 - fy;
  return t;
}

// Each byte = floor(sum of weight_x x weight_y x byte), summed row y0 first, then row y0 - 1,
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

// ---- Any other bilinear sampling, in double precision with the rule's own operations.
void DoubleRows(const PixelView& source, const PixelView& target, std::vector<Taps> columns,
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

// ---- The scaler, shared by both overloads: `target` receives columns cx .. cx + target.width - 1
// of the W x H resampled image and its memory rows 0 .. target.height - 1.
[[gnu::noinline]] void Resample(const PixelView& source, const PixelView& target, int32_t cx, int32_t W, int32_t H,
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
    rows[y] = RowTaps(ys, FloorToIndex(ys, sh - 1));
  }
  if (AllSingle(columns) && AllSingle(rows)) {
    GatherRows(source, target, SingleTaps(columns), SingleTaps(rows));
  } else if (sw >= 2 && FitsWeightBits(columns) && FitsWeightBits(rows)) {
    IntegerRows(source, target, columns, rows);
  } else {
    DoubleRows(source, target, std::move(columns), rows);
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
    [[maybe_unused]] const DoubleRounding rounding{};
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
  [[maybe_unused]] const DoubleRounding rounding{};
  Resample(source, target, 0, target.width, target.height, HighQualityInterpolation);
  return true;
}

void ApplyLightAdjustment(const PixelView& block, float L) {
  if (L == 0 || block.bits == nullptr) return;
  // a = L / 100 x 255 in single precision, once; then d = round(a x A) \ 255 for each alpha A.
  // a x A is exact in double (24 by 8 bits), and rint rounds halves to even.
  const float a = StoredFloat(StoredFloat(L / 100.0f) * 255.0f);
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

[[gnu::noinline]] void RotateSamples(const PixelView& source, const PixelView& work, double sx, double sy,
                                     int32_t degrees, bool HighQualityInterpolation) {
  const int32_t sw = source.width;
  const int32_t sh = source.height;
  const double r = -(4 * std::atan(1.0)) * degrees / 180;
  const double c = std::cos(r);
  const double s = std::sin(r);
  const int32_t xc = sw / 2;
  const int32_t yc = sh / 2;
  const int32_t ox = (work.width - sw) / 2;
  const int32_t oy = (work.height - sh) / 2;

  // xs = xc + (j - xc) x c / sx + (i - yc) x s / sx and ys = yc + (i - yc) x c / sy - (j - xc) x s / sy,
  // evaluated left to right: the column parts and the row parts come from tables, and each pixel
  // adds (or subtracts) the two in the same order.
  const auto width = static_cast<std::size_t>(work.width);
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
    for (std::size_t u = 0; u < width; ++u) {
      const double xs = xsColumn[u] + xsRow;
      const double ys = ysRow - ysColumn[u];
      if (!(xs >= 0 && xs < sw && ys >= 0 && ys < sh)) continue;
      // Both are non-negative here: truncation is the floor.
      const auto x0 = static_cast<int32_t>(xs);
      const auto y0 = static_cast<int32_t>(ys);
      if (HighQualityInterpolation) {
        BilinearSample(source, ColumnTaps(xs, x0, sw), RowTaps(ys, y0), out + 4 * u);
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
  [[maybe_unused]] const DoubleRounding rounding{};
  RotateSamples(source, work, sx, sy, degrees, HighQualityInterpolation);
}

}  // namespace tarvix::pixel_ops
