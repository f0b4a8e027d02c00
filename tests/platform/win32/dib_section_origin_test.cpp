// Drawing origin and clip on DIB-section device contexts, and the system's AlphaBlend path beside
// the engine's own path on the same images: equal within AlphaBlend's rounding, in the same place.
#if defined(_WIN32)
#include <windows.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "imaging/c32bppDIB.h"
#include "tests/platform/win32/dib_section_test_support.h"

namespace tarvix::win32 {
namespace {

// A 16 by 12 sprite drawn at (3, 2) with origin (7, 5) covers x 10 to 25 and y 7 to 18, which fits
// inside this canvas.
constexpr int32_t kCanvasWidth = 40, kCanvasHeight = 30;

// An opaque ground with a gradient, so that a misplaced pixel shows.
void PaintGround(c32bppDIB& canvas) {
  // Blue rises 6 per column, green rises 8 per row and red falls 3 per column. At the far corner
  // this gives 234, 232 and 138, so no channel leaves the byte range.
  ASSERT_TRUE(canvas.InitializeDIB(kCanvasWidth, kCanvasHeight));
  for (int32_t y = 0; y < kCanvasHeight; ++y) {
    for (int32_t x = 0; x < kCanvasWidth; ++x) {
      uint8_t* p = canvas.Row(y) + x * 4;
      p[0] = static_cast<uint8_t>(x * 6);
      p[1] = static_cast<uint8_t>(y * 8);
      p[2] = static_cast<uint8_t>(255 - x * 3);
      p[3] = 255;
    }
  }
}

// A sprite of random premultiplied pixels (every alpha from transparent to opaque).
void PaintSprite(c32bppDIB& sprite, int32_t width, int32_t height) {
  ASSERT_TRUE(sprite.InitializeDIB(width, height));
  // A fixed seed, so each call paints the same sprite for every row.
  std::mt19937 random(7);
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = sprite.Row(y) + x * 4;
      const auto alpha = static_cast<uint8_t>(random() % 256);
      // Each colour byte is drawn from 0 up to the pixel's alpha, so it never exceeds its alpha,
      // as premultiplied pixels require.
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(random() % (alpha + 1u));
      p[3] = alpha;
    }
  }
  sprite.SetAlpha(true);
}

TEST_F(DibSections, AlphaBlendAndOwnPathAgreeUnderAnOriginAndAClip) {
  struct Row {
    const char* name;
    int32_t opacity;
    int32_t originX, originY;
    bool clip;
  } rows[] = {
      {"full opacity, origin", 100, 7, 5, false},
      {"60 %, origin and clip", 60, 7, 5, true},
      {"full opacity, clip only", 100, 0, 0, true},
  };
  // Right and bottom are exclusive, matching the inClip check below.
  constexpr RECT kClip = {10, 8, 25, 20};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB sprite, bySystem, byEngine, ground;
    PaintSprite(sprite, 16, 12);
    PaintGround(ground);
    // The same sprite is drawn on two identical grounds, with AlphaBlend allowed only for
    // bySystem.
    for (c32bppDIB* canvas : {&bySystem, &byEngine}) {
      PaintGround(*canvas);
      sprite.isAlphaBlendFriendly(canvas == &bySystem);
      const DeviceContext dc = canvas->LoadDIBinDC(true);
      ASSERT_NE(dc, 0u);
      DibBackend().SetDrawingOrigin(dc, row.originX, row.originY);
      if (row.clip) DibBackend().SetClipRect(dc, kClip.left, kClip.top, kClip.right, kClip.bottom);
      ASSERT_TRUE(sprite.Render(dc, 3, 2, 0, 0, 0, 0, 0, 0, row.opacity));
      // The clip and the origin are cleared before the context is released.
      DibBackend().ClearClipRect(dc);
      DibBackend().SetDrawingOrigin(dc, 0, 0);
      canvas->LoadDIBinDC(false);
    }
    // The sprite's corner: (3, 2) moved by the origin, so (10, 7) for rows with origin 7, 5.
    const int32_t left = 3 + row.originX, top = 2 + row.originY;
    for (int32_t y = 0; y < kCanvasHeight; ++y) {
      for (int32_t x = 0; x < kCanvasWidth; ++x) {
        SCOPED_TRACE(::testing::Message() << "at " << x << "," << y);
        const bool onSprite = x >= left && x < left + 16 && y >= top && y < top + 12;
        const bool inClip = !row.clip || (x >= kClip.left && x < kClip.right && y >= kClip.top && y < kClip.bottom);
        const auto system = PixelAt(bySystem, x, y), engine = PixelAt(byEngine, x, y), before = PixelAt(ground, x, y);
        for (int c = 0; c < 3; ++c) {
          if (onSprite && inClip) {
            // Inside both the sprite and the clip, the two paths may differ by 2. Everywhere else,
            // both must equal the untouched ground exactly. Alpha is not compared.
            ASSERT_LE(std::abs(system[c] - engine[c]), 2) << "channel " << c;
          } else {
            ASSERT_EQ(system[c], before[c]) << "system path drew outside, channel " << c;
            ASSERT_EQ(engine[c], before[c]) << "own path drew outside, channel " << c;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tarvix::win32
#endif
