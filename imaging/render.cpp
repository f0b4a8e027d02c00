// Drawing a c32bppDIB onto a device context or into another image: the normalisation of Render's
// arguments, the choice between the system's alpha blending, GDI+ and the engine's own pixel code,
// the own blender, and rotation through a square work buffer.
//
// Beyond the drawing rules, a few inputs are refused (false, nothing drawn):
// - Sizes and positions are worked out in 64 bits. A size of 2^31 pixels (INT32_MIN, negated or
//   not: its magnitude has no signed 32-bit form) or a position that leaves the signed 32-bit
//   range cannot be handed on to the routines that draw, and is refused.
// - Every intermediate block (the scaled copy, the rotation work buffer) is held to the image
//   buffer's own limit: a byte count within a signed 32-bit number.
// - A source rectangle that starts at or beyond the image's right or bottom edge.
// - An Angle that is not a finite number.
// - A host image that holds no image, or one that the drawn rectangle misses entirely (as one
//   clipped away at the left or top).
// Running out of memory on the way is absorbed the same way.
// A host image's device context, which the AlphaBlend and GDI+ paths draw on, is taken out again
// afterwards only when this call selected it: a caller holding it keeps it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/blend_simd.h"
#include "imaging/c32bppDIB.h"
#include "imaging/gdiplus_bridge.h"
#include "imaging/gray_scale.h"
#include "imaging/pixel_ops.h"

namespace tarvix {
namespace {

using pixel_ops::PixelBlock;
using pixel_ops::PixelView;

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();

constexpr bool FitsInt32(int64_t value) { return value >= kInt32Min && value <= kInt32Max; }

// Runs a clean-up step when the scope ends, also when a failed allocation unwinds it.
template <class Step>
class AtScopeExit {
 public:
  explicit AtScopeExit(Step step) : step_(std::move(step)) {}
  ~AtScopeExit() { step_(); }
  AtScopeExit(const AtScopeExit&) = delete;
  AtScopeExit& operator=(const AtScopeExit&) = delete;

 private:
  Step step_;
};

// ---- The blender ----------------------------------------------------------------------------
//
// Source over for premultiplied pixels. With A the source alpha and o the constant opacity
// (1 .. 255): k = 255 - A x o \ 255, and every destination byte D becomes (D x k + S x o) \ 255,
// which for o = 255 is D x k \ 255 + S. A 24-bit destination takes B, G, R; a host image all four
// bytes. A = 0 leaves D as it is, and so does a result above 255 (only a source colour byte above
// its alpha can produce one). Grey scale replaces S(B, G, R) by G = round(g) mod 256, with
// g = R x wR + G x wG + B x wB; an opaque source at full opacity writes round(g) itself and, into
// a host, alpha 255.
//
// The plain per-pixel kernels come first; the SSE2 kernels must give the same bytes.

// The grey value's parts per byte value. A byte times a single-precision weight of the table is
// exact in double precision, and so is the sum of three (every term is a multiple of 2^-27 below
// 2^8), so g does not depend on how the compiler orders or widens the arithmetic.
struct GreyWeights {
  std::array<double, 256> red{}, green{}, blue{};

  explicit GreyWeights(int32_t grayScale) {
    float wR = 0, wG = 0, wB = 0;
    GrayScaleWeights(grayScale, wR, wG, wB);
    for (int i = 0; i < 256; ++i) {
      red[static_cast<std::size_t>(i)] = i * static_cast<double>(wR);
      green[static_cast<std::size_t>(i)] = i * static_cast<double>(wG);
      blue[static_cast<std::size_t>(i)] = i * static_cast<double>(wB);
    }
  }

