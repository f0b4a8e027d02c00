// The bitmap decoder (the published Windows and OS/2 BMP format): bytes in, pixels out.
// Uncompressed 32-bit bitmaps are copied straight into the image with their fourth byte as
// stored, for the caller to judge (imaging/alpha_classification.h), so a bitmap written with
// alpha keeps it while one that left the byte unused loads opaque. Every
// other variant is decoded here into opaque pixels: 1-, 2-, 4- and 8-bit palettes, RLE8, RLE4,
// OS/2 RLE24, 16- and 32-bit pixels with or without bit fields, 24-bit pixels. An alpha bit field
// (BI_ALPHABITFIELDS, or BI_BITFIELDS with a v3-with-alpha, v4 or v5 header) is honoured as
// straight alpha and premultiplied.
//
// Headers: OS/2 1.x (12 bytes, palette entries of 3 bytes), OS/2 2.x (16 and 64 bytes), Windows
// 40, 52, 56, 108 and 124 bytes. Colour spaces, ICC profiles, pixel densities, the file-size and
// image-size fields are not used. Refused: other header sizes, JPEG or PNG inside a bitmap,
// OS/2 Huffman 1D, 64-bit pixels, top-down RLE, and any header or size that does not add up.
//
// Bit fields of n bits are scaled to 8 bits by rounding, (v x 255 + max / 2) / max with
// max = 2^n - 1. A palette shorter than its bit count allows (or than the file's colour count
// promises) leaves the missing entries black; indices past it show black. Pixels that run-length
// data skips (delta moves, early end of line or of the bitmap) take palette entry 0.
#include "codecs/bmp_decoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "codecs/byte_reader.h"
#include "codecs/image_limits.h"
#include "codecs/premultiply.h"

