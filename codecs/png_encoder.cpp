// The PNG encoder (ISO/IEC 15948): pixels in, bytes out. It reads premultiplied pixels and picks the smallest
// colour type that holds it: an 8-bit palette when there are at most 256 distinct pixel values
// (grey when they are all grey), otherwise RGB, RGB with a transparent grey key, or RGBA. Palette
// and grey rows are not filtered; RGB and RGBA rows use the Paeth filter. The filtered image is
// compressed in one piece by the zlib library found at run time and written as one IDAT chunk.
//
// What it deliberately does not do: write ancillary chunks other than tRNS, bit depths other than
// 8, or interlaced images. Without a zlib library there is no encoding at all.
#include "codecs/png_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvix {
namespace {

// Pixels are read as 32-bit numbers whose bytes are B, G, R, A in memory order.
static_assert(std::endian::native == std::endian::little, "pixel values are read as little-endian numbers");

constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

constexpr uint8_t kColourGrey = 0;
constexpr uint8_t kColourRgb = 2;
constexpr uint8_t kColourPalette = 3;
constexpr uint8_t kColourRgba = 6;

constexpr uint8_t kFilterNone = 0;
constexpr uint8_t kFilterPaeth = 4;

constexpr std::size_t kMaxPaletteEntries = 256;
// A chunk's data length is a 31-bit number.
constexpr uint64_t kMaxChunkLength = 0x7FFFFFFFu;

constexpr uint8_t Blue(uint32_t v) { return static_cast<uint8_t>(v); }
constexpr uint8_t Green(uint32_t v) { return static_cast<uint8_t>(v >> 8); }
constexpr uint8_t Red(uint32_t v) { return static_cast<uint8_t>(v >> 16); }
constexpr uint8_t AlphaOf(uint32_t v) { return static_cast<uint8_t>(v >> 24); }

// x \ a for x below 2^16 and a from 1 to 255 without a division: (x * m) >> 32 with m = 2^32 / a
// rounded up is exact there (its error, below x / 2^32, stays under 1 / a).
constexpr std::array<uint64_t, 256> kReciprocals = [] {
  std::array<uint64_t, 256> m{};
  for (std::size_t a = 1; a < 256; ++a) m[a] = ((uint64_t{1} << 32) + a - 1) / a;
  return m;
}();

// Straight colour for a partly transparent pixel, rounded up: the smallest straight value that
// premultiplies (c * a \ 255) back to the stored byte. Rounding down instead would lose up to one
// level on every save and load, so that repeated round trips darken the image step by step.
// A byte above its alpha (not a valid premultiplied pixel) gives 255.
constexpr uint8_t Straight(uint8_t c, uint8_t a) {
  if (a == 0 || a == 255) return c;
  const auto straight = static_cast<unsigned>(((c * 255u + a - 1) * kReciprocals[a]) >> 32);
  return static_cast<uint8_t>(straight > 255 ? 255 : straight);
}
static_assert(Straight(1, 2) == 128 && Straight(100, 254) == 101 && Straight(200, 100) == 255);

inline uint32_t LoadPixel(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The end of the run of pixels equal to `v` that starts at pixel i of a row of `width` pixels.
inline std::size_t RunEnd(const uint8_t* row, std::size_t i, std::size_t width, uint32_t v) {
#if defined(__SSE2__)
  const __m128i four = _mm_set1_epi32(static_cast<int>(v));
  for (; i + 4 <= width; i += 4) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i * 4));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(pixels, four)) != 0xFFFF) break;
  }
#endif
  while (i < width && LoadPixel(row + i * 4) == v) ++i;
  return i;
}

// A block of bytes that is written before it is read: large ones are not zero-filled first (which
// would touch every page of a block whose use may be a small part of it).
struct ByteBlock {
  std::unique_ptr<uint8_t[]> bytes;
  std::size_t size = 0;

  void Allocate(std::size_t n) {
    bytes.reset(new uint8_t[n]);
    size = n;
  }
  uint8_t* data() const { return bytes.get(); }
};

// ---- Analysis ---------------------------------------------------------------------------------

