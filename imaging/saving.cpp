// Saving: the buffer back into a file image in a byte array, as a bitmap file (32-bit with its
// premultiplied alpha, or 24-bit) or as a PNG file (GDI+ first, then the engine's own encoder).
// Also the file lists of a drop and of the clipboard, which the platform backend reads.
#include <cstring>
#include <limits>
#include <new>

#include "imaging/c32bppDIB.h"
#include "imaging/gdiplus_bridge.h"
#include "imaging/png_writer.h"

namespace tarvix {
namespace {

constexpr uint32_t kBitmapHeadersSize = 54;  // BITMAPFILEHEADER (14) + BITMAPINFOHEADER (40)
constexpr uint32_t kInfoHeaderSize = 40;

void PutLittleEndian16(uint8_t* at, uint16_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

void PutLittleEndian32(uint8_t* at, uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The bitmap file of the image; false when its size does not fit the file's 32-bit fields.
bool WriteBitmapFile(const c32bppDIB& image, std::vector<uint8_t>& out) {
  const uint16_t bits = image.Alpha() ? 32 : 24;
  const auto width = static_cast<uint64_t>(image.Width());
  const auto height = static_cast<uint64_t>(image.Height());
  const uint64_t rowSize = (width * bits + 31) / 32 * 4;
  const uint64_t imageSize = rowSize * height;
  if (imageSize > std::numeric_limits<uint32_t>::max() - kBitmapHeadersSize) return false;
  out.assign(static_cast<std::size_t>(imageSize + kBitmapHeadersSize), 0);

  // File header: "BM", file size, two reserved words, offset of the pixels.
  uint8_t* h = out.data();
  h[0] = 'B';
  h[1] = 'M';
  PutLittleEndian32(h + 2, static_cast<uint32_t>(imageSize) + kBitmapHeadersSize);
  PutLittleEndian32(h + 10, kBitmapHeadersSize);
  // Information header: bottom-up rows (positive height), one plane, no compression; resolution
  // and colour-table fields stay 0.
  PutLittleEndian32(h + 14, kInfoHeaderSize);
  PutLittleEndian32(h + 18, static_cast<uint32_t>(image.Width()));
  PutLittleEndian32(h + 22, static_cast<uint32_t>(image.Height()));
  PutLittleEndian16(h + 26, 1);
  PutLittleEndian16(h + 28, bits);
  PutLittleEndian32(h + 34, static_cast<uint32_t>(imageSize));

  uint8_t* pixels = h + kBitmapHeadersSize;
  if (bits == 32) {
    // The buffer's own layout: B, G, R, A premultiplied, bottom-up, no padding.
    std::memcpy(pixels, image.BitsPointer(), image.ByteCount());
    return true;
  }
  // 24-bit: the colour bytes, bottom-up, each row padded with zeros to a multiple of 4 bytes,
  // which is GetDIBbits' 3-byte, word-aligned, bottom-up, premultiplied export.
  ByteBlock rows;
  if (!image.GetDIBbits(rows, false, true, false, true, true) || rows.bytes.size() != imageSize) return false;
  std::memcpy(pixels, rows.bytes.data(), rows.bytes.size());
  return true;
}

}  // namespace

bool c32bppDIB::SaveToStream(std::vector<uint8_t>& outStream) const {
  if (handle_ == 0 || bits_ == nullptr) return false;
  bool ok = false;
  try {
    ok = WriteBitmapFile(*this, outStream);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  if (!ok) {
    outStream.clear();
    outStream.shrink_to_fit();
  }
  return ok;
}

bool c32bppDIB::SaveToStream_PNG(std::vector<uint8_t>& outStream) const {
  if (handle_ == 0 || bits_ == nullptr) return false;
  if (GdiPlusBridge().SaveToPNG(outStream, *this, gdiToken_)) return true;
  // A new encoder for every call: it keeps nothing between encodings.
  return cPNGwriter().Encode(*this, std::string(), outStream);
}

bool c32bppDIB::GetDroppedFileNames(DroppedFiles& OLEDragDrop_DataObject) const {
  std::vector<std::string> names;
  if (!DibBackend().DroppedFileNames(OLEDragDrop_DataObject.DataObject, names)) return false;
  OLEDragDrop_DataObject.Files = std::move(names);
  return true;
}

int32_t c32bppDIB::GetPastedFileNames(std::vector<std::string>& ListOfFiles) const {
  std::vector<std::string> names;
  if (!DibBackend().ClipboardFileNames(names)) return 0;
  if (names.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) return 0;
  ListOfFiles = std::move(names);
  return static_cast<int32_t>(ListOfFiles.size());
}

}  // namespace tarvix
