// Any bytes through InflateData: a zlib stream, then the output size (two bytes, little-endian)
// and an options byte whose value mod 3 scales the size by 1, 4 or 16 (up to 1 MiB, for streams
// that expand a lot). Bytes past the produced output must keep their fill (inflate.h); where zlib
// is linked, an output that both decoders accept must be zlib's. The same stream also goes
// through InflateStream, cut into pieces and given its room in steps (both chosen by the options
// byte), with the whole output as its history: its verdict and bytes must be InflateData's.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "codecs/inflate.h"
#ifdef TARVIX_FUZZ_WITH_ZLIB
#include <zlib.h>
#endif

namespace {

// The stream in pieces of pseudo-random sizes (some empty), each in a buffer of its own so that
// reads past a piece show; the room handed out in steps of 1 to 4096 bytes.
void CheckStreaming(const std::vector<uint8_t>& stream, std::size_t expected, uint8_t options, bool accepted,
                    std::size_t produced, const std::vector<uint8_t>& reference) {
  uint32_t seed = options * 2654435761u + 1;
  const auto next = [&seed](uint32_t limit) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % limit;
  };
  const uint32_t largestPiece = 1u << (1 + options % 12);
  std::vector<std::vector<uint8_t>> pieces;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t n = std::min<std::size_t>(next(largestPiece + 1), stream.size() - at);
    pieces.emplace_back(stream.begin() + at, stream.begin() + at + n);
    at += n;
  }
  std::vector<std::span<const uint8_t>> views(pieces.begin(), pieces.end());
  tarvix::InflateStream inflater(views);
  std::vector<uint8_t> out(expected, 0xA5);
  uint8_t* position = out.data();
  uint8_t* const end = out.data() + expected;
  const std::size_t step = 1 + next(4096);
  tarvix::InflateStream::Status status = tarvix::InflateStream::Status::NeedOutput;
  while (status == tarvix::InflateStream::Status::NeedOutput) {
    uint8_t* const roomEnd = position + std::min<std::size_t>(step, std::size_t(end - position));
    status = inflater.Inflate(out.data(), position, roomEnd);
    if (position > roomEnd) std::abort();
    if (status == tarvix::InflateStream::Status::NeedOutput && position == end) break;
  }
  const bool ended = status == tarvix::InflateStream::Status::Ended;
  if (ended != accepted) std::abort();
  if (ended && (std::size_t(position - out.data()) != produced || out != reference)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 18)) return 0;
  const size_t expected = size_t(data[size - 3] | data[size - 2] << 8) << (data[size - 1] % 3 * 2);
  const std::vector<uint8_t> stream(data, data + size - 3);  // exactly sized: over-reads show
  std::vector<uint8_t> out(expected, 0xA5);
  size_t produced = 0;
  const bool accepted = tarvix::InflateData(out.data(), expected, stream.data(), stream.size(), &produced);
  CheckStreaming(stream, expected, data[size - 1], accepted, produced, out);
  if (!accepted) return 0;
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
