// The icon and cursor decoder: bytes in, pixels out. It reads the container's header and
// directory, learns each entry's bit count from the entry's own data (a bitmap header or a PNG
// header), chooses the entry that best fits a request and decodes bitmap entries (a bitmap header
// without file header, the colour bitmap, then the 1-bit AND mask, both bottom-up). PNG entries
// are the caller's to hand to a PNG decoder.
//
// What it deliberately does not do: keep cursor hot spots, decode compressed or bit-field
// bitmap entries, or show screen-inverting mask pixels (they become transparent). The caller's
// bytes are only read, never written back.
//
// Memory: a bitmap entry is at most 256 x 256 pixels, in the caller's buffer; nothing else is
// copied but the directory (16 bytes per entry) and one 256-colour palette.
#include "codecs/ico_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "codecs/image_limits.h"
#include "codecs/premultiply.h"

namespace tarvix {
namespace {

constexpr std::size_t kHeaderBytes = 6;
constexpr std::size_t kDirEntryBytes = 16;
constexpr int32_t kIconType = 1;
constexpr int32_t kCursorType = 2;
// The bytes "DR" of a PNG header's "IHDR", read as a bitmap header's bit count at byte 14.
constexpr uint16_t kPngMarker = 21060;
constexpr uint16_t kPngPlanes = 255;
constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// Signature, IHDR length and type, width, height, bit depth, colour type.
constexpr uint64_t kPngHeaderBytes = 26;
// The bitmap header every entry starts with (larger versions extend it).
constexpr uint32_t kInfoHeaderBytes = 40;
constexpr uint32_t kCompressionNone = 0;
// Beyond this many points a bit count scores as unusable.
constexpr int64_t kUnusable = 10000;

using Reader = ByteReader;

int32_t Pixels(uint8_t directoryByte) { return directoryByte == 0 ? 256 : directoryByte; }

bool IsBitmapDepth(uint32_t bitCount) {
  return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

// Palette entries a bitmap entry carries: the number its header names, or all 2^bit count.
// 0 above 15 bits, where there is no palette.
uint64_t PaletteEntries(const IconDirEntry& e) {
  if (e.bitCount >= 16) return 0;
  const uint64_t full = uint64_t{1} << e.bitCount;
  return (e.colorsUsed == 0 || e.colorsUsed > full) ? full : e.colorsUsed;
}

// Bytes of `rows` rows of `width` pixels at `bits` per pixel, each padded to 4 bytes.
uint64_t PlaneBytes(uint32_t bits, int32_t width, int32_t rows) {
  return uint64_t(static_cast<uint32_t>(ScanLineBytes(static_cast<int32_t>(bits), width))) * uint64_t(rows);
}

// The PNG header check of the directory: marks the entry as PNG, takes its size (256 is kept
// as 0, as the directory does) and, when the directory leaves it 0, its bit count. A cursor's
// directory holds the hot spot there, so a cursor's PNG entry always takes the header's.
bool ReadPngEntryHeader(const Reader& entry, bool cursor, IconDirEntry& e) {
  e.planes = kPngPlanes;
  if (cursor) e.bitCount = 0;
  if (!entry.Has(0, kPngHeaderBytes)) return false;
  const auto start = entry.Slice(0, kPngHeaderBytes);
  if (!std::equal(kPngSignature.begin(), kPngSignature.end(), start.begin())) return false;
  if (std::memcmp(start.data() + 12, "IHDR", 4) != 0) return false;
  uint32_t width = 0, height = 0;
  entry.BigEndian32(16, width);
  entry.BigEndian32(20, height);
  if (width == 256) e.width = 0;
  if (width >= 1 && width <= 255) e.width = static_cast<uint8_t>(width);
  if (height == 256) e.height = 0;
  if (height >= 1 && height <= 255) e.height = static_cast<uint8_t>(height);
  if (e.bitCount == 0) {
    const uint8_t depth = start[24];
    const uint8_t colourType = start[25];
    if (depth == 16 || colourType == 4 || colourType == 6) {
      e.bitCount = 32;
    } else {
      e.bitCount = colourType == 2 ? 24 : depth;
    }
  }
  return e.bitCount > 0;
}

// A bitmap entry's colour bitmap as B, G, R, 0 (32 bits: B, G, R, A) rows of the target,
// bottom row first, like the entry's own rows.
void ConvertColourBitmap(const IconDirEntry& e, const Reader& entry, uint64_t pixelStart, const PixelBuffer& target) {
  const int32_t width = target.width;
  const int32_t height = target.height;
  const uint64_t rowBytes = PlaneBytes(e.bitCount, width, 1);

  // Palette colours as stored (B, G, R, reserved); indices past the palette read as black.
  std::array<uint32_t, 256> palette{};
  const auto entries = static_cast<std::size_t>(std::min<uint64_t>(PaletteEntries(e), palette.size()));
  for (std::size_t i = 0; i < entries; ++i) {
    uint32_t colour = 0;
    entry.LittleEndian32(e.headerSize + 4 * uint64_t{i}, colour);
    palette[i] = colour & 0x00FFFFFFu;
  }

  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* src = entry.Slice(pixelStart + rowBytes * uint64_t(r), rowBytes).data();
    uint8_t* dst = target.StoredRow(r);
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* out = dst + std::size_t(x) * 4;
      uint32_t colour = 0;
      switch (e.bitCount) {
        case 1: colour = palette[(src[x >> 3] >> (7 - (x & 7))) & 1]; break;
        case 4: colour = palette[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
        case 8: colour = palette[src[x]]; break;
        case 16: {
          // 5 bits each of red, green and blue; widened by repeating the top bits.
          const uint32_t v = uint32_t{src[2 * x]} | (uint32_t{src[2 * x + 1]} << 8);
          const auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
          colour = widen(v & 31) | (widen((v >> 5) & 31) << 8) | (widen((v >> 10) & 31) << 16);
          break;
        }
        case 24: {
          const uint8_t* p = src + std::size_t(x) * 3;
          colour = uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
          break;
        }
        default: std::memcpy(&colour, src + std::size_t(x) * 4, 4); break;  // 32 bits, alpha kept
      }
      out[0] = static_cast<uint8_t>(colour);
      out[1] = static_cast<uint8_t>(colour >> 8);
      out[2] = static_cast<uint8_t>(colour >> 16);
      out[3] = static_cast<uint8_t>(colour >> 24);
    }
  }
}

// Header, directory and each entry's own header. False when the data is not an icon or cursor.
bool ReadIconDirectory(std::span<const uint8_t> data, std::vector<IconDirEntry>& entries, int32_t& type) {
  entries.clear();
  type = 0;
  const Reader reader(data);
  if (reader.Size() <= 5) return false;
  uint16_t reserved = 0, kind = 0, rawCount = 0;
  reader.LittleEndian16(0, reserved);
  reader.LittleEndian16(2, kind);
  reader.LittleEndian16(4, rawCount);
  const auto count = static_cast<int16_t>(rawCount);  // a signed count: 32768 and more are negative
  if (count <= 0 || reserved != 0 || (kind != kIconType && kind != kCursorType)) return false;
  const uint64_t directoryEnd = kHeaderBytes + kDirEntryBytes * uint64_t(count);
  if (reader.Size() < directoryEnd) return false;

  entries.resize(static_cast<std::size_t>(count));
  uint64_t promised = directoryEnd;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto raw = reader.Slice(kHeaderBytes + kDirEntryBytes * i, kDirEntryBytes);
    const Reader field(raw);
    IconDirEntry& e = entries[i];
    e.width = raw[0];
    e.height = raw[1];
    e.colorCount = raw[2];
    e.reserved = raw[3];
    field.LittleEndian16(6, e.bitCount);
    field.LittleEndian32(8, e.bytesInRes);
    field.LittleEndian32(12, e.imageOffset);
    promised += e.bytesInRes;
    // Every entry's data must lie inside the icon data.
    if (!reader.Has(e.imageOffset, e.bytesInRes)) return false;
  }
  if (reader.Size() < promised) return false;
  type = kind;

