// The PNG decoder: PNG data into the caller's pixels (premultiplied B, G, R, A, bottom-up). Every
// colour type, bit depth and interlace. The header first: the chunk walk gathers the image data
// and tells the size the caller must allocate; then the pixels. Chunk CRCs are checked only when
// a zlib library is handed in. The image data is inflated by the engine's own streaming inflate
// (codecs/inflate.h) first; when it refuses the stream, the library (where there is one) and the
// one-shot own inflate get their chance, so every stream either of them decodes still decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codecs/pixel_buffer.h"
#include "os/zlib_binding.h"

namespace tarvix {

// Why a walk or a decode stopped.
enum class PngError {
  None,
  BadSignature,            // not the eight bytes of the PNG signature
  BadCrc,                  // a critical chunk whose CRC does not match (checked with zlib only)
  BadHeader,               // an IHDR or PLTE that breaks the format's rules, or a size too large
  ChunkTooLong,            // a chunk length beyond 31 bits
  Truncated,               // the data ends before IEND, or inside a chunk
  NoImageData,             // no IHDR, or no IDAT data
  InflateFailed,           // the image data does not inflate to the image
  BadFilter,               // an unknown filter type in an interlaced image
  PaletteIndexOutOfRange,  // a pixel names a palette entry that does not exist
  OutOfMemory,             // the image data could not be gathered, or inflated at once
  Overflow,                // the chunk walk's running position passed a signed 32-bit number
};

struct PngInfo {
  int32_t width = 0;
  int32_t height = 0;
  uint8_t bitDepth = 0;
  uint8_t colourType = 0;
  bool interlaced = false;
};

// Where a PNG held in a file is read from, a chunk at a time.
class PngByteSource {
 public:
  virtual ~PngByteSource() = default;
  virtual int64_t Size() const = 0;
  // Exactly `count` bytes from `offset`, or false.
  virtual bool ReadAt(int64_t offset, void* buffer, std::size_t count) = 0;
};

// Which inflate a decoder tries first.
enum class PngInflateOrder {
  // The own streaming inflate, over the image data where it lies; when it refuses the stream (or
  // the image fails on its data), the decode starts again as LibraryFirst. Same outcomes, faster.
  OwnFirst,
  // The library a row at a time (else in one call), then the own one-shot inflate when the
  // library refuses; without a library the own one-shot inflate alone. All the image data is
  // gathered into one buffer first.
  LibraryFirst,
};

class PngDecoder {
 public:
  // `zlib` null: the engine's own inflate, and no CRC checks. The library must outlive the decoder.
  explicit PngDecoder(ZlibCaller* zlib, PngInflateOrder order = PngInflateOrder::OwnFirst);
  ~PngDecoder();
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;

  static bool HasSignature(std::span<const uint8_t> data);

  // Walks the chunks (up to IEND), keeping the palette, the transparency and the image data.
  // The data is read in place, and with OwnFirst its image data stays there until Decode: `data`
  // must outlive the decode. Inputs beyond 2^31 - 1 bytes are read only up to that size.
  PngError ReadHeader(std::span<const uint8_t> data, PngInfo& info);
  PngError ReadHeader(PngByteSource& source, PngInfo& info);
  // The pixels of the image the last ReadHeader found, into `target` (of its size). The working
  // memory (rows, palette) may raise std::bad_alloc.
  PngError Decode(const PixelBuffer& target);
  // After a Decode: whether the image has alpha (a colour type with alpha, or a tRNS key).
  bool HasAlpha() const { return hasAlpha_; }

 private:
  class Load;
  template <class Chunks>
  PngError ReadChunks(Chunks& chunks, PngInfo& info);

  ZlibCaller* zlib_;
  PngInflateOrder order_;
  std::unique_ptr<Load> load_;
  bool hasAlpha_ = false;
};

}  // namespace tarvix