  // round(g), halves to the even neighbour.
  uint32_t Rounded(const uint8_t* s) const {
    return static_cast<uint32_t>(std::nearbyint(red[s[2]] + green[s[1]] + blue[s[0]]));
  }
};

// One colour pixel; kBytes is 3 for a 24-bit destination and 4 for a host image or a 32-bit
// surface. kKeepAlpha (with 4 bytes) blends only B, G, R and leaves the fourth byte: a 32-bit
// device-context surface drawn on straight gets the bytes of its 24-bit capture, blend and
// write-back.
template <int kBytes, bool kKeepAlpha = false>
inline void BlendPixel(uint8_t* d, const uint8_t* s, uint32_t o) {
  constexpr int kChannels = kKeepAlpha ? 3 : kBytes;
  const uint32_t a = s[3];
  if (a == 0) return;
  if (a == 255 && o == 255) {
    std::memcpy(d, s, kChannels);
    return;
  }
  const uint32_t k = 255 - a * o / 255;
  for (int i = 0; i < kChannels; ++i) {
    const uint32_t v = (d[i] * k + s[i] * o) / 255;
    if (v <= 255) d[i] = static_cast<uint8_t>(v);
  }
}

template <int kBytes, bool kKeepAlpha = false>
inline void BlendGreyPixel(uint8_t* d, const uint8_t* s, uint32_t o, const GreyWeights& weights) {
  constexpr bool kAlpha = kBytes == 4 && !kKeepAlpha;
  const uint32_t a = s[3];
  if (a == 0) return;
  const uint32_t rounded = weights.Rounded(s);
  if (a == 255 && o == 255) {
    if (rounded <= 255) std::memset(d, static_cast<int>(rounded), 3);
    if constexpr (kAlpha) d[3] = 255;
    return;
  }
  const uint32_t grey = rounded & 0xFF;
  const uint32_t k = 255 - a * o / 255;
  for (int i = 0; i < 3; ++i) {
    const uint32_t v = (d[i] * k + grey * o) / 255;
    if (v <= 255) d[i] = static_cast<uint8_t>(v);
  }
  if constexpr (kAlpha) d[3] = static_cast<uint8_t>((d[3] * k + a * o) / 255);
}

template <int kBytes, bool kKeepAlpha = false>
void BlendRowPlain(uint8_t* dst, const uint8_t* src, int32_t count, uint32_t o) {
  for (int32_t i = 0; i < count; ++i, dst += kBytes, src += 4) BlendPixel<kBytes, kKeepAlpha>(dst, src, o);
}

template <int kBytes, bool kKeepAlpha = false>
void BlendRowGrey(uint8_t* dst, const uint8_t* src, int32_t count, uint32_t o, const GreyWeights& weights) {
  for (int32_t i = 0; i < count; ++i, dst += kBytes, src += 4) {
    BlendGreyPixel<kBytes, kKeepAlpha>(dst, src, o, weights);
  }
}

#if defined(__SSE2__)
// Four pixels at a time. Source pixels with A = 0 are zeroed first, which makes k = 255 and the
// blend give D back unchanged. Products are formed in 16-bit lanes (D x k and S x o are at most
// 65025 each), and x \ 255 = ((x + 1) x 257) >> 16 is exact for every x up to 65534.

inline __m128i Div255(__m128i x) { return _mm_mulhi_epu16(_mm_add_epi16(x, _mm_set1_epi16(1)), _mm_set1_epi16(257)); }

// A 16-bit value per pixel (in the low half of each 32-bit lane) spread to the four 16-bit lanes
// of its pixel: pixels 0 and 1 in `low`, 2 and 3 in `high`.
inline void SpreadPerPixel(__m128i perPixel, __m128i& low, __m128i& high) {
  const __m128i twice = _mm_or_si128(perPixel, _mm_slli_epi32(perPixel, 16));
  low = _mm_unpacklo_epi32(twice, twice);
  high = _mm_unpackhi_epi32(twice, twice);
}

// Takes `v` where `take` is all ones, `d` elsewhere.
inline __m128i Select(__m128i take, __m128i v, __m128i d) {
  return _mm_or_si128(_mm_and_si128(take, v), _mm_andnot_si128(take, d));
}

// (D x k + S x o) \ 255 for each byte of four pixels, k given per 16-bit lane (pixels 0 and 1 in
// kLow, 2 and 3 in kHigh). Unless the source is known to be opaque (then every byte is at most
// its alpha and the sum at most 65025), D is kept where the sum passes 65279 (a saturated sum
// does too), that is where the quotient would pass 255.
template <bool kOpaque>
inline __m128i MixFour(__m128i d, __m128i s, __m128i kLow, __m128i kHigh, __m128i o) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i dkLow = _mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), kLow);
  const __m128i dkHigh = _mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), kHigh);
  const __m128i soLow = _mm_mullo_epi16(_mm_unpacklo_epi8(s, zero), o);
  const __m128i soHigh = _mm_mullo_epi16(_mm_unpackhi_epi8(s, zero), o);
  if constexpr (kOpaque) {
    return _mm_packus_epi16(Div255(_mm_add_epi16(dkLow, soLow)), Div255(_mm_add_epi16(dkHigh, soHigh)));
  } else {
    const __m128i xLow = _mm_adds_epu16(dkLow, soLow);
    const __m128i xHigh = _mm_adds_epu16(dkHigh, soHigh);
    const __m128i limit = _mm_set1_epi16(static_cast<short>(65279));
    const __m128i fits = _mm_packs_epi16(_mm_cmpeq_epi16(_mm_subs_epu16(xLow, limit), zero),
                                         _mm_cmpeq_epi16(_mm_subs_epu16(xHigh, limit), zero));
    return Select(fits, _mm_packus_epi16(Div255(xLow), Div255(xHigh)), d);
  }
}