namespace tarvix {
namespace {

static_assert(std::endian::native == std::endian::little, "pixels are assembled as little-endian words");

constexpr std::size_t kInfoHeaderAt = 14;

// Information header sizes.
constexpr uint32_t kCoreHeader = 12;       // OS/2 1.x: 16-bit sizes, 3-byte palette entries
constexpr uint32_t kOs2ShortHeader = 16;   // OS/2 2.x with only the core fields
constexpr uint32_t kInfoHeader = 40;       // Windows v3
constexpr uint32_t kRgbMaskHeader = 52;    // v3 with the R, G, B masks inside
constexpr uint32_t kRgbaMaskHeader = 56;   // v3 with the R, G, B, A masks inside
constexpr uint32_t kOs2Header = 64;        // OS/2 2.x full
constexpr uint32_t kV4Header = 108;
constexpr uint32_t kV5Header = 124;

// Compression codes.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiRle8 = 1;
constexpr uint32_t kBiRle4 = 2;
constexpr uint32_t kBiBitFields = 3;       // OS/2 2.x: Huffman 1D
constexpr uint32_t kOs2Rle24 = 4;          // Windows: JPEG
constexpr uint32_t kBiAlphaBitFields = 6;

// Run-length data may describe at most this many pixels per byte (an all-blank line takes two
// bytes whatever its width), and small images always pass: a few bytes cannot ask for a huge image.
constexpr uint64_t kRlePixelsPerByte = 1024;
constexpr uint64_t kRleAlwaysAllowedPixels = uint64_t{1} << 20;

constexpr uint32_t kOpaqueBlack = 0xFF000000u;

// How the pixel data is laid out.
enum class Layout { Indexed, Rle8, Rle4, Rle24, BitFields, Rgb24, Direct32 };

// What the file and information headers say, checked.
struct BmpHeader {
  uint32_t pixelOffset = 0;
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t rows = 0;  // |height|
  bool topDown = false;
  uint16_t planes = 1;
  uint16_t bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
  std::size_t paletteStart = 0;
  std::size_t paletteEntryBytes = 4;
  Layout layout = Layout::Indexed;
  std::size_t stride = 0;  // bytes per stored row, padded to 4 (uncompressed layouts)
};

bool IsOs2v2(uint32_t headerSize) { return headerSize == kOs2ShortHeader || headerSize == kOs2Header; }

// The fields of the file header and of an information header of any known size.
BmpError ReadHeaders(const ByteReader& in, BmpHeader& h) {
  if (!in.Has(0, 2)) return BmpError::Truncated;
  if (*in.At(0) != 'B' || *in.At(1) != 'M') return BmpError::BadSignature;
  if (!in.LittleEndian32(10, h.pixelOffset) || !in.LittleEndian32(kInfoHeaderAt, h.headerSize)) return BmpError::Truncated;
  switch (h.headerSize) {
    case kCoreHeader: case kOs2ShortHeader: case kInfoHeader: case kRgbMaskHeader:
    case kRgbaMaskHeader: case kOs2Header: case kV4Header: case kV5Header:
      break;
    default:
      return BmpError::BadHeader;
  }
  if (!in.Has(kInfoHeaderAt, h.headerSize)) return BmpError::Truncated;

  int64_t height = 0;
  if (h.headerSize == kCoreHeader) {
    uint16_t width16 = 0, height16 = 0;
    in.LittleEndian16(18, width16);
    in.LittleEndian16(20, height16);
    in.LittleEndian16(22, h.planes);
    in.LittleEndian16(24, h.bitCount);
    h.width = width16;
    height = height16;  // unsigned: OS/2 1.x bitmaps are always bottom-up
    h.paletteEntryBytes = 3;
  } else {
    int32_t height32 = 0;
    in.LittleEndianSigned32(18, h.width);
    in.LittleEndianSigned32(22, height32);
    in.LittleEndian16(26, h.planes);
    in.LittleEndian16(28, h.bitCount);
    height = height32;
    if (h.headerSize >= kInfoHeader) {
      in.LittleEndian32(30, h.compression);
      in.LittleEndian32(46, h.colorsUsed);
    }
  }
  h.topDown = height < 0;
  if (h.width < 1 || height == 0) return BmpError::BadDimensions;
  const int64_t rows = height < 0 ? -height : height;
  if (rows > std::numeric_limits<int32_t>::max()) return BmpError::BadDimensions;
  h.rows = static_cast<int32_t>(rows);
  if (h.planes != 1) return BmpError::BadHeader;

  // Bit-field masks: inside the larger Windows headers, else in the 12 or 16 bytes after a
  // 40-byte header.
  std::size_t masksAfterHeader = 0;
  const bool bitFields = h.compression == kBiBitFields || h.compression == kBiAlphaBitFields;
  if (bitFields && !IsOs2v2(h.headerSize)) {
    std::size_t count = 0;
    if (h.headerSize == kInfoHeader) {
      count = h.compression == kBiAlphaBitFields ? 4 : 3;
      masksAfterHeader = count * 4;
    } else {
      count = h.headerSize == kRgbMaskHeader ? 3 : 4;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!in.LittleEndian32(kInfoHeaderAt + kInfoHeader + 4 * i, h.masks[i])) return BmpError::Truncated;
    }
  }
  h.paletteStart = kInfoHeaderAt + h.headerSize + masksAfterHeader;
  if (h.pixelOffset < h.paletteStart) return BmpError::BadHeader;
  return BmpError::None;
}

// The layout from bit count and compression; combinations the format does not define are refused.
BmpError ChooseLayout(BmpHeader& h) {
  const uint16_t bits = h.bitCount;
  const bool indexedDepth = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  if (IsOs2v2(h.headerSize) && h.compression == kOs2Rle24) {
    if (bits != 24) return BmpError::BadHeader;
    h.layout = Layout::Rle24;
  } else if (IsOs2v2(h.headerSize) && h.compression == kBiBitFields) {
    return BmpError::Unsupported;  // Huffman 1D
  } else {
    switch (h.compression) {
      case kBiRgb:
        if (indexedDepth) {
          h.layout = Layout::Indexed;
        } else if (bits == 16) {
          h.layout = Layout::BitFields;
          h.masks = {0x7C00, 0x03E0, 0x001F, 0};  // 5-5-5, the top bit unused
        } else if (bits == 24) {
          h.layout = Layout::Rgb24;
        } else if (bits == 32) {
          h.layout = Layout::Direct32;
        } else {
          return bits == 64 ? BmpError::Unsupported : BmpError::BadHeader;
        }
        break;
      case kBiRle8:
        if (bits != 8) return BmpError::BadHeader;
        h.layout = Layout::Rle8;
        break;
      case kBiRle4:
        if (bits != 4) return BmpError::BadHeader;
        h.layout = Layout::Rle4;
        break;
      case kBiBitFields:
      case kBiAlphaBitFields:
        if (bits != 16 && bits != 32) return BmpError::BadHeader;
        h.layout = Layout::BitFields;
        break;
      default:
        return BmpError::Unsupported;  // JPEG, PNG, CMYK and unknown codes
    }
  }
  // Run-length data is stored bottom-up only.
  const bool runLength = h.layout == Layout::Rle8 || h.layout == Layout::Rle4 || h.layout == Layout::Rle24;
  if (runLength && h.topDown) return BmpError::BadHeader;
  return BmpError::None;
}

// Whether the image fits the buffer and the input holds the data the header promises; checked
// before anything is allocated.
BmpError CheckSizes(const ByteReader& in, BmpHeader& h) {
  const uint64_t pixels = uint64_t(uint32_t(h.width)) * uint64_t(uint32_t(h.rows));
  if (!FitsImageBuffer(uint32_t(h.width), uint32_t(h.rows))) return BmpError::TooLarge;
  if (h.pixelOffset >= in.Size()) return BmpError::Truncated;
  const uint64_t available = in.Size() - h.pixelOffset;
  switch (h.layout) {
    case Layout::Rle8:
    case Layout::Rle4:
    case Layout::Rle24:
      if (pixels > std::max(kRleAlwaysAllowedPixels, available * kRlePixelsPerByte)) return BmpError::TooLarge;
      return BmpError::None;
    default:
    {
      const uint64_t stride = (uint64_t(uint32_t(h.width)) * h.bitCount + 31) / 32 * 4;
      if (stride * uint64_t(uint32_t(h.rows)) > available) return BmpError::Truncated;
      h.stride = static_cast<std::size_t>(stride);  // within the input, so it fits
      return BmpError::None;
    }
  }
}

// ---- Pixels ------------------------------------------------------------------------------------

using Palette = std::array<uint32_t, 256>;  // opaque B, G, R, A words

uint32_t Opaque(uint8_t blue, uint8_t green, uint8_t red) {
  return uint32_t{blue} | (uint32_t{green} << 8) | (uint32_t{red} << 16) | kOpaqueBlack;
}

// The colour table between the headers and the pixel data. It holds the colour count's entries
// (2^bit count when the count is 0 or larger), as far as they fit before the pixel data.
Palette ReadPalette(const ByteReader& in, const BmpHeader& h) {
  Palette palette;
  palette.fill(kOpaqueBlack);
  const uint32_t depth = h.layout == Layout::Rle8 ? 8 : h.layout == Layout::Rle4 ? 4 : h.bitCount;
  if (depth > 8) return palette;
  const uint64_t full = uint64_t{1} << depth;
  const uint64_t promised = h.colorsUsed == 0 ? full : std::min<uint64_t>(h.colorsUsed, full);
  const uint64_t fits = (h.pixelOffset - h.paletteStart) / h.paletteEntryBytes;
  const std::size_t count = static_cast<std::size_t>(std::min(promised, fits));
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* e = in.At(h.paletteStart + i * h.paletteEntryBytes);
    palette[i] = Opaque(e[0], e[1], e[2]);
  }
  return palette;
}

