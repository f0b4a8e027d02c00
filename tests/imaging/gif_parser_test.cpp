// The GIF decoder: the first image of the suite files and of the transparent fixture against
// their reference renderings, and hand-made files for interlacing, transparency, colour tables,
// data that ends early, bad codes, truncation, absurd sizes and other formats' files.
#include "imaging/gif_parser.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "imaging/dib_backend.h"
#include "tests/imaging/png_test_support.h"

namespace tarvix::testing {

using Bytes = std::vector<uint8_t>;

namespace {
using Pixel = std::array<uint8_t, 4>;  // B, G, R, A as stored

constexpr Pixel kClear = {0, 0, 0, 0};

std::filesystem::path TestData() { return std::filesystem::path(TARVIX_TESTDATA); }

struct GifResult {
  bool claimed = false;
  GifError error = GifError::None;
  bool endedEarly = false;
  Decoded image;
};

// Decodes into a buffer that holds a 1x1 image beforehand, so "untouched" can be told from
// "emptied".
GifResult DecodeGif(const Bytes& bytes, std::size_t offset = 0, std::size_t length = SIZE_MAX) {
  if (length == SIZE_MAX) length = bytes.size() - offset;
  GifResult result;
  c32bppDIB dib;
  dib.InitializeDIB(1, 1);
  cGIFparser parser;
  result.claimed = parser.LoadStream(bytes, dib, offset, length);
  result.error = parser.LastError();
  result.endedEarly = parser.EndedEarly();
  result.image = Capture(dib, result.claimed);
  return result;
}

// ---- Hand-made files --------------------------------------------------------------------------

// LZW codes packed least significant bit first, each as wide as a decoder expects it at that
// point: the width starts at minimum code size + 1 and grows when the next free code reaches
// 2^width (at most 12 bits); a clear code starts over. Codes that a table cannot hold yet may
// be given on purpose.
Bytes PackCodes(int minimumCodeSize, const std::vector<uint32_t>& codes) {
  const uint32_t clear = 1u << minimumCodeSize;
  int width = minimumCodeSize + 1;
  uint32_t next = clear + 2;
  bool first = true;
  Bytes out;
  uint32_t buffer = 0;
  int count = 0;
  for (uint32_t code : codes) {
    buffer |= code << count;
    count += width;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(buffer));
      buffer >>= 8;
      count -= 8;
    }
    if (code == clear) {
      width = minimumCodeSize + 1;
      next = clear + 2;
      first = true;
    } else if (code != clear + 1) {
      if (!first && next < 4096 && ++next == (1u << width) && width < 12) ++width;
      first = false;
    }
  }
  if (count > 0) out.push_back(static_cast<uint8_t>(buffer));
  return out;
}

// Each index as a literal code, with a clear code before every run of three, so the code width
// never grows: clear, i0, i1, i2, clear, i3, ... end-of-information.
std::vector<uint32_t> LiteralCodes(int minimumCodeSize, const Bytes& indices, bool withEnd = true) {
  const uint32_t clear = 1u << minimumCodeSize;
  std::vector<uint32_t> codes;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i % 3 == 0) codes.push_back(clear);
    codes.push_back(indices[i]);
  }
  if (withEnd) codes.push_back(clear + 1);
  return codes;
}

