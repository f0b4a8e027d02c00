// Where a decoder writes: the caller's buffer of premultiplied B, G, R, A pixels, rows bottom-up
// (the first row in memory is the image's last), `stride` bytes from one row to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace tarvix {

struct PixelBuffer {
  uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  std::size_t stride = 0;

  // Image row y (0 = the top row).
  uint8_t* Row(int32_t y) const { return bits + static_cast<std::size_t>(height - 1 - y) * stride; }
  // Row r in memory order (0 = the bottom row).
  uint8_t* StoredRow(int32_t r) const { return bits + static_cast<std::size_t>(r) * stride; }
  // Every pixel four zero bytes (transparent).
  void Clear() const {
    for (int32_t r = 0; r < height; ++r) std::memset(StoredRow(r), 0, static_cast<std::size_t>(width) * 4);
  }
};

}  // namespace tarvix
