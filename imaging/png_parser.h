// cPNGparser: a PNG file or byte range into a c32bppDIB (premultiplied B, G, R, A, bottom-up).
// GDI+ is offered the input first; otherwise the pure decoder of codecs/png_decoder.h decodes it,
// with the zlib library the probe finds (CRC checks and inflating) or the engine's own inflate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tarvix {

class c32bppDIB;
class FileHandle;

class cPNGparser {
 public:
  // Both return true when the input carries the PNG signature (or GDI+ decoded it), even when
  // decoding failed afterwards: the caller tells success by whether dibClass holds an image.
  // An overflow of the chunk walk's running position is raised as OverflowFault.

  // FileHandle: open and readable (read from offset 0 whatever its position). FileName is
  // used only for the GDI+ attempt.
  bool LoadFile(FileHandle& fileHandle, const std::string& FileName, c32bppDIB& dibClass,
                uint32_t GlobalToken);
  // The PNG occupies streamLength bytes of Stream from index streamOffset; read in place.
  bool LoadStream(std::span<const uint8_t> Stream, c32bppDIB& dibClass, std::size_t streamOffset,
                  std::size_t streamLength, uint32_t GlobalToken);
};

}  // namespace tarvix
