// Regions: the rectangles of an image's solid pixels, for hit testing and window shapes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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

}  // namespace tarvix
