// The bitmap decoder: the BMP Suite (good files match their references, questionable files end
// as recorded, bad files fail with bounded memory), 32-bit bitmaps with alpha, and hand-made
// files for run-length codes, truncation, alpha classification and refused sizes.
//
// Pixels are compared as the buffer stores them: the reference PNG goes through the PNG decoder
// into the same premultiplied buffer, so straight colours compare exactly where alpha is 255 and
// by the same truncating premultiplication elsewhere.
#include "imaging/bmp_parser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "codecs/premultiply.h"
#include "imaging/dib_backend.h"
#include "tests/imaging/png_test_support.h"
#include "tests/imaging/recording_backend.h"

namespace tarvix::testing {

using Bytes = std::vector<uint8_t>;

namespace {
using Pixel = std::array<uint8_t, 4>;  // B, G, R, A as stored

Decoded DecodeBmp(const Bytes& bytes, std::size_t offset = 0, std::size_t length = SIZE_MAX) {
  if (length == SIZE_MAX) length = bytes.size() - offset;
  c32bppDIB dib;
  dib.DestroyDIB();  // the loader hands over an empty buffer
  const bool claimed = cBMPparser().LoadStream(bytes, dib, offset, length);
  return Capture(dib, claimed);
}

std::filesystem::path BmpSuite() { return std::filesystem::path(TARVIX_TESTDATA) / "bmpsuite"; }

Decoded DecodeReference(const std::string& name) {
  const Decoded reference = DecodePng(ReadFileBytes(BmpSuite() / "reference" / name));
  EXPECT_TRUE(reference.hasImage) << name;
  return reference;
}

// The largest difference of any stored byte; -1 when the sizes differ.
int MaxDifference(const Decoded& a, const Decoded& b) {
  if (a.width != b.width || a.height != b.height || a.bits.size() != b.bits.size()) return -1;
  int largest = 0;
  for (std::size_t i = 0; i < a.bits.size(); ++i) largest = std::max(largest, std::abs(a.bits[i] - b.bits[i]));
  return largest;
}

// reference-map.tsv: suite file -> its references, the preferred one first.
std::map<std::string, std::vector<std::string>> ReferenceMap() {
  std::map<std::string, std::vector<std::string>> map;
  std::ifstream in(BmpSuite() / "reference-map.tsv");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t tab = line.find('\t');
    if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
    std::stringstream rest(line.substr(tab + 1));
    std::string name;
    while (std::getline(rest, name, ',')) {
      name.erase(0, name.find_first_not_of(' '));
      name = name.substr(0, name.find(' '));
      if (name != "-") map[line.substr(0, tab)].push_back(name);
    }
  }
  return map;
}

std::vector<std::string> SuiteFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(BmpSuite() / folder)) {
    files.push_back(folder + "/" + entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// ---- Hand-made files -----------------------------------------------------------------------

void Put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A BMP with a 40-byte header; `extra` (masks, palette) sits between the header and the pixels.
Bytes Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t compression, const Bytes& extra,
          const Bytes& pixels) {
  Bytes b = {'B', 'M'};
  Put32(b, uint32_t(14 + 40 + extra.size() + pixels.size()));  // file size
  Put32(b, 0);                                                   // reserved
  Put32(b, uint32_t(14 + 40 + extra.size()));                    // pixel-data offset
  Put32(b, 40);                                                  // header size
  Put32(b, uint32_t(width));
  Put32(b, uint32_t(height));
  Put16(b, 1);  // planes
  Put16(b, bits);
  Put32(b, compression);
  Put32(b, uint32_t(pixels.size()));  // image size
  Put32(b, 2835);                     // pixels per metre, x and y
  Put32(b, 2835);
  Put32(b, 0);  // colours used: all
  Put32(b, 0);  // important colours
  b.insert(b.end(), extra.begin(), extra.end());
  b.insert(b.end(), pixels.begin(), pixels.end());
  return b;
}

// Palette entries B, G, R, 0: entry i is (10 + i, 20 + i, 30 + i).
Bytes Palette(int entries) {
  Bytes p;
  for (int i = 0; i < entries; ++i) p.insert(p.end(), {uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), 0});
  return p;
}
Pixel Entry(int i) { return {uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i), 255}; }

// ---- The suite -------------------------------------------------------------------------------

