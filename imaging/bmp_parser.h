// cBMPparser: BMP data into a c32bppDIB (premultiplied B, G, R, A, bottom-up), and system
// picture objects and bitmap handles into the same buffer. An adapter over the pure decoder of
// codecs/bmp_decoder.h, with the system's picture loader as its fall-back.
//
// Uncompressed 32-bit bitmaps keep their fourth byte as alpha when it carries any; every other
// variant of the published format that the decoder knows (1-, 2-, 4-, 8-bit palettes, RLE4,
// RLE8, OS/2 RLE24, 16- and 32-bit with or without bit fields, 24-bit; OS/2 and Windows headers
// from 12 to 124 bytes) loads as an opaque bitmap, except that an alpha bit field is honoured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/dib_backend.h"

namespace tarvix {

class c32bppDIB;
// A system picture object (bitmap, metafile, enhanced metafile or icon); Win32 only.
class StdPicture;

class cBMPparser {
 public:
  // The BMP occupies streamLength bytes of inStream from index streamOffset; read in place.
  // True when cHost now holds the picture. A refused input before any allocation (wrong
  // signature, a header or size that does not add up) leaves cHost untouched; one refused later
  // leaves it empty. A bitmap refused for any reason but its signature or its width and height
  // is then offered to the system's picture loader, where the platform has one.
  bool LoadStream(std::span<const uint8_t> inStream, c32bppDIB& cHost, std::size_t streamOffset,
                  std::size_t streamLength);

  // A picture object (stdPic not null) or a bitmap handle into cHost. bitCount has no effect.
  // A 32-bit bitmap keeps the alpha ClassifyAlpha finds; other bitmaps and pictures are opaque,
  // except that the area a metafile leaves unpainted is transparent. ImageType is the alpha
  // code for handles and the picture's type for pictures. Picture objects and handles come
  // from the installed picture sources: without them the result is false.
  bool ConvertstdPicTo32bpp(StdPicture* stdPic, BitmapHandle Handle, c32bppDIB& cHost, int32_t bitCount);
};

}  // namespace tarvix
