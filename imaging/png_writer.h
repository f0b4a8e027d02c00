// cPNGwriter: a premultiplied 32-bit image as a PNG file (ISO/IEC 15948), into a byte array or a
// file. It picks the smallest colour type that holds the image (palette, grey, RGB with a
// transparent key, RGBA), filters and compresses through the zlib library found at run time, and
// fails cleanly without one. One object per encoding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tarvix {

class c32bppDIB;

class cPNGwriter {
 public:
  // With an empty FileName the file's bytes go to `out` (emptied on failure); otherwise the file
  // is written (and removed again on failure) and `out` is left alone. False without an image or
  // a zlib library, and for an image too large for one PNG image data chunk.
  bool Encode(const c32bppDIB& image, const std::string& FileName, std::vector<uint8_t>& out);
};

}  // namespace tarvix