TEST(BmpDecoder, GoodSuiteFilesMatchTheirReferences) {
  const auto references = ReferenceMap();
  const auto files = SuiteFiles("g");
  EXPECT_EQ(files.size(), 27u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const Decoded d = DecodeBmp(ReadFileBytes(BmpSuite() / file));
    ASSERT_TRUE(d.claimed);
    ASSERT_TRUE(d.hasImage);
    EXPECT_EQ(d.imageType, image_type::kBitmap);
    EXPECT_FALSE(d.alpha);
    ASSERT_EQ(references.count(file), 1u);
    EXPECT_EQ(MaxDifference(d, DecodeReference(references.at(file).front())), 0);
  }
}

TEST(BmpDecoder, QuestionableSuiteFilesEndAsRecorded) {
  // reference: the rendering matched (nullptr: none to compare with); tolerance: bit fields wider
  // than 8 bits, where the suite's rounding may differ from ours by one.
  struct Row {
    const char* file;
    bool decodes;
    const char* reference;
    int tolerance;
    int32_t imageType;
  } rows[] = {
      {"q/pal1huffmsb.bmp", false, nullptr, 0, -1},  // OS/2 Huffman 1D: not supported
      {"q/pal1p1.bmp", true, "pal1p1.png", 0, 1},    // one-entry palette
      {"q/pal2.bmp", true, "pal2.png", 0, 1},
      {"q/pal2color.bmp", true, "pal2color.png", 0, 1},
      {"q/pal4rlecut.bmp", true, "pal4rlecut-0.png", 0, 1},  // skipped pixels: palette entry 0
      {"q/pal4rletrns.bmp", true, "pal4rletrns-0.png", 0, 1},
      {"q/pal8offs.bmp", true, "pal8.png", 0, 1},
      {"q/pal8os2-hs.bmp", true, "pal8.png", 0, 1},
      {"q/pal8os2-sz.bmp", true, "pal8.png", 0, 1},
      {"q/pal8os2sp.bmp", true, "pal8.png", 0, 1},
      {"q/pal8os2v2-16.bmp", true, "pal8.png", 0, 1},
      {"q/pal8os2v2-40sz.bmp", true, "pal8.png", 0, 1},
      {"q/pal8os2v2-sz.bmp", true, "pal8.png", 0, 1},
      {"q/pal8os2v2.bmp", true, "pal8.png", 0, 1},
      {"q/pal8oversizepal.bmp", true, "pal8.png", 0, 1},
      {"q/pal8rlecut.bmp", true, "pal8rlecut-0.png", 0, 1},
      {"q/pal8rletrns.bmp", true, "pal8rletrns-0.png", 0, 1},
      {"q/rgb16-231.bmp", true, "rgb16-231.png", 0, 1},
      {"q/rgb16-3103.bmp", true, "rgb16-3103.png", 0, 1},
      {"q/rgb16faketrns.bmp", true, "rgb16.png", 0, 1},  // the unused top bit is not alpha
      {"q/rgb24jpeg.bmp", false, nullptr, 0, -1},        // JPEG inside: not supported
      {"q/rgb24largepal.bmp", true, "rgb24.png", 0, 1},
      {"q/rgb24lprof.bmp", true, "rgb24.png", 0, 1},
      {"q/rgb24png.bmp", false, nullptr, 0, -1},  // PNG inside: not supported
      {"q/rgb24prof.bmp", true, "rgb24.png", 0, 1},
      {"q/rgb24prof2.bmp", true, nullptr, 0, 1},  // profile not applied: checked below
      {"q/rgb24rle24.bmp", true, "pal8.png", 0, 1},
      {"q/rgb32-111110.bmp", true, "rgb24.png", 1, 1},
      {"q/rgb32-7187.bmp", true, "rgb32-7187.png", 1, 1},
      {"q/rgb32-xbgr.bmp", true, "rgb24.png", 0, 1},
      {"q/rgb32fakealpha.bmp", true, "fakealpha.png", 0, 6},  // BI_RGB: the fourth byte is judged as alpha
      {"q/rgb32h52.bmp", true, "rgb24.png", 0, 1},
      {"q/rgba16-1924.bmp", true, "rgba16-1924.png", 0, 6},
      {"q/rgba16-4444.bmp", true, "rgba16-4444.png", 0, 6},
      {"q/rgba16-5551.bmp", true, "rgba16-5551.png", 0, 6},
      {"q/rgba32-1.bmp", true, "rgba32.png", 0, 6},
      {"q/rgba32-1010102.bmp", true, "rgba32-1010102.png", 0, 6},
      {"q/rgba32-2.bmp", true, "rgba32.png", 0, 6},
      {"q/rgba32-61754.bmp", true, "rgba32-61754.png", 1, 6},
      {"q/rgba32-81284.bmp", true, "rgba32-81284.png", 1, 6},
      {"q/rgba32abf.bmp", true, "rgba32.png", 0, 6},
      {"q/rgba32h56.bmp", true, "rgba32.png", 0, 6},
      {"q/rgba64.bmp", false, nullptr, 0, -1},  // 64-bit pixels: not supported
  };
  std::vector<std::string> listed;
  for (const Row& row : rows) listed.push_back(row.file);
  EXPECT_EQ(listed, SuiteFiles("q"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const Decoded d = DecodeBmp(ReadFileBytes(BmpSuite() / row.file));
    ASSERT_EQ(d.hasImage, row.decodes);
    EXPECT_EQ(d.claimed, row.decodes);
    EXPECT_EQ(d.imageType, row.imageType);
    EXPECT_EQ(d.alpha, row.imageType == image_type::kBitmapStraightAlpha);
    if (row.reference != nullptr) {
      const int difference = MaxDifference(d, DecodeReference(row.reference));
      EXPECT_GE(difference, 0);
      EXPECT_LE(difference, row.tolerance);
    }
  }

  // The stored samples of rgb24prof2 are rgb24's with red and green swapped; its profile,
  // which swaps them back, is not applied.
  const Decoded prof2 = DecodeBmp(ReadFileBytes(BmpSuite() / "q/rgb24prof2.bmp"));
  Decoded swapped = DecodeReference("rgb24.png");
  for (std::size_t i = 0; i < swapped.bits.size(); i += 4) std::swap(swapped.bits[i + 1], swapped.bits[i + 2]);
  EXPECT_EQ(MaxDifference(prof2, swapped), 0);
}

TEST(BmpDecoder, BadSuiteFilesFailOrDecodeSensiblyWithBoundedMemory) {
  // Files whose only fault is a field the decoder does not use decode as the picture they hold.
  struct Row {
    const char* file;
    bool decodes;
    const char* reference;
  } rows[] = {
      {"b/badbitcount.bmp", false, nullptr},
      {"b/badbitssize.bmp", true, "pal1.png"},   // image-size field not used
      {"b/baddens1.bmp", true, "pal1.png"},      // pixel densities not used
      {"b/baddens2.bmp", true, "pal1.png"},
      {"b/badfilesize.bmp", true, "pal1.png"},   // file-size field not used
      {"b/badheadersize.bmp", false, nullptr},
      {"b/badpalettesize.bmp", true, "pal8.png"},  // colour count beyond 256: the palette that fits
      {"b/badplanes.bmp", false, nullptr},
      {"b/badrle.bmp", false, nullptr},
      {"b/badrle4.bmp", false, nullptr},
      {"b/badrle4bis.bmp", false, nullptr},
      {"b/badrle4ter.bmp", false, nullptr},
      {"b/badrlebis.bmp", false, nullptr},
      {"b/badrleter.bmp", false, nullptr},
      {"b/badwidth.bmp", false, nullptr},
      {"b/pal8badindex.bmp", true, nullptr},  // indices past the palette: black, checked below
      {"b/reallybig.bmp", false, nullptr},
      {"b/rgb16-880.bmp", true, "rgb16-880.png"},  // a channel of 0 bits reads 0
      {"b/rletopdown.bmp", false, nullptr},
      {"b/shortfile.bmp", false, nullptr},
  };
  std::vector<std::string> listed;
  for (const Row& row : rows) listed.push_back(row.file);
  EXPECT_EQ(listed, SuiteFiles("b"));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    RecordingBackend backend;
    InstallDibBackend(&backend);
    const Decoded d = DecodeBmp(ReadFileBytes(BmpSuite() / row.file));
    InstallDibBackend(nullptr);
    EXPECT_EQ(d.hasImage, row.decodes);
    EXPECT_EQ(d.claimed, row.decodes);
    // At most the 127 x 64 picture every file describes (the refused ones mostly nothing).
    EXPECT_LE(backend.largest, 127 * 64 * 4);
    if (row.reference != nullptr) {
      EXPECT_EQ(MaxDifference(d, DecodeReference(row.reference)), 0);
    }
  }

  // pal8badindex: a 101-entry palette; the pixels that point past it are black, the others
  // are pal8's.
  const Decoded bad = DecodeBmp(ReadFileBytes(BmpSuite() / "b/pal8badindex.bmp"));
  const Decoded good = DecodeReference("pal8.png");
  ASSERT_EQ(bad.bits.size(), good.bits.size());
  std::size_t black = 0;
  for (std::size_t i = 0; i < bad.bits.size(); i += 4) {
    const bool isBlack = bad.bits[i] == 0 && bad.bits[i + 1] == 0 && bad.bits[i + 2] == 0;
    if (isBlack) {
      ++black;
    } else {
      EXPECT_TRUE(std::equal(&bad.bits[i], &bad.bits[i + 4], &good.bits[i])) << "byte " << i;
    }
    EXPECT_EQ(bad.bits[i + 3], 255);
  }
  EXPECT_GT(black, 0u);
}

