// cICOparser: icon (.ico) and cursor (.cur) data into a c32bppDIB (premultiplied B, G, R, A,
// bottom-up). It chooses the entry that best fits a requested size and bit depth, decodes
// bitmap entries (1, 4, 8, 16, 24 and 32 bits with their AND masks) itself and hands PNG
// entries to cPNGparser. The directory of the last load stays readable, so the engine can list
// an icon's sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarvix {

class c32bppDIB;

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

class cICOparser {
 public:
  // Entry properties of the last load; Index counts from 1. An Index outside 1..IconCount gives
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

  // The icon data is streamLength bytes of inStream from streamOffset (0 = up to the end); it is
  // read in place and never changed. desiredWidth/desiredHeight below 1 mean 32; icoBitDepth is
  // the wanted bit depth (0 favours the lowest). With cHost null only the directory is read.
  // True when the data is an icon or cursor container (the chosen entry may still fail: then
  // cHost is left empty), except that a PNG entry returns cPNGparser's answer. False leaves
  // cHost untouched. An OverflowFault of cPNGparser is passed on.
  bool LoadStream(std::span<const uint8_t> inStream, int32_t desiredWidth, int32_t desiredHeight,
                  c32bppDIB* cHost, std::size_t streamOffset, std::size_t streamLength, int32_t icoBitDepth,
                  uint32_t GlobalToken);

  // An icon or cursor handle of the system into cHost, read through the installed picture
  // sources (without them the answer is false). Afterwards the directory holds one entry for the
  // handle: bit count 32 when its colour bitmap carries alpha (ImageType 8 or 12), else 1 (the
  // AND mask decides transparency: ImageType 3 or 5).
  bool ConvertstdPicTo32bpp(std::uintptr_t Handle, c32bppDIB& cHost);

  // The entry (from 1) that the last load's directory offers for a request, 0 for none: an
  // exact fit first, else the smallest positive misfit (undersize counts double), else the
  // entry nearest to 32 bits.
  int32_t BestEntryIndex(int32_t desiredWidth, int32_t desiredHeight, int32_t bitDepth) const;

 private:
  const IconDirEntry* At(int32_t Index) const;

  std::vector<IconDirEntry> entries_;
  int32_t type_ = 0;  // 1 icon, 2 cursor
};

}  // namespace tarvix
