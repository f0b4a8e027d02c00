// For the fuzz targets: images above 4 megapixels are refused by the image backend, as on a
// system short of memory, so the fuzzer spends its time on parsing rather than on zero-filling
// huge images.
#pragma once

#include <cstdint>

#include "imaging/dib_backend.h"

namespace tarvix::fuzzing {

class SmallImagesOnly final : public ForwardingDibBackend {
 public:
  static constexpr int64_t kMaxPixels = int64_t{1} << 22;

  DibSection CreateDibSection(int32_t w, int32_t h) override {
    return int64_t{w} * h > kMaxPixels ? DibSection{} : inner_.CreateDibSection(w, h);
  }

  // The memory backend's direct surfaces while `offerDirect` holds (drawing on a device context
  // then goes straight onto its bitmap), captures only otherwise.
  bool DirectSurface32(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height,
                       Surface32& surface) override {
    return offerDirect && inner_.DirectSurface32(dc, x, y, width, height, surface);
  }

  bool offerDirect = true;
};

// Installs the backend once for the process.
inline SmallImagesOnly& UseSmallImagesOnly() {
  static SmallImagesOnly backend;
  static const bool installed = (InstallDibBackend(&backend), true);
  (void)installed;
  return backend;
}

}  // namespace tarvix::fuzzing
