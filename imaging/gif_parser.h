// cGIFparser: the first image of a GIF87a or GIF89a file or byte range into a c32bppDIB
// (premultiplied B, G, R, A, bottom-up), at the image's own size, with its transparent colour
// index (from the graphic control extension) fully transparent. An adapter over the pure
// decoder of codecs/gif_decoder.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/gif_decoder.h"

namespace tarvix {

class c32bppDIB;

class cGIFparser {
 public:
  // The GIF occupies streamLength bytes of inStream from index streamOffset; read in place.
  // false: not a GIF, no image after the extensions, no colour table, or an image size the
  // engine refuses (cHost untouched). true: the first image was decoded into cHost, or the data
  // failed to decode after the signature was accepted (cHost is then emptied).
  bool LoadStream(std::span<const uint8_t> inStream, c32bppDIB& cHost, std::size_t streamOffset,
                  std::size_t streamLength);

  // The reason behind the last LoadStream's result: None when the image was decoded, including
  // a decode whose data ended before the last pixel (see EndedEarly).
  GifError LastError() const { return lastError_; }
  // Whether the last decode stopped before reaching every pixel; those pixels stay four zero
  // bytes (transparent) and the image's Alpha is true.
  bool EndedEarly() const { return endedEarly_; }

 private:
  GifError lastError_ = GifError::None;
  bool endedEarly_ = false;
};

}  // namespace tarvix