TEST(BmpDecoder, ThirtyTwoBitBitmapsWithAlphaMatchTheirReference) {
  // The v5 file declares an alpha bit field; the v3 file is BI_RGB, whose fourth byte is judged
  // by the alpha classification. Both hold straight alpha, premultiplied on load.
  const auto extra = std::filesystem::path(TARVIX_TESTDATA) / "extra";
  const Decoded reference = DecodePng(ReadFileBytes(extra / "rgba200_softalpha.png"));
  ASSERT_TRUE(reference.hasImage);
  for (const char* file : {"bmp32_v5_straight_alpha.bmp", "bmp32_v3_alpha_bi_rgb.bmp"}) {
    SCOPED_TRACE(file);
    const Decoded d = DecodeBmp(ReadFileBytes(extra / file));
    ASSERT_TRUE(d.hasImage);
    EXPECT_TRUE(d.alpha);
    EXPECT_EQ(d.imageType, image_type::kBitmapStraightAlpha);
    EXPECT_EQ(MaxDifference(d, reference), 0);
  }
}

// ---- Edge cases by hand ---------------------------------------------------------------------

TEST(BmpDecoder, RunLengthCodesPlacePixelsAndSkippedOnesTakeEntryZero) {
  // RLE8, 4 x 3, bottom-up; palette entries 0..3.
  const Bytes rle8 = {
      0x02, 0x01,              // bottom row: 2 x entry 1
      0x00, 0x02, 0x01, 0x01,  // delta: right 1, up 1 -> (3, 1); (2, 0), (3, 0) and (0..2, 1) skipped
      0x01, 0x02,              // (3, 1): entry 2
      0x00, 0x00,              // end of line -> (0, 2)
      0x00, 0x03, 0x03, 0x02, 0x01, 0x00,  // literal 3: entries 3, 2, 1, padded to even
      0x00, 0x01,              // end of bitmap: (3, 2) skipped
  };
  const Decoded d = DecodeBmp(Bmp(4, 3, 8, 1, Palette(4), rle8));
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.imageType, image_type::kBitmap);
  // Image rows from the top: the last row of the data first.
  const std::vector<std::vector<int>> expected = {{3, 2, 1, 0}, {0, 0, 0, 2}, {1, 1, 0, 0}};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(::testing::Message() << "x " << x << " y " << y);
      EXPECT_EQ(d.Pixel(x, y), Entry(expected[size_t(y)][size_t(x)]));
    }
  }

  // RLE4, 5 x 1: a run alternates the two nibbles; a literal of 3 nibbles takes 2 bytes.
  const Bytes rle4 = {
      0x02, 0x12,              // entries 1, 2
      0x00, 0x03, 0x32, 0x10,  // literal 3: entries 3, 2, 1 (two bytes, already even)
      0x00, 0x01,              // end of bitmap
  };
  const Decoded d4 = DecodeBmp(Bmp(5, 1, 4, 2, Palette(4), rle4));
  ASSERT_TRUE(d4.hasImage);
  const int expected4[] = {1, 2, 3, 2, 1};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(d4.Pixel(x, 0), Entry(expected4[x])) << "x " << x;
}

