// PNG samples to premultiplied pixels. Sixteen-bit samples are reduced to their high byte and
// low bytes are ignored everywhere, key comparisons included. Samples narrower than a byte are
// taken most significant bits first, and every row starts on a byte boundary.
#include "codecs/png_pixels.h"

#include <bit>
#include <cstring>

#include "codecs/premultiply.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvix::png {

static_assert(std::endian::native == std::endian::little, "pixels are written as little-endian words");

namespace {

inline uint32_t Premultiply(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (a == 0) return 0;
  if (a == 255) return PackPixel(r, g, b, 255);
  return PackPixel(div255(r * a), div255(g * a), div255(b * a), a);
}

}  // namespace

PixelConverter::PixelConverter(uint8_t colourType, uint8_t bitDepth, int32_t key, const std::vector<uint8_t>& palette,
                               const std::vector<uint8_t>& transparency)
    : bitDepth_(bitDepth), keyed_(key != -1) {
  for (std::size_t i = 0; i < keyBytes_.size() && i < transparency.size(); ++i) keyBytes_[i] = transparency[i];

  switch (colourType) {
    case 0:
    case 3: {
      // One lookup entry per possible sample: the palette colour (for grey, the ramp) and its alpha.
      const std::size_t entries = palette.size() / 3;
      const std::size_t samples = std::size_t{1} << (bitDepth <= 8 ? bitDepth : 8);
      for (std::size_t i = 0; i < samples; ++i) {
        uint32_t alpha = 255;
        if (colourType == 3 && keyed_) alpha = i < transparency.size() ? transparency[i] : 255;
        if (colourType == 0 && keyed_ && static_cast<int32_t>(i) == key) alpha = 0;
        if (i >= entries) {
          // Its colour is never looked up when the entry is fully transparent.
          missing_[i] = alpha != 0;
          anyMissing_ = anyMissing_ || missing_[i];
          continue;
        }
        lookup_[i] = Premultiply(palette[i * 3], palette[i * 3 + 1], palette[i * 3 + 2], alpha);
      }
      if (colourType == 0 && bitDepth == 16) {
        convert_ = Grey16;
      } else {
        convert_ = bitDepth == 8 ? Indexed8 : IndexedPacked;
      }
      break;
    }
    case 2:
      if (keyed_ && bitDepth == 8) {
        keyBytes_[0] = static_cast<uint8_t>(key >> 16);
        keyBytes_[1] = static_cast<uint8_t>(key >> 8);
        keyBytes_[2] = static_cast<uint8_t>(key);
      }
      convert_ = bitDepth == 8 ? Rgb8 : Rgb16;
      break;
    case 4:
      convert_ = bitDepth == 8 ? GreyAlpha8 : GreyAlpha16;
      break;
    default:
      convert_ = bitDepth == 8 ? Rgba8 : Rgba16;
      break;
  }
}

bool PixelConverter::Indexed8(const PixelConverter& c, const uint8_t* s, uint32_t* out, std::size_t count) {
  if (!c.anyMissing_) {
    for (std::size_t i = 0; i < count; ++i) out[i] = c.lookup_[s[i]];
    return true;
  }
  // One pass: a row that names a missing entry fails the image, whatever was written of it.
  bool missing = false;
  for (std::size_t i = 0; i < count; ++i) {
    missing |= c.missing_[s[i]];
    out[i] = c.lookup_[s[i]];
  }
  return !missing;
}

bool PixelConverter::IndexedPacked(const PixelConverter& c, const uint8_t* s, uint32_t* out, std::size_t count) {
  const unsigned d = static_cast<unsigned>(c.bitDepth_);
  const unsigned mask = (1u << d) - 1;
  const unsigned perByte = 8 / d;
  std::size_t i = 0;
  for (std::size_t byte = 0; i < count; ++byte) {
    const unsigned bits = s[byte];
    for (unsigned k = 0; k < perByte && i < count; ++k, ++i) {
      const unsigned sample = (bits >> (8 - d - k * d)) & mask;
      if (c.missing_[sample]) return false;
      out[i] = c.lookup_[sample];
    }
  }
  return true;
}

