// The real GDI+ bridge: the session probe, PNG encoding, decoding against the engine's own
// decoders, and drawing (opacity 0, mirroring, grey scale and lightness against the engine's own
// path, rotation), checked in the pixels of DIB sections.
#if defined(_WIN32)
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "imaging/gdiplus_bridge.h"
#include "imaging/gif_parser.h"
#include "imaging/png_parser.h"
#include "imaging/png_writer.h"
#include "platform/win32/dib_section_backend.h"
#include "platform/win32/gdiplus_bridge_win32.h"
#include "tests/imaging/png_test_support.h"
#include "tests/platform/win32/dib_section_test_support.h"

namespace tarvix::win32 {
namespace {

using Pixel = std::array<uint8_t, 4>;

// Equal alpha, and equal colours except for one step of rounding in partly transparent pixels: GDI+
// rounds when it takes premultiplication off, the engine truncates when it puts it on.
bool AlikeAfterPremultiplying(const Pixel& a, const Pixel& b) {
  if (a[3] != b[3]) return false;
  const int tolerance = a[3] == 255 ? 0 : 1;
  for (int c = 0; c < 3; ++c) {
    if (std::abs(a[c] - b[c]) > tolerance) return false;
  }
  return true;
}

class GdiPlusBridgeTest : public DibSections {
 protected:
  // A canvas of `width` x `height` pixels all of `fill` (B, G, R, A premultiplied).
  static std::unique_ptr<c32bppDIB> Canvas(int32_t width, int32_t height, Pixel fill) {
    auto canvas = std::make_unique<c32bppDIB>();
    EXPECT_TRUE(canvas->InitializeDIB(width, height));
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < width; ++x) std::copy(fill.begin(), fill.end(), canvas->Row(y) + x * 4);
    }
    return canvas;
  }
  static std::unique_ptr<c32bppDIB> Patterned(int32_t width, int32_t height) {
    auto image = std::make_unique<c32bppDIB>();
    EXPECT_TRUE(image->InitializeDIB(width, height));
    FillWithPattern(*image);
    return image;
  }
  // Draws through the bridge onto `canvas` and waits for GDI to finish.
  bool Render(const c32bppDIB& image, c32bppDIB& canvas, float angle, int32_t opacity, int32_t destX, int32_t destY,
              int32_t destWidth, int32_t destHeight, int32_t grayScale = -1, float lightness = 0) {
    const DeviceContext dc = canvas.LoadDIBinDC(true);
    const bool drawn = bridge_.RenderWithGdiPlus(image, dc, angle, opacity, destX, destY, destWidth, destHeight, 0, 0,
                                                 image.Width(), image.Height(), false, grayScale, 0, lightness);
    GdiFlush();
    canvas.LoadDIBinDC(false);
    return drawn;
  }

  Win32GdiPlusBridge bridge_;
};

TEST_F(GdiPlusBridgeTest, ProbeStartsASessionAndKeepsItOnlyWhenAsked) {
  ASSERT_TRUE(GdiPlusPresent());
  uint32_t token = 0;
  EXPECT_TRUE(bridge_.isGDIplusOk(token, false));
  EXPECT_EQ(token, 0u);

  EXPECT_TRUE(bridge_.isGDIplusOk(token, true));
  ASSERT_NE(token, 0u);
  EXPECT_NE(token, 0xFFFFFFFFu);  // the mark of a borrowed session is never a token
  // The kept session works for a call, and ends once.
  auto image = Patterned(3, 2);
  std::vector<uint8_t> png;
  EXPECT_TRUE(bridge_.SaveToPNG(png, *image, token));
  EXPECT_TRUE(StartOrStopGdiPlus(token, true));
  EXPECT_FALSE(StartOrStopGdiPlus(token, true));
}

