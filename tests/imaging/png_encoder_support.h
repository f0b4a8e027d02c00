// Helpers of the PNG encoder and saving tests: images built from pixel values, the chunks of an
// encoded file read back with their CRCs checked by an independent CRC-32, the colour type an
// image should get worked out from its pixels, and a decode by the reference library.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "codecs/premultiply.h"
#include "imaging/c32bppDIB.h"
#include "tests/imaging/png_builder.h"
#include "tests/imaging/png_test_support.h"

#if defined(TARVIX_HAVE_REFERENCE_LIBS)
#include <png.h>
#include <zlib.h>
#endif

namespace tarvix::testing {

// A premultiplied pixel value as the buffer stores it: bytes B, G, R, A.
constexpr uint32_t Bgra(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uint32_t{b} | (uint32_t{g} << 8) | (uint32_t{r} << 16) | (uint32_t{a} << 24);
}
// The same from straight colour.
constexpr uint32_t Premultiplied(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return Bgra(premul(r, a), premul(g, a), premul(b, a), a);
}

// An image whose pixel (x, y), y = 0 the top row, is pixel(x, y).
inline void FillImage(c32bppDIB& dib, int32_t width, int32_t height, bool alpha,
                      const std::function<uint32_t(int32_t, int32_t)>& pixel) {
  ASSERT_TRUE(dib.InitializeDIB(width, height));
  dib.SetAlpha(alpha);
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = dib.Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t v = pixel(x, y);
      std::memcpy(row + static_cast<std::size_t>(x) * 4, &v, 4);
    }
  }
}

inline std::vector<uint8_t> BufferBytes(const c32bppDIB& dib) {
  if (dib.BitsPointer() == nullptr) return {};
  return std::vector<uint8_t>(dib.BitsPointer(), dib.BitsPointer() + dib.ByteCount());
}

struct PngChunk {
  std::string type;
  std::vector<uint8_t> data;
};

inline uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The chunks of a PNG file, each CRC checked; a fault ends the test that called it.
inline void ParseChunks(const std::vector<uint8_t>& png, std::vector<PngChunk>& chunks) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  ASSERT_GE(png.size(), 8u);
  ASSERT_EQ(std::memcmp(png.data(), kSignature, 8), 0);
  chunks.clear();
  for (std::size_t pos = 8; pos < png.size();) {
    ASSERT_LE(pos + 12, png.size()) << "chunk header cut short at " << pos;
    const uint32_t length = BigEndian32(&png[pos]);
    ASSERT_LT(length, 0x80000000u);
    ASSERT_LE(pos + 12 + length, png.size());
    const uint32_t crc = Crc32(&png[pos + 4], length + 4);
    PngChunk chunk;
    chunk.type.assign(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    chunk.data.assign(png.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                      png.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    EXPECT_EQ(BigEndian32(&png[pos + 8 + length]), crc) << "CRC of " << chunk.type;
    chunks.push_back(std::move(chunk));
    pos += 12 + length;
  }
}

inline const PngChunk* FindChunk(const std::vector<PngChunk>& chunks, const char* type) {
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == type) return &chunk;
  }
  return nullptr;
}

// The colour type the encoder should choose, worked out here from the pixels: a palette for at
// most 256 distinct values (grey when they are all grey and at most one value is transparent,
// fully), otherwise RGB unless some pixel is partly transparent or the opaque pixels use every
// level of all three channels.
inline int ExpectedColourType(const c32bppDIB& dib) {
  std::set<uint32_t> distinct;
  const uint8_t* bits = dib.BitsPointer();
  const std::size_t count = dib.ByteCount() / 4;
  for (std::size_t i = 0; i < count && distinct.size() <= 256; ++i) {
    uint32_t v;
    std::memcpy(&v, bits + i * 4, 4);
    distinct.insert(v);
  }
  const auto alphaOf = [&](uint32_t v) { return dib.Alpha() ? static_cast<uint8_t>(v >> 24) : uint8_t{255}; };
  if (distinct.size() <= 256) {
    int nonOpaque = 0, transparent = 0;
    bool grey = true;
    for (uint32_t v : distinct) {
      nonOpaque += alphaOf(v) != 255;
      transparent += alphaOf(v) == 0;
      grey = grey && (v & 0xFF) == ((v >> 8) & 0xFF) && (v & 0xFF) == ((v >> 16) & 0xFF);
    }
    return grey && (nonOpaque == 0 || (nonOpaque == 1 && transparent == 1)) ? 0 : 3;
  }
  if (!dib.Alpha()) return 2;
  bool used[3][256] = {};
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* p = bits + i * 4;
    if (p[3] == 255) {
      for (int c = 0; c < 3; ++c) used[c][p[c]] = true;
    } else if (p[0] != 0 || p[1] != 0 || p[2] != 0 || p[3] != 0) {
      return 6;
    }
  }
  for (const auto& channel : used) {
    for (bool u : channel) {
      if (!u) return 2;
    }
  }
  return 6;
}

