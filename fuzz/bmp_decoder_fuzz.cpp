// Any bytes through the pure bitmap decoder. The last byte, when it is above 0xF0, moves the start
// of the range into the input. Images the size of a small screen at most (see pure_decoding.h).
// A decode must keep the buffer's pixel contract, except for uncompressed 32-bit pixels, whose
// fourth byte is handed over as stored: an opaque bitmap has every alpha at 255, and no colour
// byte exceeds its alpha.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codecs/bmp_decoder.h"
#include "fuzz/pure_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  const std::size_t offset = data[size - 1] > 0xF0 ? data[size - 1] - 0xF0u : 0;
  if (offset > size) return 0;
  tarvix::BmpDecoder decoder(std::span<const uint8_t>(data + offset, size - offset));
  tarvix::BmpImageInfo info;
  if (decoder.ReadHeader(info) != tarvix::BmpError::None) return 0;
  tarvix::fuzzing::OwnedPixels pixels;
  if (!pixels.Make(info.width, info.height)) return 0;
  if (decoder.Decode(pixels.Buffer()) != tarvix::BmpError::None) return 0;
  const tarvix::BmpKind& kind = decoder.Kind();
  if (kind.classifyAlpha) return 0;
  const int32_t type = kind.imageType;
  if (type != 1 && type != 6) std::abort();
  if (kind.alpha != (type != 1)) std::abort();
  pixels.CheckPremultiplied(type == 1);
  return 0;
}