TEST_F(GdiPlusBridgeTest, SavesUprightPngsThatDecodeLikeTheEnginesOwnEncoding) {
  constexpr Pixel kRed{0, 0, 255, 255};
  constexpr Pixel kHalfGreen{0, 64, 0, 128};  // premultiplied
  constexpr Pixel kClear{0, 0, 0, 0};
  c32bppDIB image;
  ASSERT_TRUE(image.InitializeDIB(2, 2));
  // The bottom image row is the first row in memory.
  std::copy(kRed.begin(), kRed.end(), image.BitsPointer());
  std::copy(kRed.begin(), kRed.end(), image.BitsPointer() + 4);
  std::copy(kHalfGreen.begin(), kHalfGreen.end(), image.Row(0));
  std::copy(kClear.begin(), kClear.end(), image.Row(0) + 4);

  std::vector<uint8_t> viaGdiPlus;
  ASSERT_TRUE(bridge_.SaveToPNG(viaGdiPlus, image, 0));
  const testing::Decoded decoded = testing::DecodePng(viaGdiPlus);
  ASSERT_TRUE(decoded.hasImage);
  ASSERT_EQ(decoded.width, 2);
  ASSERT_EQ(decoded.height, 2);
  EXPECT_EQ(decoded.Pixel(0, 1), kRed);
  EXPECT_EQ(decoded.Pixel(1, 1), kRed);
  EXPECT_EQ(decoded.Pixel(1, 0), kClear);

  std::vector<uint8_t> viaOwnEncoder;
  ASSERT_TRUE(cPNGwriter().Encode(image, std::string(), viaOwnEncoder));
  const testing::Decoded own = testing::DecodePng(viaOwnEncoder);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 2; ++x) EXPECT_TRUE(AlikeAfterPremultiplying(decoded.Pixel(x, y), own.Pixel(x, y)));
  }

  // Into a file as well; an empty image writes nothing.
  const std::string file = (std::filesystem::temp_directory_path() / "gdiplus_bridge_test.png").string();
  ASSERT_TRUE(bridge_.SaveToPNGFile(file, image, 0));
  EXPECT_EQ(testing::DecodePng(testing::ReadFileBytes(file)).bits, decoded.bits);
  std::filesystem::remove(file);
  c32bppDIB empty;
  std::vector<uint8_t> untouched{1, 2, 3};
  EXPECT_FALSE(bridge_.SaveToPNG(untouched, empty, 0));
  EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
}

