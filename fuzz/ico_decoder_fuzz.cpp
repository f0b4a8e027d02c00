// Any bytes through the icon decoder. The last three bytes choose the requested width, height
// and bit depth (the decoder still sees every byte, so whole icon files stay good seeds), and
// the low bit of the third-last byte whether zlib or the own inflate serves PNG entries. Images
// the size of a small screen at most, as in the PNG target: larger ones are refused by the
// backend, as on a system short of memory.
#include <cstdint>
#include <span>

#include "codecs/ico_decoder.h"
#include "os/runtime_fault.h"
#include "os/zlib_binding.h"
#include "fuzz/small_images_backend.h"
#include "imaging/c32bppDIB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvix::fuzzing::UseSmallImagesOnly();
  if (size < 3 || size > (1 << 20)) return 0;
  const uint8_t* options = data + size - 3;
  if (options[0] & 1) {
    tarvix::SetZlibCandidates({});
  } else {
    tarvix::ResetZlibCandidates();
  }
  tarvix::c32bppDIB dib;
  tarvix::cICOparser parser;
  try {
    parser.LoadStream(std::span<const uint8_t>(data, size), options[0], options[1], &dib, 0, 0, options[2] % 40, 0);
  } catch (const tarvix::OverflowFault&) {
    // Passed on from the PNG decoder by design.
  }
  for (int32_t i = 0; i <= parser.IconCount(); ++i) {
    (void)parser.ColorCount(i);
    (void)parser.ColorByteOffset(i);
  }
  return 0;
}