// A decoded buffer against the image that was encoded: equal bytes (a valid premultiplied image
// comes back exactly, partly transparent pixels included); without Alpha every pixel counts as
// opaque. Reports the first few differing pixels.
inline void ExpectDecodedPixels(const c32bppDIB& source, const std::vector<uint8_t>& decoded) {
  ASSERT_EQ(decoded.size(), source.ByteCount());
  const uint8_t* bits = source.BitsPointer();
  int faults = 0;
  for (std::size_t i = 0; i < decoded.size() && faults < 5; i += 4) {
    const uint8_t want[4] = {bits[i], bits[i + 1], bits[i + 2], source.Alpha() ? bits[i + 3] : uint8_t{255}};
    if (std::memcmp(want, &decoded[i], 4) != 0) {
      ++faults;
      ADD_FAILURE() << "pixel " << i / 4 << ": got " << int(decoded[i]) << "," << int(decoded[i + 1]) << ","
                    << int(decoded[i + 2]) << "," << int(decoded[i + 3]) << " want " << int(want[0]) << ","
                    << int(want[1]) << "," << int(want[2]) << "," << int(want[3]);
    }
  }
}

#if defined(TARVIX_HAVE_REFERENCE_LIBS)

// A decode by the reference library into the engine's layout: B, G, R, A premultiplied,
// bottom-up. False when the library refuses the file.
inline bool ReferencePremultiplied(const std::vector<uint8_t>& bytes, int32_t& width, int32_t& height,
                                   std::vector<uint8_t>& bits) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
  width = static_cast<int32_t>(image.width);
  height = static_cast<int32_t>(image.height);
  bits.resize(rgba.size());
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = &rgba[static_cast<std::size_t>(y) * width * 4];
    uint8_t* dst = &bits[static_cast<std::size_t>(height - 1 - y) * width * 4];
    for (int32_t x = 0; x < width; ++x, src += 4, dst += 4) {
      const uint32_t v = Premultiplied(src[0], src[1], src[2], src[3]);
      std::memcpy(dst, &v, 4);
    }
  }
  return true;
}

// The image data of an encoded file, inflated: the filtered rows.
inline std::vector<uint8_t> InflatedImageData(const std::vector<PngChunk>& chunks, std::size_t expectedSize) {
  std::vector<uint8_t> idat;
  for (const PngChunk& chunk : chunks) {
    if (chunk.type == "IDAT") idat.insert(idat.end(), chunk.data.begin(), chunk.data.end());
  }
  std::vector<uint8_t> filtered(expectedSize + 1);
  uLongf length = static_cast<uLongf>(filtered.size());
  if (uncompress(filtered.data(), &length, idat.data(), static_cast<uLong>(idat.size())) != Z_OK) return {};
  filtered.resize(length);
  return filtered;
}

#endif

// Decodes an encoded file with our decoder and (where present) the reference library, and
// checks that both give back the encoded image. The decode is left in `decoded`.
inline void ExpectBothDecodersGiveBack(const c32bppDIB& source, const std::vector<uint8_t>& png, Decoded& decoded) {
  decoded = DecodePng(png);
  ASSERT_TRUE(decoded.hasImage);
  ASSERT_EQ(decoded.width, source.Width());
  ASSERT_EQ(decoded.height, source.Height());
  ExpectDecodedPixels(source, decoded.bits);
#if defined(TARVIX_HAVE_REFERENCE_LIBS)
  int32_t width = 0, height = 0;
  std::vector<uint8_t> reference;
  ASSERT_TRUE(ReferencePremultiplied(png, width, height, reference));
  EXPECT_EQ(reference, decoded.bits);
#endif
}

// A decode as an image of its own, to be encoded again.
inline void ImageFromDecoded(const Decoded& decoded, bool alpha, c32bppDIB& dib) {
  FillImage(dib, decoded.width, decoded.height, alpha, [&](int32_t x, int32_t y) {
    const auto p = decoded.Pixel(x, y);
    return Bgra(p[2], p[1], p[0], p[3]);
  });
}

}  // namespace tarvix::testing
