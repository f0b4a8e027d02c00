// The icon and cursor decoder: which data it claims, which entry it chooses for a request, the
// pixels of every entry of the icon corpus, the mask and alpha rules, and its behaviour on
// damaged, cut and oversized input.
#include "imaging/ico_parser.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "imaging/dib_backend.h"
#include "tests/imaging/png_builder.h"
#include "tests/imaging/png_test_support.h"
#include "tests/imaging/recording_backend.h"

namespace tarvix::testing {
namespace {

using Pixel = std::array<uint8_t, 4>;  // B, G, R, A as stored

std::filesystem::path IconCorpus() { return std::filesystem::path(TARVIX_TESTDATA) / "ico"; }

void PutLittleEndian16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void PutLittleEndian32(Bytes& out, uint32_t v) {
  PutLittleEndian16(out, v & 0xFFFF);
  PutLittleEndian16(out, v >> 16);
}

// One image plane of a bitmap entry: rows bottom-up, padded to 4 bytes. `value` gets image
// coordinates (y 0 = top) and gives a palette index, a 16-bit pixel, 0xRRGGBB or 0xAARRGGBB.
Bytes Plane(int bits, int width, int height, const std::function<uint32_t(int, int)>& value) {
  const std::size_t rowBytes = ((std::size_t(width) * bits + 31) / 32) * 4;
  Bytes out;
  for (int y = height - 1; y >= 0; --y) {
    Bytes row(rowBytes, 0);
    for (int x = 0; x < width; ++x) {
      const uint32_t v = value(x, y);
      if (bits < 8) {
        const int bit = x * bits;
        row[std::size_t(bit / 8)] |= static_cast<uint8_t>(v << (8 - bits - bit % 8));
      } else {
        for (int k = 0; k < bits / 8; ++k) row[std::size_t(x * bits / 8 + k)] = static_cast<uint8_t>(v >> (8 * k));
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// A bitmap entry's data: a 40-byte header (height doubled for colour bitmap and mask), the
// palette (0xRRGGBB each), the colour bitmap and the AND mask.
Bytes BitmapEntry(int width, int height, uint16_t bitCount, const std::vector<uint32_t>& palette,
                  const Bytes& colour, const Bytes& mask, uint32_t colorsUsed = 0) {
  Bytes out;
  PutLittleEndian32(out, 40);                            // header size
  PutLittleEndian32(out, static_cast<uint32_t>(width));  // width
  PutLittleEndian32(out, static_cast<uint32_t>(height * 2));  // height: colour bitmap and mask
  PutLittleEndian16(out, 1);                             // planes
  PutLittleEndian16(out, bitCount);                      // bit count
  PutLittleEndian32(out, 0);                             // compression: none
  PutLittleEndian32(out, 0);                             // image size
  PutLittleEndian32(out, 0);                             // horizontal resolution
  PutLittleEndian32(out, 0);                             // vertical resolution
  PutLittleEndian32(out, colorsUsed);                    // colours used
  PutLittleEndian32(out, 0);                             // colours important
  for (uint32_t c : palette) PutLittleEndian32(out, c);
  out.insert(out.end(), colour.begin(), colour.end());
  out.insert(out.end(), mask.begin(), mask.end());
  return out;
}

struct DirEntry {
  uint8_t width, height;  // 0 = 256
  uint16_t planes, bitCount;  // a cursor's hot spot x, y
  Bytes data;
};

// The container: header, directory, then the entries' data in order.
Bytes Container(uint16_t type, const std::vector<DirEntry>& entries) {
  Bytes out;
  PutLittleEndian16(out, 0);     // reserved
  PutLittleEndian16(out, type);  // 1 icon, 2 cursor
  PutLittleEndian16(out, static_cast<uint32_t>(entries.size()));
  uint32_t offset = static_cast<uint32_t>(6 + 16 * entries.size());
  for (const DirEntry& e : entries) {
    out.insert(out.end(), {e.width, e.height, 0, 0});  // width, height, colour count, reserved
    PutLittleEndian16(out, e.planes);
    PutLittleEndian16(out, e.bitCount);
    PutLittleEndian32(out, static_cast<uint32_t>(e.data.size()));  // bytes in resource
    PutLittleEndian32(out, offset);                                 // image offset
    offset += static_cast<uint32_t>(e.data.size());
  }
  for (const DirEntry& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

Bytes NoMask(int width, int height) {
  return Plane(1, width, height, [](int, int) { return 0u; });
}

// A 32-bit entry of one colour, without transparency in its mask.
DirEntry Solid32(uint8_t size, uint32_t argb) {
  return {size, size, 1, 32, BitmapEntry(size, size, 32, {}, Plane(32, size, size, [=](int, int) { return argb; }), NoMask(size, size))};
}
// A 8-bit entry of palette colour 1.
DirEntry Solid8(uint8_t size) {
  return {size, size, 1, 8,
          BitmapEntry(size, size, 8, std::vector<uint32_t>(256, 0x00FF00), Plane(8, size, size, [](int, int) { return 1u; }),
                      NoMask(size, size))};
}

struct Loaded : Decoded {
  cICOparser parser;
};

// LoadStream into a fresh target, as the loader does (empty buffer handed over).
void Load(Loaded& out, const Bytes& bytes, int32_t w = 32, int32_t h = 32, int32_t bpp = 32) {
  c32bppDIB dib;
  dib.DestroyDIB();
  out.claimed = out.parser.LoadStream(bytes, w, h, &dib, 0, 0, bpp, 0);
  out.hasImage = dib.Handle() != 0;
  out.width = dib.Width();
  out.height = dib.Height();
  out.alpha = dib.Alpha();
  out.imageType = dib.ImageType();
  out.bits.clear();
  if (out.hasImage) out.bits.assign(dib.BitsPointer(), dib.BitsPointer() + dib.ByteCount());
}

// The reference PNG through our own PNG decoder: premultiplied, like the icon decoder's output,
// so equal buffers mean equal straight RGBA wherever alpha > 0 and transparent pixels elsewhere.
void ExpectSamePixels(const Decoded& got, const std::filesystem::path& reference) {
  const Decoded want = DecodePng(ReadFileBytes(reference));
  ASSERT_TRUE(want.hasImage) << reference;
  ASSERT_TRUE(got.hasImage);
  ASSERT_EQ(got.width, want.width);
  ASSERT_EQ(got.height, want.height);
  int differing = 0;
  for (std::size_t i = 0; i < got.bits.size(); i += 4) {
    if (!std::equal(got.bits.begin() + std::ptrdiff_t(i), got.bits.begin() + std::ptrdiff_t(i + 4),
                    want.bits.begin() + std::ptrdiff_t(i))) {
      ++differing;
    }
  }
  EXPECT_EQ(differing, 0) << "pixels differing from " << reference.filename();
}

// ---------------------------------------------------------------------------------------------
// The container

TEST(IcoDecoder, RefusesDataThatIsNotAnIconAndLeavesTheTargetAlone) {
  const Bytes good = Container(1, {Solid8(4)});
  auto with = [&](std::size_t at, std::initializer_list<uint8_t> patch) {
    Bytes b = good;
    std::copy(patch.begin(), patch.end(), b.begin() + std::ptrdiff_t(at));
    return b;
  };
  struct Row {
    const char* name;
    Bytes bytes;
  } rows[] = {
      {"five bytes", Bytes(good.begin(), good.begin() + 5)},
      {"reserved 1", with(0, {1, 0})},
      {"type 3", with(2, {3, 0})},
      {"type 0", with(2, {0, 0})},
      {"count 0", with(4, {0, 0})},
      {"count negative as a signed 16-bit number", with(4, {0x00, 0x80})},
      {"directory longer than the data", with(4, {100, 0})},
      {"entries promise more bytes than the data holds", with(6 + 8, {0xFF, 0xFF, 0, 0})},
      {"entry offset past the end", with(6 + 12, {0xF0, 0xFF, 0xFF, 0x7F})},
      {"entry starting inside the data but running past its end", with(6 + 12, {23, 0, 0, 0})},
      {"a PNG file", PngBuilder().Header(1, 1, 8, 6).Data({0, 1, 2, 3, 4}).End().Build()},
      {"a bitmap file", ReadFileBytes(std::filesystem::path(TARVIX_TESTDATA) / "bmpsuite/g/pal8.bmp")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.bytes.empty());
    c32bppDIB dib;
    ASSERT_TRUE(dib.InitializeDIB(1, 1));
    dib.SetImageType(image_type::kPng);
    cICOparser parser;
    EXPECT_FALSE(parser.LoadStream(row.bytes, 32, 32, &dib, 0, 0, 32, 0));
    EXPECT_EQ(dib.Width(), 1);
    EXPECT_EQ(dib.ImageType(), image_type::kPng);
  }
}

TEST(IcoDecoder, ReadsTheIconFromItsRangeOfTheArray) {
  const Bytes icon = Container(1, {Solid32(2, 0xFF102030)});
  Bytes array(7, 0xEE);
  array.insert(array.end(), icon.begin(), icon.end());
  array.insert(array.end(), 5, 0xEE);
  cICOparser parser;
  c32bppDIB dib;
  EXPECT_TRUE(parser.LoadStream(array, 0, 0, &dib, 7, icon.size(), 32, 0));
  ASSERT_EQ(dib.Width(), 2);
  EXPECT_EQ(Pixel({dib.Row(0)[0], dib.Row(0)[1], dib.Row(0)[2], dib.Row(0)[3]}), (Pixel{0x30, 0x20, 0x10, 0xFF}));
  // Length 0: up to the array's end (the trailing bytes do not matter).
  EXPECT_TRUE(parser.LoadStream(array, 0, 0, &dib, 7, 0, 32, 0));
  // A range past the array's end, or an offset past it, is refused.
  EXPECT_FALSE(parser.LoadStream(array, 0, 0, &dib, 7, array.size(), 32, 0));
  EXPECT_FALSE(parser.LoadStream(array, 0, 0, &dib, array.size() + 1, 0, 32, 0));
}

TEST(IcoDecoder, ReadsOnlyTheDirectoryWithoutATarget) {
  const Bytes icon = Container(1, {Solid8(16), Solid32(48, 0xFF000000)});
  const Bytes before = icon;
  cICOparser parser;
  EXPECT_TRUE(parser.LoadStream(icon, 32, 32, nullptr, 0, 0, 32, 0));
  ASSERT_EQ(parser.IconCount(), 2);
  EXPECT_EQ(parser.Width(1), 16);
  EXPECT_EQ(parser.Height(2), 48);
  EXPECT_EQ(parser.bitDepth(1), 8);
  EXPECT_EQ(parser.bitDepth(2), 32);
  EXPECT_FALSE(parser.IsIconPNG(1));
  // 16x16 at 8 bits: 16 x 16 pixel bytes, 16 x 4 mask bytes, 40 header bytes, 256 colours.
  EXPECT_EQ(parser.ColorCount(1), 256);
  EXPECT_EQ(parser.ColorCount(2), 0);
  EXPECT_EQ(parser.ColorByteOffset(1), 6 + 32 + 40 + 1024);
  EXPECT_EQ(parser.Width(0), 0);
  EXPECT_EQ(parser.bitDepth(3), 0);
  EXPECT_EQ(icon, before);  // the caller's bytes are never written
}

TEST(IcoDecoder, EntryHeadersSupplyTheBitCount) {
  // Directory bit count 0 (the header has it), and header bit count 0 (the directory has it).
  DirEntry fromHeader = Solid8(4);
  fromHeader.bitCount = 0;
  DirEntry fromDirectory = Solid8(4);
  fromDirectory.data[14] = 0;  // header bit count
  cICOparser parser;
  EXPECT_TRUE(parser.LoadStream(Container(1, {fromHeader, fromDirectory}), 32, 32, nullptr, 0, 0, 32, 0));
  EXPECT_EQ(parser.bitDepth(1), 8);
  EXPECT_EQ(parser.bitDepth(2), 8);
  Loaded d;
  Load(d, Container(1, {fromDirectory}));
  EXPECT_TRUE(d.hasImage);
  // Neither gives one: not an icon.
  fromDirectory.bitCount = 0;
  EXPECT_FALSE(cICOparser().LoadStream(Container(1, {fromDirectory}), 32, 32, nullptr, 0, 0, 32, 0));
}

// ---------------------------------------------------------------------------------------------
// Choosing an entry

TEST(IcoDecoder, BestEntryFollowsTheScoresOnHandMadeDirectories) {
  struct Row {
    const char* name;
    std::vector<DirEntry> entries;
    int32_t w, h, bpp;
    int32_t expected;
  } rows[] = {
      // Scores -64, 32, 24: the smallest positive one.
      {"exact size at another depth beats a larger size", {Solid32(16, 0), Solid32(48, 0), Solid8(32)}, 32, 32, 32, 3},
      // Scores -40 and -64; second pass 40 + 24 and 64 + 0: the later entry, visited first.
      {"second pass keeps the later entry on a tie", {Solid8(16), Solid32(16, 0)}, 32, 32, 32, 2},
      // -64 and -72; second pass 64 + 0 and 72 + 24.
      {"second pass takes the least misfit", {Solid32(16, 0), Solid8(8)}, 32, 32, 32, 1},
      {"first exact fit wins at once", {Solid32(48, 0), Solid32(32, 0), Solid32(32, 0)}, 32, 32, 32, 2},
      // 32, 40, 32.
      {"equal positive scores keep the earlier entry", {Solid8(48), Solid32(40, 0), Solid8(48)}, 32, 32, 8, 1},
      {"a request below 1 means 32", {Solid32(16, 0), Solid32(32, 0)}, 0, -5, 32, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    cICOparser parser;
    ASSERT_TRUE(parser.LoadStream(Container(1, row.entries), 32, 32, nullptr, 0, 0, 32, 0));
    const int32_t w = row.w < 1 ? 32 : row.w, h = row.h < 1 ? 32 : row.h;
    EXPECT_EQ(parser.BestEntryIndex(w, h, row.bpp), row.expected);
  }
  // The loader's request goes through the same choice: the 32x32 entry, not the first one.
  Loaded d;
  Load(d, Container(1, {Solid32(16, 0xFF0000FF), Solid32(32, 0xFF00FF00)}), 0, 0, 32);
  EXPECT_EQ(d.width, 32);
}

TEST(IcoDecoder, BestEntryOfCorpusIconsForRequests) {
  // go-ico icon.ico: 64/16 at 1 bit; 64/32/16 at 4, 8 and 24 bits; 256 (PNG); 64/32/16 at 32.
  // mixed_bmp_png256.ico: 32x32 at 1, 4, 8, 24 and 32 bits, 48x48x32, 256x256 PNG.
  struct Row {
    const char* file;
    int32_t w, h, bpp;
    int32_t expected;
    const char* why;
  } rows[] = {
      {"go-ico/icon.ico", 32, 32, 32, 14, "exact"},
      {"go-ico/icon.ico", 48, 48, 32, 13, "64x64x32 scores 32, the least positive"},
      {"go-ico/icon.ico", 48, 48, 8, 6, "64x64x8 scores 32"},
      {"go-ico/icon.ico", 64, 64, 16, 6, "64x64 at 8 and at 24 bits both score 8: the earlier"},
      {"go-ico/icon.ico", 16, 16, 0, 2, "depth 0 favours the 1-bit entry, score 1"},
      {"go-ico/icon.ico", 256, 256, 24, 12, "the PNG entry scores 8, every smaller one is negative"},
      {"go-ico/icon.ico", 300, 300, 32, 12, "all too small: second pass, 176 for the PNG entry"},
      {"go-ico/icon.ico", 1, 1, 32, 15, "16x16x32 scores 30"},
      {"generated/mixed_bmp_png256.ico", 32, 32, 32, 5, "exact"},
      {"generated/mixed_bmp_png256.ico", 48, 48, 24, 6, "48x48x32 scores 8, the 32x32 ones are negative"},
      {"generated/mixed_bmp_png256.ico", 32, 32, 0, 1, "the 1-bit entry scores 1"},
      {"generated/mixed_bmp_png256.ico", 512, 512, 32, 7, "all too small: the PNG entry, 1024"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.file) + " " + row.why);
    cICOparser parser;
    ASSERT_TRUE(parser.LoadStream(ReadFileBytes(IconCorpus() / row.file), 32, 32, nullptr, 0, 0, 32, 0));
    EXPECT_EQ(parser.BestEntryIndex(row.w, row.h, row.bpp), row.expected);
  }
}

TEST(IcoDecoder, UnusableBitCountsAreChosenOnlyAsTheLastResort) {
  // A PNG entry whose directory claims 500 bits scores as unusable beside a real entry...
  const Bytes png = PngBuilder().Header(2, 2, 8, 6).Data(Bytes(2 * 9, 0)).End().Build();
  cICOparser parser;
  ASSERT_TRUE(parser.LoadStream(Container(1, {{2, 2, 1, 500, png}, Solid8(16)}), 32, 32, nullptr, 0, 0, 32, 0));
  EXPECT_EQ(parser.BestEntryIndex(2, 2, 32), 2);
  // ...and when every entry is unusable, the first one is taken.
  ASSERT_TRUE(parser.LoadStream(Container(1, {{2, 2, 1, 500, png}, {2, 2, 1, 40, png}}), 32, 32, nullptr, 0, 0, 32, 0));
  EXPECT_EQ(parser.BestEntryIndex(2, 2, 32), 1);
  // A lone entry is taken whatever its bit count.
  Loaded d;
  Load(d, ReadFileBytes(IconCorpus() / "image-rs/images/lenient-bpp.ico"));
  EXPECT_EQ(d.parser.bitDepth(1), 500);
  ExpectSamePixels(d, IconCorpus() / "image-rs/reference/lenient-bpp.ico.png");
}

// ---------------------------------------------------------------------------------------------
// The corpus, entry by entry

// "WxHxBPP" per entry, "p" after a PNG entry.
std::string DirectoryOf(const cICOparser& parser) {
  std::ostringstream out;
  for (int32_t i = 1; i <= parser.IconCount(); ++i) {
    out << (i > 1 ? " " : "") << parser.Width(i) << "x" << parser.Height(i) << "x" << parser.bitDepth(i)
        << (parser.IsIconPNG(i) ? "p" : "");
  }
  return out.str();
}

// Decodes every entry (asking for its own size and depth) and compares it with `reference(i)`.
void ExpectEntriesMatch(const std::filesystem::path& file, bool cursor,
                        const std::function<std::filesystem::path(const cICOparser&, int32_t)>& reference) {
  const Bytes bytes = ReadFileBytes(file);
  cICOparser directory;
  ASSERT_TRUE(directory.LoadStream(bytes, 32, 32, nullptr, 0, 0, 32, 0));
  for (int32_t i = 1; i <= directory.IconCount(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    Loaded d;
    Load(d, bytes, directory.Width(i), directory.Height(i), directory.bitDepth(i));
    EXPECT_TRUE(d.claimed);
    ExpectSamePixels(d, reference(directory, i));
    int32_t type = cursor ? image_type::kCursorMask : image_type::kIconMask;
    if (directory.bitDepth(i) == 32) type = cursor ? image_type::kCursorAlpha : image_type::kIconAlpha;
    if (directory.IsIconPNG(i)) type = image_type::kPngIcon;
    EXPECT_EQ(d.imageType, type);
  }
}

TEST(IcoDecoder, GeneratedCorpusDecodesEntryByEntry) {
  struct Row {
    const char* file;
    const char* directory;
  } rows[] = {
      {"bmp_1bpp_bw.ico", "16x16x1 32x32x1"},
      {"bmp_1bpp_color.ico", "32x32x1"},
      {"bmp_4bpp.ico", "16x16x4 32x32x4 48x48x4"},
      {"bmp_8bpp.ico", "16x16x8 32x32x8 48x48x8"},
      {"bmp_8bpp_clrused20.ico", "32x32x8"},
      {"bmp_24bpp.ico", "16x16x24 32x32x24 48x48x24"},
      {"bmp_32bpp.ico", "16x16x32 32x32x32 48x48x32"},
      {"bmp_odd_sizes.ico", "7x5x1 9x3x4 13x11x8 5x7x24 3x9x32"},
      {"mixed_bmp_png256.ico", "32x32x1 32x32x4 32x32x8 32x32x24 32x32x32 48x48x32 256x256x32p"},
      {"png_256.ico", "256x256x32p"},
      {"png_colortypes.ico", "16x16x32p 32x32x32p 64x64x32p 48x48x32p"},
      {"cursor_1bpp.cur", "32x32x1"},
      // The hot spots (15,15), (23,24), (3,20), (31,33) are gone from the bit counts.
      {"cursor_multi.cur", "32x32x32 48x48x8 24x24x24 64x64x32p"},
      {"im_multi_16_32_48_256.ico", "256x256x32p 48x48x32 32x32x32 16x16x32"},
      {"im_pal_1bpp_32.ico", "32x32x1"},
      {"im_pal_4bpp_32.ico", "32x32x4"},
      {"im_pal_8bpp_48.ico", "48x48x8"},
      // Questionable files, decoded the usual way: a 32-bit entry whose alpha is all 0 takes
      // its mask; a header height not doubled, a missing mask of a 32-bit entry and a cursor
      // written with the icon type do not matter.
      {"q/bmp_32bpp_zero_alpha.ico", "32x32x32"},
      {"q/bmp_height_not_doubled.ico", "16x16x8"},
      {"q/bmp_no_and_mask_32bpp.ico", "16x16x32"},
      {"q/im_cursor_type1.cur", "32x32x32"},
  };
  const auto folder = IconCorpus() / "generated";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const std::string name = row.file;
    const bool cursor = name.ends_with(".cur") && name != "q/im_cursor_type1.cur";
    cICOparser parser;
    ASSERT_TRUE(parser.LoadStream(ReadFileBytes(folder / row.file), 32, 32, nullptr, 0, 0, 32, 0));
    EXPECT_EQ(DirectoryOf(parser), row.directory);
    const std::string base = std::filesystem::path(row.file).filename().string();
    if (name == "q/bmp_32bpp_zero_alpha.ico") {
      Loaded d;
      Load(d, ReadFileBytes(folder / row.file));
      ExpectSamePixels(d, folder / "reference" / (base + ".0.png"));
      EXPECT_EQ(d.imageType, image_type::kIconMask);
      EXPECT_TRUE(d.alpha);
      continue;
    }
    ExpectEntriesMatch(folder / row.file, cursor, [&](const cICOparser&, int32_t i) {
      return folder / "reference" / (base + "." + std::to_string(i - 1) + ".png");
    });
  }
}

TEST(IcoDecoder, GoIcoCorpusDecodesEntryByEntry) {
  const auto folder = IconCorpus() / "go-ico";
  for (const char* file : {"icon.ico", "cursor.cur"}) {
    SCOPED_TRACE(file);
    const std::string stem = std::filesystem::path(file).stem().string();
    ExpectEntriesMatch(folder / file, stem == "cursor", [&](const cICOparser& p, int32_t i) {
      return folder / "reference" /
             (stem + "_" + std::to_string(p.Width(i)) + "x" + std::to_string(p.Height(i)) + "-" +
              std::to_string(p.bitDepth(i)) + ".png");
    });
  }
}

TEST(IcoDecoder, ImageRsCorpusDecodesTheEntryAViewerWouldPick) {
  struct Row {
    const char* file;
    int32_t w, h, bpp;  // the largest, then deepest, then first entry
  } rows[] = {
      {"bmp-24bpp-mask.ico", 32, 32, 24},
      {"bmp-32bpp-alpha.ico", 32, 32, 32},
      {"multiple_entries_with_different_bit_depth.ico", 48, 48, 32},
      {"png-32bpp-alpha.ico", 32, 32, 32},
      {"png_l8.ico", 32, 32, 8},
      {"png_rgb8.ico", 32, 32, 24},
      {"smile.ico", 32, 32, 4},
      {"two-entry-order-test.ico", 48, 48, 8},
  };
  const auto folder = IconCorpus() / "image-rs";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Loaded d;
    Load(d, ReadFileBytes(folder / "images" / row.file), row.w, row.h, row.bpp);
    EXPECT_TRUE(d.claimed);
    ExpectSamePixels(d, folder / "reference" / (std::string(row.file) + ".png"));
  }
}

TEST(IcoDecoder, LenientImageRsFilesDecodeTheirAlpha) {
  const auto folder = IconCorpus() / "image-rs/images";
  // Every pixel has alpha 128 while the mask says transparent: the alpha wins.
  Loaded d;
  Load(d, ReadFileBytes(folder / "bmp-32bpp-conflicting-and-mask.ico"));
  ASSERT_TRUE(d.hasImage);
  for (std::size_t i = 3; i < d.bits.size(); i += 4) ASSERT_EQ(d.bits[i], 128);
  // The mask is cut short, the alpha is whole.
  Load(d, ReadFileBytes(folder / "truncated_mask_32bpp.ico"), 64, 64);
  EXPECT_TRUE(d.hasImage);
  EXPECT_EQ(d.imageType, image_type::kIconAlpha);
  // A 124-byte header with a colour profile: the pixels start after the header.
  Load(d, ReadFileBytes(folder / "bmp_v5_with_icc.ico"), 127, 64, 24);
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.width, 127);
  EXPECT_EQ(d.height, 64);
}

TEST(IcoDecoder, BadFilesFailCleanly) {
  // claimed: the answer of LoadStream (a container, or a PNG signature); no file yields an image.
  struct Row {
    const char* file;
    bool claimed;
  } rows[] = {
      {"generated/bad/count_zero.ico", false},
      {"generated/bad/type_3.ico", false},
      {"generated/bad/reserved_nonzero.ico", false},
      {"generated/bad/offset_past_eof.ico", false},
      {"generated/bad/size_past_eof.ico", false},
      {"generated/bad/dir_past_eof.ico", false},
      {"generated/bad/truncated_xor.ico", false},
      {"generated/bad/dib_huge_dims.ico", true},
      {"generated/bad/dib_negative_width.ico", true},
      {"generated/bad/dib_bpp_7.ico", true},
      {"generated/bad/dib_clrused_huge.ico", true},
      {"generated/bad/dib_header_size_0.ico", true},
      {"generated/bad/png_truncated.ico", true},
      {"generated/bad/png_bad_crc.ico", true},
      {"generated/bad/png_huge_ihdr.ico", true},
      {"image-rs/bad/Bad_smile-incorrect-image-length.ico", true},
      {"image-rs/regression/crash-981fee302fe0fc543ee48292cc3d6ace7e97e633.ico", false},
      {"image-rs/regression/oom-0d0085eb7f66ea55d9119206235cd29e089b9140.ico", true},
      {"image-rs/regression/oom-ff076e7064c13ec1f8e2c5bbbfb7a77a08db2361.ico", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const Bytes bytes = ReadFileBytes(IconCorpus() / row.file);
    ASSERT_FALSE(bytes.empty());
    for (const bool zlib : {true, false}) {
      // A damaged IDAT byte is caught by its CRC, which is checked only with a zlib library.
      if (!zlib && std::string(row.file).ends_with("png_bad_crc.ico")) continue;
      if (zlib && !ZlibProbeFinds()) continue;
      SCOPED_TRACE(zlib ? "zlib" : "own inflate");
      std::unique_ptr<WithoutZlib> noZlib;
      if (!zlib) noZlib = std::make_unique<WithoutZlib>();
      Loaded d;
      Load(d, bytes);
      EXPECT_EQ(d.claimed, row.claimed);
      EXPECT_FALSE(d.hasImage);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Masks and alpha

TEST(IcoDecoder, ThirtyTwoBitAlphaIsPremultipliedAndTheMaskIgnored) {
  // 3x1, left to right: red at alpha 128, green at alpha 0, blue at alpha 255. Every mask bit
  // set: a 32-bit entry's alpha wins.
  const uint32_t pixels[] = {0x80FF0000, 0x0000FF00, 0xFF0000FF};
  const Bytes mask = Plane(1, 3, 1, [](int, int) { return 1u; });
  for (const uint16_t type : {uint16_t{1}, uint16_t{2}}) {
    SCOPED_TRACE(type == 1 ? "icon" : "cursor");
    Loaded d;
    Load(d, Container(type, {{3, 1, 7, 9, BitmapEntry(3, 1, 32, {}, Plane(32, 3, 1, [&](int x, int) { return pixels[x]; }), mask)}}));
    ASSERT_TRUE(d.hasImage);
    EXPECT_EQ(d.Pixel(0, 0), (Pixel{0, 0, 128, 128}));
    EXPECT_EQ(d.Pixel(1, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(d.Pixel(2, 0), (Pixel{255, 0, 0, 255}));
    EXPECT_TRUE(d.alpha);
    EXPECT_EQ(d.imageType, type == 1 ? image_type::kIconAlpha : image_type::kCursorAlpha);
    EXPECT_EQ(d.parser.bitDepth(1), 32);  // not the hot spot's 9
  }
}

TEST(IcoDecoder, ThirtyTwoBitEntryWithoutAnyAlphaTakesItsMask) {
  // Alpha bytes all 0: written without an alpha channel. The top-left pixel is masked.
  const Bytes colour = Plane(32, 2, 2, [](int, int) { return 0x00123456u; });
  const Bytes mask = Plane(1, 2, 2, [](int x, int y) { return x == 0 && y == 0 ? 1u : 0u; });
  Loaded d;
  Load(d, Container(1, {{2, 2, 1, 32, BitmapEntry(2, 2, 32, {}, colour, mask)}}));
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.Pixel(0, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(d.Pixel(1, 1), (Pixel{0x56, 0x34, 0x12, 255}));
  EXPECT_EQ(d.imageType, image_type::kIconMask);
  EXPECT_TRUE(d.alpha);
}

TEST(IcoDecoder, MaskBitsMakePixelsTransparentAtEveryDepth) {
  // 9x2 (odd width: padded rows), top-left pixel masked; colour 0xRRGGBB = (1, 2, 3) stands
  // wherever the mask is clear. 16 bits: 5 bits per channel, widened by repeating the top bits.
  std::vector<uint32_t> palette = {0x000000, 0x010203};
  struct Row {
    const char* name;
    uint16_t bits;
    uint32_t value;  // palette index or raw pixel
    Pixel expected;
  } rows[] = {
      {"1 bit", 1, 1, {3, 2, 1, 255}},
      {"4 bits", 4, 1, {3, 2, 1, 255}},
      {"8 bits", 8, 1, {3, 2, 1, 255}},
      {"16 bits", 16, (31u << 10) | (1u << 5) | 16u, {132, 8, 255, 255}},
      {"24 bits", 24, 0x010203, {3, 2, 1, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint32_t> pal = row.bits <= 8 ? palette : std::vector<uint32_t>{};
    if (row.bits <= 8) pal.resize(std::size_t{1} << row.bits, 0x777777);
    const Bytes colour = Plane(row.bits, 9, 2, [&](int, int) { return row.value; });
    const Bytes mask = Plane(1, 9, 2, [](int x, int y) { return x == 0 && y == 0 ? 1u : 0u; });
    Loaded d;
    Load(d, Container(1, {{9, 2, 1, row.bits, BitmapEntry(9, 2, row.bits, pal, colour, mask)}}));
    ASSERT_TRUE(d.hasImage);
    EXPECT_EQ(d.Pixel(0, 0), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(d.Pixel(8, 0), row.expected);
    EXPECT_EQ(d.Pixel(0, 1), row.expected);
    EXPECT_TRUE(d.alpha);
    EXPECT_EQ(d.imageType, image_type::kIconMask);
  }
}

TEST(IcoDecoder, ClearMaskGivesAnOpaqueImageWithoutAlpha) {
  Loaded d;
  Load(d, Container(2, {{4, 4, 0, 0, Solid8(4).data}}));
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.Pixel(3, 3), (Pixel{0, 255, 0, 255}));
  EXPECT_FALSE(d.alpha);
  EXPECT_EQ(d.imageType, image_type::kCursorMask);
}

TEST(IcoDecoder, ShortPaletteNamedByTheHeaderIsFollowedByThePixels) {
  // Two colours where 16 would fit: the pixels start right after them.
  const Bytes colour = Plane(4, 2, 1, [](int x, int) { return uint32_t(x); });
  const Bytes entry = BitmapEntry(2, 1, 4, {0xFF0000, 0x0000FF}, colour, NoMask(2, 1), /*colorsUsed=*/2);
  Loaded d;
  Load(d, Container(1, {{2, 1, 1, 4, entry}}));
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.Pixel(0, 0), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(d.Pixel(1, 0), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(d.parser.ColorCount(1), 2);
  EXPECT_EQ(d.parser.ColorByteOffset(1), 22 + 40 + 8);
}

TEST(IcoDecoder, BitmapEntriesOf256PixelsDecode) {
  // Width and height bytes 0: 256 x 256, 1 bit; the mask is found by the real width.
  const Bytes colour = Plane(1, 256, 256, [](int x, int) { return uint32_t(x & 1); });
  const Bytes mask = Plane(1, 256, 256, [](int x, int y) { return x == 255 && y == 255 ? 1u : 0u; });
  Loaded d;
  Load(d, Container(1, {{0, 0, 1, 1, BitmapEntry(256, 256, 1, {0x000000, 0xFFFFFF}, colour, mask)}}), 256, 256, 1);
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.width, 256);
  EXPECT_EQ(d.height, 256);
  EXPECT_EQ(d.parser.Width(1), 256);
  EXPECT_EQ(d.Pixel(0, 0), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(d.Pixel(1, 255), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(d.Pixel(255, 255), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(d.parser.ColorCount(1), 2);
}

// ---------------------------------------------------------------------------------------------
// PNG entries

TEST(IcoDecoder, PngEntryTakesItsSizeAndBitCountFromItsHeader) {
  // 256 x 1 grey+alpha; the directory leaves width and bit count 0.
  Bytes rows = {0};
  for (int x = 0; x < 256; ++x) rows.insert(rows.end(), {uint8_t(x), 255});
  const Bytes png = PngBuilder().Header(256, 1, 8, 4).Data(rows).End().Build();
  for (const uint16_t type : {uint16_t{1}, uint16_t{2}}) {
    SCOPED_TRACE(type == 1 ? "icon" : "cursor: the hot spot 7 is no bit count");
    Loaded d;
    Load(d, Container(type, {{0, 1, 5, static_cast<uint16_t>(type == 1 ? 0 : 7), png}, Solid8(16)}), 256, 1, 32);
    EXPECT_TRUE(d.claimed);
    EXPECT_TRUE(d.parser.IsIconPNG(1));
    EXPECT_EQ(d.parser.Width(1), 256);
    EXPECT_EQ(d.parser.bitDepth(1), 32);
    ASSERT_TRUE(d.hasImage);
    EXPECT_EQ(d.width, 256);
    EXPECT_EQ(d.Pixel(200, 0), (Pixel{200, 200, 200, 255}));
    EXPECT_EQ(d.imageType, image_type::kPngIcon);
  }
  // Colour type 2 gives 24 bits, a palette image its bit depth.
  const Bytes rgb = PngBuilder().Header(1, 1, 8, 2).Data({0, 1, 2, 3}).End().Build();
  const Bytes indexed = PngBuilder().Header(1, 1, 4, 3).Chunk("PLTE", {1, 2, 3}).Data({0, 0}).End().Build();
  cICOparser parser;
  ASSERT_TRUE(parser.LoadStream(Container(1, {{1, 1, 0, 0, rgb}, {1, 1, 0, 0, indexed}}), 32, 32, nullptr, 0, 0, 32, 0));
  EXPECT_EQ(parser.bitDepth(1), 24);
  EXPECT_EQ(parser.bitDepth(2), 4);
}

TEST(IcoDecoder, DamagedPngEntryHeaderMakesTheContainerInvalidUnlessALaterOneIsGood) {
  const Bytes good = PngBuilder().Header(1, 1, 8, 6).Data({0, 1, 2, 3, 4}).End().Build();
  Bytes damaged = good;
  damaged[1] = 'X';  // signature broken, "DR" still at byte 14
  cICOparser parser;
  EXPECT_FALSE(parser.LoadStream(Container(1, {{1, 1, 0, 0, good}, {1, 1, 0, 0, damaged}}), 32, 32, nullptr, 0, 0, 32, 0));
  EXPECT_TRUE(parser.LoadStream(Container(1, {{1, 1, 0, 0, damaged}, {1, 1, 0, 0, good}}), 32, 32, nullptr, 0, 0, 32, 0));
}

// ---------------------------------------------------------------------------------------------
// Damaged and oversized input

TEST(IcoDecoder, DataCutAtEveryByteIsRefused) {
  const Bytes png = PngBuilder().Header(2, 2, 8, 6).Data(Bytes(2 * 9, 7)).End().Build();
  const Bytes icon = Container(1, {Solid8(3), {2, 2, 0, 32, png}});
  for (std::size_t cut = 0; cut < icon.size(); ++cut) {
    SCOPED_TRACE(cut);
    c32bppDIB dib;
    ASSERT_FALSE(cICOparser().LoadStream(Bytes(icon.begin(), icon.begin() + std::ptrdiff_t(cut)), 3, 3, &dib, 0, 0, 8, 0));
    ASSERT_EQ(dib.Handle(), 0u);
  }
  Loaded d;
  Load(d, icon, 3, 3, 8);
  EXPECT_TRUE(d.hasImage);
}

TEST(IcoDecoder, EntriesCutAtEveryByteFailCleanly) {
  // The entry's own byte count shrinks (the directory stays consistent). A 32-bit entry does
  // without its mask; an 8-bit entry, a cut PNG or a cut header give no image.
  const Bytes png = PngBuilder().Header(2, 2, 8, 6).Data(Bytes(2 * 9, 7)).End().Build();
  const DirEntry entries[] = {Solid32(3, 0x80FFFFFF), Solid8(3), {2, 2, 0, 32, png}};
  for (const DirEntry& whole : entries) {
    const std::size_t colourEnd = whole.bitCount == 32 && whole.width == 3 ? 40 + 3 * 3 * 4 : whole.data.size();
    for (std::size_t cut = 0; cut < whole.data.size(); ++cut) {
      SCOPED_TRACE(std::to_string(whole.bitCount) + " bits cut to " + std::to_string(cut));
      DirEntry e = whole;
      e.data.resize(cut);
      Loaded d;
      Load(d, Container(1, {e}), whole.width, whole.height, whole.bitCount);
      ASSERT_EQ(d.hasImage, cut >= colourEnd);
    }
  }
}

TEST(IcoDecoder, HugeSizesAreRefusedWithBoundedMemory) {
  // An entry promising 4 GB, a PNG entry claiming 2^30 x 2^30 pixels, a bitmap header claiming
  // 2^31 pixels of width: nothing beyond the directory's own sizes is allocated.
  const Bytes hugePng = PngBuilder().Header(1u << 30, 1u << 30, 8, 6).Data({0, 1, 2, 3, 4}).End().Build();
  DirEntry wide = Solid8(16);
  wide.data[4] = 0xFF, wide.data[5] = 0xFF, wide.data[6] = 0xFF, wide.data[7] = 0x7F;  // header width
  Bytes promising = Container(1, {Solid8(16)});
  promising[6 + 8] = 0xF0, promising[6 + 9] = 0xFF, promising[6 + 10] = 0xFF, promising[6 + 11] = 0xFF;
  struct Row {
    const char* name;
    Bytes bytes;
    bool claimed;
  } rows[] = {
      {"bytes in resource near 4 GB", promising, false},
      {"PNG entry of 2^30 x 2^30", Container(1, {{0, 0, 0, 0, hugePng}}), true},
      {"bitmap header width 2^31 - 1", Container(1, {wide}), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    RecordingBackend backend;
    InstallDibBackend(&backend);
    Loaded d;
    Load(d, row.bytes, 256, 256, 32);
    InstallDibBackend(nullptr);
    EXPECT_EQ(d.claimed, row.claimed);
    EXPECT_FALSE(d.hasImage);
    EXPECT_EQ(backend.largest, 0);
  }
}

TEST(IcoDecoder, HandleConversionIsNotAvailableHere) {
  c32bppDIB dib;
  EXPECT_FALSE(cICOparser().ConvertstdPicTo32bpp(0, dib));
  EXPECT_FALSE(cICOparser().ConvertstdPicTo32bpp(0x1234, dib));
}

}  // namespace
}  // namespace tarvix::testing
