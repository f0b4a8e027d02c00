// The PNG encoder: the colour type, palette and transparency it picks for each kind of image, the
// chunk layout and CRCs, the filters and compression of the image data, decoding of its output by
// our decoder and by the reference library, and the failures (no zlib, no image, files).
#include "imaging/png_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

#include "tests/imaging/png_encoder_support.h"
#include "tests/imaging/png_test_support.h"

#if defined(__linux__)
#include <csignal>
#include <sys/resource.h>
#endif

namespace tarvix::testing {
namespace {

namespace fs = std::filesystem;

using PixelFn = std::function<uint32_t(int32_t, int32_t)>;

struct EncodeCase {
  const char* name;
  int32_t width, height;
  bool alpha;
  PixelFn pixel;
  uint8_t colourType;
  bool hasTrns;
  std::vector<uint8_t> trns;
};

// Opaque non-grey colours, one per value of n.
uint32_t Colour(int32_t n) { return Bgra(static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8), 7); }

std::vector<EncodeCase> EncodeCases() {
  return {
      {"256 opaque colours: palette without tRNS", 16, 16, true,
       [](int32_t x, int32_t y) { return Colour(y * 16 + x); }, 3, false, {}},
      {"257 colours without Alpha: RGB", 257, 2, false, [](int32_t x, int32_t) { return Colour(x); }, 2, false, {}},
      // With Alpha the key is written even when no pixel is transparent: the reloaded image
      // keeps its Alpha.
      {"257 opaque colours with Alpha: RGB with an unused key", 257, 1, true,
       [](int32_t x, int32_t) { return Colour(x); }, 2, true, {0, 0, 0, 0, 0, 0}},
      {"all grey: grey", 16, 16, true,
       [](int32_t x, int32_t y) {
         const auto level = static_cast<uint8_t>(y * 16 + x);
         return Bgra(level, level, level);
       },
       0, false, {}},
      {"one transparent colour among non-grey opaque ones: entry 0 transparent", 4, 4, true,
       [](int32_t x, int32_t y) {
         return x == 0 && y == 0 ? 0u : Bgra(200, static_cast<uint8_t>(10 * x), static_cast<uint8_t>(30 * y));
       },
       3, true, {0}},
      {"grey with a transparent colour and black: key 1", 3, 1, true,
       [](int32_t x, int32_t) {
         const uint32_t pixels[] = {0, Bgra(0, 0, 0), Bgra(128, 128, 128)};
         return pixels[x];
       },
       0, true, {0, 1}},
      {"grey whose levels 0 and 1 are used: key 2", 4, 1, true,
       [](int32_t x, int32_t) {
         const uint32_t pixels[] = {0, Bgra(0, 0, 0), Bgra(1, 1, 1), Bgra(3, 3, 3)};
         return pixels[x];
       },
       0, true, {0, 2}},
      {"on/off alpha, > 256 colours, no blue 0: RGB with key 0, 0, 0", 300, 1, true,
       [](int32_t x, int32_t) {
         return x == 0 ? 0u : Bgra(static_cast<uint8_t>(x), static_cast<uint8_t>(x >> 8), static_cast<uint8_t>(1 + x % 200));
       },
       2, true, {0, 0, 0, 0, 0, 0}},
      {"on/off alpha, blue uses all 256 values: key from green", 512, 1, true,
       [](int32_t x, int32_t) {
         if (x == 511) return 0u;
         const auto low = static_cast<uint8_t>(x);
         return Bgra(static_cast<uint8_t>(x >> 8), low == 3 ? 4 : low, low);
       },
       2, true, {0, 3, 0, 3, 0, 3}},
      {"on/off alpha, every channel uses all 256 values: RGBA", 513, 1, true,
       [](int32_t x, int32_t) {
         if (x == 512) return 0u;
         const auto low = static_cast<uint8_t>(x);
         return x < 256 ? Bgra(low, low, low) : Bgra(low, static_cast<uint8_t>(255 - low), low);
       },
       6, false, {}},
      {"one partly transparent pixel among > 256 colours: RGBA", 300, 1, true,
       [](int32_t x, int32_t) { return x == 150 ? Premultiplied(10, 20, 30, 128) : Colour(x); }, 6, false, {}},
      {"partly transparent palette entries: tRNS in signed value order", 5, 1, true,
       [](int32_t x, int32_t) {
         const uint32_t pixels[] = {0, Premultiplied(255, 0, 0, 128), Premultiplied(0, 0, 255, 64), Bgra(0, 255, 0),
                                    Bgra(255, 255, 255)};
         return pixels[x];
       },
       3, true, {128, 0, 64}},
      {"grey with a partly transparent grey: palette keeps its alpha", 3, 1, true,
       [](int32_t x, int32_t) {
         const uint32_t pixels[] = {Bgra(0, 0, 0), Premultiplied(100, 100, 100, 128), Bgra(255, 255, 255)};
         return pixels[x];
       },
       3, true, {128}},
      {"without Alpha the alpha bytes do not count", 3, 2, false,
       [](int32_t x, int32_t y) { return Bgra(static_cast<uint8_t>(40 * x), 9, static_cast<uint8_t>(90 * y), 0); }, 3,
       false, {}},
      {"without Alpha grey pixels with alpha byte 0 stay grey levels", 3, 1, false,
       [](int32_t x, int32_t) {
         const auto level = static_cast<uint8_t>(60 * x);
         return Bgra(level, level, level, 0);
       },
       0, false, {}},
  };
}

TEST(PngWriter, ChoosesTheColourTypeAndTransparencyThatHoldTheImage) {
  for (const EncodeCase& row : EncodeCases()) {
    SCOPED_TRACE(row.name);
    c32bppDIB dib;
    FillImage(dib, row.width, row.height, row.alpha, row.pixel);
    ASSERT_EQ(ExpectedColourType(dib), row.colourType) << "the test's own reading of the rules";

    std::vector<uint8_t> png;
    ASSERT_TRUE(cPNGwriter().Encode(dib, "", png));
    std::vector<PngChunk> chunks;
    ASSERT_NO_FATAL_FAILURE(ParseChunks(png, chunks));

    // IHDR, PLTE (palette only), tRNS (when there is transparency), one IDAT, IEND.
    std::vector<std::string> order = {"IHDR"};
    if (row.colourType == 3) order.push_back("PLTE");
    if (row.hasTrns) order.push_back("tRNS");
    order.insert(order.end(), {"IDAT", "IEND"});
    std::vector<std::string> types;
    for (const PngChunk& chunk : chunks) types.push_back(chunk.type);
    ASSERT_EQ(types, order);

    const std::vector<uint8_t>& ihdr = chunks[0].data;
    ASSERT_EQ(ihdr.size(), 13u);
    EXPECT_EQ(BigEndian32(&ihdr[0]), static_cast<uint32_t>(row.width));
    EXPECT_EQ(BigEndian32(&ihdr[4]), static_cast<uint32_t>(row.height));
    EXPECT_EQ(std::vector<uint8_t>(ihdr.begin() + 8, ihdr.end()),
              (std::vector<uint8_t>{8, row.colourType, 0, 0, 0}));
    if (row.hasTrns) {
      EXPECT_EQ(FindChunk(chunks, "tRNS")->data, row.trns);
    }
    EXPECT_TRUE(chunks.back().data.empty());

    Decoded ours;
    ASSERT_NO_FATAL_FAILURE(ExpectBothDecodersGiveBack(dib, png, ours));

#if defined(TARVIX_HAVE_REFERENCE_LIBS)
    // Level 9 (zlib header FLEVEL 3), and the filter per row: None for grey and palette, Paeth
    // for RGB and RGBA.
    const std::vector<uint8_t>& idat = FindChunk(chunks, "IDAT")->data;
    ASSERT_GE(idat.size(), 2u);
    EXPECT_EQ(idat[0], 0x78);
    EXPECT_EQ(idat[1] >> 6, 3);
    const std::size_t bpp = row.colourType == 2 ? 3 : row.colourType == 6 ? 4 : 1;
    const std::size_t rowBytes = bpp * static_cast<std::size_t>(row.width) + 1;
    const std::vector<uint8_t> filtered = InflatedImageData(chunks, rowBytes * static_cast<std::size_t>(row.height));
    ASSERT_EQ(filtered.size(), rowBytes * static_cast<std::size_t>(row.height));
    for (std::size_t at = 0; at < filtered.size(); at += rowBytes) EXPECT_EQ(filtered[at], bpp == 1 ? 0 : 4);
#endif
  }
}

TEST(PngWriter, PutsNonOpaqueEntriesFirstAndOpaqueOnesFromThePaletteEnd) {
  // Sorted as signed numbers: opaque blue FF0000FF, opaque red FFFF0000, transparent 0, then
  // green at alpha 64 (40002000). The two non-opaque entries lead in that order; the first
  // opaque entry in sorted order (blue) becomes the last palette entry.
  const uint32_t blue = Bgra(0, 0, 255), red = Bgra(255, 0, 0), clear = 0, green = 0x40002000u;
  const uint32_t pixels[2][2] = {{red, blue}, {clear, green}};
  c32bppDIB dib;
  FillImage(dib, 2, 2, true, [&](int32_t x, int32_t y) { return pixels[y][x]; });
  std::vector<uint8_t> png;
  ASSERT_TRUE(cPNGwriter().Encode(dib, "", png));
  std::vector<PngChunk> chunks;
  ASSERT_NO_FATAL_FAILURE(ParseChunks(png, chunks));

  // PLTE: transparent as 0, 0, 0; green un-premultiplied, rounded up (32 * 255 / 64 = 127.5); red; blue.
  EXPECT_EQ(FindChunk(chunks, "PLTE")->data, (std::vector<uint8_t>{0, 0, 0, 0, 128, 0, 255, 0, 0, 0, 0, 255}));
  EXPECT_EQ(FindChunk(chunks, "tRNS")->data, (std::vector<uint8_t>{0, 64}));
#if defined(TARVIX_HAVE_REFERENCE_LIBS)
  // Rows top-down, filter None, one index per pixel.
  EXPECT_EQ(InflatedImageData(chunks, 6), (std::vector<uint8_t>{0, 2, 3, 0, 0, 1}));
#endif
}

TEST(PngWriter, WritesRgbRowsTopDownThroughThePaethFilter) {
  // 300 distinct colours in 20 x 15 (RGB); the top row is known, the bottom row too.
  c32bppDIB dib;
  FillImage(dib, 20, 15, false, [](int32_t x, int32_t y) {
    return Bgra(static_cast<uint8_t>(x * 12), static_cast<uint8_t>(y * 17), static_cast<uint8_t>((x * y) & 0xFF));
  });
  std::vector<uint8_t> png;
  ASSERT_TRUE(cPNGwriter().Encode(dib, "", png));
  std::vector<PngChunk> chunks;
  ASSERT_NO_FATAL_FAILURE(ParseChunks(png, chunks));
#if defined(TARVIX_HAVE_REFERENCE_LIBS)
  const std::size_t rowBytes = 20 * 3;
  const std::vector<uint8_t> filtered = InflatedImageData(chunks, (rowBytes + 1) * 15);
  ASSERT_EQ(filtered.size(), (rowBytes + 1) * 15);
  // The first row's Paeth prediction is the left byte (above and upper left are 0): the
  // differences of the top image row (y = 0): red steps of 12, green and blue 0.
  EXPECT_EQ(filtered[0], 4);
  EXPECT_EQ(filtered[1], 0);  // red of pixel 0
  EXPECT_EQ(filtered[4], 12);  // red of pixel 1 less red of pixel 0
  EXPECT_EQ(filtered[5], 0);
#endif
  Decoded ours;
  ASSERT_NO_FATAL_FAILURE(ExpectBothDecodersGiveBack(dib, png, ours));
}

TEST(PngWriter, NoiseOfEveryAlphaComesBackExactlyAndEncodesAgainIdentically) {
  // Random premultiplied RGBA noise with every alpha: the Paeth predictor meets ties and
  // wraparounds in every form, and un-premultiplying meets every (colour, alpha) pair.
  std::mt19937 random(12345);
  c32bppDIB dib;
  FillImage(dib, 61, 47, true, [&](int32_t, int32_t) {
    const auto a = static_cast<uint8_t>(random());
    return Premultiplied(static_cast<uint8_t>(random()), static_cast<uint8_t>(random()),
                         static_cast<uint8_t>(random()), a);
  });
  std::vector<uint8_t> png;
  ASSERT_TRUE(cPNGwriter().Encode(dib, "", png));
  Decoded ours;
  ASSERT_NO_FATAL_FAILURE(ExpectBothDecodersGiveBack(dib, png, ours));

  c32bppDIB again;
  ImageFromDecoded(ours, true, again);
  std::vector<uint8_t> second;
  ASSERT_TRUE(cPNGwriter().Encode(again, "", second));
  EXPECT_EQ(second, png);
}

TEST(PngWriter, EveryColourAndAlphaPairSurvivesTheRoundTrip) {
  // All 256 x 256 straight (colour, alpha) pairs, premultiplied: one row per alpha.
  c32bppDIB dib;
  FillImage(dib, 256, 256, true, [](int32_t x, int32_t y) {
    const auto c = static_cast<uint8_t>(x), a = static_cast<uint8_t>(y);
    return Premultiplied(c, static_cast<uint8_t>(255 - c), c, a);
  });
  std::vector<uint8_t> png;
  ASSERT_TRUE(cPNGwriter().Encode(dib, "", png));
  Decoded ours;
  ASSERT_NO_FATAL_FAILURE(ExpectBothDecodersGiveBack(dib, png, ours));
}

TEST(PngWriter, FailsWithEmptyOutputWithoutZlibOrImage) {
  c32bppDIB dib;
  FillImage(dib, 4, 4, false, [](int32_t x, int32_t) { return Colour(x); });
  std::vector<uint8_t> out = {1, 2, 3};
  {
    WithoutZlib noZlib;
    EXPECT_FALSE(cPNGwriter().Encode(dib, "", out));
    EXPECT_TRUE(out.empty());
  }
  c32bppDIB empty;
  empty.DestroyDIB();
  out = {1, 2, 3};
  EXPECT_FALSE(cPNGwriter().Encode(empty, "", out));
  EXPECT_TRUE(out.empty());
}

class PngWriterFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("tarvix-png-writer-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
    FillImage(dib_, 64, 64, true, [](int32_t x, int32_t y) {
      return Premultiplied(static_cast<uint8_t>(x * 4), static_cast<uint8_t>(y * 4), static_cast<uint8_t>(x ^ y),
                           static_cast<uint8_t>(x * y));
    });
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path folder_;
  c32bppDIB dib_;
};

TEST_F(PngWriterFileTest, WritesTheSameBytesToAFileAsToTheArray) {
  std::vector<uint8_t> inMemory;
  ASSERT_TRUE(cPNGwriter().Encode(dib_, "", inMemory));
  const fs::path file = folder_ / "out.png";
  std::vector<uint8_t> untouched = {7};
  ASSERT_TRUE(cPNGwriter().Encode(dib_, file.string(), untouched));
  EXPECT_EQ(ReadFileBytes(file), inMemory);
  EXPECT_EQ(untouched, std::vector<uint8_t>{7});
}

TEST_F(PngWriterFileTest, LeavesNoFileBehindWhenItFails) {
  std::vector<uint8_t> out;
  // A folder that does not exist: nothing can be created.
  EXPECT_FALSE(cPNGwriter().Encode(dib_, (folder_ / "missing" / "out.png").string(), out));
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
  // Without zlib: the file is never created.
  {
    WithoutZlib noZlib;
    EXPECT_FALSE(cPNGwriter().Encode(dib_, (folder_ / "nozlib.png").string(), out));
  }
  EXPECT_FALSE(fs::exists(folder_ / "nozlib.png"));
#if defined(__linux__)
  // A file size limit below the encoding's size: the file is created, the write fails, and the
  // partly written file is removed.
  const fs::path file = folder_ / "cut.png";
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool written = cPNGwriter().Encode(dib_, file.string(), out);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previousHandler);
  EXPECT_FALSE(written);
  EXPECT_FALSE(fs::exists(file));
#endif
}

}  // namespace
}  // namespace tarvix::testing
