// The image control's geometry as pure functions: the opacity and rotation rules of its setters,
// the drawn size of an image for each scale method, and where the drawn image sits in the control.
// Every rounding to whole pixels is to the nearest, ties to even.
#pragma once

#include <cstdint>

namespace tarvix {

// Opacity as the control stores it: 0 stays 0; any other value becomes the remainder of its
// absolute value divided by 100, a remainder of 0 becoming 100 (200 gives 100, -30 gives 30).
int32_t NormalisedOpacity(int32_t value);

// Rotation as the control stores it: the remainder of division by 360, sign kept.
constexpr int32_t ReducedRotation(int32_t degrees) { return degrees % 360; }

// Rounds to the nearest integer, ties to even, saturating at the 32-bit range.
int32_t RoundHalfEven(double value);

// The deepest drop shadow: the bound of ShadowDepth, and the depth the engine blurs a deeper one at.
constexpr int32_t kMaxShadowDepth = 10;

// Stored values are restored without range checks, so arithmetic on them is done in 64 bits and
// the result saturates at the 32-bit range; for values in range the results are the plain ones.
// The shadow's opacity: its own percentage of the image's opacity (ShadowOpacity * Opacity \ 100).
int32_t ShadowDrawOpacity(int32_t shadowOpacity, int32_t opacity);
// A position moved by an offset.
int32_t OffsetPosition(int64_t position, int64_t offset);

struct DrawnSize {
  int32_t width = 0, height = 0;
  friend bool operator==(const DrawnSize&, const DrawnSize&) = default;
};

// The drawn size of a w x h image in a desired box (already defaulted to the control's rounded
// size), by scale method: 0 fit, 1 stretch, 2 shrink only, 3 actual size, 4 the custom size (a
// method above 4 counts as 4). A rotated image is measured against the box by its diagonal, so
// that it fits once turned.
DrawnSize ImageScales(int32_t w, int32_t h, int32_t method, int32_t desiredWidth, int32_t desiredHeight,
                      bool asRotatedImage, DrawnSize customSize);

// Where a drawn image of cx x cy sits in a control of W x H pixels.
struct ImagePlacement {
  int32_t offsetX = 0, offsetY = 0;
  int32_t diagonal = 0;     // side of the square holding the rotated image (rotation on)
  bool nativeSize = false;  // drawn at the source's own size, not rotated
  friend bool operator==(const ImagePlacement&, const ImagePlacement&) = default;
};
ImagePlacement PlaceImage(double controlWidth, double controlHeight, int32_t cx, int32_t cy, bool rotationOn,
                          int32_t scaleMethod, int32_t sourceWidth, int32_t sourceHeight);

}  // namespace tarvix
