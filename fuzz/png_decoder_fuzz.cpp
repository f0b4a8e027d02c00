// Any bytes through the pure PNG decoder. The last byte chooses zlib or the own inflate. Images
// the size of a small screen at most (see pure_decoding.h). A decoded image keeps the buffer's
// pixel contract: no colour byte above its alpha.
#include <cstdint>
#include <span>

#include "codecs/png_decoder.h"
#include "fuzz/pure_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  tarvix::PngDecoder decoder((data[size - 1] & 1) ? nullptr : tarvix::fuzzing::SystemZlib());
  tarvix::PngInfo info;
  if (decoder.ReadHeader(std::span<const uint8_t>(data, size - 1), info) != tarvix::PngError::None) return 0;
  tarvix::fuzzing::OwnedPixels pixels;
  if (!pixels.Make(info.width, info.height)) return 0;
  if (decoder.Decode(pixels.Buffer()) != tarvix::PngError::None) return 0;
  pixels.CheckPremultiplied(false);
  return 0;
}
