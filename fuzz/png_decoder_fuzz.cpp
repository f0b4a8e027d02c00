// Any bytes through the PNG decoder. The last byte chooses zlib or the own inflate. Images the
// size of a small screen at most: larger ones are refused by the backend, as on a system short
// of memory, so the fuzzer spends its time on the parser rather than on zero-filling.
#include <cstdint>
#include <span>

#include "codecs/png_decoder.h"
#include "os/runtime_fault.h"
#include "os/zlib_binding.h"
#include "fuzz/small_images_backend.h"
#include "imaging/c32bppDIB.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvix::fuzzing::UseSmallImagesOnly();
  if (size == 0 || size > (1 << 20)) return 0;
  if (data[size - 1] & 1) {
    tarvix::SetZlibCandidates({});
  } else {
    tarvix::ResetZlibCandidates();
  }
  tarvix::c32bppDIB dib;
  try {
    tarvix::cPNGparser().LoadStream(std::span<const uint8_t>(data, size), dib, 0, size - 1, 0);
  } catch (const tarvix::OverflowFault&) {
    // Passed on to the caller by design.
  }
  return 0;
}
