// Stateless routines the image engine and its codecs share: regions from an image's alpha,
// alpha classification, grey-scale weights, scan-line arithmetic, byte order, library probing.
// (The file routines are in file_handle.h, the zlib probe in zlib_binding.h.)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvix {

class c32bppDIB;

// A rectangle of image coordinates: top-left origin, right and bottom exclusive.
struct RegionRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const RegionRect&) const = default;
};

// A portable region: rectangles in the order the region builder made them, and their bounds.
class Region {
 public:
  Region() = default;
  Region(std::vector<RegionRect> rects, RegionRect bounds) : rects_(std::move(rects)), bounds_(bounds) {}
  const std::vector<RegionRect>& Rects() const { return rects_; }
  const RegionRect& Bounds() const { return bounds_; }
  bool Contains(int32_t x, int32_t y) const;
  void Offset(int32_t dx, int32_t dy);
  // Appends another region's rectangles (a union for hit testing; rectangles may overlap).
  void Merge(const Region& other);

 private:
  std::vector<RegionRect> rects_;
  RegionRect bounds_;
};
using RegionHandle = std::unique_ptr<Region>;  // null = no region

// Region of the solid (alpha not 0) pixels. Style 0: bounding box; 1: one span per row;
// 2: every run of solid pixels. An image whose Alpha flag is false gives its full rectangle.
RegionHandle RegionFromAlpha(const c32bppDIB& image, int32_t style);
// One region of rects[first..last], bounds left 0, top of the first, right `width`, bottom of the last.
RegionHandle RegionFromRects(const std::vector<RegionRect>& rects, std::size_t first, std::size_t last,
                             int32_t left, int32_t width);
// The same, built 2,000 rectangles at a time and merged.
RegionHandle RegionFromRectChunks(const std::vector<RegionRect>& rects, std::size_t last, int32_t left,
                                  int32_t width);

// Alpha classification codes.
constexpr int32_t kAlphaNone = 1;           // no usable alpha
constexpr int32_t kAlphaStraight = 6;       // straight (not premultiplied) alpha
constexpr int32_t kAlphaPremultiplied = 7;  // premultiplied alpha

// Classifies the alpha of `rows` rows of `widthPixels` B,G,R,A pixels (contiguous, no padding).
// A code of -1 passed in skips the scan (no usable alpha). With `normalize`, an image without
// usable alpha becomes opaque and straight alpha is premultiplied.
void ClassifyAlpha(uint8_t* pixels, int32_t widthPixels, int32_t rows, bool normalize, bool& hasAlpha,
                   int32_t& code);

// Grey-scale weights of a formula number (-1 .. 7; unknown numbers give formula 0).
void GrayScaleWeights(int32_t formula, float& red, float& green, float& blue);

// Row length of bitmap data, padded to 4 bytes: ((width x bits + 31) with the low 5 bits clear) \ 8.
// -1 for bits outside 0..255, a negative width, or a length beyond a signed 32-bit number.
int32_t ScanLineBytes(int32_t bitsPerPixel, int32_t width);

// The four bytes of a 32-bit value reversed (PNG's big-endian fields to native and back).
constexpr uint32_t SwapByteOrder(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

template <class Array>
bool IsArrayAllocated(const Array& array) {
  return !array.empty();
}

}  // namespace tarvix