// Four destination pixels (the fourth byte of each is free for the 24-bit case) under four source
// pixels `s`, whose transparent pixels are zeroed.
template <bool kFullOpacity>
inline __m128i BlendFour(__m128i d, __m128i s, __m128i o) {
  __m128i kLow, kHigh;
  if constexpr (kFullOpacity) {
    // k = 255 - A; D becomes D x k \ 255 + S unless that passes 255.
    const __m128i zero = _mm_setzero_si128();
    SpreadPerPixel(_mm_srli_epi32(_mm_xor_si128(s, _mm_set1_epi32(-1)), 24), kLow, kHigh);
    const __m128i q = _mm_packus_epi16(Div255(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), kLow)),
                                       Div255(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), kHigh)));
    // Where q + S passes 255, the wrapped and the saturated sums differ.
    const __m128i sum = _mm_add_epi8(q, s);
    const __m128i fits = _mm_cmpeq_epi8(sum, _mm_adds_epu8(q, s));
    if (_mm_movemask_epi8(fits) == 0xFFFF) return sum;
    return Select(fits, sum, d);
  } else {
    // k = 255 - A x o \ 255, worked out once per pixel (in the low half of its 32-bit lane).
    const __m128i k = _mm_sub_epi32(_mm_set1_epi32(255), Div255(_mm_mullo_epi16(_mm_srli_epi32(s, 24), o)));
    SpreadPerPixel(k, kLow, kHigh);
    return MixFour<false>(d, s, kLow, kHigh, o);
  }
}

// 24-bit pixels: twelve bytes spread to four 4-byte lanes and packed back.
inline __m128i Spread24(const uint8_t* p) {
  uint32_t last = 0;
  std::memcpy(&last, p + 8, 4);
  const __m128i x =
      _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_cvtsi32_si128(static_cast<int>(last)));
  const __m128i lane = _mm_setr_epi32(0xFFFFFF, 0, 0, 0);
  return _mm_or_si128(_mm_or_si128(_mm_and_si128(x, lane), _mm_and_si128(_mm_slli_si128(x, 1), _mm_slli_si128(lane, 4))),
                      _mm_or_si128(_mm_and_si128(_mm_slli_si128(x, 2), _mm_slli_si128(lane, 8)),
                                   _mm_and_si128(_mm_slli_si128(x, 3), _mm_slli_si128(lane, 12))));
}

inline void Pack24(uint8_t* p, __m128i v) {
  const __m128i lane = _mm_setr_epi32(0xFFFFFF, 0, 0, 0);
  const __m128i x =
      _mm_or_si128(_mm_or_si128(_mm_and_si128(v, lane), _mm_and_si128(_mm_srli_si128(v, 1), _mm_slli_si128(lane, 3))),
                   _mm_or_si128(_mm_and_si128(_mm_srli_si128(v, 2), _mm_slli_si128(lane, 6)),
                                _mm_and_si128(_mm_srli_si128(v, 3), _mm_slli_si128(lane, 9))));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), x);
  const auto last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(x, 8)));
  std::memcpy(p + 8, &last, 4);
}

// Four destination pixels as 16 bytes and back: a host's as they are, 24-bit ones spread out.
template <int kBytes>
inline __m128i LoadFour(const uint8_t* p) {
  if constexpr (kBytes == 4) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else {
    return Spread24(p);
  }
}

template <int kBytes>
inline void StoreFour(uint8_t* p, __m128i v) {
  if constexpr (kBytes == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  } else {
    Pack24(p, v);
  }
}

// The result `v` over the destination pixels `d` it was worked out from, their fourth bytes kept
// when asked.
template <int kBytes, bool kKeepAlpha>
inline void StoreOver(uint8_t* p, __m128i v, __m128i d) {
  if constexpr (kKeepAlpha) v = Select(_mm_set1_epi32(static_cast<int>(0xFF000000u)), d, v);
  StoreFour<kBytes>(p, v);
}

// Four pixels: skipped when all are transparent; when all are opaque, copied at full opacity and
// mixed with the constant k = 255 - o otherwise; blended one by one in any other case.
template <int kBytes, bool kFullOpacity, bool kKeepAlpha>
inline void BlendGroup(uint8_t* d, __m128i s, __m128i o) {
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const __m128i alpha = _mm_and_si128(s, alphaMask);
  const __m128i transparent = _mm_cmpeq_epi32(alpha, _mm_setzero_si128());
  const int transparentBits = _mm_movemask_epi8(transparent);
  if (transparentBits == 0xFFFF) return;
  if (transparentBits == 0 && _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xFFFF) {
    if constexpr (kFullOpacity && !kKeepAlpha) {
      StoreFour<kBytes>(d, s);
    } else if constexpr (kFullOpacity) {
      StoreOver<kBytes, kKeepAlpha>(d, s, LoadFour<kBytes>(d));
    } else {
      const __m128i k = _mm_sub_epi16(_mm_set1_epi16(255), o);
      const __m128i under = LoadFour<kBytes>(d);
      StoreOver<kBytes, kKeepAlpha>(d, MixFour<true>(under, s, k, k, o), under);
    }
    return;
  }
  const __m128i under = LoadFour<kBytes>(d);
  StoreOver<kBytes, kKeepAlpha>(d, BlendFour<kFullOpacity>(under, _mm_andnot_si128(transparent, s), o), under);
}