void IndexedRow(const uint8_t* src, uint32_t* dst, int32_t width, uint32_t bits, const Palette& palette) {
  if (bits == 8) {
    for (int32_t x = 0; x < width; ++x) dst[x] = palette[src[x]];
    return;
  }
  const uint32_t perByte = 8 / bits;
  const uint32_t mask = (1u << bits) - 1;
  for (int32_t x = 0; x < width; ++x) {
    const auto ux = static_cast<uint32_t>(x);
    const uint32_t shift = 8 - bits - (ux % perByte) * bits;  // leftmost pixel in the high bits
    dst[x] = palette[(src[ux / perByte] >> shift) & mask];
  }
}

void Rgb24Row(const uint8_t* src, uint32_t* dst, int32_t width) {
  // Four bytes are read per pixel except for the last, whose fourth byte may lie past the input.
  int32_t x = 0;
  for (; x + 1 < width; ++x, src += 3) {
    uint32_t word = 0;
    std::memcpy(&word, src, 4);
    dst[x] = word | kOpaqueBlack;
  }
  dst[x] = Opaque(src[0], src[1], src[2]);
}

// One bit field: where it lies in the pixel, and its values scaled to 8 bits.
class Channel {
 public:
  Channel() = default;
  explicit Channel(uint32_t mask) : mask_(mask) {
    if (mask == 0) return;
    shift_ = static_cast<uint32_t>(std::countr_zero(mask));
    max_ = mask >> shift_;
    if (max_ <= 0xFFFF) {
      table_.resize(max_ + 1);
      for (uint32_t v = 0; v <= max_; ++v) table_[v] = Scale(v);
    }
  }
  bool Present() const { return mask_ != 0; }
  uint8_t operator()(uint32_t pixel) const {
    const uint32_t v = (pixel & mask_) >> shift_;
    if (!table_.empty()) return table_[v];
    return max_ == 0 ? 0 : Scale(v);
  }