// Decoding through GDI+ gives the engine's own decoders' pixels.
TEST_F(GdiPlusBridgeTest, DecodesPngAndGifLikeTheEnginesOwnDecoders) {
  struct Row {
    const char* file;
    bool gif;
  };
  const Row rows[] = {
      {"extra/rgba256_softalpha.png", false},     {"pngsuite/basn2c08.png", false},
      {"pngsuite/basn3p04.png", false},           {"pngsuite/tbrn2c08.png", false},
      {"gifsuite/static_nontransparent.gif", true}, {"gifsuite/static_transparent.gif", true},
      {"extra/gif89a_transparent.gif", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::vector<uint8_t> bytes = testing::ReadFileBytes(std::filesystem::path(TARVIX_TESTDATA) / row.file);
    ASSERT_FALSE(bytes.empty());
    c32bppDIB own;
    own.DestroyDIB();
    const bool ownDecoded = row.gif ? cGIFparser().LoadStream(std::span<const uint8_t>(bytes), own, 0, bytes.size())
                                    : cPNGparser().LoadStream(bytes, own, 0, bytes.size(), 0);
    ASSERT_TRUE(ownDecoded && own.Handle() != 0);

    c32bppDIB viaGdiPlus;
    ASSERT_TRUE(bridge_.LoadWithGdiPlus(bytes.data(), bytes.size(), viaGdiPlus, 0));
    ASSERT_EQ(viaGdiPlus.Width(), own.Width());
    ASSERT_EQ(viaGdiPlus.Height(), own.Height());
    EXPECT_EQ(viaGdiPlus.ImageType(), image_type::kPng);
    EXPECT_EQ(viaGdiPlus.Alpha(), own.Alpha());
    int mismatches = 0;
    for (int32_t y = 0; y < own.Height(); ++y) {
      for (int32_t x = 0; x < own.Width(); ++x) {
        if (!AlikeAfterPremultiplying(PixelAt(own, x, y), PixelAt(viaGdiPlus, x, y)) && ++mismatches <= 3) {
          ADD_FAILURE() << "pixel " << x << "," << y;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST_F(GdiPlusBridgeTest, LoadsFilesAndRefusesWhatItCannotRead) {
  const std::string file = (std::filesystem::path(TARVIX_TESTDATA) / "pngsuite/basn2c08.png").string();
  c32bppDIB image;
  ASSERT_TRUE(bridge_.LoadWithGdiPlus(file, image, 0));
  EXPECT_EQ(image.Width(), 32);
  EXPECT_FALSE(image.Alpha());

  // What GDI+ cannot read leaves the target as it was.
  const std::vector<uint8_t> junk(200, 0x5A);
  EXPECT_FALSE(bridge_.LoadWithGdiPlus(junk.data(), junk.size(), image, 0));
  EXPECT_EQ(image.Width(), 32);
  EXPECT_FALSE(bridge_.LoadWithGdiPlus(nullptr, 0, image, 0));
  EXPECT_FALSE(bridge_.LoadWithGdiPlus(std::string("Z:\\no\\such\\file.png"), image, 0));
}

// Installed, the bridge lets every new image use GDI+, and the engine's loader falls back on it
// for formats of GDI+'s own: a JPEG (within the format's loss) and a TIFF made by its encoders.
TEST_F(GdiPlusBridgeTest, InstalledItDecodesForTheEngineWhatOnlyGdiPlusReads) {
  struct Installed {
    Installed() { InstallWin32GdiPlusBridge(); }
    ~Installed() { InstallGdiPlusBridge(nullptr); }
  } installed;
  c32bppDIB source;
  ASSERT_TRUE(source.InitializeDIB(24, 16));
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 24; ++x) {
      const Pixel gradient{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 12), 128, 255};
      std::copy(gradient.begin(), gradient.end(), source.Row(y) + x * 4);
    }
  }
  const struct {
    const char* mimeType;
    int tolerance;
  } rows[] = {{"image/jpeg", 16}, {"image/tiff", 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mimeType);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(bridge_.SaveWithEncoder(row.mimeType, bytes, source, 0));
    c32bppDIB loaded;
    EXPECT_TRUE(loaded.isGDIplusEnabled());
    ASSERT_TRUE(loaded.LoadPicture_Stream(bytes));
    ASSERT_EQ(loaded.Width(), 24);
    ASSERT_EQ(loaded.Height(), 16);
    EXPECT_EQ(loaded.ImageType(), image_type::kPng);
    EXPECT_FALSE(loaded.Alpha());
    int worst = 0;
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        const Pixel a = PixelAt(source, x, y), b = PixelAt(loaded, x, y);
        for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
      }
    }
    EXPECT_LE(worst, row.tolerance);
  }
}

TEST_F(GdiPlusBridgeTest, OpacityZeroDrawsNothingAndSucceeds) {
  constexpr Pixel kGrey{90, 90, 90, 255};
  auto image = Patterned(4, 4);
  auto canvas = Canvas(8, 8, kGrey);
  EXPECT_TRUE(Render(*image, *canvas, 0, 0, 0, 0, 8, 8));
  EXPECT_TRUE(Render(*image, *canvas, 30, 0, 0, 0, 8, 8));
  for (int32_t y = 0; y < 8; ++y) {
    for (int32_t x = 0; x < 8; ++x) ASSERT_EQ(PixelAt(*canvas, x, y), kGrey) << x << "," << y;
  }
}

TEST_F(GdiPlusBridgeTest, NegativeSizesMirrorInPlace) {
  struct Row {
    const char* name;
    int32_t destWidth, destHeight;
    bool mirrorX, mirrorY;
  };
  const Row rows[] = {
      {"upright", 100, 3, false, false},
      {"left-right", -100, 3, true, false},
      {"top-bottom", 100, -3, false, true},
      {"both", -100, -3, true, true},
  };
  constexpr int32_t kDestX = 5, kDestY = 2;
  auto image = Patterned(100, 3);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto canvas = Canvas(110, 8, {0, 0, 0, 0});
    ASSERT_TRUE(Render(*image, *canvas, 0, 100, kDestX, kDestY, row.destWidth, row.destHeight));
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 100; ++x) {
        const Pixel expected = PatternPixel(row.mirrorX ? 99 - x : x, row.mirrorY ? 2 - y : y);
        ASSERT_EQ(PixelAt(*canvas, kDestX + x, kDestY + y), expected) << x << "," << y;
      }
    }
    EXPECT_EQ(PixelAt(*canvas, kDestX - 1, kDestY)[3], 0);
    EXPECT_EQ(PixelAt(*canvas, kDestX + 100, kDestY)[3], 0);
  }
}