// Skins have long runs of transparent and of opaque pixels: sixteen at a time are tested for
// those first, then groups of four, and the row's last pixels go one by one.
template <int kBytes, bool kFullOpacity, bool kKeepAlpha>
void BlendRowSse2(uint8_t* dst, const uint8_t* src, int32_t count, uint32_t opacity) {
  const __m128i o = _mm_set1_epi16(static_cast<short>(opacity));
  const __m128i opaqueK = _mm_sub_epi16(_mm_set1_epi16(255), o);
  const __m128i alphaMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  const auto load = [src](int32_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * at)); };
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i s[4] = {load(i), load(i + 4), load(i + 8), load(i + 12)};
    const __m128i any = _mm_and_si128(_mm_or_si128(_mm_or_si128(s[0], s[1]), _mm_or_si128(s[2], s[3])), alphaMask);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, _mm_setzero_si128())) == 0xFFFF) continue;
    uint8_t* d = dst + kBytes * i;
    const __m128i all = _mm_and_si128(_mm_and_si128(s[0], s[1]), _mm_and_si128(s[2], s[3]));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alphaMask), alphaMask)) == 0xFFFF) {
      for (int g = 0; g < 4; ++g) {
        uint8_t* group = d + kBytes * 4 * g;
        if constexpr (kFullOpacity && !kKeepAlpha) {
          StoreFour<kBytes>(group, s[g]);
        } else if constexpr (kFullOpacity) {
          StoreOver<kBytes, kKeepAlpha>(group, s[g], LoadFour<kBytes>(group));
        } else {
          const __m128i under = LoadFour<kBytes>(group);
          StoreOver<kBytes, kKeepAlpha>(group, MixFour<true>(under, s[g], opaqueK, opaqueK, o), under);
        }
      }
      continue;
    }
    for (int g = 0; g < 4; ++g) BlendGroup<kBytes, kFullOpacity, kKeepAlpha>(d + kBytes * 4 * g, s[g], o);
  }
  for (; i + 4 <= count; i += 4) BlendGroup<kBytes, kFullOpacity, kKeepAlpha>(dst + kBytes * i, load(i), o);
  BlendRowPlain<kBytes, kKeepAlpha>(dst + kBytes * i, src + 4 * i, count - i, opacity);
}
#endif  // __SSE2__

// What a destination pixel is: all four bytes of a host image, the three of a 24-bit capture, or
// the three colour bytes of a 32-bit device-context surface drawn on straight.
enum class DestinationLayout { kHost, kCapture24, kSurface32 };

// One row of the destination under one row of the source.
class RowBlender {
 public:
  RowBlender(uint32_t opacity, int32_t grayScale, DestinationLayout layout) : opacity_(opacity), layout_(layout) {
    if (grayScale != -1) grey_.emplace(grayScale);
  }

  void operator()(uint8_t* dst, const uint8_t* src, int32_t count) const {
    switch (layout_) {
      case DestinationLayout::kHost:
        Row<4, false>(dst, src, count);
        break;
      case DestinationLayout::kCapture24:
        Row<3, false>(dst, src, count);
        break;
      case DestinationLayout::kSurface32:
        Row<4, true>(dst, src, count);
        break;
    }
  }

 private:
  template <int kBytes, bool kKeepAlpha>
  void Row(uint8_t* dst, const uint8_t* src, int32_t count) const {
    if (grey_) {
      BlendRowGrey<kBytes, kKeepAlpha>(dst, src, count, opacity_, *grey_);
      return;
    }
    if constexpr (kBytes == 4) {
      // Eight pixels at a time where the processor has AVX2; the SSE2 kernel takes the rest.
      if (wide_) {
        const int32_t done = blend_simd::BlendRowWide(dst, src, count, opacity_, kKeepAlpha);
        dst += 4 * done;
        src += 4 * done;
        count -= done;
      }
    }
#if defined(__SSE2__)
    if (opacity_ == 255) {
      BlendRowSse2<kBytes, true, kKeepAlpha>(dst, src, count, opacity_);
    } else {
      BlendRowSse2<kBytes, false, kKeepAlpha>(dst, src, count, opacity_);
    }
#else
    BlendRowPlain<kBytes, kKeepAlpha>(dst, src, count, opacity_);
#endif
  }

  uint32_t opacity_;
  DestinationLayout layout_;
  bool wide_ = blend_simd::WideKernelsAvailable();
  std::optional<GreyWeights> grey_;
};