// Data sub-blocks of at most `blockSize` bytes and the zero-length terminator.
Bytes SubBlocks(const Bytes& data, std::size_t blockSize = 255) {
  Bytes out;
  for (std::size_t at = 0; at < data.size(); at += blockSize) {
    const std::size_t n = std::min(blockSize, data.size() - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
               data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
  return out;
}

void Append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

// Four colours: 0 red, 1 green, 2 blue, 3 white (R, G, B).
const Bytes kFourColours = {0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr Pixel kRed = {0x00, 0x00, 0xFF, 0xFF}, kGreen = {0x00, 0xFF, 0x00, 0xFF},
                kBlue = {0xFF, 0x00, 0x00, 0xFF}, kWhite = {0xFF, 0xFF, 0xFF, 0xFF};

Bytes ScreenWithGlobalTable(uint16_t width, uint16_t height, const Bytes& table = kFourColours) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  Append(out, {uint8_t(width), uint8_t(width >> 8),     // logical screen width
               uint8_t(height), uint8_t(height >> 8),   // logical screen height
               0x81,                                    // packed: global table of 4 entries
               0,                                       // background colour index
               0});                                     // pixel aspect ratio
  Append(out, table);
  return out;
}

Bytes ControlExtension(bool transparent, uint8_t index) {
  return {0x21, 0xF9,                        // extension introducer, graphic control label
          4,                                 // block size
          uint8_t(transparent ? 0x01 : 0),   // packed: transparent colour flag
          0, 0,                              // delay time
          index,                             // transparent colour index
          0};                                // block terminator
}

Bytes ImageDescriptor(uint16_t width, uint16_t height, uint8_t packed, uint16_t left = 0) {
  return {0x2C,                                 // image separator
          uint8_t(left), uint8_t(left >> 8),    // left
          0, 0,                                 // top
          uint8_t(width), uint8_t(width >> 8),  // width
          uint8_t(height), uint8_t(height >> 8),
          packed};                              // 0x80 local table, 0x40 interlaced, low 3 bits size
}

// Minimum code size 2, the codes as sub-blocks, and the trailer.
Bytes ImageData(const std::vector<uint32_t>& codes, int minimumCodeSize = 2) {
  Bytes out = {uint8_t(minimumCodeSize)};
  Append(out, SubBlocks(PackCodes(minimumCodeSize, codes)));
  out.push_back(0x3B);  // trailer
  return out;
}

// A whole file: screen with the four-colour table, optional extras, one image of `indices`.
Bytes SimpleGif(uint16_t width, uint16_t height, const Bytes& indices, const Bytes& beforeImage = {},
                uint8_t packed = 0) {
  Bytes gif = ScreenWithGlobalTable(width, height);
  Append(gif, beforeImage);
  Append(gif, ImageDescriptor(width, height, packed));
  Append(gif, ImageData(LiteralCodes(2, indices)));
  return gif;
}

void ExpectPixels(const Decoded& image, int32_t width, const std::vector<Pixel>& expected) {
  ASSERT_TRUE(image.hasImage);
  ASSERT_EQ(image.width, width);
  ASSERT_EQ(static_cast<std::size_t>(image.width * image.height), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("pixel " + std::to_string(i));
    EXPECT_EQ(image.Pixel(static_cast<int32_t>(i) % width, static_cast<int32_t>(i) / width), expected[i]);
  }
}

// ---- Reference files --------------------------------------------------------------------------

// Straight RGBA against a reference PNG decoded by the engine's own PNG decoder: alpha
// everywhere, colour where alpha > 0. The GIF decoder's pixels are opaque or clear, so its
// stored colours are the straight ones.
void ExpectMatchesReference(const Decoded& gif, const std::filesystem::path& referencePath) {
  const Decoded reference = DecodePng(ReadFileBytes(referencePath));
  ASSERT_TRUE(reference.hasImage) << referencePath;
  ASSERT_EQ(gif.width, reference.width);
  ASSERT_EQ(gif.height, reference.height);
  int mismatches = 0;
  for (int32_t y = 0; y < gif.height; ++y) {
    for (int32_t x = 0; x < gif.width; ++x) {
      const Pixel ours = gif.Pixel(x, y);
      const Pixel want = reference.Pixel(x, y);
      ASSERT_TRUE(want[3] == 0 || want[3] == 255) << "reference has partial alpha";
      const bool same = ours[3] == want[3] && (want[3] == 0 || std::memcmp(ours.data(), want.data(), 3) == 0);
      if (!same && ++mismatches <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " differs";
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(GifDecoder, FirstImageOfEverySuiteFileMatchesItsReference) {
  // Every first image covers the screen, so the first composited frame is its reference, except
  // in the out-of-bounds file: its first image lies at left 200, off the 100x100 screen, and is
  // byte for byte the first image of animated_transparent_loop.gif apart from that offset.
  struct Row {
    const char* gif;
    const char* reference;
    bool transparent;
  } rows[] = {
      {"animated_loop", "animated_loop-0", false},
      {"animated_loop_interlaced", "animated_loop_interlaced-0", false},
      {"animated_loop_variable_delay", "animated_loop_variable_delay-0", false},
      {"animated_noloop", "animated_noloop-0", false},
      {"animated_transparent_firstframerestoreprev_loop", "animated_transparent_firstframerestoreprev_loop-0", true},
      {"animated_transparent_frame_norestore_loop", "animated_transparent_frame_norestore_loop-0", true},
      {"animated_transparent_frame_restorebackground_loop", "animated_transparent_frame_restorebackground_loop-0",
       true},
      {"animated_transparent_frame_restoreprev_loop", "animated_transparent_frame_restoreprev_loop-0", true},
      {"animated_transparent_loop", "animated_transparent_loop-0", true},
      {"animated_transparent_loop_frames_out_of_bounds", "animated_transparent_loop-0", true},
      {"animated_transparent_restoreprev_loop", "animated_transparent_restoreprev_loop-0", true},
      {"static_nontransparent", "static_nontransparent", false},
      {"static_transparent", "static_transparent", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.gif);
    const GifResult result = DecodeGif(ReadFileBytes(TestData() / "gifsuite" / (std::string(row.gif) + ".gif")));
    EXPECT_TRUE(result.claimed);
    EXPECT_EQ(result.error, GifError::None);
    EXPECT_EQ(result.image.imageType, image_type::kGif);
    EXPECT_EQ(result.image.alpha, row.transparent);
    ExpectMatchesReference(result.image, TestData() / "gifsuite" / "frames" / (std::string(row.reference) + ".png"));
  }
}

TEST(GifDecoder, TransparentIndexFixtureMatchesItsReference) {
  const GifResult result = DecodeGif(ReadFileBytes(TestData() / "extra" / "gif89a_transparent.gif"));
  ASSERT_TRUE(result.claimed);
  EXPECT_EQ(result.image.width, 256);
  EXPECT_TRUE(result.image.alpha);
  ExpectMatchesReference(result.image, TestData() / "extra" / "gif89a_transparent.ref.png");
}

// ---- What is claimed, and how each fault ends -------------------------------------------------

TEST(GifDecoder, ClaimsOnlyGifSignaturesInAnyCase) {
  struct Row {
    const char* name;
    Bytes bytes;
    bool claimed;
  } rows[] = {
      {"GIF89a", SimpleGif(1, 1, {3}), true},
      {"GIF87a", [] { Bytes g = SimpleGif(1, 1, {3}); g[4] = '7'; return g; }(), true},
      {"capitals GIF89A", [] { Bytes g = SimpleGif(1, 1, {3}); g[5] = 'A'; return g; }(), true},
      {"lower case gif87a", [] { Bytes g = SimpleGif(1, 1, {3}); g[0] = 'g'; g[1] = 'i'; g[2] = 'f'; g[4] = '7'; return g; }(), true},
      {"GIF88a", [] { Bytes g = SimpleGif(1, 1, {3}); g[4] = '8'; return g; }(), false},
      {"five bytes", {'G', 'I', 'F', '8', '9'}, false},
      {"a PNG file", ReadFileBytes(TestData() / "pngsuite" / "basn3p08.png"), false},
      {"a BMP file", ReadFileBytes(TestData() / "bmpsuite" / "g" / "pal8.bmp"), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_FALSE(row.bytes.empty());
    const GifResult result = DecodeGif(row.bytes);
    EXPECT_EQ(result.claimed, row.claimed);
    if (row.claimed) {
      ExpectPixels(result.image, 1, {kWhite});
      EXPECT_FALSE(result.image.alpha);
    } else {
      EXPECT_EQ(result.error, GifError::BadSignature);
      EXPECT_EQ(result.image.width, 1);  // the previous image is left alone
      EXPECT_EQ(result.image.imageType, image_type::kBlank);
    }
  }
}

TEST(GifDecoder, RefusesOrEmptiesTheTargetAsEachFaultRequires) {
  // Refusals (false) leave the previous 1x1 image; faults after the signature answer true with
  // the target emptied, so the loader tries no other decoder for the file.
  const Bytes screen = ScreenWithGlobalTable(2, 1);
  auto with = [&](std::initializer_list<Bytes> parts) {
    Bytes out = screen;
    for (const Bytes& p : parts) Append(out, p);
    return out;
  };
  Bytes noGlobalTable = with({ImageDescriptor(2, 1, 0), ImageData(LiteralCodes(2, {0, 1}))});
  noGlobalTable[10] = 0x00;  // packed: no global table...
  noGlobalTable.erase(noGlobalTable.begin() + 13, noGlobalTable.begin() + 25);  // ...and none there
  struct Row {
    const char* name;
    Bytes bytes;
    bool claimed;
    GifError error;
  } rows[] = {
      {"trailer where the image should be", with({{0x3B}}), false, GifError::NoImage},
      {"no colour table at all", noGlobalTable, false, GifError::NoColourTable},
      {"zero width", with({ImageDescriptor(0, 1, 0), ImageData(LiteralCodes(2, {0}))}), false,
       GifError::BadImageSize},
      {"ends inside the screen descriptor", Bytes(screen.begin(), screen.begin() + 11), true, GifError::Truncated},
      {"ends inside the global table", Bytes(screen.begin(), screen.begin() + 20), true, GifError::Truncated},
      {"ends after the screen", screen, true, GifError::Truncated},
      {"ends inside a comment", with({{0x21, 0xFE, 5, 'a', 'b'}}), true, GifError::Truncated},
      {"ends inside the image descriptor", with({{0x2C, 0, 0, 0, 0, 2, 0}}), true, GifError::Truncated},
      {"ends before the code size", with({ImageDescriptor(2, 1, 0)}), true, GifError::Truncated},
      {"code size 0", with({ImageDescriptor(2, 1, 0), {0, 1, 0x00, 0, 0x3B}}), true, GifError::BadCodeSize},
      {"code size 9", with({ImageDescriptor(2, 1, 0), {9, 1, 0x00, 0, 0x3B}}), true, GifError::BadCodeSize},
      {"end-of-information first", with({ImageDescriptor(2, 1, 0), ImageData({4, 5})}), true,
       GifError::NoImageData},
      {"no data sub-blocks", with({ImageDescriptor(2, 1, 0), {2, 0, 0x3B}}), true, GifError::NoImageData},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const GifResult result = DecodeGif(row.bytes);
    EXPECT_EQ(result.claimed, row.claimed);
    EXPECT_EQ(result.error, row.error);
    if (row.claimed) {
      EXPECT_FALSE(result.image.hasImage);
      EXPECT_EQ(result.image.imageType, image_type::kNone);
    } else {
      EXPECT_EQ(result.image.width, 1);
      EXPECT_EQ(result.image.imageType, image_type::kBlank);
    }
  }
}

TEST(GifDecoder, FailsCleanlyOnCodesTheTableDoesNotHoldYet) {
  // Minimum code size 2: clear 4, end 5, first free entry 6.
  struct Row {
    const char* name;
    std::vector<uint32_t> codes;
    GifError error;
    std::vector<Pixel> pixels;  // when decoded (4 pixels)
  } rows[] = {
      {"entry code right after a clear", {4, 6, 1, 5}, GifError::CodeOutOfRange, {}},
      {"code past the next free entry", {4, 1, 7, 5}, GifError::CodeOutOfRange, {}},
      {"the code of the entry this very code makes (1 then 6 = 1 1)", {4, 1, 6, 1, 5}, GifError::None,
       {kGreen, kGreen, kGreen, kGreen}},
      {"a code already in the table (6 = 1 0)", {4, 1, 0, 6, 5}, GifError::None, {kGreen, kRed, kGreen, kRed}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes gif = ScreenWithGlobalTable(4, 1);
    Append(gif, ImageDescriptor(4, 1, 0));
    Append(gif, ImageData(row.codes));
    const GifResult result = DecodeGif(gif);
    EXPECT_TRUE(result.claimed);
    EXPECT_EQ(result.error, row.error);
    if (row.error == GifError::None) {
      ExpectPixels(result.image, 4, row.pixels);
    } else {
      EXPECT_FALSE(result.image.hasImage);
    }
  }
}

// ---- Pixels ------------------------------------------------------------------------------------

TEST(GifDecoder, TransparencyComesFromTheLastControlExtensionBeforeTheImage) {
  const Bytes indices = {0, 1, 2, 3};
  const Bytes comment = {0x21, 0xFE, 3, 'a', 'b', 'c', 0};  // comment extension, one sub-block
  const Bytes application = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0',
                             3, 1, 0, 0, 0};                 // application extension (loop count)
  Bytes twoControls = ControlExtension(true, 1);
  Append(twoControls, ControlExtension(false, 1));
  Bytes padded = {0x00};  // a stray zero byte between blocks
  Append(padded, ControlExtension(true, 2));
  struct Row {
    const char* name;
    Bytes beforeImage;
    bool alpha;
    std::vector<Pixel> pixels;
  } rows[] = {
      {"none", {}, false, {kRed, kGreen, kBlue, kWhite}},
      {"index 0, whatever colour it holds", ControlExtension(true, 0), true, {kClear, kGreen, kBlue, kWhite}},
      {"index 3 after comment and application extensions",
       [&] { Bytes b = comment; Append(b, application); Append(b, ControlExtension(true, 3)); return b; }(),
       true, {kRed, kGreen, kBlue, kClear}},
      {"flag clear: the index is not used", ControlExtension(false, 1), false, {kRed, kGreen, kBlue, kWhite}},
      {"a second extension clears the flag", twoControls, false, {kRed, kGreen, kBlue, kWhite}},
      {"after a stray zero byte", padded, true, {kRed, kGreen, kClear, kWhite}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const GifResult result = DecodeGif(SimpleGif(2, 2, indices, row.beforeImage));
    EXPECT_TRUE(result.claimed);
    EXPECT_EQ(result.image.alpha, row.alpha);
    EXPECT_EQ(result.image.imageType, image_type::kGif);
    ExpectPixels(result.image, 2, row.pixels);
  }
}

TEST(GifDecoder, LocalColourTableWinsOverTheGlobalOne) {
  Bytes gif = ScreenWithGlobalTable(4, 1);
  Append(gif, ImageDescriptor(4, 1, 0x81));                   // local table of 4 entries
  Append(gif, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60,            // local colours 0, 1
               0x70, 0x80, 0x90, 0xA0, 0xB0, 0xC0});          // local colours 2, 3
  Append(gif, ImageData(LiteralCodes(2, {3, 2, 1, 0})));
  const GifResult result = DecodeGif(gif);
  ExpectPixels(result.image, 4,
               {{0xC0, 0xB0, 0xA0, 0xFF}, {0x90, 0x80, 0x70, 0xFF}, {0x60, 0x50, 0x40, 0xFF}, {0x30, 0x20, 0x10, 0xFF}});
}

TEST(GifDecoder, IndicesPastAShortTableAreOpaqueBlack) {
  // A 2-entry global table (packed 0x80) and codes of minimum size 2, so indices 2 and 3 exist
  // in the data but not in the table; they must not pick up the bytes that follow the table.
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 3, 0, 1, 0,
               0x80,                               // packed: global table of 2 entries
               0, 0,
               0xFF, 0x00, 0x00, 0x00, 0xFF, 0x00};  // red, green
  Append(gif, ImageDescriptor(3, 1, 0));
  Append(gif, ImageData(LiteralCodes(2, {1, 2, 3})));
  ExpectPixels(DecodeGif(gif).image, 3, {kGreen, {0, 0, 0, 0xFF}, {0, 0, 0, 0xFF}});
}

TEST(GifDecoder, InterlacedRowsGoToTheirPassPositions) {
  // Width 1, one row per index; decoded row k carries colour k % 4, so each row's colour tells
  // which decoded row landed there.
  const std::array<Pixel, 4> colours = {kRed, kGreen, kBlue, kWhite};
  struct Row {
    const char* name;
    std::vector<int> decodedOrder;  // image rows in the order they are decoded
  } rows[] = {
      {"eight rows", {0, 4, 2, 6, 1, 3, 5, 7}},
      {"five rows: pass 2 has one row", {0, 4, 2, 1, 3}},
      {"three rows: pass 2 is empty", {0, 2, 1}},
      {"one row", {0}},
      {"eleven rows", {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto height = static_cast<uint16_t>(row.decodedOrder.size());
    Bytes indices;
    std::vector<Pixel> expected(height);
    for (std::size_t k = 0; k < height; ++k) {
      indices.push_back(static_cast<uint8_t>(k % 4));
      expected[static_cast<std::size_t>(row.decodedOrder[k])] = colours[k % 4];
    }
    ExpectPixels(DecodeGif(SimpleGif(1, height, indices, {}, 0x40)).image, 1, expected);
  }
}

// ---- Data that ends early -----------------------------------------------------------------------

TEST(GifDecoder, DecodesWhatIsThereWhenTheDataEndsEarly) {
  const Bytes indices = {0, 1, 2, 3, 0, 1};
  const Bytes screen = ScreenWithGlobalTable(3, 2);
  const Bytes descriptor = ImageDescriptor(3, 2, 0);
  auto file = [&](const Bytes& afterDescriptor) {
    Bytes out = screen;
    Append(out, descriptor);
    Append(out, afterDescriptor);
    return out;
  };
  const Bytes allCodes = PackCodes(2, LiteralCodes(2, indices, /*withEnd=*/false));
  Bytes noEnd = {2};
  Append(noEnd, SubBlocks(allCodes));
  noEnd.push_back(0x3B);
  // The last sub-block claims 200 bytes; the file stops after two of them: 16 bits, five codes
  // of 3 bits (clear 0 1 2 clear) and one bit of the next.
  Bytes shortBlock = {2, 200};
  shortBlock.insert(shortBlock.end(), allCodes.begin(), allCodes.begin() + 2);
  Bytes moreThanNeeded = {2};
  Append(moreThanNeeded, SubBlocks(PackCodes(2, LiteralCodes(2, {0, 1, 2, 3, 0, 1, 2, 3, 3}))));
  moreThanNeeded.push_back(0x3B);
  struct Row {
    const char* name;
    Bytes bytes;
    bool endedEarly;
    std::vector<Pixel> pixels;
  } rows[] = {
      {"no end-of-information code", file(noEnd), false, {kRed, kGreen, kBlue, kWhite, kRed, kGreen}},
      {"last sub-block cut short, no terminator or trailer", file(shortBlock), true,
       {kRed, kGreen, kBlue, kClear, kClear, kClear}},
      {"more pixels than the image holds", file(moreThanNeeded), false, {kRed, kGreen, kBlue, kWhite, kRed, kGreen}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const GifResult result = DecodeGif(row.bytes);
    EXPECT_TRUE(result.claimed);
    EXPECT_EQ(result.error, GifError::None);
    EXPECT_EQ(result.endedEarly, row.endedEarly);
    EXPECT_EQ(result.image.alpha, row.endedEarly);  // unreached pixels are transparent
    ExpectPixels(result.image, 3, row.pixels);
  }
}

TEST(GifDecoder, SurvivesTruncationAtEveryByte) {
  for (const auto& path : {TestData() / "gifsuite" / "animated_loop_interlaced.gif",
                           TestData() / "gifsuite" / "static_transparent.gif"}) {
    SCOPED_TRACE(path.filename().string());
    const Bytes whole = ReadFileBytes(path);
    int images = 0;
    for (std::size_t length = 0; length < whole.size(); ++length) {
      SCOPED_TRACE(length);
      const GifResult result = DecodeGif(whole, 0, length);
      EXPECT_EQ(result.claimed, length >= 6);
      if (!result.claimed || !result.image.hasImage) continue;
      ++images;
      EXPECT_EQ(result.image.width, 100);
      EXPECT_EQ(result.image.height, 100);
      EXPECT_EQ(result.image.imageType, image_type::kGif);
    }
    EXPECT_GT(images, 0);
  }
}

TEST(GifDecoder, ReadsTheRangeItIsGivenInPlace) {
  const Bytes gif = SimpleGif(2, 1, {2, 1});
  Bytes array = {'j', 'u', 'n', 'k'};
  Append(array, gif);
  Append(array, {'m', 'o', 'r', 'e'});
  ExpectPixels(DecodeGif(array, 4, gif.size()).image, 2, {kBlue, kGreen});
  EXPECT_FALSE(DecodeGif(array, 4, array.size()).claimed);  // range past the array's end
  EXPECT_FALSE(DecodeGif(array, array.size() + 1, 0).claimed);
}

// ---- Absurd sizes -------------------------------------------------------------------------------

// Records the images asked of the memory backend and refuses every one.
class RefusingBackend final : public ForwardingDibBackend {
 public:
  DibSection CreateDibSection(int32_t, int32_t) override {
    ++requests;
    return {};
  }
  int requests = 0;
};

TEST(GifDecoder, RefusesHugeImagesBeforeAskingForMemory) {
  struct Row {
    const char* name;
    uint16_t width, height;
    int requests;
    GifError error;
  } rows[] = {
      {"65535 x 65535", 65535, 65535, 0, GifError::BadImageSize},
      {"8192 x 8192: one pixel over the engine's limit", 8192, 8192, 0, GifError::BadImageSize},
      {"8191 x 8192: within it (the system then refuses)", 8191, 8192, 1, GifError::OutOfMemory},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes gif = ScreenWithGlobalTable(1, 1);  // a small screen: only the image's size counts
    Append(gif, ImageDescriptor(row.width, row.height, 0));
    Append(gif, ImageData(LiteralCodes(2, {0, 1, 2})));
    RefusingBackend backend;
    InstallDibBackend(&backend);
    c32bppDIB dib;
    cGIFparser parser;
    const bool claimed = parser.LoadStream(gif, dib, 0, gif.size());
    InstallDibBackend(nullptr);
    EXPECT_FALSE(claimed);
    EXPECT_EQ(parser.LastError(), row.error);
    EXPECT_EQ(backend.requests, row.requests);
    EXPECT_EQ(dib.Handle(), BitmapHandle{0});
  }
}

}  // namespace
}  // namespace tarvix::testing
