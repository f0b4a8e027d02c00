// Render onto a device context with the Win32 backend: the system's AlphaBlend path and the
// engine's own blender through the 24-bit capture, checked in the pixels of a DIB section.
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

// The DIB-section backend, counting the drawing paths taken.
class CountingBackend final : public ForwardingDibBackend {
 public:
  using ForwardingDibBackend::ForwardingDibBackend;
  Capture24 CaptureArea24(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height) override {
    ++captures;
    return inner_.CaptureArea24(dc, x, y, width, height);
  }
  bool AlphaBlend(DeviceContext dest, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                  DeviceContext source, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                  uint8_t constantAlpha, bool perPixelAlpha) override {
    ++blends;
    return inner_.AlphaBlend(dest, destX, destY, destWidth, destHeight, source, srcX, srcY, srcWidth, srcHeight,
                             constantAlpha, perPixelAlpha);
  }

  int captures = 0;
  int blends = 0;
};

class RenderOnDibSections : public DibSections {
 protected:
  void SetUp() override { InstallDibBackend(&counting_); }
  void TearDown() override {
    canvas_.DestroyDIB();  // with the backend that made it
    DibSections::TearDown();
  }

  // A fresh 6 x 4 canvas of one opaque colour, and the counts from zero.
  void StartOnCanvas(const std::array<uint8_t, 4>& ground) {
    counting_.blends = counting_.captures = 0;
    ASSERT_TRUE(canvas_.InitializeDIB(6, 4));
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 6; ++x) std::copy(ground.begin(), ground.end(), canvas_.Row(y) + x * 4);
    }
  }

  // A sprite of one premultiplied colour.
  static void PaintSprite(c32bppDIB& sprite, int32_t width, int32_t height, const std::array<uint8_t, 4>& pixel) {
    ASSERT_TRUE(sprite.InitializeDIB(width, height));
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) std::copy(pixel.begin(), pixel.end(), sprite.Row(y) + x * 4);
    }
  }

  // Checks the canvas: `inside(got)` for the pixels of the rectangle, the ground elsewhere.
  template <class Inside>
  void ExpectCanvas(const std::array<uint8_t, 4>& ground, int32_t left, int32_t top, int32_t width, int32_t height,
                    Inside inside) {
    for (int32_t y = 0; y < canvas_.Height(); ++y) {
      for (int32_t x = 0; x < canvas_.Width(); ++x) {
        SCOPED_TRACE(::testing::Message() << "at " << x << "," << y);
        const auto got = PixelAt(canvas_, x, y);
        if (x >= left && x < left + width && y >= top && y < top + height) {
          inside(got);
        } else {
          ASSERT_EQ(got, ground);
        }
      }
    }
  }

  DibSectionBackend system_;
  CountingBackend counting_{system_};
  c32bppDIB canvas_;
};

TEST_F(RenderOnDibSections, AlphaBlendPathGivesTheSystemsSourceOver) {
  struct Row {
    const char* name;
    int32_t opacity;
    int32_t destWidth, destHeight;  // 0: natural size
  } rows[] = {
      {"natural size", 100, 0, 0},
      {"half opacity", 50, 0, 0},
      {"stretched", 100, 4, 3},
  };
  const std::array<uint8_t, 4> ground = {40, 120, 240, 255};
  const std::array<uint8_t, 4> source = {100, 50, 25, 128};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartOnCanvas(ground);
    c32bppDIB sprite;
    PaintSprite(sprite, 2, 1, source);
    ASSERT_TRUE(sprite.isAlphaBlendFriendly());
    const DeviceContext dc = canvas_.LoadDIBinDC(true);
    ASSERT_TRUE(sprite.Render(dc, 1, 1, row.destWidth, row.destHeight, 0, 0, 0, 0, row.opacity));
    canvas_.LoadDIBinDC(false);
    EXPECT_EQ(counting_.blends, 1);
    EXPECT_EQ(counting_.captures, 0);

    const auto constantAlpha = static_cast<uint8_t>(row.opacity * 255 / 100);
    ExpectCanvas(ground, 1, 1, row.destWidth != 0 ? row.destWidth : 2, row.destHeight != 0 ? row.destHeight : 1,
                 [&](const std::array<uint8_t, 4>& got) {
                   for (int channel = 0; channel < 4; ++channel) {
                     const int expected = SourceOver(source[channel], ground[channel], source[3], constantAlpha);
                     ASSERT_LE(std::abs(got[channel] - expected), 1) << "channel " << channel;
                   }
                 });
  }
}

// The own path reads the destination through a 24-bit capture, blends with the engine's integer
// rules and writes the colours back.
TEST_F(RenderOnDibSections, OwnPathBlendsIntoTheCapturedArea) {
  struct Row {
    const char* name;
    bool alphaBlendFriendly;
    int32_t grayScale;
    std::array<uint8_t, 4> source;
    std::array<uint8_t, 3> expected;  // B, G, R
  } rows[] = {
      // 200 x 127 \ 255 + 50, 100 x 127 \ 255 + 50, 0 + 50
      {"colour, AlphaBlend not allowed", false, -1, {50, 50, 50, 128}, {149, 99, 50}},
      // round(255 x 0.299)
      {"grey scale 0", true, 0, {0, 0, 255, 255}, {76, 76, 76}},
  };
  const std::array<uint8_t, 4> ground = {200, 100, 0, 255};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartOnCanvas(ground);
    c32bppDIB sprite;
    PaintSprite(sprite, 3, 2, row.source);
    sprite.isAlphaBlendFriendly(row.alphaBlendFriendly);
    const DeviceContext dc = canvas_.LoadDIBinDC(true);
    ASSERT_TRUE(sprite.Render(dc, 2, 1, 0, 0, 0, 0, 0, 0, 100, true, true, nullptr, row.grayScale));
    canvas_.LoadDIBinDC(false);
    EXPECT_EQ(counting_.blends, 0);
    EXPECT_EQ(counting_.captures, 1);
    ExpectCanvas(ground, 2, 1, 3, 2, [&](const std::array<uint8_t, 4>& got) {
      ASSERT_EQ((std::array<uint8_t, 3>{got[0], got[1], got[2]}), row.expected);
    });
  }
}

// Partly off the canvas: the capture covers the whole destination rectangle, and only the part
// on the canvas changes.
TEST_F(RenderOnDibSections, OwnPathClipsAtTheCanvasEdges) {
  const std::array<uint8_t, 4> ground = {200, 100, 0, 255};
  StartOnCanvas(ground);
  c32bppDIB sprite;
  PaintSprite(sprite, 4, 3, {50, 50, 50, 128});
  sprite.isAlphaBlendFriendly(false);
  const DeviceContext dc = canvas_.LoadDIBinDC(true);
  ASSERT_TRUE(sprite.Render(dc, 4, 2));
  canvas_.LoadDIBinDC(false);
  ExpectCanvas(ground, 4, 2, 2, 2, [](const std::array<uint8_t, 4>& got) {
    ASSERT_EQ((std::array<uint8_t, 3>{got[0], got[1], got[2]}), (std::array<uint8_t, 3>{149, 99, 50}));
  });
}

}  // namespace
}  // namespace tarvix::win32
#endif