// ---- Intermediate blocks ----------------------------------------------------------------------

// Intermediate blocks obey the image buffer's limit: a byte count within a signed 32-bit number.
bool BlockSizeAllowed(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kInt32Max / 4 / height;
}

// A copy of `source` with the lightness shifted by L percent.
PixelView LightenedCopy(const PixelView& source, float L, PixelBlock& block) {
  block.Allocate(source.width, source.height);
  const PixelView copy = block.View();
  for (int32_t row = 0; row < source.height; ++row) {
    std::memcpy(copy.Row(row), source.Row(row), static_cast<std::size_t>(source.width) * 4);
  }
  pixel_ops::ApplyLightAdjustment(copy, L);
  return copy;
}

// ---- BlendToDestination ---------------------------------------------------------------------

// Where the own path draws: a host image's pixels, or a device context through a 24-bit capture.
struct Destination {
  DeviceContext dc = 0;
  c32bppDIB* host = nullptr;
};

// Blends `source` (the source rectangle, a mirrored copy of it, or a scaled block) at (destX,
// destY). A scaled block was already clipped at the left and top; anything else is clipped here.
// LightAdjustment is the amount still to apply (0 once a block has applied it).
bool BlendToDestination(PixelView source, bool scaledBlock, int64_t destX, int64_t destY, uint32_t opacity,
                        const Destination& destination, int32_t grayScale, float LightAdjustment) {
  // 1. Source selection and clipping at the destination's left and top edges.
  int64_t width = source.width;
  int64_t height = source.height;
  int64_t skipColumns = 0;
  int64_t skipRows = 0;
  PixelBlock lightened;
  if (scaledBlock) {
    destX = std::max<int64_t>(destX, 0);
    destY = std::max<int64_t>(destY, 0);
  } else {
    // Lightening is per pixel, so lightening the source rectangle alone draws the same.
    if (LightAdjustment != 0) source = LightenedCopy(source, LightAdjustment, lightened);
    if (destX < 0) {
      skipColumns = -destX;
      width += destX;
      destX = 0;
    }
    if (destY < 0) {
      skipRows = -destY;
      height += destY;
      destY = 0;
    }
  }
  // 2. A host limits the size, and the pixels beyond its right and bottom edges are skipped.
  c32bppDIB* host = destination.host;
  if (host != nullptr) {
    width = std::min<int64_t>({width, host->Width(), host->Width() - destX});
    height = std::min<int64_t>({height, host->Height(), host->Height() - destY});
  }
  // 3. Nothing left to draw.
  if (width <= 0 || height <= 0) return false;

  // 4 - 7. Destination row r (from the top of the rectangle) under source row r. The rows are
  // independent, so they are visited in memory order, bottom row first, which the processor's
  // prefetching follows best; only a host that is itself the source goes from the top down, as
  // the rows then may overlap.
  const RowBlender blend(opacity, grayScale, host != nullptr ? DestinationLayout::kHost : DestinationLayout::kCapture24);
  const auto columns = static_cast<int32_t>(width);
  const auto blendRows = [&](bool topDown, auto destinationRow) {
    for (int64_t n = 0; n < height; ++n) {
      const int64_t r = topDown ? n : height - 1 - n;
      const uint8_t* src =
          source.Pixel(static_cast<int32_t>(skipColumns), static_cast<int32_t>(source.height - 1 - skipRows - r));
      blend(destinationRow(r), src, columns);
    }
  };
  if (host != nullptr) {
    const uint8_t* hostBits = host->BitsPointer();
    const bool sourceInHost = source.bits >= hostBits && source.bits < hostBits + host->ByteCount();
    blendRows(sourceInHost, [&](int64_t r) {
      return host->Row(static_cast<int32_t>(destY + r)) + static_cast<std::size_t>(destX) * 4;
    });
    return true;
  }
  // A 32-bit surface that the backend lets the engine draw on straight: the pixels are blended one
  // by one, so blending just those a write-back would keep, in place, gives the capture's bytes
  // (their fourth bytes cleared where the write-back clears them).
  // Not when the source lies in that surface (the capture reads the destination before any of it
  // changes).
  Surface32 surface;
  if (DibBackend().DirectSurface32(destination.dc, static_cast<int32_t>(destX), static_cast<int32_t>(destY), columns,
                                   static_cast<int32_t>(height), surface)) {
    const auto first = reinterpret_cast<uintptr_t>(source.bits);
    const uintptr_t last = first + static_cast<uintptr_t>(source.height - 1) * source.stride +
                           static_cast<uintptr_t>(source.width) * 4;
    const auto surfaceFirst = reinterpret_cast<uintptr_t>(surface.bits);
    const uintptr_t surfaceLast = surfaceFirst + static_cast<uintptr_t>(surface.height) * surface.stride;
    if (last <= surfaceFirst || first >= surfaceLast) {
      const RowBlender straight(opacity, grayScale, DestinationLayout::kSurface32);
      const int32_t count = surface.right - surface.left;
      for (int32_t y = surface.top; y < surface.bottom; ++y) {
        const int64_t r = y - surface.areaY;  // area row from the top
        const uint8_t* src = source.Pixel(static_cast<int32_t>(skipColumns + (surface.left - surface.areaX)),
                                          static_cast<int32_t>(source.height - 1 - skipRows - r));
        uint8_t* dst = surface.bits + static_cast<std::size_t>(surface.height - 1 - y) * surface.stride +
                       static_cast<std::size_t>(surface.left) * 4;
        straight(dst, src, count);
        if (surface.clearsFourthByte) {
          for (int32_t i = 0; i < count; ++i) dst[4 * i + 3] = 0;
        }
      }
      return true;
    }
  }
  Capture24 capture = DibBackend().CaptureArea24(destination.dc, static_cast<int32_t>(destX),
                                                 static_cast<int32_t>(destY), columns, static_cast<int32_t>(height));
  if (capture.bits == nullptr) return false;
  // The capture is bottom-up as well.
  blendRows(false, [&](int64_t r) { return capture.bits + static_cast<std::size_t>(height - 1 - r) * capture.stride; });
  DibBackend().WriteBackArea24(capture);
  DibBackend().ReleaseCapture24(capture);
  return true;
}

