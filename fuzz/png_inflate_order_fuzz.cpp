// Any bytes through the pure PNG decoder in both inflate orders: the own streaming inflate first,
// and the library first (the older order, kept as an option). The walk's verdict, the header, the
// decode's verdict, the pixels (after a failure too) and the alpha flag must be equal. The last
// byte chooses: bit 0 zlib or no library, bit 1 the data in memory or read through a byte source.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "codecs/png_decoder.h"
#include "fuzz/pure_decoding.h"

namespace {

class MemorySource final : public tarvix::PngByteSource {
 public:
  explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  int64_t Size() const override { return static_cast<int64_t>(bytes_.size()); }
  bool ReadAt(int64_t offset, void* buffer, std::size_t count) override {
    if (offset < 0 || static_cast<uint64_t>(offset) > bytes_.size() || count > bytes_.size() - offset) return false;
    std::memcpy(buffer, bytes_.data() + offset, count);
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
};

struct Outcome {
  tarvix::PngError walk = tarvix::PngError::None;
  tarvix::PngInfo info;
  tarvix::PngError decode = tarvix::PngError::None;
  bool alpha = false;
  tarvix::fuzzing::OwnedPixels pixels;
  bool made = false;
};

void Decode(std::span<const uint8_t> png, uint8_t options, tarvix::PngInflateOrder order, Outcome& o) {
  tarvix::PngDecoder decoder((options & 1) ? nullptr : tarvix::fuzzing::SystemZlib(), order);
  MemorySource source(png);
  o.walk = (options & 2) ? decoder.ReadHeader(source, o.info) : decoder.ReadHeader(png, o.info);
  if (o.walk != tarvix::PngError::None) return;
  o.made = o.pixels.Make(o.info.width, o.info.height);
  if (!o.made) return;
  o.decode = decoder.Decode(o.pixels.Buffer());
  o.alpha = decoder.HasAlpha();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  const std::span<const uint8_t> png(data, size - 1);
  Outcome own, library;
  Decode(png, data[size - 1], tarvix::PngInflateOrder::OwnFirst, own);
  Decode(png, data[size - 1], tarvix::PngInflateOrder::LibraryFirst, library);
  if (own.walk != library.walk || own.made != library.made) std::abort();
  if (own.walk != tarvix::PngError::None || !own.made) return 0;
  const tarvix::PngInfo& a = own.info;
  const tarvix::PngInfo& b = library.info;
  if (a.width != b.width || a.height != b.height || a.bitDepth != b.bitDepth || a.colourType != b.colourType ||
      a.interlaced != b.interlaced || own.decode != library.decode ||
      own.alpha != library.alpha || own.pixels.Bytes() != library.pixels.Bytes()) {
    std::abort();
  }
  if (own.decode == tarvix::PngError::None) own.pixels.CheckPremultiplied(false);
  return 0;
}
