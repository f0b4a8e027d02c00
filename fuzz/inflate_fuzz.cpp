// Any bytes through InflateData: a zlib stream, then the output size (two bytes, little-endian)
// and an options byte whose value mod 3 scales the size by 1, 4 or 16 (up to 1 MiB, for streams
// that expand a lot). Bytes past the produced output must keep their fill (inflate.h); where zlib
// is linked, an output that both decoders accept must be zlib's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "codecs/inflate.h"
#ifdef TARVIX_FUZZ_WITH_ZLIB
#include <zlib.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 18)) return 0;
  const size_t expected = size_t(data[size - 3] | data[size - 2] << 8) << (data[size - 1] % 3 * 2);
  const std::vector<uint8_t> stream(data, data + size - 3);  // exactly sized: over-reads show
  std::vector<uint8_t> out(expected, 0xA5);
  size_t produced = 0;
  if (!tarvix::InflateData(out.data(), expected, stream.data(), stream.size(), &produced)) return 0;
  if (produced > expected) std::abort();
  for (size_t i = produced; i < expected; ++i) {
    if (out[i] != 0xA5) std::abort();
  }
#ifdef TARVIX_FUZZ_WITH_ZLIB
  std::vector<uint8_t> reference(expected + 1);
  uLongf length = uLongf(expected);
  if (uncompress(reference.data(), &length, stream.data(), uLong(stream.size())) == Z_OK &&
      (length != produced || std::memcmp(reference.data(), out.data(), produced) != 0)) {
    std::abort();
  }
#endif
  return 0;
}