 private:
  uint8_t Scale(uint32_t v) const {
    return static_cast<uint8_t>((uint64_t{v} * 255 + max_ / 2) / max_);
  }
  uint32_t mask_ = 0;
  uint32_t shift_ = 0;
  uint32_t max_ = 0;
  std::vector<uint8_t> table_;
};

// A mask must be one run of bits inside the pixel; a mask of 0 gives a channel of zeros.
bool MaskValid(uint32_t mask, uint32_t bitCount) {
  if (mask == 0) return true;
  if (bitCount < 32 && (mask >> bitCount) != 0) return false;
  const uint32_t run = mask >> std::countr_zero(mask);
  return (run & (run + 1)) == 0;
}

class BitFieldConverter {
 public:
  BitFieldConverter(const std::array<uint32_t, 4>& masks, uint32_t bitCount)
      : red_(masks[0]), green_(masks[1]), blue_(masks[2]), alpha_(masks[3]), bytes_(bitCount / 8),
        plain32_(bitCount == 32 && masks[0] == 0x00FF0000u && masks[1] == 0x0000FF00u &&
                 masks[2] == 0x000000FFu && (masks[3] == 0 || masks[3] == 0xFF000000u)) {}

  bool HasAlpha() const { return alpha_.Present(); }

  void Row(const uint8_t* src, uint32_t* dst, int32_t width) const {
    if (plain32_) {
      // The common layout is the buffer's own: copy, and make the unused byte opaque.
      std::memcpy(dst, src, static_cast<std::size_t>(width) * 4);
      if (!alpha_.Present()) {
        for (int32_t x = 0; x < width; ++x) dst[x] |= kOpaqueBlack;
      }
      return;
    }
    for (int32_t x = 0; x < width; ++x, src += bytes_) {
      const uint32_t p = bytes_ == 2 ? uint32_t(src[0] | (src[1] << 8))
                                     : uint32_t{src[0]} | (uint32_t{src[1]} << 8) | (uint32_t{src[2]} << 16) |
                                           (uint32_t{src[3]} << 24);
      const uint32_t a = alpha_.Present() ? alpha_(p) : 255u;
      dst[x] = uint32_t{blue_(p)} | (uint32_t{green_(p)} << 8) | (uint32_t{red_(p)} << 16) | (a << 24);
    }
  }

 private:
  Channel red_, green_, blue_, alpha_;
  uint32_t bytes_;
  bool plain32_;
};

// Straight alpha from an alpha bit field. A writer that declared the field but left it at 0 (or
// at 255) everywhere made an opaque bitmap; otherwise the pixels are premultiplied. Returns the
// image's kind.
BmpKind FinishStraightAlpha(const PixelBuffer& target) {
  const auto width = static_cast<std::size_t>(target.width);
  bool allZero = true, allOpaque = true;
  for (int32_t r = 0; r < target.height && (allZero || allOpaque); ++r) {
    const uint8_t* bits = target.StoredRow(r);
    for (std::size_t i = 0; i < width && (allZero || allOpaque); ++i) {
      const uint8_t a = bits[i * 4 + 3];
      allZero = allZero && a == 0;
      allOpaque = allOpaque && a == 255;
    }
  }
  if (allZero || allOpaque) {
    for (int32_t r = 0; r < target.height; ++r) {
      uint8_t* bits = target.StoredRow(r);
      for (std::size_t i = 0; i < width; ++i) bits[i * 4 + 3] = 255;
    }
    return {false, image_type::kBitmap, false};
  }
  for (int32_t r = 0; r < target.height; ++r) {
    uint8_t* bits = target.StoredRow(r);
    for (std::size_t i = 0; i < width; ++i) {
      uint8_t* p = bits + i * 4;
      const uint8_t a = p[3];
      if (a == 255) continue;
      for (int c = 0; c < 3; ++c) p[c] = premul(p[c], a);
    }
  }
  return {true, image_type::kBitmapStraightAlpha, false};
}

