// The bitmap decoder: BMP data into the caller's pixels (premultiplied B, G, R, A, bottom-up).
// The header first (the size the caller allocates), then the pixels.
//
// Uncompressed 32-bit bitmaps come with their fourth byte as stored, for the caller to classify
// (BmpKind::classifyAlpha); every other variant of the published format that the decoder knows
// (1-, 2-, 4-, 8-bit palettes, RLE4, RLE8, OS/2 RLE24, 16- and 32-bit with or without bit
// fields, 24-bit; OS/2 and Windows headers from 12 to 124 bytes) decodes opaque, except that an
// alpha bit field is honoured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codecs/image_kind.h"
#include "codecs/pixel_buffer.h"

namespace tarvix {

// Why a decode stopped.
enum class BmpError {
  None,
  BadSignature,   // not "BM"
  Truncated,      // the data ends before what the headers promise
  BadHeader,      // an unknown header size, or fields that do not add up
  BadDimensions,  // a width below 1, a height of 0 or beyond 32 bits
  Unsupported,    // JPEG or PNG inside, OS/2 Huffman 1D, 64-bit pixels, an unknown compression
  BadMasks,       // a bit field that is not one run of bits inside the pixel
  TooLarge,       // more pixels than the image buffer holds, or than run-length data describes
  BadRunLength,   // run-length data that runs past a line or the image
  OutOfMemory,
};

struct BmpImageInfo {
  int32_t width = 0;
  int32_t height = 0;
};

// What the decoded pixels are.
struct BmpKind {
  bool alpha = false;
  int32_t imageType = image_type::kBitmap;
  // Uncompressed 32 bits: the fourth byte is as stored, and still to be classified.
  bool classifyAlpha = false;
};

class BmpDecoder {
 public:
  // The data is read in place and must outlive the decoder.
  explicit BmpDecoder(std::span<const uint8_t> data);
  ~BmpDecoder();
  BmpDecoder(const BmpDecoder&) = delete;
  BmpDecoder& operator=(const BmpDecoder&) = delete;

  // The headers and sizes, checked against the data before anything is allocated.
  BmpError ReadHeader(BmpImageInfo& info);
  // The pixels into `target` (of the header's size). A bit field's scaling table may raise
  // std::bad_alloc.
  BmpError Decode(const PixelBuffer& target);
  // After a Decode.
  const BmpKind& Kind() const { return kind_; }

 private:
  struct Header;
  std::span<const uint8_t> data_;
  std::unique_ptr<Header> header_;
  BmpKind kind_;
};

}  // namespace tarvix
