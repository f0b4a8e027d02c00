// libpng writing into a byte vector: the benchmarks' corpus and their libpng encodes.
#pragma once

#include <png.h>

#include <cstdint>
#include <vector>

namespace tarvix::bench {

inline void WritePngInto(png_structp png, std::vector<uint8_t>& out) {
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
}

}  // namespace tarvix::bench