// What the analysis decided: the colour type, the palette (for types 0 and 3), the transparency.
struct Analysis {
  uint8_t colourType = kColourRgb;
  // Palette and grey: the distinct pixel values, sorted ascending as signed numbers, and for each
  // the byte written for it (its palette index, or its grey level).
  std::vector<uint32_t> values;
  std::array<uint8_t, kMaxPaletteEntries> sampleOf{};
  // Palette: PLTE colours (3 bytes per entry) and the tRNS alpha bytes.
  std::vector<uint8_t> plte;
  std::vector<uint8_t> trnsAlpha;
  // Grey and RGB: the transparent key level (-1 = none); RGB keys are grey (m, m, m).
  int32_t key = -1;
};

// The distinct values of the buffer in ascending signed order, by binary search and insertion.
// False at the 257th distinct value: the image is not a palette image.
bool CollectPalette(const PixelBuffer& image, std::vector<uint32_t>& values) {
  std::vector<int32_t> sorted;
  sorted.reserve(kMaxPaletteEntries);
  uint32_t last = 0;
  bool haveLast = false;
  const auto width = static_cast<std::size_t>(image.width);
  const uint8_t* previous = nullptr;
  for (int32_t r = 0; r < image.height; ++r) {
    const uint8_t* bits = image.StoredRow(r);
    // A row repeating the one before has no new values (interfaces repeat rows a lot).
    if (previous != nullptr && std::memcmp(bits, previous, width * 4) == 0) continue;
    previous = bits;
    for (std::size_t i = 0; i < width;) {
      const uint32_t v = LoadPixel(bits + i * 4);
      if (haveLast && v == last) {  // runs of one colour are the common case
        i = RunEnd(bits, i + 1, width, v);
        continue;
      }
      ++i;
      last = v;
      haveLast = true;
      const auto signedValue = static_cast<int32_t>(v);
      const auto at = std::lower_bound(sorted.begin(), sorted.end(), signedValue);
      if (at != sorted.end() && *at == signedValue) continue;
      if (sorted.size() == kMaxPaletteEntries) return false;
      sorted.insert(at, signedValue);
    }
  }
  values.resize(sorted.size());
  std::transform(sorted.begin(), sorted.end(), values.begin(), [](int32_t v) { return static_cast<uint32_t>(v); });
  return true;
}

// The palette decisions: grey or palette, the grey key, the palette order, PLTE and tRNS.
void AnalysePalette(bool hasAlpha, Analysis& a) {
  const std::size_t n = a.values.size();
  std::vector<uint8_t> alpha(n);
  std::size_t nonOpaque = 0;
  for (std::size_t i = 0; i < n; ++i) {
    alpha[i] = hasAlpha ? AlphaOf(a.values[i]) : uint8_t{255};
    if (alpha[i] != 255) ++nonOpaque;
  }

  // Grey needs every entry grey and at most one non-opaque entry, which must be fully
  // transparent: a grey key can say "invisible" but not "half visible", so a partly transparent
  // entry keeps the palette type, which holds its alpha exactly.
  bool grey = nonOpaque == 0 || (nonOpaque == 1 && std::find(alpha.begin(), alpha.end(), 0) != alpha.end());
  for (std::size_t i = 0; grey && i < n; ++i) {
    grey = Blue(a.values[i]) == Green(a.values[i]) && Blue(a.values[i]) == Red(a.values[i]);
  }
  if (grey) {
    a.colourType = kColourGrey;
    if (nonOpaque == 1) {
      // The smallest level that no opaque entry shows; there are at most 255 of them.
      std::array<bool, 256> used{};
      for (std::size_t i = 0; i < n; ++i) {
        if (alpha[i] == 255) used[Blue(a.values[i])] = true;
      }
      a.key = static_cast<int32_t>(std::find(used.begin(), used.end(), false) - used.begin());
    }
    for (std::size_t i = 0; i < n; ++i) {
      a.sampleOf[i] = alpha[i] == 0 ? static_cast<uint8_t>(a.key) : Blue(a.values[i]);
    }
    return;
  }

  a.colourType = kColourPalette;
  // Without transparency the sorted order stays. Otherwise the non-opaque entries lead, in sorted
  // order, so that tRNS is as short as it can be; the opaque ones fill the palette from its end.
  if (nonOpaque == 0) {
    for (std::size_t i = 0; i < n; ++i) a.sampleOf[i] = static_cast<uint8_t>(i);
  } else {
    std::size_t front = 0, back = n;
    for (std::size_t i = 0; i < n; ++i) a.sampleOf[i] = static_cast<uint8_t>(alpha[i] != 255 ? front++ : --back);
  }
  a.plte.assign(n * 3, 0);
  a.trnsAlpha.assign(nonOpaque, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const uint32_t v = a.values[i];
    uint8_t* rgb = &a.plte[std::size_t{a.sampleOf[i]} * 3];
    if (alpha[i] != 0) {
      rgb[0] = Straight(Red(v), alpha[i]);
      rgb[1] = Straight(Green(v), alpha[i]);
      rgb[2] = Straight(Blue(v), alpha[i]);
    }
    if (alpha[i] != 255) a.trnsAlpha[a.sampleOf[i]] = alpha[i];
  }
}

