// Render onto a device context with the Win32 backend: the system's AlphaBlend path and the
// engine's own blender through the 24-bit capture, checked in the pixels of a DIB section.
#if defined(_WIN32)
#include <windows.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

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

// The DIB-section backend with its straight drawing offered or withheld, counting the captures.
// Images made through it are never drawn with the system's AlphaBlend, so every case below takes
// the engine's own path.
class StraightOrCapture final : public ForwardingDibBackend {
 public:
  StraightOrCapture(IDibBackend& inner, bool offerStraight) : ForwardingDibBackend(inner), offerStraight_(offerStraight) {}
  uint32_t InitialCapabilityFlags() override {
    return inner_.InitialCapabilityFlags() & ~(capability::kHasAlphaBlend | capability::kAlphaBlendFriendly);
  }
  Capture24 CaptureArea24(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height) override {
    ++captures;
    return inner_.CaptureArea24(dc, x, y, width, height);
  }
  bool DirectSurface32(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height,
                       Surface32& surface) override {
    return offerStraight_ && inner_.DirectSurface32(dc, x, y, width, height, surface);
  }

  int captures = 0;

 private:
  bool offerStraight_;
};

// How the device context is set up before drawing.
enum class ContextSetup { kPlain, kClip, kEmptyClip, kTwoRectangleClip, kViewportOrigin, kWindowOrigin, kRotated,
                          kMirroredLayout };

void SetUpContext(HDC dc, ContextSetup setup) {
  switch (setup) {
    case ContextSetup::kPlain:
      break;
    case ContextSetup::kClip:
    case ContextSetup::kEmptyClip:
    case ContextSetup::kTwoRectangleClip: {
      const HRGN region = setup == ContextSetup::kClip        ? CreateRectRgn(6, 4, 31, 22)
                          : setup == ContextSetup::kEmptyClip ? CreateRectRgn(0, 0, 0, 0)
                                                              : CreateRectRgn(2, 2, 12, 12);
      if (setup == ContextSetup::kTwoRectangleClip) {
        const HRGN second = CreateRectRgn(18, 9, 35, 26);
        CombineRgn(region, region, second, RGN_OR);
        DeleteObject(second);
      }
      SelectClipRgn(dc, region);
      DeleteObject(region);
      break;
    }
    case ContextSetup::kViewportOrigin:
      SetViewportOrgEx(dc, 7, -3, nullptr);
      break;
    case ContextSetup::kWindowOrigin:
      SetWindowOrgEx(dc, -4, 5, nullptr);
      SetViewportOrgEx(dc, 2, 1, nullptr);
      break;
    case ContextSetup::kRotated: {
      SetGraphicsMode(dc, GM_ADVANCED);
      const XFORM turn{0.8660254f, 0.5f, -0.5f, 0.8660254f, 12.0f, -3.0f};  // 30 degrees
      SetWorldTransform(dc, &turn);
      break;
    }
    case ContextSetup::kMirroredLayout:
      SetLayout(dc, LAYOUT_RTL);
      break;
  }
}

void ResetContext(HDC dc) {
  SetLayout(dc, 0);
  ModifyWorldTransform(dc, nullptr, MWT_IDENTITY);
  SetGraphicsMode(dc, GM_COMPATIBLE);
  SetViewportOrgEx(dc, 0, 0, nullptr);
  SetWindowOrgEx(dc, 0, 0, nullptr);
  SelectClipRgn(dc, nullptr);
}