TEST(BmpDecoder, RunLengthDataThatDoesNotAddUpFails) {
  struct Row {
    const char* name;
    Bytes data;  // RLE8 for a 4 x 2 image
  } rows[] = {
      {"run past the line's end", {0x05, 0x01, 0x00, 0x01}},
      {"literal past the line's end", {0x00, 0x05, 1, 1, 1, 1, 1, 0x00, 0x00, 0x01}},
      {"delta past the line's end", {0x00, 0x02, 0x05, 0x00, 0x00, 0x01}},
      {"delta past the top", {0x00, 0x02, 0x00, 0x03, 0x00, 0x01}},
      {"pixels after the last line", {0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01}},
      {"data ends before the last line", {0x04, 0x01, 0x00, 0x00, 0x02, 0x01}},
      {"literal cut short", {0x00, 0x04, 0x01, 0x01}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Decoded d = DecodeBmp(Bmp(4, 2, 8, 1, Palette(2), row.data));
    EXPECT_FALSE(d.claimed);
    EXPECT_FALSE(d.hasImage);
  }
  // Data that ends without an end-of-bitmap code once every line has ended is complete.
  EXPECT_TRUE(DecodeBmp(Bmp(4, 2, 8, 1, Palette(2), {0x04, 0x01, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00})).hasImage);
  // Top-down rows cannot be run-length encoded.
  EXPECT_FALSE(DecodeBmp(Bmp(4, -2, 8, 1, Palette(2), {0x00, 0x01})).hasImage);
}

TEST(BmpDecoder, EveryTruncationOfASmallFileFails) {
  // 24-bit 3 x 2: rows of 9 bytes padded to 12.
  const Bytes rgb24 = Bmp(3, 2, 24, 0, {}, Bytes(24, 0x40));
  // 4-bit RLE 2 x 2: run, end of line, run, end of bitmap. The second line never ends before
  // the last code, so every shorter file stops inside the image.
  const Bytes rle4 = Bmp(2, 2, 4, 2, Palette(2), {0x02, 0x10, 0x00, 0x00, 0x02, 0x01, 0x00, 0x01});
  // 32-bit 1 x 2 through the direct path.
  const Bytes rgb32 = Bmp(1, 2, 32, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0});
  for (const Bytes* file : {&rgb24, &rle4, &rgb32}) {
    ASSERT_TRUE(DecodeBmp(*file).hasImage);
    for (std::size_t length = 0; length < file->size(); ++length) {
      SCOPED_TRACE(::testing::Message() << "length " << length << " of " << file->size());
      const Bytes cut(file->begin(), file->begin() + std::ptrdiff_t(length));
      const Decoded d = DecodeBmp(cut);
      EXPECT_FALSE(d.claimed);
      EXPECT_FALSE(d.hasImage);
    }
  }
}