// Truecolour with alpha: RGB with a grey key when every pixel is opaque or all zero and some level
// is unused by the opaque pixels in one channel (blue, then green, then red); RGBA otherwise.
void AnalyseTruecolour(const PixelBuffer& image, bool hasAlpha, Analysis& a) {
  a.colourType = kColourRgb;
  if (!hasAlpha) return;
  std::array<std::array<uint8_t, 256>, 3> used{};  // per channel B, G, R
  const auto width = static_cast<std::size_t>(image.width);
  for (int32_t r = 0; r < image.height; ++r) {
  const uint8_t* bits = image.StoredRow(r);
  for (std::size_t i = 0; i < width; ++i) {
    const uint8_t* p = bits + i * 4;
    if (p[3] == 255) {
      used[0][p[0]] = 1;
      used[1][p[1]] = 1;
      used[2][p[2]] = 1;
    } else if (LoadPixel(p) != 0) {
      a.colourType = kColourRgba;
      return;
    }
  }
  }
  for (const auto& channel : used) {
    const auto unused = std::find(channel.begin(), channel.end(), uint8_t{0});
    if (unused != channel.end()) {
      a.key = static_cast<int32_t>(unused - channel.begin());
      return;
    }
  }
  a.colourType = kColourRgba;
}

// ---- Rows -------------------------------------------------------------------------------------

std::size_t BytesPerPixel(uint8_t colourType) {
  switch (colourType) {
    case kColourRgb: return 3;
    case kColourRgba: return 4;
    default: return 1;
  }
}

// One image row in the chosen colour type, unfiltered.
void ConvertRow(const uint8_t* src, std::size_t width, bool hasAlpha, const Analysis& a, uint8_t* dst) {
  switch (a.colourType) {
    case kColourGrey:
    case kColourPalette: {
      // One look-up per run of equal pixels.
      for (std::size_t x = 0; x < width;) {
        const uint32_t v = LoadPixel(src + x * 4);
        const auto at = std::lower_bound(a.values.begin(), a.values.end(), v, [](uint32_t l, uint32_t r) {
          return static_cast<int32_t>(l) < static_cast<int32_t>(r);
        });
        const std::size_t end = RunEnd(src, x + 1, width, v);
        std::memset(dst + x, a.sampleOf[static_cast<std::size_t>(at - a.values.begin())], end - x);
        x = end;
      }
      break;
    }
    case kColourRgb: {
      const auto key = static_cast<uint8_t>(a.key);
      for (std::size_t x = 0; x < width; ++x, src += 4, dst += 3) {
        if (a.key >= 0 && hasAlpha && src[3] == 0) {
          dst[0] = dst[1] = dst[2] = key;
        } else {
          dst[0] = src[2];
          dst[1] = src[1];
          dst[2] = src[0];
        }
      }
      break;
    }
    default:  // RGBA, straight colour
      for (std::size_t x = 0; x < width; ++x, src += 4, dst += 4) {
        const uint8_t alpha = src[3];
        if (alpha == 0) {
          dst[0] = dst[1] = dst[2] = dst[3] = 0;
        } else {
          dst[0] = Straight(src[2], alpha);
          dst[1] = Straight(src[1], alpha);
          dst[2] = Straight(src[0], alpha);
          dst[3] = alpha;
        }
      }
      break;
  }
}