  bool valid = true;
  for (IconDirEntry& e : entries) {
    e.planes = 1;
    const Reader entry(reader.Slice(e.imageOffset, e.bytesInRes));
    uint16_t marker = 0;
    entry.LittleEndian16(14, marker);  // stays 0 for an entry too short to have it
    if (marker == kPngMarker) {
      valid = ReadPngEntryHeader(entry, kind == kCursorType, e);
      continue;
    }
    entry.LittleEndian32(0, e.headerSize);
    entry.LittleEndian32(32, e.colorsUsed);
    if (marker != 0) {
      e.bitCount = marker;
    } else if (e.bitCount == 0) {
      valid = false;  // neither the header nor the directory gives a bit count
    }
    // A header without a bit count keeps the directory's, which the decode uses.
  }
  return valid;
}

}  // namespace

// Transparency of a decoded entry. A 32-bit entry's own alpha wins over its mask (and is
// premultiplied here); other entries take it from the AND mask, a set bit being transparent.
// A 32-bit entry whose alpha bytes are all 0 was written without an alpha channel: it takes
// the mask too, rather than vanishing. `mask` is empty when the entry holds no whole mask.
IconKind ApplyMaskOrAlpha(int32_t bitCount, bool cursor, std::span<const uint8_t> mask, const PixelBuffer& target) {
  const auto width = static_cast<std::size_t>(target.width);
  bool useAlpha = false;
  if (bitCount == 32) {
    for (int32_t r = 0; r < target.height && !useAlpha; ++r) {
      const uint8_t* row = target.StoredRow(r);
      for (std::size_t i = 0; i < width && !useAlpha; ++i) useAlpha = row[i * 4 + 3] != 0;
    }
  }
  if (useAlpha) {
    for (int32_t r = 0; r < target.height; ++r) {
      uint8_t* row = target.StoredRow(r);
      for (std::size_t i = 0; i < width; ++i) {
        uint8_t* p = row + i * 4;
        const uint8_t a = p[3];
        if (a == 0) {
          std::memset(p, 0, 4);
        } else if (a != 255) {
          p[0] = premul(p[0], a);
          p[1] = premul(p[1], a);
          p[2] = premul(p[2], a);
        }
      }
    }
    return {true, cursor ? image_type::kCursorAlpha : image_type::kIconAlpha};
  }

  const std::size_t maskRow = static_cast<std::size_t>(ScanLineBytes(1, target.width));
  bool transparent = false;
  for (int32_t r = 0; r < target.height; ++r) {  // storage order: bottom row first, as the mask
    uint8_t* row = target.StoredRow(r);
    const uint8_t* maskBits = mask.empty() ? nullptr : mask.data() + std::size_t(r) * maskRow;
    for (std::size_t x = 0; x < width; ++x) {
      uint8_t* p = row + x * 4;
      if (maskBits != nullptr && ((maskBits[x >> 3] >> (7 - (x & 7))) & 1) != 0) {
        std::memset(p, 0, 4);
        transparent = true;
      } else {
        p[3] = 255;
      }
    }
  }
  return {transparent, cursor ? image_type::kCursorMask : image_type::kIconMask};
}

