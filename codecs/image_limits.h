// The sizes the engine holds, written once: every decoder refuses a larger image before it
// allocates anything, and the image buffer refuses what does not fit its byte count.
#pragma once

#include <cstdint>
#include <limits>

namespace tarvix {

// The image buffer: width x height x 4 bytes must fit a signed 32-bit number.
constexpr uint64_t kMaxBufferBytes = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
constexpr bool FitsImageBuffer(uint64_t width, uint64_t height) { return width * height * 4 <= kMaxBufferBytes; }

// The PNG and GIF decoders: width x 32 x height must fit a signed 32-bit number (at most
// 67,108,863 pixels: a 256 MB image), which leaves room for their working memory.
constexpr uint64_t kMaxDecodedPixels = static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) / 32;
constexpr bool FitsDecoder(uint64_t width, uint64_t height) { return width * height <= kMaxDecodedPixels; }

// Row length of bitmap data, padded to 4 bytes: ((width x bits + 31) with the low 5 bits clear) \ 8.
// -1 for bits outside 0..255, a negative width, or a length beyond a signed 32-bit number.
constexpr int32_t ScanLineBytes(int32_t bitsPerPixel, int32_t width) {
  if (bitsPerPixel < 0 || bitsPerPixel > 255 || width < 0) return -1;
  const int64_t bits = int64_t{width} * bitsPerPixel;
  const int64_t bytes = ((bits + 31) & ~int64_t{31}) / 8;
  return bytes > std::numeric_limits<int32_t>::max() ? -1 : static_cast<int32_t>(bytes);
}

}  // namespace tarvix
