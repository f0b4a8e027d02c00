// The icon and cursor decoder: icon (.ico) and cursor (.cur) data into the caller's pixels
// (premultiplied B, G, R, A, bottom-up). It reads the directory, chooses the entry that best
// fits a requested size and bit depth, and decodes bitmap entries (1, 4, 8, 16, 24 and 32 bits
// with their AND masks); a PNG entry's bytes are the caller's to hand to a PNG decoder. The
// directory of the last read stays readable, so an icon's sizes can be listed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codecs/byte_reader.h"
#include "codecs/image_kind.h"
#include "codecs/pixel_buffer.h"

namespace tarvix {

// A directory entry as laid out in the file (16 bytes), with what the load learnt from the
// entry's own data.
struct IconDirEntry {
  uint8_t width = 0;   // 0 = 256
  uint8_t height = 0;  // 0 = 256
  uint8_t colorCount = 0;
  uint8_t reserved = 0;
  uint16_t planes = 0;    // 1 for a bitmap, 255 for PNG data (a cursor's hot spot is dropped)
  uint16_t bitCount = 0;  // from the entry's own header
  uint32_t bytesInRes = 0;
  uint32_t imageOffset = 0;  // from the start of the icon data
  uint32_t headerSize = 0;   // a bitmap entry's header size field (0 when it has none)
  uint32_t colorsUsed = 0;   // a bitmap entry's colours-used field
};

// Why a bitmap entry could not be decoded.
enum class IcoError {
  None,
  NotABitmapEntry,         // no such entry, or a PNG entry
  Truncated,               // the entry's data ends before its colour bitmap or mask does
  BadHeader,               // a header below 40 bytes or past the entry's data
  WidthMismatch,           // the header's width is not the directory's
  UnsupportedCompression,  // a compressed or bit-field bitmap
  UnsupportedBitCount,     // not 1, 4, 8, 16, 24 or 32 bits
  PaletteTooLong,          // more colours than the bit count can index
  OutOfMemory,             // the caller could not make the image
};

// What a decoded entry is: whether it has transparency, and its ImageType.
struct IconKind {
  bool alpha = false;
  int32_t imageType = image_type::kIconMask;
};

// Where a bitmap entry's parts lie, as CheckBitmapEntry found them.
struct BitmapEntryLayout {
  int32_t width = 0;
  int32_t height = 0;
  uint64_t pixelStart = 0;  // the colour bitmap, from the start of the entry's data
  uint64_t maskBytes = 0;   // 0: no whole mask (a 32-bit entry may do without)
};

// The transparency of decoded pixels: a 32-bit entry's own alpha (premultiplied here) wins over
// its mask unless every alpha byte is 0; otherwise the AND mask (bottom row first, rows padded
// to 4 bytes; empty for none) decides, a set bit being transparent.
IconKind ApplyMaskOrAlpha(int32_t bitCount, bool cursor, std::span<const uint8_t> mask, const PixelBuffer& target);

class IcoDecoder {
 public:
  // Entry properties of the last directory read; Index counts from 1. An Index outside 1..IconCount gives
  // 0 (false).

  // Pixels; the directory's 0 stands for 256.
  int32_t Height(int32_t Index) const;
  int32_t Width(int32_t Index) const;
  // True when entry Index holds PNG data.
  bool IsIconPNG(int32_t Index) const;
  // The entry's bit count: a bitmap's from its own header (for cursors the directory keeps the
  // hot spot there instead), a PNG's from the directory or, when that leaves it 0, from its header.
  int32_t bitDepth(int32_t Index) const;
  int32_t IconCount() const { return static_cast<int32_t>(entries_.size()); }
  // Palette entries of a bitmap entry, derived from the sizes: 0 above 8 bits, otherwise
  // (bytes in resource - colour bitmap - mask - header size) \ 4, and never below 0.
  int32_t ColorCount(int32_t Index) const;
  // Where the entry's colour bitmap pixels start, counted from the start of the icon data:
  // after the header and the palette the header declares (all 2^bit count colours unless it
  // names fewer).
  int64_t ColorByteOffset(int32_t Index) const;

  // Reads the header, the directory and each entry's own header from `data`, which is read in
  // place and must outlive the decoder. False when the data is not an icon or cursor container.
  bool ReadDirectory(std::span<const uint8_t> data);
  bool IsCursor() const { return type_ == 2; }
  // The bytes of entry Index (a PNG entry's PNG data); empty outside 1..IconCount.
  std::span<const uint8_t> EntryData(int32_t Index) const;

  // The entry (from 1) that the last load's directory offers for a request, 0 for none: an
  // exact fit first, else the smallest positive misfit (undersize counts double), else the
  // entry nearest to 32 bits.
  int32_t BestEntryIndex(int32_t desiredWidth, int32_t desiredHeight, int32_t bitDepth) const;

  // A bitmap entry's layout checked against its data: the size the caller must allocate.
  IcoError CheckBitmapEntry(int32_t Index, BitmapEntryLayout& layout) const;
  // The entry's pixels into `target` (of the checked size), with their transparency.
  IcoError DecodeBitmapEntry(int32_t Index, const PixelBuffer& target, IconKind& kind) const;

 protected:
  // A directory of one entry, for an image that came from elsewhere (a system handle).
  void SetSingleEntry(const IconDirEntry& entry, bool isIcon);
  void ClearDirectory() { entries_.clear(); }

 private:
  const IconDirEntry* At(int32_t Index) const;

  std::span<const uint8_t> data_;
  std::vector<IconDirEntry> entries_;
  int32_t type_ = 0;  // 1 icon, 2 cursor
};

}  // namespace tarvix