// Drawing straight into a memory device context's 32-bit DIB section gives the bytes of the
// capture, blend and write-back, which clears the fourth byte of every pixel it writes: under
// clips, origins and opacities, partly off the bitmap, scaled, mirrored, in grey and rotated.
// A context whose coordinates are rotated or mirrored, or whose clip is not one rectangle, is
// drawn on through the capture.
TEST_F(DibSections, StraightDrawingGivesTheBytesOfTheCaptureAndItsWriteBack) {
  struct Case {
    const char* name;
    int32_t x, y, width, height, opacity, grayScale;
    float angle;
    ContextSetup setup;
    bool straight;  // the straight drawing is taken
  } cases[] = {
      {"natural size", 3, 2, 0, 0, 100, -1, 0, ContextSetup::kPlain, true},
      {"half opacity", 3, 2, 0, 0, 50, -1, 0, ContextSetup::kPlain, true},
      {"partly off the top left", -5, -4, 0, 0, 100, -1, 0, ContextSetup::kPlain, true},
      {"partly off the bottom right", 30, 20, 0, 0, 73, -1, 0, ContextSetup::kPlain, true},
      {"scaled and mirrored", 1, 1, -31, 17, 100, -1, 0, ContextSetup::kPlain, true},
      {"grey at 40 %", 4, 4, 0, 0, 40, 3, 0, ContextSetup::kPlain, true},
      {"rotated 30 degrees", 6, 3, 0, 0, 100, -1, 30, ContextSetup::kPlain, true},
      {"clipped", 2, 1, 0, 0, 100, -1, 0, ContextSetup::kClip, true},
      {"clipped at 1 %", 20, 12, 0, 0, 1, -1, 0, ContextSetup::kClip, true},
      {"clipped away", 2, 1, 0, 0, 100, -1, 0, ContextSetup::kEmptyClip, true},
      {"viewport origin", 2, 3, 0, 0, 66, -1, 0, ContextSetup::kViewportOrigin, true},
      {"window and viewport origins", -2, 6, 0, 0, 100, -1, 0, ContextSetup::kWindowOrigin, true},
      {"clip of two rectangles", 1, 1, 0, 0, 100, -1, 0, ContextSetup::kTwoRectangleClip, false},
      {"rotated context", 4, 2, 0, 0, 100, -1, 0, ContextSetup::kRotated, false},
      {"mirrored layout", 4, 2, 0, 0, 80, -1, 0, ContextSetup::kMirroredLayout, false},
  };
  DibSectionBackend system;
  std::mt19937 random(4242);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> sourcePixels(23 * 14 * 4);
    for (std::size_t at = 0; at < sourcePixels.size(); at += 4) {
      // Transparent, opaque, any alpha, and colour bytes above their alpha.
      const auto kind = random() % 5;
      const auto alpha = static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : random() & 0xFF);
      for (int i = 0; i < 3; ++i) {
        sourcePixels[at + i] = static_cast<uint8_t>(kind == 4 ? random() & 0xFF : random() % (alpha + 1u));
      }
      sourcePixels[at + 3] = alpha;
    }
    std::vector<uint8_t> results[2];
    int captures[2] = {0, 0};
    for (int way = 0; way < 2; ++way) {
      StraightOrCapture backend(system, way == 0);
      InstallDibBackend(&backend);
      {
        c32bppDIB source, canvas;
        ASSERT_TRUE(source.InitializeDIB(23, 14));
        std::copy(sourcePixels.begin(), sourcePixels.end(), source.BitsPointer());
        source.SetAlpha(true);
        ASSERT_TRUE(canvas.InitializeDIB(40, 30));
        std::mt19937 surfaceRandom(7);
        for (uint8_t* p = canvas.BitsPointer(); p < canvas.BitsPointer() + canvas.ByteCount(); ++p) {
          *p = static_cast<uint8_t>(surfaceRandom() & 0xFF);
        }
        const auto dc = reinterpret_cast<HDC>(canvas.LoadDIBinDC(true));
        SetUpContext(dc, c.setup);
        source.Render(reinterpret_cast<DeviceContext>(dc), c.x, c.y, c.width, c.height, 0, 0, 0, 0, c.opacity, true,
                      true, nullptr, c.grayScale, 0, c.angle);
        ResetContext(dc);
        canvas.LoadDIBinDC(false);
        GdiFlush();
        results[way].assign(canvas.BitsPointer(), canvas.BitsPointer() + canvas.ByteCount());
      }
      InstallDibBackend(nullptr);
      captures[way] = backend.captures;
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(captures[1], 1);
    EXPECT_EQ(captures[0], c.straight ? 0 : 1);
  }
}

}  // namespace
}  // namespace tarvix::win32
#endif