// ---- RenderRotated ----------------------------------------------------------------------------

// Render's arguments after normalisation.
struct Placement {
  int64_t destX = 0, destY = 0, destWidth = 0, destHeight = 0;
  int32_t SrcX = 0, SrcY = 0, srcWidth = 0, srcHeight = 0;
};

struct Look {
  int32_t percent = 100;  // opacity p, 1 .. 100
  int32_t grayScale = -1;
  float LightAdjustment = 0;
};

// `dc` is the destination's device context (the host's when there is a host).
bool RenderRotated(c32bppDIB& image, DeviceContext dc, DeviceContext callerDC, c32bppDIB* host, Placement at,
                   float Angle, Look look) {
  // 1. GDI+ first; where it does not draw, the engine's own rotation.
  if (image.isGDIplusEnabled() && FitsInt32(at.destX) && FitsInt32(at.destY) &&
      GdiPlusBridge().RenderWithGdiPlus(image, dc, Angle, look.percent, static_cast<int32_t>(at.destX),
                                        static_cast<int32_t>(at.destY), static_cast<int32_t>(at.destWidth),
                                        static_cast<int32_t>(at.destHeight), at.SrcX, at.SrcY, at.srcWidth,
                                        at.srcHeight, image.HighQualityInterpolation(), look.grayScale,
                                        image.gdiToken(), look.LightAdjustment)) {
    return true;
  }
  // 2. A mirrored axis keeps its far edge where it was.
  if (at.destWidth < 0) at.destX += at.destWidth;
  if (at.destHeight < 0) at.destY += at.destHeight;

  // 3. The source block: a mirrored copy, or the source rectangle (lightened when asked).
  auto width = static_cast<int32_t>(at.destWidth);
  auto height = static_cast<int32_t>(at.destHeight);
  PixelBlock copy;
  PixelView source;
  if (width < 0 || height < 0) {
    if (!pixel_ops::MirrorCopy(image, at.SrcX, at.SrcY, at.srcWidth, at.srcHeight, width, height,
                               look.LightAdjustment, copy)) {
      return false;
    }
    source = copy.View();
  } else {
    source = pixel_ops::SourceRectangle(image, at.SrcX, at.SrcY, at.srcWidth, at.srcHeight);
    if (look.LightAdjustment != 0) source = LightenedCopy(source, look.LightAdjustment, copy);
  }
  // 4. Scale factors.
  const double sx = static_cast<double>(width) / source.width;
  const double sy = static_cast<double>(height) / source.height;
  // 5. The whole-degree angle, sign kept.
  const auto degrees = static_cast<int32_t>(std::fmod(std::nearbyint(static_cast<double>(Angle)), 360.0));
  // 6. A work buffer of the destination's diagonal.
  const double diagonal =
      std::nearbyint(std::sqrt(static_cast<double>(width) * width + static_cast<double>(height) * height));
  if (!BlockSizeAllowed(static_cast<int64_t>(diagonal), static_cast<int64_t>(diagonal))) return false;
  const auto D = static_cast<int32_t>(diagonal);
  c32bppDIB work;
  if (!work.InitializeDIB(D, D)) return false;
  work.isGDIplusEnabled(image.isGDIplusEnabled());
  work.HighQualityInterpolation(image.HighQualityInterpolation());
  // 7 - 8. Sampling.
  pixel_ops::RotateInto(source, pixel_ops::WholeImage(work), sx, sy, degrees, image.HighQualityInterpolation());
  // 9. The work buffer drawn centred on the destination rectangle.
  work.gdiToken(image.gdiToken());
  const int64_t x = at.destX + width / 2 - D / 2;
  const int64_t y = at.destY + height / 2 - D / 2;
  if (!FitsInt32(x) || !FitsInt32(y)) return false;
  return work.Render(callerDC, static_cast<int32_t>(x), static_cast<int32_t>(y), 0, 0, 0, 0, 0, 0, look.percent, true,
                     host == nullptr, host, look.grayScale, 0, 0, false);
}