// The Paeth predictor of ISO/IEC 15948 (left a, above b, upper left c; ties: a, then b).
inline uint8_t Paeth(int a, int b, int c) {
  const int pa = std::abs(b - c);
  const int pb = std::abs(a - c);
  const int pc = std::abs(a + b - 2 * c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

#if defined(__SSE2__)
// Paeth's choice for eight bytes at once (16-bit lanes): the same comparisons as above.
inline __m128i PaethEight(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bc = _mm_sub_epi16(b, c);
  const __m128i ac = _mm_sub_epi16(a, c);
  const __m128i abc = _mm_add_epi16(bc, ac);
  const __m128i pa = _mm_max_epi16(bc, _mm_sub_epi16(zero, bc));
  const __m128i pb = _mm_max_epi16(ac, _mm_sub_epi16(zero, ac));
  const __m128i pc = _mm_max_epi16(abc, _mm_sub_epi16(zero, abc));
  const __m128i takeA = _mm_andnot_si128(_mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)),
                                         _mm_set1_epi16(-1));
  const __m128i takeB = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
  const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeB, b), _mm_andnot_si128(takeB, c));
  return _mm_or_si128(_mm_and_si128(takeA, a), _mm_andnot_si128(takeA, bOrC));
}
#endif

// out[i] = row[i] - Paeth(left, above, upper left); `prior` is the unfiltered row above (zeros
// for the first row). Every byte depends on unfiltered bytes only, so sixteen go at a time.
void FilterPaeth(const uint8_t* row, const uint8_t* prior, std::size_t rowBytes, std::size_t bpp, uint8_t* out) {
  const std::size_t head = std::min(bpp, rowBytes);
  for (std::size_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
  std::size_t i = head;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  for (; i + 16 <= rowBytes; i += 16) {
    const __m128i x = load(row + i), a = load(row + i - bpp), b = load(prior + i), c = load(prior + i - bpp);
    const __m128i low = PaethEight(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
    const __m128i high = PaethEight(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_sub_epi8(x, _mm_packus_epi16(low, high)));
  }
#endif
  for (; i < rowBytes; ++i) out[i] = static_cast<uint8_t>(row[i] - Paeth(row[i - bpp], prior[i], prior[i - bpp]));
}

// The filtered image data, rows top-down, each led by its filter type byte.
bool FilterImage(const PixelBuffer& image, bool hasAlpha, const Analysis& a, ByteBlock& filtered) {
  const auto width = static_cast<std::size_t>(image.width);
  const auto height = static_cast<std::size_t>(image.height);
  const std::size_t bpp = BytesPerPixel(a.colourType);
  const uint64_t rowBytes = uint64_t{width} * bpp;
  const uint64_t total = uint64_t{height} * (rowBytes + 1);
  if (total > std::numeric_limits<std::size_t>::max() / 2) return false;
  filtered.Allocate(static_cast<std::size_t>(total));

  const auto rowSize = static_cast<std::size_t>(rowBytes);
  const bool paeth = a.colourType == kColourRgb || a.colourType == kColourRgba;
  std::vector<uint8_t> current(rowSize), prior(paeth ? rowSize : 0);
  uint8_t* out = filtered.data();
  for (std::size_t y = 0; y < height; ++y, out += rowSize + 1) {
    const uint8_t* src = image.Row(static_cast<int32_t>(y));
    if (!paeth) {
      out[0] = kFilterNone;
      // A row repeating the one above converts to the same bytes.
      if (y > 0 && std::memcmp(src, image.Row(static_cast<int32_t>(y - 1)), width * 4) == 0) {
        std::memcpy(out + 1, out + 1 - (rowSize + 1), rowSize);
      } else {
        ConvertRow(src, width, hasAlpha, a, out + 1);
      }
      continue;
    }
    ConvertRow(src, width, hasAlpha, a, current.data());
    out[0] = kFilterPaeth;
    FilterPaeth(current.data(), prior.data(), rowSize, bpp, out + 1);
    current.swap(prior);
  }
  return true;
}

// ---- Chunks and compression -------------------------------------------------------------------

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t v) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  out.insert(out.end(), bytes, bytes + 4);
}