TEST(BmpDecoder, RefusedInputLeavesTheTargetUntouched) {
  // Another format's file, the OS/2 bitmap-array container ("BA", not supported) and a size
  // beyond the buffer: refused before the target is touched.
  const auto png = ReadFileBytes(PngSuite() / "basn6a08.png");
  const auto bitmapArray = ReadFileBytes(BmpSuite() / "x/ba-bm.bmp");
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(bitmapArray.empty());
  const Bytes huge = Bmp(100000, 100000, 24, 0, {}, Bytes(64, 0));
  for (const Bytes* input : {&png, &bitmapArray, &huge}) {
    c32bppDIB dib;
    ASSERT_TRUE(dib.InitializeDIB(2, 2));
    dib.BitsPointer()[0] = 7;
    EXPECT_FALSE(cBMPparser().LoadStream(*input, dib, 0, input->size()));
    EXPECT_NE(dib.Handle(), 0u);
    EXPECT_EQ(dib.Width(), 2);
    EXPECT_EQ(dib.BitsPointer()[0], 7);
  }
}

TEST(BmpDecoder, HugeSizesAreRefusedBeforeAnythingIsAllocated) {
  struct Row {
    const char* name;
    Bytes file;
  } rows[] = {
      // Both would fit the buffer's limit of 2^31 bytes: the data present decides.
      {"24-bit 20000 x 20000 with 64 bytes of pixels", Bmp(20000, 20000, 24, 0, {}, Bytes(64, 0))},
      {"RLE8 16000 x 16000 with an end-of-bitmap code", Bmp(16000, 16000, 8, 1, Palette(2), {0x00, 0x01})},
      // Beyond the buffer's limit.
      {"24-bit 100000 x 100000", Bmp(100000, 100000, 24, 0, {}, Bytes(64, 0))},
      {"1-bit 2^31 - 1 wide", Bmp(0x7FFFFFFF, 1, 1, 0, Palette(2), Bytes(64, 0))},
      {"height -2^31", Bmp(1, INT32_MIN, 1, 0, Palette(2), Bytes(64, 0))},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingBackend backend;
    InstallDibBackend(&backend);
    const Decoded d = DecodeBmp(row.file);
    InstallDibBackend(nullptr);
    EXPECT_FALSE(d.hasImage);
    EXPECT_EQ(backend.largest, 0);
  }
  // The bound on run-length images leaves room for sparse pictures of a usual size: a
  // megapixel of nothing but an end-of-bitmap code is all palette entry 0.
  const Decoded sparse = DecodeBmp(Bmp(1024, 1024, 8, 1, Palette(2), {0x00, 0x01}));
  ASSERT_TRUE(sparse.hasImage);
  EXPECT_EQ(sparse.Pixel(1023, 0), Entry(0));
}

