// The GIF decoder: the first image of GIF87a or GIF89a data into the caller's pixels
// (premultiplied B, G, R, A, bottom-up), at the image's own size, with its transparent colour
// index (from the graphic control extension) fully transparent. The header first (the size the
// caller allocates), then the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codecs/byte_reader.h"
#include "codecs/pixel_buffer.h"

namespace tarvix {

// Why a decode ended as it did.
enum class GifError {
  None,
  BadSignature,        // not "GIF87a"/"GIF89a" (any case), or the range lies outside the array
  Truncated,           // the data ends before the image data begins
  NoImage,             // the block walk stopped on something other than an image separator
  NoColourTable,       // neither a global nor a local colour table
  BadImageSize,        // a zero width or height, or more pixels than the engine holds
  OutOfMemory,         // the image or the decoder's working memory could not be made
  BadCodeSize,         // LZW minimum code size outside 1..8
  NoImageData,         // not a single pixel could be decoded
  CodeOutOfRange,      // an LZW code that is neither in the table nor the next one to be made
};

struct GifHeader {
  int32_t width = 0;
  int32_t height = 0;
};

class GifDecoder {
 public:
  // The data is read in place and must outlive the decoder.
  explicit GifDecoder(std::span<const uint8_t> data);
  ~GifDecoder();
  GifDecoder(const GifDecoder&) = delete;
  GifDecoder& operator=(const GifDecoder&) = delete;

  // "GIF87a" or "GIF89a" in any case at the start.
  static bool HasSignature(std::span<const uint8_t> data);
  // Walks the blocks to the first image, reads its descriptor and gathers its compressed data:
  // the size the caller must allocate.
  GifError ReadHeader(GifHeader& header);
  // Decodes the image read by ReadHeader into `target` (of the header's size). Pixels the data
  // does not reach are left as they are: a buffer of zeros shows them transparent.
  GifError Decode(const PixelBuffer& target);

  // After a Decode: whether the image has transparency (its transparent index, or pixels not
  // reached), and whether the data ended before the last pixel.
  bool HasAlpha() const { return hasAlpha_; }
  bool EndedEarly() const { return endedEarly_; }

 private:
  struct State;
  ByteReader in_;
  std::unique_ptr<State> state_;
  bool hasAlpha_ = false;
  bool endedEarly_ = false;
};

}  // namespace tarvix
