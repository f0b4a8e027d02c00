// Any bytes through the bitmap decoder. The last byte, when it is above 0xF0, moves the start of
// the range into the input. Images the size of a small screen at most (see the backend). A
// decode must report what it did and keep the buffer's pixel contract: an opaque bitmap has
// every alpha at 255, and no colour byte exceeds its alpha.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codecs/bmp_decoder.h"
#include "fuzz/small_images_backend.h"
#include "imaging/c32bppDIB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvix::fuzzing::UseSmallImagesOnly();
  if (size == 0 || size > (1 << 20)) return 0;
  const std::size_t offset = data[size - 1] > 0xF0 ? data[size - 1] - 0xF0u : 0;
  if (offset > size) return 0;
  tarvix::c32bppDIB dib;
  const bool loaded = tarvix::cBMPparser().LoadStream(std::span<const uint8_t>(data, size), dib, offset, size - offset);
  if (loaded != (dib.Handle() != 0)) std::abort();
  if (!loaded) return 0;
  const int32_t type = dib.ImageType();
  if (type != 1 && type != 6 && type != 7) std::abort();
  if (dib.Alpha() != (type != 1)) std::abort();
  const uint8_t* p = dib.BitsPointer();
  for (std::size_t i = 0; i < dib.ByteCount(); i += 4) {
    const uint8_t alpha = p[i + 3];
    if (p[i] > alpha || p[i + 1] > alpha || p[i + 2] > alpha || (type == 1 && alpha != 255)) std::abort();
  }
  return 0;
}