bool IcoDecoder::ReadDirectory(std::span<const uint8_t> data) {
  data_ = data;
  return ReadIconDirectory(data, entries_, type_);
}

void IcoDecoder::SetSingleEntry(const IconDirEntry& entry, bool isIcon) {
  data_ = {};
  entries_.assign(1, entry);
  type_ = isIcon ? kIconType : kCursorType;
}

std::span<const uint8_t> IcoDecoder::EntryData(int32_t index) const {
  const IconDirEntry* e = At(index);
  if (e == nullptr || data_.empty()) return {};
  return data_.subspan(e->imageOffset, e->bytesInRes);  // checked against the data by the directory
}

// A bitmap entry's layout against its data.
IcoError IcoDecoder::CheckBitmapEntry(int32_t index, BitmapEntryLayout& layout) const {
  const IconDirEntry* found = At(index);
  if (found == nullptr || found->planes == kPngPlanes || data_.empty()) return IcoError::NotABitmapEntry;
  const IconDirEntry& e = *found;
  const Reader entry(EntryData(index));
  const int32_t width = Pixels(e.width);
  const int32_t height = Pixels(e.height);
  if (e.headerSize < kInfoHeaderBytes || !entry.Has(0, e.headerSize)) return IcoError::BadHeader;
  uint32_t headerWidth = 0, compression = 0;
  entry.LittleEndian32(4, headerWidth);
  entry.LittleEndian32(16, compression);
  // The rows are laid out by the header's width: any other width would misread them.
  if (headerWidth != static_cast<uint32_t>(width)) return IcoError::WidthMismatch;
  if (compression != kCompressionNone) return IcoError::UnsupportedCompression;
  if (!IsBitmapDepth(e.bitCount)) return IcoError::UnsupportedBitCount;
  if (e.bitCount <= 8 && e.colorsUsed > (1u << e.bitCount)) return IcoError::PaletteTooLong;

  const uint64_t pixelStart = static_cast<uint64_t>(ColorByteOffset(index)) - e.imageOffset;
  const uint64_t colourBytes = PlaneBytes(e.bitCount, width, height);
  const uint64_t maskBytes = PlaneBytes(1, width, height);
  if (!entry.Has(pixelStart, colourBytes)) return IcoError::Truncated;
  // The mask is the last part of the entry's data, after the colour bitmap. A 32-bit entry
  // carries its transparency in its alpha and may do without one.
  const uint64_t colourEnd = pixelStart + colourBytes;
  const bool haveMask = entry.Size() - colourEnd >= maskBytes;
  if (!haveMask && e.bitCount != 32) return IcoError::Truncated;
  layout = {width, height, pixelStart, haveMask ? maskBytes : 0};
  return IcoError::None;
}