// The host's device context for the paths that draw through one. It is taken out again only when
// this call selected it, so a caller that holds the host's context keeps it.
class HostContext {
 public:
  HostContext(c32bppDIB* host, bool alreadySelected, DeviceContext destinationDC)
      : host_(host), release_(host != nullptr && !alreadySelected) {
    dc_ = host != nullptr ? host->LoadDIBinDC(true) : destinationDC;
  }
  ~HostContext() {
    if (release_) host_->LoadDIBinDC(false);
  }
  HostContext(const HostContext&) = delete;
  HostContext& operator=(const HostContext&) = delete;

  DeviceContext dc() const { return dc_; }

 private:
  c32bppDIB* host_;
  bool release_;
  DeviceContext dc_ = 0;
};

}  // namespace

bool c32bppDIB::Render(DeviceContext destinationDC, int32_t destX, int32_t destY, int32_t destWidth,
                       int32_t destHeight, int32_t SrcX, int32_t SrcY, int32_t srcWidth, int32_t srcHeight,
                       int32_t Opacity, bool /*Blend: accepted and ignored*/, bool SetHalfTone, c32bppDIB* destHostDIB,
                       int32_t grayScale, float LightAdjustment, float Angle, bool CenterOnDestXY) {
  // 1 - 2. Nothing to draw, or nowhere to draw it.
  if (Opacity <= 0) return handle_ != 0;
  if (handle_ == 0) return false;
  if (destinationDC == 0 && destHostDIB == nullptr) return false;
  if (destHostDIB != nullptr && destHostDIB->Handle() == 0) return false;

  Placement at{destX, destY, destWidth, destHeight, SrcX, SrcY, srcWidth, srcHeight};
  int64_t sourceWidth = srcWidth;
  int64_t sourceHeight = srcHeight;
  // 3. Natural size.
  if (at.destWidth == 0) at.destWidth = width_;
  if (at.destHeight == 0) at.destHeight = height_;
  // 4. The source rectangle starts inside the image.
  at.SrcX = std::max(at.SrcX, 0);
  at.SrcY = std::max(at.SrcY, 0);
  // 5. A negative source size mirrors.
  if (sourceWidth == 0) sourceWidth = width_;
  if (sourceWidth < 0) {
    at.destWidth = -at.destWidth;
    sourceWidth = -sourceWidth;
  }
  if (sourceHeight == 0) sourceHeight = height_;
  if (sourceHeight < 0) {
    at.destHeight = -at.destHeight;
    sourceHeight = -sourceHeight;
  }
  // 6. ... and ends inside it; a rectangle starting beyond the edge leaves nothing.
  sourceWidth = std::min<int64_t>(sourceWidth, int64_t{width_} - at.SrcX);
  sourceHeight = std::min<int64_t>(sourceHeight, int64_t{height_} - at.SrcY);
  if (sourceWidth <= 0 || sourceHeight <= 0) return false;
  at.srcWidth = static_cast<int32_t>(sourceWidth);
  at.srcHeight = static_cast<int32_t>(sourceHeight);
  if (std::abs(at.destWidth) > kInt32Max || std::abs(at.destHeight) > kInt32Max) return false;
  // 7. Rotation: any angle that is not a whole multiple of 360 degrees.
  if (!std::isfinite(Angle)) return false;
  const bool rotate = Angle != std::trunc(Angle) || std::fmod(Angle, 360.0f) != 0;
  // 8. Opacity in percent: 150 is 50 %, 200 is 100 %.
  Look look;
  look.percent = Opacity % 100 == 0 ? 100 : Opacity % 100;
  look.grayScale = grayScale;
  // 9. Lightness outside -100 .. 100 is ignored.
  look.LightAdjustment = (LightAdjustment >= -100 && LightAdjustment <= 100) ? LightAdjustment : 0.0f;

  const bool hostSelected = destHostDIB != nullptr && destHostDIB->previousBitmap_ != 0;
  try {
    // 10 - 11. Rotation draws about the centre of the destination rectangle.
    if (rotate) {
      if (CenterOnDestXY) {
        at.destX -= at.destWidth / 2;
        at.destY -= at.destHeight / 2;
      }
      const HostContext target(destHostDIB, hostSelected, destinationDC);
      return RenderRotated(*this, target.dc(), destinationDC, destHostDIB, at, Angle, look);
    }
    if (CenterOnDestXY) {
      at.destX -= std::abs(at.destWidth / 2);
      at.destY -= std::abs(at.destHeight / 2);
    }
    if (!FitsInt32(at.destX) || !FitsInt32(at.destY)) return false;

    // The path.
    const bool mirror = at.destWidth < 0 || at.destHeight < 0;
    const bool resize = std::abs(at.destWidth) != at.srcWidth || std::abs(at.destHeight) != at.srcHeight;
    const bool gdiPlusSession = gdiToken_ != 0 && isGDIplusEnabled();
    const bool alphaBlend = !gdiPlusSession && isAlphaBlendFriendly() && !mirror && grayScale == -1 &&
                            look.LightAdjustment == 0 && (!resize || !highQuality_);
    const auto x = static_cast<int32_t>(at.destX);
    const auto y = static_cast<int32_t>(at.destY);
    auto width = static_cast<int32_t>(at.destWidth);
    auto height = static_cast<int32_t>(at.destHeight);

    if (!alphaBlend && isGDIplusEnabled()) {
      const HostContext target(destHostDIB, hostSelected, destinationDC);
      return GdiPlusBridge().RenderWithGdiPlus(*this, target.dc(), 0, look.percent, x, y, width, height, at.SrcX,
                                               at.SrcY, at.srcWidth, at.srcHeight, highQuality_, grayScale, gdiToken_,
                                               look.LightAdjustment);
    }

    // The source in a device context for the call: its own one (selected now unless it already
    // is), or a temporary one. Whatever this call selected or made is undone at the end.
    DeviceContext sourceDC = ownDC_;
    DeviceContext temporaryDC = 0;
    BitmapHandle temporaryPrevious = 0;
    bool selectedHere = false;
    if (ownDC_ != 0) {
      if (previousBitmap_ == 0) {
        previousBitmap_ = DibBackend().SelectBitmap(ownDC_, handle_);
        selectedHere = true;
      }
    } else {
      temporaryDC = DibBackend().CreateScreenCompatibleDC();
      temporaryPrevious = DibBackend().SelectBitmap(temporaryDC, handle_);
      sourceDC = temporaryDC;
    }
    const AtScopeExit restoreSource([&] {
      if (selectedHere && previousBitmap_ != 0) {
        DibBackend().SelectBitmap(ownDC_, previousBitmap_);
        previousBitmap_ = 0;
      }
      if (temporaryDC != 0) {
        DibBackend().SelectBitmap(temporaryDC, temporaryPrevious);
        DibBackend().DeleteDC(temporaryDC);
      }
    });
    const auto opacity = static_cast<uint32_t>(look.percent * 255 / 100);

    if (alphaBlend) {
      const HostContext target(destHostDIB, hostSelected, destinationDC);
      int32_t oldMode = 0;
      if (SetHalfTone && (flags_ & capability::kWin9x) == 0) {
        oldMode = DibBackend().SetStretchBltMode(target.dc(), kStretchHalftone);
      }
      const bool drawn =
          DibBackend().AlphaBlend(target.dc(), x, y, width, height, sourceDC, at.SrcX, at.SrcY, at.srcWidth,
                                  at.srcHeight, static_cast<uint8_t>(opacity), alpha_);
      if (oldMode != 0) DibBackend().SetStretchBltMode(target.dc(), oldMode);
      return drawn;
    }

    // The own path: mirror, then resample, then blend.
    float light = look.LightAdjustment;
    PixelView source = pixel_ops::SourceRectangle(*this, at.SrcX, at.SrcY, at.srcWidth, at.srcHeight);
    PixelBlock mirrored;
    PixelBlock scaled;
    if (mirror) {
      if (!pixel_ops::MirrorCopy(*this, at.SrcX, at.SrcY, at.srcWidth, at.srcHeight, width, height, light, mirrored)) {
        return false;
      }
      source = mirrored.View();
    }
    if (resize) {
      const int64_t outputWidth = std::abs(int64_t{width}) - std::max<int64_t>(-at.destX, 0);
      const int64_t outputHeight = std::abs(int64_t{height}) - std::max<int64_t>(-at.destY, 0);
      if (outputWidth <= 0 || outputHeight <= 0) return false;
      if (!BlockSizeAllowed(outputWidth, outputHeight)) return false;
      if (!pixel_ops::ScaleImage(source, x, y, width, height, highQuality_, light, scaled)) return false;
      source = scaled.View();
    }
    return BlendToDestination(source, resize, at.destX, at.destY, opacity, Destination{destinationDC, destHostDIB},
                              grayScale, light);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace tarvix