bool PixelConverter::Grey16(const PixelConverter& c, const uint8_t* s, uint32_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, s += 2) {
    const uint32_t grey = s[0];
    const bool clear = c.keyed_ && s[0] == c.keyBytes_[0];
    out[i] = clear ? 0 : PackPixel(grey, grey, grey, 255);
  }
  return true;
}

bool PixelConverter::GreyAlpha8(const PixelConverter&, const uint8_t* s, uint32_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, s += 2) out[i] = Premultiply(s[0], s[0], s[0], s[1]);
  return true;
}

bool PixelConverter::GreyAlpha16(const PixelConverter&, const uint8_t* s, uint32_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, s += 4) out[i] = Premultiply(s[0], s[0], s[0], s[2]);
  return true;
}

bool PixelConverter::Rgb8(const PixelConverter& c, const uint8_t* s, uint32_t* out, std::size_t count) {
  if (!c.keyed_) {
    for (std::size_t i = 0; i < count; ++i, s += 3) out[i] = PackPixel(s[0], s[1], s[2], 255);
    return true;
  }
  for (std::size_t i = 0; i < count; ++i, s += 3) {
    const bool clear = s[0] == c.keyBytes_[0] && s[1] == c.keyBytes_[1] && s[2] == c.keyBytes_[2];
    out[i] = clear ? 0 : PackPixel(s[0], s[1], s[2], 255);
  }
  return true;
}

bool PixelConverter::Rgb16(const PixelConverter& c, const uint8_t* s, uint32_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, s += 6) {
    const bool clear =
        c.keyed_ && s[0] == c.keyBytes_[0] && s[2] == c.keyBytes_[2] && s[4] == c.keyBytes_[4];
    out[i] = clear ? 0 : PackPixel(s[0], s[2], s[4], 255);
  }
  return true;
}

bool PixelConverter::Rgba8(const PixelConverter&, const uint8_t* s, uint32_t* out, std::size_t count) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Four pixels at a time: R, G, B, A to B, G, R, A, each colour times alpha, then the exact
  // truncating division by 255, (x + 1 + ((x + 1) >> 8)) >> 8, in 16-bit lanes. Alpha is
  // multiplied by 255 so the same division gives it back unchanged.
  const __m128i zero = _mm_setzero_si128();
  const __m128i alphaLane = _mm_set_epi16(255, 0, 0, 0, 255, 0, 0, 0);
  const __m128i colourLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i one = _mm_set1_epi16(1);
  auto premultiplyTwo = [&](__m128i px) {
    const __m128i bgra = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 0, 1, 2)), _MM_SHUFFLE(3, 0, 1, 2));
    const __m128i aaaa = _mm_shufflehi_epi16(_mm_shufflelo_epi16(px, _MM_SHUFFLE(3, 3, 3, 3)), _MM_SHUFFLE(3, 3, 3, 3));
    const __m128i factor = _mm_or_si128(_mm_and_si128(aaaa, colourLanes), alphaLane);
    const __m128i x1 = _mm_add_epi16(_mm_mullo_epi16(bgra, factor), one);
    return _mm_srli_epi16(_mm_add_epi16(x1, _mm_srli_epi16(x1, 8)), 8);
  };
  for (; i + 4 <= count; i += 4, s += 16) {
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i lo = premultiplyTwo(_mm_unpacklo_epi8(px, zero));
    const __m128i hi = premultiplyTwo(_mm_unpackhi_epi8(px, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < count; ++i, s += 4) out[i] = Premultiply(s[0], s[1], s[2], s[3]);
  return true;
}

bool PixelConverter::Rgba16(const PixelConverter&, const uint8_t* s, uint32_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, s += 8) out[i] = Premultiply(s[0], s[2], s[4], s[6]);
  return true;
}

}  // namespace tarvix::png
