// Points, sizes and rectangles of the form runtime, and the twips the installer's positions use.
// Pixels are integers; twips are floating values, as the form keeps fractional positions.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tarvix {

constexpr double kTwipsPerPixel = 15.0;  // at 96 dots per inch

// Twips to whole pixels: to the nearest, ties to even (the form's one rounding rule).
inline int32_t TwipsToPixels(double twips) { return static_cast<int32_t>(std::nearbyint(twips / kTwipsPerPixel)); }
inline double PixelsToTwips(double pixels) { return pixels * kTwipsPerPixel; }

struct Point {
  int32_t x = 0, y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  int32_t width = 0, height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Right and bottom are exclusive.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  static Rect FromSize(int32_t x, int32_t y, int32_t width, int32_t height) { return {x, y, x + width, y + height}; }
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool Empty() const { return right <= left || bottom <= top; }
  bool Contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  Rect Offset(int32_t dx, int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
  Rect Intersect(const Rect& o) const {
    Rect r{std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    return r.Empty() ? Rect{} : r;
  }
  // The smallest rectangle holding both; an empty one adds nothing.
  Rect Union(const Rect& o) const {
    if (Empty()) return o;
    if (o.Empty()) return *this;
    return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace tarvix
