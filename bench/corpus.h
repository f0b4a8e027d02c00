// The generated benchmark corpus: large images of the classes the engine meets (photo-like and
// flat UI-like; RGB, RGBA with soft alpha, palette, grey, 16-bit, interlaced), encoded as PNG by
// the reference encoder, with their image data streams pulled out for the inflate benchmarks.
#pragma once

#include <pixman.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvix::bench {

struct BenchImage {
  std::string name;               // e.g. "photo_rgba_2mp"
  int width = 0, height = 0;
  std::vector<uint8_t> png;       // the whole file
  std::vector<uint8_t> idat;      // the concatenated image data (a zlib stream)
  std::size_t filteredSize = 0;   // size of the inflated, still filtered data
};

// Built once (deterministic), on first use.
const std::vector<BenchImage>& BenchCorpus();

// The peer's view of premultiplied B, G, R, A pixels (its a8r8g8b8 on a little-endian machine),
// sharing the bytes. Our rows run bottom-up and the peer's top-down: it simply sees the image
// upside down, which changes no timing. The caller releases it with pixman_image_unref.
pixman_image_t* PixmanImage(uint8_t* bits, int32_t width, int32_t height, std::size_t stride);

}  // namespace tarvix::bench
