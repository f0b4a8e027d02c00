// Conversion of PNG samples into premultiplied B, G, R, A pixels, one row at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvix::png {

// A pixel as the image buffer stores it, read as a little-endian 32-bit value.
constexpr uint32_t PackPixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return b | (g << 8) | (r << 16) | (a << 24);
}

// The straight colour r, g, b with alpha a, premultiplied: alpha 0 is four zero bytes, alpha 255
// keeps the colour, anything else scales each colour by a \ 255 (truncating).
constexpr uint32_t PremultipliedPixel(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (a == 0) return 0;
  if (a == 255) return PackPixel(r, g, b, 255);
  return PackPixel(r * a / 255, g * a / 255, b * a / 255, a);
}

class PixelConverter {
 public:
  // `key` is the transparency key (-1 = none); `palette` holds R, G, B per entry (for grey
  // images the grey ramp); `transparency` is the tRNS data as stored (palette images: padded to
  // 256 entries).
  PixelConverter(uint8_t colourType, uint8_t bitDepth, int32_t key, const std::vector<uint8_t>& palette,
                 const std::vector<uint8_t>& transparency);

  // Converts `count` pixels of one unfiltered row. False when a pixel names a palette entry
  // that does not exist (unless that entry is fully transparent); `out` then holds no meaning.
  bool Convert(const uint8_t* samples, uint32_t* out, std::size_t count) const {
    return convert_(*this, samples, out, count);
  }

 private:
  using ConvertFn = bool (*)(const PixelConverter&, const uint8_t*, uint32_t*, std::size_t);
  static bool Indexed8(const PixelConverter&, const uint8_t*, uint32_t*, std::size_t);
  static bool IndexedPacked(const PixelConverter&, const uint8_t*, uint32_t*, std::size_t);
  static bool Grey16(const PixelConverter&, const uint8_t*, uint32_t*, std::size_t);
  static bool GreyAlpha8(const PixelConverter&, const uint8_t*, uint32_t*, std::size_t);
  static bool GreyAlpha16(const PixelConverter&, const uint8_t*, uint32_t*, std::size_t);
  static bool Rgb8(const PixelConverter&, const uint8_t*, uint32_t*, std::size_t);
  static bool Rgb16(const PixelConverter&, const uint8_t*, uint32_t*, std::size_t);
  static bool Rgba8(const PixelConverter&, const uint8_t*, uint32_t*, std::size_t);
  static bool Rgba16(const PixelConverter&, const uint8_t*, uint32_t*, std::size_t);

  ConvertFn convert_ = nullptr;
  int bitDepth_ = 8;
  bool keyed_ = false;
  std::array<uint8_t, 6> keyBytes_{};  // the tRNS bytes the key compares with
  std::array<uint32_t, 256> lookup_{};  // indexed and grey samples of up to 8 bits
  std::array<bool, 256> missing_{};     // entries beyond the palette (and not transparent)
  bool anyMissing_ = false;
};

}  // namespace tarvix::png
