/*
 * Pure computations behind the control's geometry: normalising opacity, rounding to whole pixels,
 * 64-bit arithmetic that saturates back to 32 bits, the drawn size for each scale method, and
 * where that size sits in the control. ImageScales yields the drawn size that PlaceImage then
 * centres. Both round through RoundHalfEven.
 */
#include "imagecontrol/png_image_geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace tarvix {

int32_t NormalisedOpacity(int32_t value) {
  if (value == 0) return 0;
  const int64_t remainder = std::llabs(int64_t{value}) % 100;  // INT32_MIN has no 32-bit absolute value
  // Any nonzero value lands in 1..100: 300 leaves remainder 0 and gives 100, -250 gives 50.
  return remainder == 0 ? 100 : static_cast<int32_t>(remainder);
}

int32_t RoundHalfEven(double value) {
  // A NaN cast to int32_t would be undefined, so it maps to 0.
  if (std::isnan(value)) return 0;
  const double rounded = std::nearbyint(value);  // the default rounding mode: ties to even
  // Range checks come before the cast, which would be undefined out of range. Infinities saturate
  // here too.
  if (rounded >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(rounded);
}

namespace {

int32_t Saturated(int64_t value) {
  return static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

}  // namespace

int32_t ShadowDrawOpacity(int32_t shadowOpacity, int32_t opacity) {
  // The product is taken in 64 bits, so two large inputs cannot overflow. For example, 50 * 80 /
  // 100 = 40, and the division truncates toward zero.
  return Saturated(int64_t{shadowOpacity} * opacity / 100);
}

int32_t OffsetPosition(int64_t position, int64_t offset) { return Saturated(position + offset); }

DrawnSize ImageScales(int32_t w, int32_t h, int32_t method, int32_t desiredWidth, int32_t desiredHeight,
                      bool asRotatedImage, DrawnSize customSize) {
  // Any method other than 1 to 4, negatives included, falls through to the fit case.
  method = std::min(method, 4);
  if (method == 4) return customSize;
  // An empty or negative image keeps its size, which also avoids dividing by zero below.
  if (w <= 0 || h <= 0) return {w, h};
  if (!asRotatedImage) {
    if (method == 1) return {desiredWidth, desiredHeight};
    if (method == 3) return {w, h};
    // The ratio is a single-precision value; the products are taken in double precision.
    float ratio = std::min(static_cast<float>(desiredWidth) / static_cast<float>(w),
                           static_cast<float>(desiredHeight) / static_cast<float>(h));
    if (method == 2) ratio = std::min(ratio, 1.0f);
    // A 200x100 image in a 100x100 box gives ratio 0.5 and 100x50. With method 2 and a 400x400
    // box, the ratio of 2 is capped to 1 and gives 200x100.
    return {RoundHalfEven(static_cast<double>(ratio) * w), RoundHalfEven(static_cast<double>(ratio) * h)};
  }
  const int32_t diagonal = RoundHalfEven(std::sqrt(static_cast<double>(w) * w + static_cast<double>(h) * h));
  const float rx = static_cast<float>(w) / static_cast<float>(diagonal);
  const float ry = static_cast<float>(h) / static_cast<float>(diagonal);
  if (method == 3) return {w, h};
  if (method == 1) {
    return {RoundHalfEven(static_cast<double>(desiredWidth) * rx),
            RoundHalfEven(static_cast<double>(desiredHeight) * ry)};
  }
  const int32_t side = std::min(desiredWidth, desiredHeight);
  // For a 30x40 image the diagonal is 50, so rx is 0.6 and ry is 0.8. A side of 100 gives 60x80,
  // whose diagonal of 100 fits the box once turned.
  const DrawnSize fitted{RoundHalfEven(static_cast<double>(rx) * side), RoundHalfEven(static_cast<double>(ry) * side)};
  // Shrink only: if fitting would enlarge the image, it keeps its own size.
  if (method == 2 && (w < fitted.width || h < fitted.height)) return {w, h};
  return fitted;
}

ImagePlacement PlaceImage(double controlWidth, double controlHeight, int32_t cx, int32_t cy, bool rotationOn,
                          int32_t scaleMethod, int32_t sourceWidth, int32_t sourceHeight) {
  ImagePlacement place;
  // round(W - size) \ 2: integer division truncating toward zero.
  const auto half = [](double room) { return RoundHalfEven(room) / 2; };
  if (rotationOn) {
    place.diagonal = RoundHalfEven(std::sqrt(static_cast<double>(cx) * cx + static_cast<double>(cy) * cy));
    if (scaleMethod == 4) {
      // A custom size larger than the control is pinned to the top-left corner rather than centred
      // off it.
      place.offsetX = std::max(half(controlWidth - cx), 0);
      place.offsetY = std::max(half(controlHeight - cy), 0);
    } else {
      // The rotated square is centred even where it overhangs the control.
      place.offsetX = half(controlWidth - place.diagonal);
      place.offsetY = half(controlHeight - place.diagonal);
    }
    return place;
  }
  place.offsetX = std::max(half(controlWidth - cx), 0);
  place.offsetY = std::max(half(controlHeight - cy), 0);
  place.nativeSize = cx == sourceWidth && cy == sourceHeight;
  return place;
}

}  // namespace tarvix
