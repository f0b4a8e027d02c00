// Any bytes through the pure GIF decoder. The last byte, when it is not the trailer, moves the
// start of the range into the input. Images the size of a small screen at most (see
// pure_decoding.h). A decoded image has a nonzero size, and every pixel is opaque or fully
// transparent.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codecs/gif_decoder.h"
#include "fuzz/pure_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  const std::size_t offset = data[size - 1] == 0x3B ? 0 : data[size - 1] % 4;
  if (offset > size) return 0;
  tarvix::GifDecoder decoder(std::span<const uint8_t>(data + offset, size - offset));
  tarvix::GifHeader header;
  if (decoder.ReadHeader(header) != tarvix::GifError::None) return 0;
  if (header.width <= 0 || header.height <= 0) std::abort();
  tarvix::fuzzing::OwnedPixels pixels;
  if (!pixels.Make(header.width, header.height)) return 0;
  if (decoder.Decode(pixels.Buffer()) != tarvix::GifError::None) return 0;
  pixels.CheckPremultiplied(false);
  return 0;
}
