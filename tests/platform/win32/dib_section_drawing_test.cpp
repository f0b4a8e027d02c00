// Drawing on device contexts with the Win32 backend: the 24-bit capture and write-back of the
// engine's own blender, the system's AlphaBlend and the stretching mode.
#if defined(_WIN32)
#include <windows.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>

#include "imaging/c32bppDIB.h"
#include "platform/win32/dib_section_backend.h"
#include "tests/platform/win32/dib_section_test_support.h"

namespace tarvix::win32 {
namespace {

// Colour bytes written into every captured pixel, so that after the write-back the canvas shows
// exactly which pixels it changed.
constexpr std::array<uint8_t, 3> kMarker = {7, 8, 9};

// Half-open bounds: left and top are inside, left + width and top + height are not; for example,
// left 2 and width 5 cover columns 2 to 6.
bool Inside(int32_t x, int32_t y, int32_t left, int32_t top, int32_t width, int32_t height) {
  return x >= left && x < left + width && y >= top && y < top + height;
}

// The colour bytes of capture pixel (column, row from the top of the area).
const uint8_t* CapturePixel(const Capture24& capture, int32_t column, int32_t row) {
  // Capture rows are stored bottom-up, so the top row is stored last: with height 3, row 0 sits at
  // stored row 2. Each pixel takes 3 bytes.
  return capture.bits + static_cast<std::size_t>(capture.height - 1 - row) * capture.stride +
         static_cast<std::size_t>(column) * 3;
}

// The areas lie inside the canvas, cover one pixel, cover it whole, hang over each corner,
// surround it, or lie wholly beside it; the capture always has the full area's size, whatever part
// of it is on the canvas.
TEST_F(DibSections, CaptureCopiesTheAreaAndWriteBackChangesExactlyIt) {
  struct Area {
    const char* name;
    int32_t x, y, width, height;
  } areas[] = {
      {"inside", 2, 1, 5, 3},          {"one pixel", 7, 5, 1, 1},      {"whole canvas", 0, 0, 8, 6},
      {"over the top left", -2, -1, 4, 3}, {"over the bottom right", 6, 4, 5, 4}, {"around", -1, -1, 10, 8},
      {"beside it", 9, 0, 3, 3},
  };
  for (const Area& area : areas) {
    SCOPED_TRACE(area.name);
    c32bppDIB canvas;
    ASSERT_TRUE(canvas.InitializeDIB(8, 6));
    FillWithPattern(canvas);
    const DeviceContext dc = canvas.LoadDIBinDC(true);
    ASSERT_NE(dc, 0u);
    Capture24 capture = DibBackend().CaptureArea24(dc, area.x, area.y, area.width, area.height);
    ASSERT_NE(capture.bits, nullptr);
    // A 24-bit row is padded to a multiple of 4 bytes: width 5 gives 15 bytes, which rounds up to
    // 16.
    EXPECT_EQ(capture.stride, (static_cast<std::size_t>(area.width) * 3 + 3) / 4 * 4);
    EXPECT_EQ(capture.dc, dc);
    EXPECT_EQ(capture.x, area.x);
    EXPECT_EQ(capture.y, area.y);

    // The canvas's colours where the area covers it, black elsewhere.
    for (int32_t row = 0; row < area.height; ++row) {
      for (int32_t column = 0; column < area.width; ++column) {
        const int32_t x = area.x + column, y = area.y + row;
        const bool onCanvas = Inside(x, y, 0, 0, 8, 6);
        // Only blue, green and red are compared, because the capture has no alpha byte.
        const auto expected = onCanvas ? PatternPixel(x, y) : std::array<uint8_t, 4>{0, 0, 0, 0};
        const uint8_t* got = CapturePixel(capture, column, row);
        ASSERT_EQ((std::array<uint8_t, 3>{got[0], got[1], got[2]}),
                  (std::array<uint8_t, 3>{expected[0], expected[1], expected[2]}))
            << "at " << x << "," << y;
      }
    }

    // Every captured pixel is marked, including the pixels that lie off the canvas.
    for (int32_t row = 0; row < area.height; ++row) {
      for (int32_t column = 0; column < area.width; ++column) {
        std::copy(kMarker.begin(), kMarker.end(), const_cast<uint8_t*>(CapturePixel(capture, column, row)));
      }
    }
    // The write-back uses the capture's own device context and position. The release comes after
    // it, frees the capture's memory and must leave bits null.
    DibBackend().WriteBackArea24(capture);
    DibBackend().ReleaseCapture24(capture);
    EXPECT_EQ(capture.bits, nullptr);
    canvas.LoadDIBinDC(false);

    // Canvas pixels inside the area must carry the marker. All other pixels must keep the full
    // pattern, alpha included; for "beside it" (x from 9 on an 8-wide canvas) nothing changes.
    for (int32_t y = 0; y < 6; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const auto got = PixelAt(canvas, x, y);
        if (Inside(x, y, area.x, area.y, area.width, area.height)) {
          ASSERT_EQ((std::array<uint8_t, 3>{got[0], got[1], got[2]}), kMarker) << "at " << x << "," << y;
        } else {
          ASSERT_EQ(got, PatternPixel(x, y)) << "at " << x << "," << y;
        }
      }
    }
  }
}

// Each row must give a capture with null bits and zero backend data. For instance, 65536 by 65536
// pixels at 3 bytes each would be 12 GiB.
TEST_F(DibSections, CaptureRefusesWhatItCannotCopy) {
  c32bppDIB canvas;
  ASSERT_TRUE(canvas.InitializeDIB(4, 4));
  const DeviceContext dc = canvas.LoadDIBinDC(true);
  // A context that is created and deleted at once, so its handle no longer names a live context.
  const HDC deleted = CreateCompatibleDC(nullptr);
  DeleteDC(deleted);
  struct Row {
    const char* name;
    DeviceContext dc;
    int32_t width, height;
  } rows[] = {
      {"no device context", 0, 4, 4},
      {"a deleted device context", reinterpret_cast<DeviceContext>(deleted), 4, 4},
      {"zero width", dc, 0, 4},
      {"negative height", dc, 4, -1},
      {"too wide for a row size", dc, INT32_MAX / 8, 1},
      {"too large for a section", dc, 65536, 65536},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Capture24 capture = DibBackend().CaptureArea24(row.dc, 0, 0, row.width, row.height);
    EXPECT_EQ(capture.bits, nullptr);
    EXPECT_EQ(capture.backendData, 0u);
    // Release is called on failed captures too, so it must accept one whose bits and backend data
    // are empty.
    DibBackend().ReleaseCapture24(capture);  // harmless on a failed capture
  }
  canvas.LoadDIBinDC(false);
}

// A capture holds a DIB section and a device context; a process has room for only some
// thousands of GDI objects, so captures that leaked would soon fail.
TEST_F(DibSections, ReleasedCapturesGiveTheirObjectsBack) {
  c32bppDIB canvas;
  ASSERT_TRUE(canvas.InitializeDIB(4, 4));
  const DeviceContext dc = canvas.LoadDIBinDC(true);
  // There are far more rounds than a process could hold GDI objects for, so a release that kept
  // the section or the context would make a later capture fail.
  for (int i = 0; i < 40000; ++i) {
    Capture24 capture = DibBackend().CaptureArea24(dc, 1, 1, 2, 2);
    ASSERT_NE(capture.bits, nullptr) << "capture " << i;
    DibBackend().ReleaseCapture24(capture);
  }
  canvas.LoadDIBinDC(false);
}

// Each row combines a constant alpha with or without per-pixel alpha. Without per-pixel alpha, the
// source's alpha byte counts as 255.
TEST_F(DibSections, AlphaBlendIsTheSystemsSourceOver) {
  struct Row {
    const char* name;
    uint8_t constantAlpha;
    bool perPixelAlpha;
  } rows[] = {
      {"full, per pixel", 255, true},
      {"half, per pixel", 128, true},
      {"full, constant only", 255, false},
      {"half, constant only", 128, false},
  };
  const std::array<uint8_t, 4> source = {100, 50, 25, 128};  // straight (200, 100, 50) at alpha 128
  const std::array<uint8_t, 4> ground = {40, 120, 240, 255};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB sprite, canvas;
    ASSERT_TRUE(sprite.InitializeDIB(1, 1));
    ASSERT_TRUE(canvas.InitializeDIB(3, 1));
    std::copy(source.begin(), source.end(), sprite.Row(0));
    // Three ground pixels, of which only the middle one is blended, so any spill onto a neighbour
    // shows.
    for (int32_t x = 0; x < 3; ++x) std::copy(ground.begin(), ground.end(), canvas.Row(0) + x * 4);
    const DeviceContext from = sprite.LoadDIBinDC(true);
    const DeviceContext onto = canvas.LoadDIBinDC(true);
    ASSERT_TRUE(DibBackend().AlphaBlend(onto, 1, 0, 1, 1, from, 0, 0, 1, 1, row.constantAlpha, row.perPixelAlpha));
    sprite.LoadDIBinDC(false);
    canvas.LoadDIBinDC(false);

    const uint8_t sourceAlpha = row.perPixelAlpha ? source[3] : 255;
    const auto got = PixelAt(canvas, 1, 0);
    for (int channel = 0; channel < 4; ++channel) {
      const int expected = SourceOver(source[channel], ground[channel], sourceAlpha, row.constantAlpha);
      // A tolerance of one step allows for AlphaBlend's rounding.
      EXPECT_LE(std::abs(got[channel] - expected), 1) << "channel " << channel << ": " << int(got[channel]);
    }
    EXPECT_EQ(PixelAt(canvas, 0, 0), ground);
    EXPECT_EQ(PixelAt(canvas, 2, 0), ground);
  }
}

