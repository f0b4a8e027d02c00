// Any bytes through the whole loader chain, as a byte range. The last bytes choose the icon
// request and whether the bytes are kept and reloaded. Images above 4 megapixels are refused by
// the backend, as on a system short of memory.
#include <cstdint>
#include <vector>

#include "fuzz/small_images_backend.h"
#include "imaging/c32bppDIB.h"
#include "os/runtime_fault.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvix::fuzzing::UseSmallImagesOnly();
  if (size < 3 || size > (1 << 20)) return 0;
  const uint8_t options = data[size - 1];
  const int32_t iconSize = data[size - 2];
  std::vector<uint8_t> bytes(data, data + size - 2);
  tarvix::c32bppDIB dib;
  try {
    const bool keep = (options & 1) != 0;
    if (dib.LoadPicture_Stream(bytes, iconSize, iconSize, options >> 4, 0, keep, options >> 1 & 31) && keep) {
      dib.LoadPicture_FromOrignalFormat(32, 32, 32);
    }
  } catch (const tarvix::OverflowFault&) {
    // Passed on to the caller by design.
  }
  return 0;
}
