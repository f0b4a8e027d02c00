// The drawing origin and clip rectangle of a device context on the memory backend: what the
// engine draws at (x, y) lands shifted by the origin, and only inside the clip. The form runtime
// relies on this to hand each control a device context whose origin is the control's top-left.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "imaging/c32bppDIB.h"
#include "imaging/dib_backend.h"

namespace tarvix {
namespace {

constexpr std::array<uint8_t, 4> kGround = {10, 20, 30, 255};
constexpr std::array<uint8_t, 4> kInk = {200, 150, 100, 255};

void Fill(c32bppDIB& dib, int32_t width, int32_t height, const std::array<uint8_t, 4>& pixel) {
  ASSERT_TRUE(dib.InitializeDIB(width, height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) std::copy(pixel.begin(), pixel.end(), dib.Row(y) + x * 4);
  }
}

bool IsInk(const c32bppDIB& dib, int32_t x, int32_t y) {
  const uint8_t* p = dib.Row(y) + x * 4;
  return p[0] == kInk[0] && p[1] == kInk[1] && p[2] == kInk[2];
}

TEST(DrawingOrigin, RenderLandsShiftedAndInsideTheClip) {
  struct Clip {
    bool on;
    int32_t left, top, right, bottom;
  };
  struct Row {
    const char* name;
    int32_t originX, originY;
    Clip clip;
    int32_t expectLeft, expectTop, expectRight, expectBottom;  // the inked area of the canvas
  } rows[] = {
      {"no origin, no clip", 0, 0, {false, 0, 0, 0, 0}, 2, 1, 6, 4},
      {"origin shifts", 5, 3, {false, 0, 0, 0, 0}, 7, 4, 11, 7},
      {"clip cuts the shifted sprite", 5, 3, {true, 8, 0, 20, 6}, 8, 4, 11, 6},
      {"clip beyond the canvas", 9, 8, {true, -5, -5, 50, 50}, 11, 9, 12, 10},
      {"empty clip draws nothing", 0, 0, {true, 3, 3, 3, 9}, 0, 0, 0, 0},
      {"negative origin", -3, -1, {false, 0, 0, 0, 0}, 0, 0, 3, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB canvas, sprite;
    Fill(canvas, 12, 10, kGround);
    Fill(sprite, 4, 3, kInk);
    const DeviceContext dc = canvas.LoadDIBinDC(true);
    ASSERT_NE(dc, 0u);
    DibBackend().SetDrawingOrigin(dc, row.originX, row.originY);
    if (row.clip.on) DibBackend().SetClipRect(dc, row.clip.left, row.clip.top, row.clip.right, row.clip.bottom);
    ASSERT_TRUE(sprite.Render(dc, 2, 1));
    for (int32_t y = 0; y < canvas.Height(); ++y) {
      for (int32_t x = 0; x < canvas.Width(); ++x) {
        const bool inside = x >= row.expectLeft && x < row.expectRight && y >= row.expectTop && y < row.expectBottom;
        ASSERT_EQ(IsInk(canvas, x, y), inside) << "at " << x << "," << y;
      }
    }
    canvas.LoadDIBinDC(false);
  }
}

TEST(DrawingOrigin, CaptureReadsTheShiftedAreaAndClearingRestoresTheWholeSurface) {
  c32bppDIB canvas;
  Fill(canvas, 8, 6, kGround);
  std::copy(kInk.begin(), kInk.end(), canvas.Row(4) + 6 * 4);  // one marked pixel at (6, 4)
  const DeviceContext dc = canvas.LoadDIBinDC(true);
  IDibBackend& backend = DibBackend();
  backend.SetDrawingOrigin(dc, 5, 3);
  Capture24 capture = backend.CaptureArea24(dc, 1, 1, 1, 1);  // (6, 4) of the surface
  ASSERT_NE(capture.bits, nullptr);
  EXPECT_EQ(capture.bits[0], kInk[0]);
  EXPECT_EQ(capture.bits[2], kInk[2]);
  backend.ReleaseCapture24(capture);

  // A write-back outside the clip changes nothing; after clearing the clip it lands.
  backend.SetDrawingOrigin(dc, 0, 0);
  backend.SetClipRect(dc, 0, 0, 2, 2);
  capture = backend.CaptureArea24(dc, 3, 3, 1, 1);
  ASSERT_NE(capture.bits, nullptr);
  capture.bits[0] = capture.bits[1] = capture.bits[2] = 0;
  backend.WriteBackArea24(capture);
  EXPECT_EQ(canvas.Row(3)[3 * 4], kGround[0]);
  backend.ClearClipRect(dc);
  backend.WriteBackArea24(capture);
  EXPECT_EQ(canvas.Row(3)[3 * 4], 0);
  backend.ReleaseCapture24(capture);
  canvas.LoadDIBinDC(false);
}

}  // namespace
}  // namespace tarvix
