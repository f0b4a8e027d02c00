// The PNG encoder's core: premultiplied B, G, R, A pixels (bottom-up) into the bytes of a PNG file
// (ISO/IEC 15948). It picks the smallest colour type that holds the image (palette, grey, RGB
// with a transparent key, RGBA), filters, and compresses through the zlib library it is handed.
#pragma once

#include <cstdint>
#include <vector>

#include "codecs/pixel_buffer.h"
#include "os/zlib_binding.h"

namespace tarvix {

// The whole file into `png`. `hasAlpha` false: the fourth bytes are not looked at (opaque).
// False without pixels, when the library fails, or for an image too large for one image data
// chunk. Its working memory may raise std::bad_alloc or std::length_error.
bool EncodePng(const PixelBuffer& image, bool hasAlpha, ZlibCaller& zlib, std::vector<uint8_t>& png);

}  // namespace tarvix
