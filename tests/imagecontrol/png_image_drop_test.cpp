// Drag and drop on the image control: what a host with drag-and-drop hands over reaches the
// handlers with the coordinates in the parent's unit, and the effect the handler chooses goes back.
#include <string>
#include <vector>

#include "tests/imagecontrol/png_image_test_support.h"

namespace tarvix::png_image_test {
namespace {

using PngImageDrop = PngImageTest;

TEST_F(PngImageDrop, RaisesDropAndDragOverWithTheDataAndTheParentsUnit) {
  auto window = MakeForm(200, 120);
  PngImage& png = AddImage(*window, "pngDrop", 10, 10, 60, 40);
  std::vector<std::string> seen;
  png.OLEDragOver = [&](DroppedFiles& data, int32_t& effect, int16_t button, int16_t shift, float x, float y,
                        int16_t state) {
    seen.push_back("over " + std::to_string(data.Files.size()) + " " + std::to_string(button) + " " +
                   std::to_string(shift) + " " + std::to_string(static_cast<int>(x)) + "," +
                   std::to_string(static_cast<int>(y)) + " " + std::to_string(state));
    effect = 0;  // refused while dragged over
  };
  png.OLEDragDrop = [&](DroppedFiles& data, int32_t& effect, int16_t button, int16_t shift, float x, float y) {
    seen.push_back("drop " + data.Files.front() + " " + std::to_string(button) + " " + std::to_string(shift) + " " +
                   std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    effect = 1;  // copied
  };
  DroppedFiles data;
  data.Files = {"C:\\壁纸\\海.jpg"};
  int32_t effect = 7;
  png.OnOLEDragOver(data, effect, 1, 0, 4, 6, 2);
  EXPECT_EQ(effect, 0);
  png.OnOLEDragDrop(data, effect, 1, 2, 4, 6);
  EXPECT_EQ(effect, 1);
  // The form's unit is the twip: 15 to the pixel.
  EXPECT_EQ(seen, (std::vector<std::string>{"over 1 1 0 60,90 2", "drop C:\\壁纸\\海.jpg 1 2 60,90"}));
}

}  // namespace
}  // namespace tarvix::png_image_test
