// For the fuzz targets of the pure decoders: the caller's side of a decode, without the image
// buffer or any backend. Images above 4 megapixels are not made, as on a system short of memory,
// so the fuzzer spends its time on parsing rather than on zero-filling huge images.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codecs/pixel_buffer.h"
#include "os/zlib_binding.h"

namespace tarvix::fuzzing {

constexpr int64_t kMaxPixels = int64_t{1} << 22;

// Zero-filled (transparent) pixels of a decoder's header size; false for a refused size.
class OwnedPixels {
 public:
  bool Make(int32_t width, int32_t height) {
    if (width < 1 || height < 1 || int64_t{width} * height > kMaxPixels) return false;
    bytes_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
    buffer_ = {bytes_.data(), width, height, static_cast<std::size_t>(width) * 4};
    return true;
  }
  const PixelBuffer& Buffer() const { return buffer_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }

  // The buffer's contract: no colour byte above its alpha; with `opaque`, every alpha 255.
  void CheckPremultiplied(bool opaque) const {
    for (std::size_t i = 0; i < bytes_.size(); i += 4) {
      const uint8_t alpha = bytes_[i + 3];
      if (bytes_[i] > alpha || bytes_[i + 1] > alpha || bytes_[i + 2] > alpha || (opaque && alpha != 255)) {
        std::abort();
      }
    }
  }

 private:
  std::vector<uint8_t> bytes_;
  PixelBuffer buffer_;
};

// The system's zlib library, bound once (null where there is none).
inline ZlibCaller* SystemZlib() {
  static const std::unique_ptr<ZlibCaller> zlib = [] {
    std::string name;
    int kind = 0;
    bool cdeclFlag = false, compress2 = false;
    return FindZlib(name, kind, cdeclFlag, compress2, false) ? ZlibCaller::Bind(name, cdeclFlag) : nullptr;
  }();
  return zlib.get();
}

}  // namespace tarvix::fuzzing