// A zero for either the destination or the source context must make AlphaBlend report failure.
TEST_F(DibSections, AlphaBlendWithoutDeviceContextsFails) {
  c32bppDIB canvas;
  ASSERT_TRUE(canvas.InitializeDIB(2, 2));
  const DeviceContext dc = canvas.LoadDIBinDC(true);
  EXPECT_FALSE(DibBackend().AlphaBlend(0, 0, 0, 1, 1, dc, 0, 0, 1, 1, 255, true));
  EXPECT_FALSE(DibBackend().AlphaBlend(dc, 0, 0, 1, 1, 0, 0, 0, 1, 1, 255, true));
  canvas.LoadDIBinDC(false);
}

// SetStretchBltMode returns the previous mode, so setting halftone and then the original mode must
// round-trip, as GetStretchBltMode confirms. A zero context must return 0.
TEST_F(DibSections, StretchModeRoundTrip) {
  c32bppDIB canvas;
  ASSERT_TRUE(canvas.InitializeDIB(2, 2));
  const DeviceContext dc = canvas.LoadDIBinDC(true);
  // The original mode must be a real mode (not 0) and must differ from halftone; otherwise the
  // round trip would prove nothing.
  const int32_t original = DibBackend().SetStretchBltMode(dc, kStretchHalftone);
  EXPECT_NE(original, 0);
  EXPECT_NE(original, kStretchHalftone);
  EXPECT_EQ(GetStretchBltMode(reinterpret_cast<HDC>(dc)), kStretchHalftone);
  EXPECT_EQ(DibBackend().SetStretchBltMode(dc, original), kStretchHalftone);
  EXPECT_EQ(GetStretchBltMode(reinterpret_cast<HDC>(dc)), original);
  EXPECT_EQ(DibBackend().SetStretchBltMode(0, kStretchHalftone), 0);
  canvas.LoadDIBinDC(false);
}

}  // namespace
}  // namespace tarvix::win32
#endif
