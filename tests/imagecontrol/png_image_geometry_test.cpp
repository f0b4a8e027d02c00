// The image control's geometry rules: opacity and rotation as stored, drawn sizes by scale method
// (upright and rotated), and the placement of the drawn image in the control.
#include "imagecontrol/png_image_geometry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tarvix {
namespace {

// Opacity drops the sign and keeps the value below 100, but a non-zero multiple of 100 such as 200
// gives 100 while 0 stays 0; rotation keeps the sign and the remainder by 360, so 370 gives 70 and
// 10, and -370 gives 70 and -10.
TEST(PngImageGeometry, OpacityAndRotationAsStored) {
  struct Row {
    int32_t value, opacity, rotation;
  } rows[] = {
      {100, 100, 100}, {200, 100, 200}, {250, 50, 250}, {-40, 40, -40}, {0, 0, 0},
      {150, 50, 150},  {370, 70, 10},   {-90, 90, -90}, {720, 20, 0},   {-370, 70, -10},
      {1, 1, 1},       {std::numeric_limits<int32_t>::min(), 48, -128},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(NormalisedOpacity(row.value), row.opacity);
    EXPECT_EQ(ReducedRotation(row.value), row.rotation);
  }
}

// Methods 0 to 3 are fit, stretch, shrink only and actual size, and 4 or more is the custom size;
// fitting 100 x 50 into 400 x 400 scales both sides by 4 to give 400 x 200.
TEST(PngImageGeometry, DrawnSizeByScaleMethod) {
  const DrawnSize custom{77, 33};
  struct Row {
    const char* name;
    int32_t w, h, method, boxWidth, boxHeight;
    bool rotated;
    DrawnSize expected;
  } rows[] = {
      {"shrink only keeps a smaller image", 100, 50, 2, 400, 400, false, {100, 50}},
      {"fit enlarges", 100, 50, 0, 400, 400, false, {400, 200}},
      {"stretch fills the box", 100, 50, 1, 400, 400, false, {400, 400}},
      {"actual size", 100, 50, 3, 400, 400, false, {100, 50}},
      {"shrink only shrinks a larger image", 800, 400, 2, 400, 400, false, {400, 200}},
      {"fit rounds ties to even", 4, 2, 0, 5, 5, false, {5, 2}},
      {"custom size", 100, 50, 4, 400, 400, false, custom},
      {"methods above 4 are the custom size", 100, 50, 9, 400, 400, false, custom},
      // 30 x 40 has a diagonal of 50: the turned image fits the box's smaller side.
      {"rotated fit", 30, 40, 0, 100, 80, true, {48, 64}},
      {"rotated stretch", 30, 40, 1, 100, 80, true, {60, 64}},
      {"rotated shrink only keeps a smaller image", 30, 40, 2, 100, 80, true, {30, 40}},
      {"rotated shrink only shrinks a larger image", 300, 400, 2, 100, 80, true, {48, 64}},
      {"rotated actual size", 30, 40, 3, 100, 80, true, {30, 40}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ImageScales(row.w, row.h, row.method, row.boxWidth, row.boxHeight, row.rotated, custom), row.expected);
  }
}

// The first two numbers are the control's size and the next two the drawn size; the offsets are
// half the difference, so 100 and 50 give 25.
TEST(PngImageGeometry, PlacementInTheControl) {
  struct Row {
    const char* name;
    double width, height;
    int32_t cx, cy;
    bool rotation;
    int32_t method;
    ImagePlacement expected;
  } rows[] = {
      {"centred at its own size", 100, 100, 50, 20, false, 3, {25, 40, 0, true}},
      {"never negative without rotation", 40, 10, 50, 20, false, 3, {0, 0, 0, true}},
      {"scaled is not native", 100, 100, 100, 40, false, 0, {0, 30, 0, false}},
      {"half pixels round to even before halving", 100.5, 101.5, 50, 20, false, 3, {25, 41, 0, true}},
      {"rotated square centred, overhanging", 40, 40, 30, 40, true, 0, {-5, -5, 50, false}},
      {"rotated custom size is not negative", 40, 40, 30, 40, true, 4, {5, 0, 50, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PlaceImage(row.width, row.height, row.cx, row.cy, row.rotation, row.method, 50, 20), row.expected);
  }
}

}  // namespace
}  // namespace tarvix