IcoError IcoDecoder::DecodeBitmapEntry(int32_t index, const PixelBuffer& target, IconKind& kind) const {
  BitmapEntryLayout layout;
  if (const IcoError error = CheckBitmapEntry(index, layout); error != IcoError::None) return error;
  if (target.bits == nullptr || target.width != layout.width || target.height != layout.height) {
    return IcoError::BadHeader;
  }
  const IconDirEntry& e = entries_[static_cast<std::size_t>(index - 1)];
  const Reader entry(EntryData(index));
  ConvertColourBitmap(e, entry, layout.pixelStart, target);
  const auto mask = layout.maskBytes != 0 ? entry.Slice(entry.Size() - layout.maskBytes, layout.maskBytes)
                                          : std::span<const uint8_t>();
  kind = ApplyMaskOrAlpha(e.bitCount, type_ == kCursorType, mask, target);
  return IcoError::None;
}

const IconDirEntry* IcoDecoder::At(int32_t Index) const {
  if (Index < 1 || Index > IconCount()) return nullptr;
  return &entries_[static_cast<std::size_t>(Index - 1)];
}

int32_t IcoDecoder::Height(int32_t Index) const {
  const IconDirEntry* e = At(Index);
  return e ? Pixels(e->height) : 0;
}

int32_t IcoDecoder::Width(int32_t Index) const {
  const IconDirEntry* e = At(Index);
  return e ? Pixels(e->width) : 0;
}

bool IcoDecoder::IsIconPNG(int32_t Index) const {
  const IconDirEntry* e = At(Index);
  return e && e->planes == kPngPlanes;
}

int32_t IcoDecoder::bitDepth(int32_t Index) const {
  const IconDirEntry* e = At(Index);
  return e ? e->bitCount : 0;
}

int32_t IcoDecoder::ColorCount(int32_t Index) const {
  const IconDirEntry* e = At(Index);
  if (!e || e->planes == kPngPlanes || e->bitCount > 8) return 0;
  const int32_t width = Pixels(e->width);
  const int32_t height = Pixels(e->height);
  const int64_t rest = int64_t{e->bytesInRes} - int64_t(PlaneBytes(e->bitCount, width, height)) -
                       int64_t(PlaneBytes(1, width, height)) - int64_t{e->headerSize & 0xFF};
  return rest <= 0 ? 0 : static_cast<int32_t>(rest / 4);
}

int64_t IcoDecoder::ColorByteOffset(int32_t Index) const {
  const IconDirEntry* e = At(Index);
  if (!e) return 0;
  return int64_t{e->imageOffset} + int64_t{e->headerSize} + int64_t(4 * PaletteEntries(*e));
}

int32_t IcoDecoder::BestEntryIndex(int32_t desiredWidth, int32_t desiredHeight, int32_t bitDepth) const {
  const std::size_t count = entries_.size();
  if (count == 0) return 0;
  if (count == 1) return entries_[0].bitCount != 0 ? 1 : 0;

  // First pass: an exact fit wins at once, else the smallest positive score (the earlier on a tie).
  std::vector<int64_t> scores(count, 0);
  int32_t best = 0;
  int64_t bestScore = std::numeric_limits<int64_t>::max();
  for (std::size_t i = 0; i < count; ++i) {
    const IconDirEntry& e = entries_[i];
    if (e.bitCount == 0) continue;
    int64_t score = -kUnusable;
    if (e.bitCount <= 32) {
      int64_t dw = int64_t{Pixels(e.width)} - desiredWidth;
      int64_t dh = int64_t{Pixels(e.height)} - desiredHeight;
      if (dw < 0) dw *= 2;  // a smaller entry would be enlarged: worse than a larger one
      if (dh < 0) dh *= 2;
      const int64_t dd = int64_t{bitDepth} - e.bitCount;
      score = dw + dh + (dd < 0 ? -dd : dd);
    }
    scores[i] = score;
    if (score == 0) return static_cast<int32_t>(i + 1);
    if (score > 0 && score < bestScore) {
      bestScore = score;
      best = static_cast<int32_t>(i + 1);
    }
  }
  if (best != 0) return best;

  // Second pass, last entry first: the least misfit counting the distance from 32 bits; on a
  // tie the later entry stays.
  int64_t bestValue = kUnusable;
  for (std::size_t i = count; i-- > 0;) {
    const int64_t score = scores[i];
    const int64_t value = (score < 0 ? -score : score) + (32 > entries_[i].bitCount ? 32 - entries_[i].bitCount
                                                                                     : entries_[i].bitCount - 32);
    if (value < bestValue) {
      bestValue = value;
      best = static_cast<int32_t>(i + 1);
    }
  }
  return best != 0 ? best : 1;
}

}  // namespace tarvix