// A quarter turn about the centre, clockwise on the screen, of an image in four coloured
// quadrants. GDI+'s nearest-neighbour sampling puts the turned edges within a pixel of the exact
// ones, so the quadrants are checked away from their edges, and the bounds within a pixel.
TEST_F(GdiPlusBridgeTest, QuarterTurnsAboutTheCentre) {
  constexpr int32_t kSize = 10, kDestX = 4, kDestY = 3;
  constexpr Pixel kRed{0, 0, 255, 255}, kGreen{0, 255, 0, 255}, kBlue{255, 0, 0, 255}, kWhite{255, 255, 255, 255};
  c32bppDIB image;
  ASSERT_TRUE(image.InitializeDIB(kSize, kSize));
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) {
      const Pixel& colour = y < kSize / 2 ? (x < kSize / 2 ? kRed : kGreen) : (x < kSize / 2 ? kBlue : kWhite);
      std::copy(colour.begin(), colour.end(), image.Row(y) + x * 4);
    }
  }
  auto canvas = Canvas(20, 16, {0, 0, 0, 0});
  ASSERT_TRUE(Render(image, *canvas, 90, 100, kDestX, kDestY, kSize, kSize));
  // The bottom-left quadrant comes to the top left, the top-left one to the top right.
  const struct {
    int32_t x, y;
    Pixel colour;
  } quadrants[] = {{1, 1, kBlue}, {8, 1, kRed}, {1, 8, kWhite}, {8, 8, kGreen}};
  for (const auto& quadrant : quadrants) {
    for (int32_t dy = 0; dy < 2; ++dy) {
      for (int32_t dx = 0; dx < 2; ++dx) {
        const int32_t x = quadrant.x + (quadrant.x < kSize / 2 ? dx : -dx);
        const int32_t y = quadrant.y + (quadrant.y < kSize / 2 ? dy : -dy);
        EXPECT_EQ(PixelAt(*canvas, kDestX + x, kDestY + y), quadrant.colour) << x << "," << y;
      }
    }
  }
  for (int32_t y = 0; y < 16; ++y) {
    for (int32_t x = 0; x < 20; ++x) {
      const bool nearRect = x >= kDestX - 1 && x <= kDestX + kSize && y >= kDestY - 1 && y <= kDestY + kSize;
      if (!nearRect) {
        ASSERT_EQ(PixelAt(*canvas, x, y)[3], 0) << x << "," << y;
      }
    }
  }
}

// Grey scale, lightness and opacity through GDI+'s colour matrix against the engine's own paths,
// on an opaque image over an opaque canvas. The matrix works in floating point on straight
// colours, the engine in integers: they agree within 2 per channel.
TEST_F(GdiPlusBridgeTest, GreyScaleLightnessAndOpacityMatchTheEnginesOwnPaths) {
  struct Row {
    const char* name;
    int32_t grayScale;
    float lightness;
    int32_t opacity;
  };
  const Row rows[] = {
      {"grey formula 0", 0, 0, 100},    {"grey formula 1", 1, 0, 100}, {"lighter", -1, 30, 100},
      {"darker", -1, -40, 100},         {"grey and lighter", 2, 20, 100}, {"half opaque", -1, 0, 50},
      {"grey at a third", 0, 0, 33},    {"darker at 70", -1, -25, 70},
  };
  constexpr Pixel kWhite{255, 255, 255, 255};
  constexpr int kTolerance = 2;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto image = Patterned(8, 8);
    auto viaGdiPlus = Canvas(8, 8, kWhite);
    ASSERT_TRUE(Render(*image, *viaGdiPlus, 0, row.opacity, 0, 0, 8, 8, row.grayScale, row.lightness));

    // The engine's own path: an image that does not see GDI+ (no bridge is installed).
    auto own = Patterned(8, 8);
    ASSERT_FALSE(own->isGDIplusEnabled());
    auto viaEngine = Canvas(8, 8, kWhite);
    const DeviceContext dc = viaEngine->LoadDIBinDC(true);
    ASSERT_TRUE(
        own->Render(dc, 0, 0, 8, 8, 0, 0, 8, 8, row.opacity, true, true, nullptr, row.grayScale, row.lightness));
    GdiFlush();
    viaEngine->LoadDIBinDC(false);

    int worst = 0;
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        const Pixel a = PixelAt(*viaGdiPlus, x, y), b = PixelAt(*viaEngine, x, y);
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
      }
    }
    EXPECT_LE(worst, kTolerance);
  }
}

}  // namespace
}  // namespace tarvix::win32
#endif