// Length, type, data and the CRC-32 of type and data, all numbers big-endian.
void PutChunk(std::vector<uint8_t>& out, ZlibCaller& zlib, const char (&type)[5], const uint8_t* data,
              std::size_t length) {
  PutBigEndian32(out, static_cast<uint32_t>(length));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (length > 0) out.insert(out.end(), data, data + length);
  PutBigEndian32(out, zlib.Crc32(0, out.data() + start, length + 4));
}

void PutChunk(std::vector<uint8_t>& out, ZlibCaller& zlib, const char (&type)[5], const std::vector<uint8_t>& data) {
  PutChunk(out, zlib, type, data.data(), data.size());
}

// Room for the compressed stream: n + 1% + 12 bytes, and never less than zlib's own bound for
// incompressible input (n + n/4096 + n/16384 + n/2^25 + 13), which is larger for small inputs.
std::size_t CompressedRoom(std::size_t n) {
  const std::size_t generous = n + (n + 50) / 100 + 12;
  const std::size_t bound = n + (n >> 12) + (n >> 14) + (n >> 25) + 13;
  return std::max(generous, bound);
}

// compress2 at level 9 when the library has it, else compress (level 6).
bool Compress(ZlibCaller& zlib, const ByteBlock& filtered, ByteBlock& compressed, std::size_t& length) {
  const std::size_t n = filtered.size;
  if (n > std::numeric_limits<std::size_t>::max() / 2) return false;
  compressed.Allocate(CompressedRoom(n));
  length = compressed.size;
  const int status = zlib.HasCompress2() ? zlib.Compress2(compressed.data(), &length, filtered.data(), n, 9)
                                         : zlib.Compress(compressed.data(), &length, filtered.data(), n);
  return status == kZlibOk && length <= compressed.size;
}

}  // namespace

bool EncodePng(const PixelBuffer& image, bool hasAlpha, ZlibCaller& zlib, std::vector<uint8_t>& png) {
  if (image.bits == nullptr || image.width <= 0 || image.height <= 0) return false;
  Analysis a;
  if (CollectPalette(image, a.values)) {
    AnalysePalette(hasAlpha, a);
  } else {
    a.values.clear();
    AnalyseTruecolour(image, hasAlpha, a);
  }

  ByteBlock compressed;
  std::size_t length = 0;
  {
    ByteBlock filtered;
    if (!FilterImage(image, hasAlpha, a, filtered) || !Compress(zlib, filtered, compressed, length)) return false;
  }
  if (length > kMaxChunkLength) return false;

  png.clear();
  png.reserve(length + 1200);  // the stream and, around it, at most 1105 bytes of chunks
  png.assign(kSignature.begin(), kSignature.end());
  std::vector<uint8_t> header;
  PutBigEndian32(header, static_cast<uint32_t>(image.width));
  PutBigEndian32(header, static_cast<uint32_t>(image.height));
  header.insert(header.end(), {8, a.colourType, 0, 0, 0});  // depth, type, compression, filter, interlace
  PutChunk(png, zlib, "IHDR", header);
  if (a.colourType == kColourPalette) PutChunk(png, zlib, "PLTE", a.plte);
  std::vector<uint8_t> trns;
  if (a.colourType == kColourPalette) {
    trns = a.trnsAlpha;
  } else if (a.key >= 0) {
    // A 16-bit sample per channel: one for grey, three (red, green, blue) for RGB.
    const std::size_t samples = a.colourType == kColourGrey ? 1 : 3;
    for (std::size_t i = 0; i < samples; ++i) trns.insert(trns.end(), {0, static_cast<uint8_t>(a.key)});
  }
  if (!trns.empty()) PutChunk(png, zlib, "tRNS", trns);
  PutChunk(png, zlib, "IDAT", compressed.data(), length);
  PutChunk(png, zlib, "IEND", nullptr, 0);
  return true;
}

}  // namespace tarvix