// ---- Run-length data ---------------------------------------------------------------------------

// RLE8 and RLE4 (palette indices) and OS/2 RLE24 (B, G, R), bottom-up. Codes: a count byte
// above 0 repeats the value that follows; 0 then 0 ends the line, 0 then 1 ends the bitmap,
// 0 then 2 moves right and up by the next two bytes, 0 then n >= 3 copies n pixels literally
// (padded to an even number of bytes).
class RunLengthDecoder {
 public:
  RunLengthDecoder(std::span<const uint8_t> data, Layout layout, const Palette& palette, const PixelBuffer& target)
      : data_(data), layout_(layout), palette_(palette), target_(target),
        width_(static_cast<uint32_t>(target.width)), rows_(static_cast<uint32_t>(target.height)) {}

  BmpError Run() {
    for (;;) {
      if (!Has(1)) return End();
      const uint32_t count = data_[at_++];
      if (count > 0) {
        if (!Has(layout_ == Layout::Rle24 ? 3 : 1)) return End();
        std::array<uint32_t, 2> colours{};
        if (layout_ == Layout::Rle24) {
          colours[0] = colours[1] = Opaque(data_[at_], data_[at_ + 1], data_[at_ + 2]);
          at_ += 3;
        } else {
          const uint8_t v = data_[at_++];
          if (layout_ == Layout::Rle4) {
            colours = {palette_[v >> 4], palette_[v & 0x0F]};
          } else {
            colours[0] = colours[1] = palette_[v];
          }
        }
        uint32_t* row = Room(count);
        if (row == nullptr) return BmpError::BadRunLength;
        for (uint32_t i = 0; i < count; ++i) row[x_++] = colours[i & 1];
        continue;
      }
      if (!Has(1)) return End();
      const uint32_t code = data_[at_++];
      if (code == 0) {  // end of line
        x_ = 0;
        if (y_ < rows_) ++y_;
      } else if (code == 1) {  // end of bitmap
        return BmpError::None;
      } else if (code == 2) {  // delta
        if (!Has(2)) return End();
        x_ += data_[at_];
        y_ += data_[at_ + 1];
        at_ += 2;
        if (x_ > width_ || y_ > rows_) return BmpError::BadRunLength;
      } else {
        const BmpError error = Literal(code);
        if (error != BmpError::None) return error;
      }
    }
  }

 private:
  bool Has(std::size_t n) const { return n <= data_.size() - at_; }

  // Data that stops without an end-of-bitmap code is complete once every line has ended.
  BmpError End() const { return y_ >= rows_ ? BmpError::None : BmpError::Truncated; }

  // The current row when `count` more pixels fit on it; a run past the line's end is refused.
  uint32_t* Room(uint32_t count) const {
    if (y_ >= rows_ || count > width_ - x_) return nullptr;
    return reinterpret_cast<uint32_t*>(target_.StoredRow(static_cast<int32_t>(y_)));
  }

  BmpError Literal(uint32_t count) {
    const std::size_t bytes = layout_ == Layout::Rle24 ? count * 3 : layout_ == Layout::Rle4 ? (count + 1) / 2 : count;
    if (!Has(bytes)) return End();
    uint32_t* row = Room(count);
    if (row == nullptr) return BmpError::BadRunLength;
    const uint8_t* src = data_.data() + at_;
    for (uint32_t i = 0; i < count; ++i) {
      switch (layout_) {
        case Layout::Rle24: row[x_++] = Opaque(src[i * 3], src[i * 3 + 1], src[i * 3 + 2]); break;
        case Layout::Rle4: row[x_++] = palette_[(i & 1) ? (src[i / 2] & 0x0F) : (src[i / 2] >> 4)]; break;
        default: row[x_++] = palette_[src[i]]; break;
      }
    }
    at_ += std::min(bytes + (bytes & 1), data_.size() - at_);
    return BmpError::None;
  }

  std::span<const uint8_t> data_;
  std::size_t at_ = 0;
  Layout layout_;
  const Palette& palette_;
  const PixelBuffer& target_;
  uint32_t width_;
  uint32_t rows_;
  uint32_t x_ = 0;
  uint32_t y_ = 0;  // counted from the bottom row
};

// ---- Decoding ----------------------------------------------------------------------------------