TEST(BmpDecoder, ThirtyTwoBitAlphaIsClassified) {
  struct Row {
    const char* name;
    Bytes pixels;  // two pixels B, G, R, A
    int32_t imageType;
    bool alpha;
    Bytes stored;
  } rows[] = {
      {"fourth byte 0 everywhere: opaque", {10, 20, 30, 0, 40, 50, 60, 0}, 1, false, {10, 20, 30, 255, 40, 50, 60, 255}},
      {"straight alpha: premultiplied", {200, 100, 50, 128, 10, 20, 30, 255}, 6, true,
       {premul(200, 128), premul(100, 128), premul(50, 128), 128, 10, 20, 30, 255}},
      {"already premultiplied: unchanged", {100, 50, 25, 128, 0, 0, 0, 0}, 7, true, {100, 50, 25, 128, 0, 0, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Decoded d = DecodeBmp(Bmp(2, 1, 32, 0, {}, row.pixels));
    ASSERT_TRUE(d.hasImage);
    EXPECT_EQ(d.imageType, row.imageType);
    EXPECT_EQ(d.alpha, row.alpha);
    EXPECT_EQ(d.bits, row.stored);
  }
}

TEST(BmpDecoder, TopDownRowsShowTheSamePictureAsBottomUp) {
  Bytes rows32, rows24, rows4;
  for (int i = 0; i < 3 * 2 * 4; ++i) rows32.push_back(uint8_t(i * 9));  // 3 x 2, alpha bytes vary
  for (int i = 0; i < 2 * 12; ++i) rows24.push_back(uint8_t(i * 7));
  rows4 = {0x01, 0x20, 0, 0, 0x12, 0x00, 0, 0};
  struct Row {
    const char* name;
    uint16_t bits;
    Bytes extra, pixels;
  } cases[] = {{"32-bit", 32, {}, rows32}, {"24-bit", 24, {}, rows24}, {"4-bit", 4, Palette(3), rows4}};
  for (const Row& row : cases) {
    SCOPED_TRACE(row.name);
    const std::size_t stride = row.pixels.size() / 2;
    Bytes flipped(row.pixels.begin() + std::ptrdiff_t(stride), row.pixels.end());
    flipped.insert(flipped.end(), row.pixels.begin(), row.pixels.begin() + std::ptrdiff_t(stride));
    const Decoded up = DecodeBmp(Bmp(3, 2, row.bits, 0, row.extra, row.pixels));
    const Decoded down = DecodeBmp(Bmp(3, -2, row.bits, 0, row.extra, flipped));
    ASSERT_TRUE(up.hasImage);
    EXPECT_EQ(down.height, 2);
    EXPECT_EQ(down.bits, up.bits);
    EXPECT_EQ(down.imageType, up.imageType);
  }
}

TEST(BmpDecoder, BitFieldsScaleByRoundingAndHonourAlpha) {
  // 16-bit 5-6-5 plus nothing; then 4-4-4-4 with alpha. Masks follow the 40-byte header.
  Bytes masks565;
  for (const uint32_t m : {0xF800u, 0x07E0u, 0x001Fu}) Put32(masks565, m);
  // red 3 of 31, green 1 of 63, blue 31 of 31: (v x 255 + max / 2) / max -> 25, 4, 255
  // (bit replication would give 24, 4, 255).
  const uint16_t pixel565 = uint16_t((3 << 11) | (1 << 5) | 31);
  const Decoded d = DecodeBmp(Bmp(1, 1, 16, 3, masks565, {uint8_t(pixel565), uint8_t(pixel565 >> 8), 0, 0}));
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.Pixel(0, 0), (Pixel{255, 4, 25, 255}));

  Bytes masks4444;
  for (const uint32_t m : {0x0F00u, 0x00F0u, 0x000Fu, 0xF000u}) Put32(masks4444, m);
  // Pixel 1: alpha 8 of 15 (136), colours 15 -> 255; pixel 2: alpha 0 with colour.
  const Decoded a = DecodeBmp(Bmp(2, 1, 16, 6, masks4444, {0xFF, 0x8F, 0x21, 0x03}));
  ASSERT_TRUE(a.hasImage);
  EXPECT_TRUE(a.alpha);
  EXPECT_EQ(a.imageType, image_type::kBitmapStraightAlpha);
  EXPECT_EQ(a.Pixel(0, 0), (Pixel{premul(255, 136), premul(255, 136), premul(255, 136), 136}));
  EXPECT_EQ(a.Pixel(1, 0), (Pixel{0, 0, 0, 0}));

  // An alpha field left at 0 everywhere: an opaque bitmap.
  const Decoded zero = DecodeBmp(Bmp(1, 1, 16, 6, masks4444, {0x21, 0x03, 0, 0}));
  ASSERT_TRUE(zero.hasImage);
  EXPECT_FALSE(zero.alpha);
  EXPECT_EQ(zero.imageType, image_type::kBitmap);
  EXPECT_EQ(zero.Pixel(0, 0), (Pixel{17, 34, 51, 255}));

  // Masks that are not one run of bits, or lie outside the pixel, are refused.
  for (const uint32_t bad : {0x0505u, 0x10000u}) {
    Bytes masks;
    for (const uint32_t m : {bad, 0x00F0u, 0x000Fu}) Put32(masks, m);
    EXPECT_FALSE(DecodeBmp(Bmp(1, 1, 16, 3, masks, {0, 0, 0, 0})).hasImage) << std::hex << bad;
  }
}

TEST(BmpDecoder, ShortPaletteLeavesMissingEntriesBlack) {
  // OS/2 1.x header: 16-bit sizes and 3-byte palette entries; two of four 2-bit entries present.
  Bytes b = {'B', 'M'};
  Put32(b, 0);           // file size (not used)
  Put32(b, 0);           // reserved
  Put32(b, 14 + 12 + 6);  // pixel data right after two palette entries
  Put32(b, 12);          // header size
  Put16(b, 4);           // width
  Put16(b, 1);           // height
  Put16(b, 1);           // planes
  Put16(b, 2);           // bit count
  b.insert(b.end(), {1, 2, 3, 4, 5, 6});  // entries 0 and 1, B, G, R
  b.insert(b.end(), {0x1B, 0, 0, 0});     // pixels 0, 1, 2, 3 (2 bits each, leftmost high)
  const Decoded d = DecodeBmp(b);
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.Pixel(0, 0), (Pixel{1, 2, 3, 255}));
  EXPECT_EQ(d.Pixel(1, 0), (Pixel{4, 5, 6, 255}));
  EXPECT_EQ(d.Pixel(2, 0), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(d.Pixel(3, 0), (Pixel{0, 0, 0, 255}));
}

TEST(BmpDecoder, StreamOffsetAndLengthAreHonoured) {
  const Bytes file = Bmp(1, 1, 24, 0, {}, {1, 2, 3, 0});
  Bytes padded = {0xEE, 0xEE, 0xEE};
  padded.insert(padded.end(), file.begin(), file.end());
  padded.insert(padded.end(), {0xEE, 0xEE});
  const Decoded d = DecodeBmp(padded, 3, file.size());
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.Pixel(0, 0), (Pixel{1, 2, 3, 255}));
  EXPECT_FALSE(DecodeBmp(padded, 3, file.size() - 1).hasImage);
  c32bppDIB dib;
  EXPECT_FALSE(cBMPparser().LoadStream(padded, dib, padded.size() + 1, 0));
  EXPECT_FALSE(cBMPparser().LoadStream(padded, dib, 3, padded.size()));
}

TEST(BmpDecoder, PicturesAndHandlesAreNotConvertedWithoutTheSystemPictureServices) {
  c32bppDIB dib;
  EXPECT_FALSE(cBMPparser().ConvertstdPicTo32bpp(nullptr, 0, dib, 32));
}

}  // namespace
}  // namespace tarvix::testing
