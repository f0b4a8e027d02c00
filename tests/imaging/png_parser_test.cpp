// The PNG decoder's own decisions: what it claims, what it refuses, how it treats damaged,
// short and unusual files, and the pixels of the cases where the conversion rules matter.
#include "imaging/png_parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "codecs/png_decoder.h"
#include "imaging/dib_backend.h"
#include "os/runtime_fault.h"
#include "os/zlib_binding.h"
#include "tests/imaging/png_builder.h"
#include "tests/imaging/png_test_support.h"
#include "tests/imaging/recording_backend.h"

namespace tarvix::testing {
namespace {

using Pixel = std::array<uint8_t, 4>;  // B, G, R, A as stored

// Rows of filter type 0 from the given samples.
Bytes Unfiltered(const std::vector<Bytes>& rows) {
  Bytes out;
  for (const Bytes& row : rows) {
    out.push_back(0);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

Bytes Palette(int entries) {
  Bytes p;
  for (int i = 0; i < entries; ++i) p.insert(p.end(), {uint8_t(10 + i), uint8_t(20 + i), uint8_t(30 + i)});
  return p;
}

TEST(PngDecoder, CorruptSuiteFilesEndAsDescribedWithAndWithoutZlib) {
  // claimed: the signature matched. Two files are damaged only in a CRC, which is checked only
  // when a zlib library is present.
  struct Row {
    const char* file;
    bool claimed;
    bool imageWithZlib;
    bool imageWithoutZlib;
  } rows[] = {
      {"xs1n0g01.png", false, false, false}, {"xs2n0g01.png", false, false, false},
      {"xs4n0g01.png", false, false, false}, {"xs7n0g01.png", false, false, false},
      {"xcrn0g04.png", false, false, false}, {"xlfn0g04.png", false, false, false},
      {"xc1n0g08.png", true, false, false},  {"xc9n2c08.png", true, false, false},
      {"xd0n2c08.png", true, false, false},  {"xd3n2c08.png", true, false, false},
      {"xd9n2c08.png", true, false, false},  {"xdtn0g01.png", true, false, false},
      {"xhdn0g08.png", true, false, true},   {"xcsn0g01.png", true, false, true},
  };
  EXPECT_EQ(PngSuiteFiles(true).size(), std::size(rows));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    const auto bytes = ReadFileBytes(PngSuite() / row.file);
    ASSERT_FALSE(bytes.empty());
    const Decoded withZlib = DecodePng(bytes, true);
    const Decoded withoutZlib = DecodePng(bytes, false);
    EXPECT_EQ(withZlib.claimed, row.claimed);
    EXPECT_EQ(withoutZlib.claimed, row.claimed);
    if (ZlibProbeFinds()) {
      EXPECT_EQ(withZlib.hasImage, row.imageWithZlib);
    }
    EXPECT_EQ(withoutZlib.hasImage, row.imageWithoutZlib);
  }
}

TEST(PngDecoder, OwnInflateGivesTheSameBuffersAsZlibOnTheWholeSuite) {
  if (!ZlibProbeFinds()) GTEST_SKIP() << "no zlib library here";
  for (const auto& path : PngSuiteFiles(false)) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = ReadFileBytes(path);
    const Decoded viaZlib = DecodePng(bytes, true);
    const Decoded own = DecodePng(bytes, false);
    ASSERT_TRUE(viaZlib.hasImage);
    EXPECT_EQ(own.width, viaZlib.width);
    EXPECT_EQ(own.alpha, viaZlib.alpha);
    EXPECT_TRUE(own.bits == viaZlib.bits);
  }
}

TEST(PngDecoder, ClaimsOnlyBySignatureAndReadsTheGivenRangeInPlace) {
  const Bytes png = PngBuilder().Header(1, 1, 8, 0).Data(Unfiltered({{0x40}})).End().Build();
  Bytes embedded = {1, 2, 3, 4, 5};
  embedded.insert(embedded.end(), png.begin(), png.end());
  embedded.insert(embedded.end(), {9, 9, 9});

  const Decoded inRange = DecodePng(embedded, true, 5, png.size());
  ASSERT_TRUE(inRange.hasImage);
  EXPECT_EQ(inRange.Pixel(0, 0), (Pixel{0x40, 0x40, 0x40, 255}));

  const Decoded shifted = DecodePng(embedded, true, 4, png.size());
  EXPECT_FALSE(shifted.claimed);
  EXPECT_FALSE(shifted.hasImage);

  Bytes tooShort(png.begin(), png.begin() + 7);
  EXPECT_FALSE(DecodePng(tooShort).claimed);
}

TEST(PngDecoder, HeaderFaultsAreClaimedButLeaveTheBufferEmpty) {
  struct Row {
    const char* name;
    Bytes png;
  } rows[] = {
      {"width 0", PngBuilder().Header(0, 1, 8, 0).Data(Unfiltered({{}})).End().Build()},
      {"colour type 2 at 4 bits", PngBuilder().Header(1, 1, 4, 2).Data(Unfiltered({{0}})).End().Build()},
      {"palette at 16 bits", PngBuilder().Header(1, 1, 16, 3).Data(Unfiltered({{0, 0}})).End().Build()},
      {"interlace method 2", PngBuilder().Header(1, 1, 8, 0, 2).Data(Unfiltered({{0}})).End().Build()},
      {"more than 67,108,863 pixels", PngBuilder().Header(8193, 8192, 1, 0).Data(Unfiltered({{0}})).End().Build()},
      {"last chunk IDAT without IEND", PngBuilder().Header(1, 1, 8, 0).Data(Unfiltered({{7}})).Build()},
      {"no IDAT", PngBuilder().Header(1, 1, 8, 0).End().Build()},
      {"chunk length beyond 2^31 - 1",
       PngBuilder().Header(1, 1, 8, 0).Raw({0x80, 0, 0, 0, 'I', 'D', 'A', 'T'}).Build()},
      {"chunk running past the end", PngBuilder().Header(1, 1, 8, 0).Raw({0, 0, 0, 50, 'I', 'D', 'A', 'T', 1, 2}).Build()},
      {"PLTE length not a multiple of 3",
       PngBuilder().Header(1, 1, 8, 3).Chunk("PLTE", {1, 2, 3, 4}).Data(Unfiltered({{0}})).End().Build()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const bool zlib : {true, false}) {
      const Decoded d = DecodePng(row.png, zlib);
      EXPECT_TRUE(d.claimed);
      EXPECT_FALSE(d.hasImage);
    }
  }
}

TEST(PngDecoder, RunningPositionOverflowIsPassedToTheCaller) {
  // 8 + 0x7FFFFFF0 + 12 no longer fits a signed 32-bit number.
  const Bytes png = PngBuilder().Raw({0x7F, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T'}).Build();
  c32bppDIB dib;
  dib.DestroyDIB();
  EXPECT_THROW(cPNGparser().LoadStream(png, dib, 0, png.size(), 0), OverflowFault);
  EXPECT_EQ(dib.Handle(), 0u);
}

TEST(PngDecoder, HugeHeaderIsRefusedBeforeAnythingIsAllocated) {
  RecordingBackend backend;
  InstallDibBackend(&backend);
  // 100,000 x 100,000 pixels promised by 20 bytes of image data.
  const Bytes png = PngBuilder().Header(100000, 100000, 8, 6).Data(Unfiltered({{0, 0, 0, 0}})).End().Build();
  const Decoded d = DecodePng(png, false);
  InstallDibBackend(nullptr);
  EXPECT_TRUE(d.claimed);
  EXPECT_FALSE(d.hasImage);
  EXPECT_EQ(backend.largest, 0);
}

TEST(PngDecoder, ShortImageDataLeavesTransparentZeroRows) {
  // Two rows promised, one delivered: the second reads as filter 0 with zero samples.
  const Bytes png = PngBuilder().Header(1, 2, 8, 6).Data(Unfiltered({{10, 20, 30, 255}})).End().Build();
  for (const bool zlib : {true, false}) {
    SCOPED_TRACE(zlib ? "zlib" : "own inflate");
    const Decoded d = DecodePng(png, zlib);
    ASSERT_TRUE(d.hasImage);
    EXPECT_EQ(d.Pixel(0, 0), (Pixel{30, 20, 10, 255}));
    EXPECT_EQ(d.Pixel(0, 1), (Pixel{0, 0, 0, 0}));
  }
}

TEST(PngDecoder, ImageDataLongerThanTheImageFails) {
  const Bytes png = PngBuilder().Header(1, 1, 8, 0).Data(Unfiltered({{1}, {2}})).End().Build();
  for (const bool zlib : {true, false}) {
    EXPECT_FALSE(DecodePng(png, zlib).hasImage);
  }
}

TEST(PngDecoder, StreamRefusedByZlibFallsBackToOwnInflate) {
  // A wrong Adler-32 and a damaged zlib header: the library refuses both; the own decoder
  // does not look at either.
  Bytes data = StoredZlib(Unfiltered({{0x11, 0x22, 0x33}}));
  Bytes badAdler = data;
  badAdler.back() ^= 0xFF;
  Bytes badHeader = data;
  badHeader[1] ^= 0x01;
  for (const Bytes* stream : {&badAdler, &badHeader}) {
    const Bytes png = PngBuilder().Header(1, 1, 8, 2).Chunk("IDAT", *stream).End().Build();
    const Decoded d = DecodePng(png, true);
    ASSERT_TRUE(d.hasImage);
    EXPECT_EQ(d.Pixel(0, 0), (Pixel{0x33, 0x22, 0x11, 255}));
  }
}

TEST(PngDecoder, StreamRefusedByOwnInflateStillGetsTheLibrarysChance) {
  // A stored block with the row, then a final dynamic block whose literal/length code is a lone
  // one-bit code for the end of block: the library accepts that incomplete code, the own
  // inflate does not. So the image decodes where there is a library, and only there.
  const Bytes stream = {0x78, 0x01,                                // zlib header
                        0x00, 0x02, 0x00, 0xFD, 0xFF, 0x00, 0x80,  // stored block: filter 0, grey 0x80
                        0x05, 0xC0, 0x81, 0x00, 0x00, 0x00, 0x00,  // BFINAL 1, BTYPE 2, HLIT 257, HDIST 1,
                        0x00, 0x90, 0xFF, 0x6B, 0x00, 0x00,        // HCLEN 18: codes for 18 and 1, then
                                                                   // 256 zeros, 1, 1, end of block
                        0x82, 0x00, 0x81};                         // Adler-32
  const Bytes png = PngBuilder().Header(1, 1, 8, 0).Chunk("IDAT", stream).End().Build();
  EXPECT_FALSE(DecodePng(png, false).hasImage);
  if (!ZlibProbeFinds()) GTEST_SKIP() << "no zlib library here";
  const Decoded d = DecodePng(png, true);
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.Pixel(0, 0), (Pixel{0x80, 0x80, 0x80, 255}));
}

// `png` with the byte at `at` of its image data (the IDAT payloads end to end) changed, and the
// CRC of its chunk made good again.
Bytes WithImageDataByteChanged(const Bytes& png, std::size_t at) {
  PngBuilder out;
  std::size_t pos = 8, seen = 0;
  while (pos + 12 <= png.size()) {
    const std::size_t length = (std::size_t(png[pos]) << 24) | (std::size_t(png[pos + 1]) << 16) |
                               (std::size_t(png[pos + 2]) << 8) | png[pos + 3];
    if (length > png.size() - pos - 12) break;
    const std::string type(png.begin() + std::ptrdiff_t(pos + 4), png.begin() + std::ptrdiff_t(pos + 8));
    Bytes data(png.begin() + std::ptrdiff_t(pos + 8), png.begin() + std::ptrdiff_t(pos + 8 + length));
    if (type == "IDAT") {
      if (at >= seen && at < seen + length) data[at - seen] ^= 0x5A;
      seen += length;
    }
    out.Chunk(type, data);
    pos += 12 + length;
  }
  return out.Build();
}

struct OrderOutcome {
  PngError walk = PngError::None;
  PngError decode = PngError::None;
  bool alpha = false;
  Bytes pixels;
};

OrderOutcome DecodeInOrder(const Bytes& png, ZlibCaller* zlib, PngInflateOrder order) {
  OrderOutcome o;
  PngDecoder decoder(zlib, order);
  PngInfo info;
  o.walk = decoder.ReadHeader(png, info);
  if (o.walk != PngError::None) return o;
  o.pixels.assign(std::size_t(info.width) * std::size_t(info.height) * 4, 0);
  o.decode = decoder.Decode({o.pixels.data(), info.width, info.height, std::size_t(info.width) * 4});
  o.alpha = decoder.HasAlpha();
  return o;
}

// The own streaming inflate first, or the library first: every suite file and the larger images
// of the extra corpus (whose data fills the own inflate's window many times), and every good one
// with its image data damaged at the start, the middle and near the end, ends alike (verdict,
// pixels even after a failure, alpha), with and without a library.
TEST(PngDecoder, BothInflateOrdersEndEverySuiteFileAndDamagedStreamAlike) {
  std::unique_ptr<ZlibCaller> library;
  std::string name;
  int kind = 0;
  bool cdeclFlag = false, compress2 = false;
  if (FindZlib(name, kind, cdeclFlag, compress2, false)) library = ZlibCaller::Bind(name, cdeclFlag);
  int decoded = 0;
  const std::filesystem::path extra = std::filesystem::path(TARVIX_TESTDATA) / "extra";
  const std::vector<std::filesystem::path> larger = {extra / "rgba256_softalpha.png", extra / "rgba256_softalpha_adam7.png",
                                                     extra / "rgba200_softalpha.png"};
  for (const bool corrupt : {false, true}) {
    std::vector<std::filesystem::path> files = PngSuiteFiles(corrupt);
    if (!corrupt) files.insert(files.end(), larger.begin(), larger.end());
    for (const auto& path : files) {
      const Bytes bytes = ReadFileBytes(path);
      std::vector<std::pair<std::string, Bytes>> inputs = {{"as it is", bytes}};
      if (!corrupt) {
        for (const std::size_t at : {std::size_t(3), std::size_t(40), bytes.size() / 4, bytes.size() / 2}) {
          inputs.emplace_back("image data byte " + std::to_string(at) + " changed", WithImageDataByteChanged(bytes, at));
        }
      }
      for (const auto& [variant, png] : inputs) {
        for (ZlibCaller* zlib : {library.get(), static_cast<ZlibCaller*>(nullptr)}) {
          SCOPED_TRACE(path.filename().string() + ", " + variant + (zlib ? ", with zlib" : ", without zlib"));
          const OrderOutcome own = DecodeInOrder(png, zlib, PngInflateOrder::OwnFirst);
          const OrderOutcome first = DecodeInOrder(png, zlib, PngInflateOrder::LibraryFirst);
          EXPECT_EQ(own.walk, first.walk);
          EXPECT_EQ(own.decode, first.decode);
          EXPECT_EQ(own.alpha, first.alpha);
          EXPECT_TRUE(own.pixels == first.pixels);
          decoded += own.walk == PngError::None && own.decode == PngError::None;
        }
      }
    }
  }
  EXPECT_GT(decoded, 300);
}

TEST(PngDecoder, DamagedCrcsFailOnlyWhenZlibIsPresent) {
  if (!ZlibProbeFinds()) GTEST_SKIP() << "no zlib library here";
  const Bytes badIdat =
      PngBuilder().Header(1, 1, 8, 0).Chunk("IDAT", StoredZlib(Unfiltered({{5}})), false).End().Build();
  EXPECT_FALSE(DecodePng(badIdat, true).hasImage);
  EXPECT_TRUE(DecodePng(badIdat, false).hasImage);

  // A damaged tRNS is dropped: the image decodes as if it had none.
  const Bytes badTrns = PngBuilder()
                            .Header(1, 1, 8, 2)
                            .Chunk("tRNS", {0, 1, 0, 2, 0, 3}, false)
                            .Data(Unfiltered({{1, 2, 3}}))
                            .End()
                            .Build();
  const Decoded d = DecodePng(badTrns, true);
  ASSERT_TRUE(d.hasImage);
  EXPECT_FALSE(d.alpha);
  EXPECT_EQ(d.Pixel(0, 0), (Pixel{3, 2, 1, 255}));
  // Without zlib the CRC is not read and the key applies.
  EXPECT_EQ(DecodePng(badTrns, false).Pixel(0, 0), (Pixel{0, 0, 0, 0}));
}

TEST(PngDecoder, ColourKeysAndPaletteAlpha) {
  // RGB key on the low bytes of the tRNS samples.
  const Bytes keyed = PngBuilder()
                          .Header(2, 1, 8, 2)
                          .Chunk("tRNS", {0, 1, 0, 2, 0, 3})
                          .Data(Unfiltered({{1, 2, 3, 1, 2, 4}}))
                          .End()
                          .Build();
  const Decoded k = DecodePng(keyed);
  ASSERT_TRUE(k.hasImage);
  EXPECT_TRUE(k.alpha);
  EXPECT_EQ(k.Pixel(0, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(k.Pixel(1, 0), (Pixel{4, 2, 1, 255}));

  const Bytes unkeyed = PngBuilder().Header(1, 1, 8, 2).Data(Unfiltered({{1, 2, 3}})).End().Build();
  EXPECT_FALSE(DecodePng(unkeyed).alpha);

  // A 3-entry palette alpha table: entries 3 and beyond are opaque.
  const Bytes paletted = PngBuilder()
                             .Header(4, 1, 8, 3)
                             .Chunk("PLTE", Palette(5))
                             .Chunk("tRNS", {0, 128, 255})
                             .Data(Unfiltered({{0, 1, 2, 4}}))
                             .End()
                             .Build();
  const Decoded p = DecodePng(paletted);
  ASSERT_TRUE(p.hasImage);
  EXPECT_EQ(p.Pixel(0, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(p.Pixel(1, 0), (Pixel{31 * 128 / 255, 21 * 128 / 255, 11 * 128 / 255, 128}));
  EXPECT_EQ(p.Pixel(3, 0), (Pixel{34, 24, 14, 255}));

  // A tRNS too short for RGB is dropped.
  const Bytes shortKey =
      PngBuilder().Header(1, 1, 8, 2).Chunk("tRNS", {0, 1}).Data(Unfiltered({{0, 1, 0}})).End().Build();
  EXPECT_FALSE(DecodePng(shortKey).alpha);
}

TEST(PngDecoder, PaletteIndexBeyondThePaletteFailsUnlessTransparent) {
  const Bytes beyond =
      PngBuilder().Header(2, 1, 8, 3).Chunk("PLTE", Palette(2)).Data(Unfiltered({{0, 5}})).End().Build();
  EXPECT_FALSE(DecodePng(beyond).hasImage);

  const Bytes transparentBeyond = PngBuilder()
                                      .Header(2, 1, 8, 3)
                                      .Chunk("PLTE", Palette(2))
                                      .Chunk("tRNS", {255, 255, 255, 255, 255, 0})
                                      .Data(Unfiltered({{0, 5}}))
                                      .End()
                                      .Build();
  const Decoded d = DecodePng(transparentBeyond);
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.Pixel(1, 0), (Pixel{0, 0, 0, 0}));
}

TEST(PngDecoder, EveryColourAndAlphaPairIsPremultipliedByTruncation) {
  // Row a holds alpha a; column c holds red c, green 255 - c, blue c / 2.
  std::vector<Bytes> rows;
  for (int a = 0; a < 256; ++a) {
    Bytes row;
    for (int c = 0; c < 256; ++c) row.insert(row.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c / 2), uint8_t(a)});
    rows.push_back(row);
  }
  const Decoded d = DecodePng(PngBuilder().Header(256, 256, 8, 6).Data(Unfiltered(rows)).End().Build());
  ASSERT_TRUE(d.hasImage);
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      const Pixel expected = {uint8_t(c / 2 * a / 255), uint8_t((255 - c) * a / 255), uint8_t(c * a / 255), uint8_t(a)};
      ASSERT_EQ(d.Pixel(c, a), expected) << "colour " << c << " alpha " << a;
    }
  }
}

TEST(PngDecoder, SixteenBitSamplesUseOnlyTheirHighBytes) {
  // Red 0xFF?? and alpha 0x80??: red 255 x 128 \ 255 = 128, whatever the low bytes hold.
  const Bytes png = PngBuilder()
                        .Header(1, 1, 16, 6)
                        .Data(Unfiltered({{0xFF, 0x12, 0x00, 0x34, 0x00, 0x56, 0x80, 0xFE}}))
                        .End()
                        .Build();
  const Decoded d = DecodePng(png);
  ASSERT_TRUE(d.hasImage);
  EXPECT_EQ(d.Pixel(0, 0), (Pixel{0, 0, 128, 128}));
}

TEST(PngDecoder, SubByteGreyAndPaletteImagesWithoutPlte) {
  // 2-bit grey: samples 0..3 are levels 0, 85, 170, 255.
  const Decoded grey = DecodePng(PngBuilder().Header(4, 1, 2, 0).Data(Unfiltered({{0b00011011}})).End().Build());
  ASSERT_TRUE(grey.hasImage);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(grey.Pixel(x, 0)[0], x * 85);

  // A 1-bit palette image without PLTE is black and white.
  const Decoded bw = DecodePng(PngBuilder().Header(2, 1, 1, 3).Data(Unfiltered({{0b01000000}})).End().Build());
  ASSERT_TRUE(bw.hasImage);
  EXPECT_EQ(bw.Pixel(0, 0), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(bw.Pixel(1, 0), (Pixel{255, 255, 255, 255}));
}

TEST(PngDecoder, UnknownFilterIsKeptInPlainImagesAndFatalInInterlacedOnes) {
  // Filter byte 7 on the second row.
  Bytes filtered = {0, 10, 7, 20};
  const Decoded plain = DecodePng(PngBuilder().Header(1, 2, 8, 0).Data(filtered).End().Build());
  ASSERT_TRUE(plain.hasImage);
  EXPECT_EQ(plain.Pixel(0, 1)[0], 20);

  // 1 x 2 interlaced: pass 1 holds row 0, pass 7 holds row 1; the filter byte 7 is in pass 7.
  const Decoded interlaced = DecodePng(PngBuilder().Header(1, 2, 8, 0, 1).Data(filtered).End().Build());
  EXPECT_TRUE(interlaced.claimed);
  EXPECT_FALSE(interlaced.hasImage);
}

TEST(PngDecoder, ChunksAfterIendAreIgnored) {
  const Bytes png =
      PngBuilder().Header(1, 1, 8, 0).Data(Unfiltered({{9}})).End().Raw({0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3}).Build();
  EXPECT_TRUE(DecodePng(png).hasImage);
}

TEST(PngDecoder, InputCutAnywhereNeverCrashesAndNeverDecodesAnImage) {
  const auto bytes = ReadFileBytes(PngSuite() / "basn6a08.png");
  ASSERT_FALSE(bytes.empty());
  for (std::size_t n = 0; n + 12 < bytes.size(); ++n) {
    SCOPED_TRACE(n);
    // Cut before the IEND chunk is complete: the walk ends in error, nothing is decoded.
    const Decoded d = DecodePng(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n)), n % 2 == 0);
    EXPECT_FALSE(d.hasImage);
  }
}

TEST(PngDecoder, LoadFileMatchesLoadStream) {
  const auto path = PngSuite() / "basi6a16.png";
  const auto bytes = ReadFileBytes(path);
  FileHandle file = OpenFileHandle(path.string(), true);
  ASSERT_TRUE(file.IsValid());
  file.Seek(13);  // read from offset 0 whatever the position
  c32bppDIB dib;
  EXPECT_TRUE(cPNGparser().LoadFile(file, path.string(), dib, 0));
  ASSERT_NE(dib.Handle(), 0u);
  const Decoded viaStream = DecodePng(bytes);
  EXPECT_TRUE(std::equal(viaStream.bits.begin(), viaStream.bits.end(), dib.BitsPointer()));
}

}  // namespace
}  // namespace tarvix::testing