// Stored row r (in the file's order) as a row of the image.
uint32_t* TargetRow(const PixelBuffer& target, const BmpHeader& h, int32_t r) {
  return reinterpret_cast<uint32_t*>(target.Row(h.topDown ? r : h.rows - 1 - r));
}

// Uncompressed 32-bit pixels: one copy; the caller decides what the fourth byte means.
void DecodeDirect32(const ByteReader& in, const BmpHeader& h, const PixelBuffer& target) {
  const uint8_t* src = in.At(h.pixelOffset);
  const std::size_t rowBytes = static_cast<std::size_t>(h.width) * 4;
  if (!h.topDown && target.stride == rowBytes) {
    std::memcpy(target.bits, src, rowBytes * static_cast<std::size_t>(h.rows));
  } else {
    for (int32_t r = 0; r < h.rows; ++r) std::memcpy(TargetRow(target, h, r), src + rowBytes * std::size_t(r), rowBytes);
  }
}

BmpError DecodePixels(const ByteReader& in, const BmpHeader& h, const PixelBuffer& target, BmpKind& kind) {
  if (h.layout == Layout::Direct32) {
    DecodeDirect32(in, h, target);
    kind = {false, image_type::kBitmap, true};
    return BmpError::None;
  }
  kind = {false, image_type::kBitmap, false};
  const uint8_t* data = in.At(h.pixelOffset);
  switch (h.layout) {
    case Layout::Rle8:
    case Layout::Rle4:
    case Layout::Rle24: {
      const Palette palette = ReadPalette(in, h);
      const uint32_t background = h.layout == Layout::Rle24 ? kOpaqueBlack : palette[0];
      for (int32_t r = 0; r < target.height; ++r) {
        auto* bits = reinterpret_cast<uint32_t*>(target.StoredRow(r));
        std::fill(bits, bits + target.width, background);
      }
      RunLengthDecoder decoder(std::span<const uint8_t>(data, in.Size() - h.pixelOffset), h.layout, palette, target);
      return decoder.Run();
    }
    case Layout::Indexed: {
      const Palette palette = ReadPalette(in, h);
      for (int32_t r = 0; r < h.rows; ++r) {
        IndexedRow(data + h.stride * std::size_t(r), TargetRow(target, h, r), h.width, h.bitCount, palette);
      }
      return BmpError::None;
    }
    case Layout::Rgb24:
      for (int32_t r = 0; r < h.rows; ++r) Rgb24Row(data + h.stride * std::size_t(r), TargetRow(target, h, r), h.width);
      return BmpError::None;
    case Layout::BitFields: {
      const BitFieldConverter converter(h.masks, h.bitCount);
      for (int32_t r = 0; r < h.rows; ++r) converter.Row(data + h.stride * std::size_t(r), TargetRow(target, h, r), h.width);
      if (converter.HasAlpha()) kind = FinishStraightAlpha(target);
      return BmpError::None;
    }
    case Layout::Direct32:
      break;
  }
  return BmpError::None;
}

}  // namespace

struct BmpDecoder::Header : BmpHeader {};

BmpDecoder::BmpDecoder(std::span<const uint8_t> data) : data_(data) {}
BmpDecoder::~BmpDecoder() = default;

BmpError BmpDecoder::ReadHeader(BmpImageInfo& info) {
  header_.reset();
  const ByteReader in(data_);
  auto h = std::make_unique<Header>();
  BmpError error = ReadHeaders(in, *h);
  if (error == BmpError::None) error = ChooseLayout(*h);
  if (error == BmpError::None && h->layout == Layout::BitFields) {
    for (const uint32_t mask : h->masks) {
      if (!MaskValid(mask, h->bitCount)) error = BmpError::BadMasks;
    }
  }
  if (error == BmpError::None) error = CheckSizes(in, *h);
  if (error != BmpError::None) return error;
  info.width = h->width;
  info.height = h->rows;
  header_ = std::move(h);
  return BmpError::None;
}

BmpError BmpDecoder::Decode(const PixelBuffer& target) {
  kind_ = BmpKind{};
  if (!header_) return BmpError::BadHeader;
  if (target.bits == nullptr || target.width != header_->width || target.height != header_->rows) {
    return BmpError::BadDimensions;
  }
  return DecodePixels(ByteReader(data_), *header_, target, kind_);
}

}  // namespace tarvix
