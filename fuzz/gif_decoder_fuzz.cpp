// Any bytes through the GIF decoder. The last byte, when it is not the trailer, moves the start
// of the range into the input. Images the size of a small screen at most: larger ones are
// refused by the backend, as on a system short of memory, so the fuzzer spends its time on the
// parser rather than on zero-filling. A decoded image must be a GIF image of nonzero size.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "codecs/gif_decoder.h"
#include "fuzz/small_images_backend.h"
#include "imaging/c32bppDIB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvix::fuzzing::UseSmallImagesOnly();
  if (size == 0 || size > (1 << 20)) return 0;
  const std::size_t offset = data[size - 1] == 0x3B ? 0 : data[size - 1] % 4;
  const std::size_t length = size - offset;
  tarvix::c32bppDIB dib;
  const bool claimed = tarvix::cGIFparser().LoadStream(std::span<const uint8_t>(data, size), dib, offset, length);
  if (dib.Handle() != 0 && (!claimed || dib.ImageType() != tarvix::image_type::kGif || dib.Width() <= 0)) {
    std::abort();
  }
  return 0;
}
