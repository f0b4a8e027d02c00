// Regions made from an image's alpha channel: the box around its solid pixels, a span per row,
// or every run of solid pixels. None raises: failure is reported by the result.
#include "imaging/region.h"

#include <algorithm>
#include <limits>
#include <new>

#include "imaging/c32bppDIB.h"

namespace tarvix {

namespace {

// The fall-back builds regions of this many rectangles at a time.
constexpr std::size_t kRectChunk = 2000;

// Clamps into the int32 range instead of wrapping; for example, INT32_MAX - 5 plus 10 gives
// INT32_MAX.
int32_t Saturate(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Right and bottom are exclusive: {0, 0, 2, 1} contains (1, 0) but not (2, 0).
bool RectContains(const RegionRect& rect, int32_t x, int32_t y) {
  return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
}

// The sums are taken in 64 bits and saturated, so a large offset pins an edge at the int32 limit
// instead of flipping its sign.
RegionRect OffsetRect(const RegionRect& rect, int32_t dx, int32_t dy) {
  return {Saturate(int64_t{rect.left} + dx), Saturate(int64_t{rect.top} + dy), Saturate(int64_t{rect.right} + dx),
          Saturate(int64_t{rect.bottom} + dy)};
}

// The single rectangle is also the region's bounds.
RegionHandle SingleRectRegion(const RegionRect& rect) { return std::make_unique<Region>(std::vector{rect}, rect); }

// A pixel is solid when its fourth (alpha) byte is not 0.
bool IsSolid(const uint8_t* row, int32_t x) { return row[static_cast<std::size_t>(x) * 4 + 3] != 0; }

// Style 0: the box around every solid pixel.
RegionHandle BoundingBoxRegion(const c32bppDIB& image) {
  const int32_t width = image.Width();
  // left starts at width and right at -1, so the first solid row sets both. top = -1 means no
  // solid row has been seen yet.
  int32_t left = width, right = -1, top = -1, bottom = -1;
  for (int32_t y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.Row(y);
    int32_t first = 0;
    while (first < width && !IsSolid(row, first)) ++first;
    if (first == width) continue;
    // This backward scan needs no lower bound, because the pixel at `first` is solid and stops it.
    int32_t last = width - 1;
    while (!IsSolid(row, last)) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    if (top < 0) top = y;
    bottom = y;
  }
  if (top < 0) return nullptr;
  // Adds 1 because right and bottom are exclusive: solid pixels in columns 2..5 of rows 1..3 give
  // {2, 1, 6, 4}.
  return SingleRectRegion({left, top, right + 1, bottom + 1});
}

// Styles 1 and 2: one rectangle per row span, or per run of solid pixels, top row first.
RegionHandle RowRectsRegion(const c32bppDIB& image, bool everyRun) {
  const int32_t width = image.Width();
  // Room for three rectangles per pixel column, grown by as much whenever it is full.
  const std::size_t growth = 3 * static_cast<std::size_t>(width);
  std::vector<RegionRect> rects;
  rects.reserve(growth);
  const auto add = [&](int32_t left, int32_t right, int32_t y) {
    // Capacity grows in steps of 3 x width instead of the vector's own growth; width is at least 1
    // here because RegionFromAlpha refuses empty images.
    if (rects.size() == rects.capacity()) rects.reserve(rects.size() + growth);
    rects.push_back({left, y, right, y + 1});
  };

  for (int32_t y = 0; y < image.Height(); ++y) {
    const uint8_t* row = image.Row(y);
    if (everyRun) {
      // Each maximal run becomes one rectangle: for the alphas 0, 9, 9, 0, 9 in row 0 it adds {1,
      // 0, 3, 1} and {4, 0, 5, 1}.
      for (int32_t x = 0; x < width;) {
        while (x < width && !IsSolid(row, x)) ++x;
        if (x == width) break;
        const int32_t start = x;
        while (x < width && IsSolid(row, x)) ++x;
        add(start, x, y);
      }
    } else {
      int32_t first = 0;
      while (first < width && !IsSolid(row, first)) ++first;
      if (first == width) continue;
      int32_t last = width - 1;
      while (!IsSolid(row, last)) --last;
      // Span mode covers the first to the last solid pixel, gaps included: the same row gives {1,
      // 0, 5, 1}.
      add(first, last + 1, y);
    }
  }
  // A fully transparent image gives no region rather than an empty one.
  if (rects.empty()) return nullptr;

  const std::size_t last = rects.size() - 1;
  // The bounds take left 0 and right `width`, with top and bottom from the first and last
  // rectangles. If this single build fails and there are more than kRectChunk rectangles, the
  // region is rebuilt chunk by chunk.
  RegionHandle region = RegionFromRects(rects, 0, last, 0, width);
  if (region == nullptr && rects.size() > kRectChunk) region = RegionFromRectChunks(rects, last, 0, width);
  return region;
}

}  // namespace

// ---- Region -------------------------------------------------------------------------------

bool Region::Contains(int32_t x, int32_t y) const {
  // A linear test of every rectangle; overlapping rectangles left by Merge do no harm.
  return std::any_of(rects_.begin(), rects_.end(), [x, y](const RegionRect& rect) { return RectContains(rect, x, y); });
}

void Region::Offset(int32_t dx, int32_t dy) {
  for (RegionRect& rect : rects_) rect = OffsetRect(rect, dx, dy);
  // The bounds move with the rectangles so that they still enclose them.
  bounds_ = OffsetRect(bounds_, dx, dy);
}

void Region::Merge(const Region& other) {
  // An empty region adds nothing. An empty target takes the other's bounds instead of widening its
  // own default {0, 0, 0, 0}.
  if (other.rects_.empty()) return;
  if (rects_.empty()) {
    bounds_ = other.bounds_;
  } else {
    bounds_ = {std::min(bounds_.left, other.bounds_.left), std::min(bounds_.top, other.bounds_.top),
               std::max(bounds_.right, other.bounds_.right), std::max(bounds_.bottom, other.bounds_.bottom)};
  }
  const std::vector<RegionRect> added = other.rects_;  // a copy: `other` may be this region
  rects_.insert(rects_.end(), added.begin(), added.end());
}

// ---- Regions from alpha ---------------------------------------------------------------------

RegionHandle RegionFromAlpha(const c32bppDIB& image, int32_t style) {
  try {
    // An image without alpha gets its full rectangle before any size or pixel check, even when it
    // has no pixels.
    if (!image.Alpha()) return SingleRectRegion({0, 0, image.Width(), image.Height()});
    if (image.Width() < 1 || image.Height() < 1 || image.BitsPointer() == nullptr) return nullptr;
    switch (style) {
      case 0: return BoundingBoxRegion(image);
      case 1: return RowRectsRegion(image, false);
      case 2: return RowRectsRegion(image, true);
      // An unknown style gives no region.
      default: return nullptr;
    }
  } catch (const std::bad_alloc&) {
    // Whatever was built is owned by a handle and gone with it.
    return nullptr;
  }
}

RegionHandle RegionFromRects(const std::vector<RegionRect>& rects, std::size_t first, std::size_t last, int32_t left,
                             int32_t width) {
  // Refuses an empty or reversed range, a range past the end, and a negative width.
  if (first > last || last >= rects.size() || width < 0) return nullptr;
  const int64_t right = int64_t{left} + width;
  // The right edge is worked out in 64 bits; left + width above INT32_MAX has no int32 form and is
  // refused.
  if (right > std::numeric_limits<int32_t>::max()) return nullptr;
  try {
    const auto begin = rects.begin() + static_cast<std::ptrdiff_t>(first);
    std::vector<RegionRect> part(begin, begin + static_cast<std::ptrdiff_t>(last - first + 1));
    // Only the first rectangle's top and the last one's bottom enter the bounds, so the rectangles
    // are expected in row order.
    const RegionRect bounds{left, rects[first].top, static_cast<int32_t>(right), rects[last].bottom};
    return std::make_unique<Region>(std::move(part), bounds);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

RegionHandle RegionFromRectChunks(const std::vector<RegionRect>& rects, std::size_t last, int32_t left,
                                  int32_t width) {
  if (last >= rects.size()) return nullptr;
  try {
    RegionHandle merged;
    // For last = 4500 the chunks are 0..1999, 2000..3999 and 4000..4500.
    for (std::size_t first = 0; first <= last; first += kRectChunk) {
      RegionHandle chunk = RegionFromRects(rects, first, std::min(first + kRectChunk - 1, last), left, width);
      if (chunk == nullptr) return nullptr;  // what was merged so far goes with `merged`
      if (merged == nullptr) {
        merged = std::move(chunk);
      } else {
        // Each chunk shares left and width, so merging only widens top and bottom.
        merged->Merge(*chunk);
      }
    }
    return merged;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace tarvix
