// The pure decoders on their own, without the image buffer: why an input is refused, and pixels
// written into a caller's buffer whose rows are farther apart than the image is wide.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codecs/bmp_decoder.h"
#include "codecs/gif_decoder.h"
#include "codecs/ico_decoder.h"
#include "codecs/png_decoder.h"

namespace tarvix {
namespace {

using Bytes = std::vector<uint8_t>;

// Paths are relative to TARVIX_TESTDATA; a missing file leaves the stream failed and the result
// empty, which ExpectSameRowsAtAnyStride rejects.
Bytes ReadCorpusFile(const std::string& relative) {
  std::ifstream file(std::filesystem::path(TARVIX_TESTDATA) / relative, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Pixels of a decoder's header size with `padding` bytes of 0xCD after each row.
struct Canvas {
  Canvas(int32_t width, int32_t height, std::size_t padding)
      : stride(static_cast<std::size_t>(width) * 4 + padding), bytes(stride * static_cast<std::size_t>(height), 0) {
    for (std::size_t r = 0; r < static_cast<std::size_t>(height); ++r) {
      // Each row's last padding bytes are set to 0xCD; with padding 0 nothing is written.
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(r * stride + stride - padding), padding, 0xCD);
    }
    buffer = {bytes.data(), width, height, stride};
  }
  // Row y (0 = top) without its padding.
  Bytes Row(int32_t y) const {
    // Copies width * 4 bytes from Row(y), leaving out the padding so that tight and padded rows
    // compare equal.
    const uint8_t* row = buffer.Row(y);
    return Bytes(row, row + buffer.width * 4);
  }
  bool PaddingKept(std::size_t padding) const {
    for (int32_t r = 0; r < buffer.height; ++r) {
      // StoredRow(r) + stride is the end of row r's storage, and the padding is its last bytes.
      const uint8_t* end = buffer.StoredRow(r) + stride;
      for (std::size_t i = 1; i <= padding; ++i) {
        if (*(end - i) != 0xCD) return false;
      }
    }
    return true;
  }
  // Declared before bytes because the bytes initialiser reads stride, and members initialise in
  // declaration order.
  std::size_t stride;
  Bytes bytes;
  PixelBuffer buffer;
};

// Decodes `bytes` with `decode(bytes, padding)` at two strides; the rows must agree and the
// padding must stay as it was.
template <class Decode>
void ExpectSameRowsAtAnyStride(const std::string& name, Decode decode) {
  SCOPED_TRACE(name);
  const Bytes bytes = ReadCorpusFile(name);
  ASSERT_FALSE(bytes.empty());
  // Padding 0 gives the stride the width implies; padding 12 must change no pixel and leave its
  // 0xCD bytes unwritten.
  const Canvas tight = decode(bytes, 0);
  const Canvas padded = decode(bytes, 12);
  // Without rows the comparison loop would check nothing and the test would pass on an empty
  // decode.
  ASSERT_GT(tight.buffer.height, 0);
  for (int32_t y = 0; y < tight.buffer.height; ++y) ASSERT_EQ(tight.Row(y), padded.Row(y)) << "row " << y;
  EXPECT_TRUE(padded.PaddingKept(12));
}

TEST(PureDecoders, WriteTheSameRowsIntoABufferWithAWiderStride) {
  for (const char* name : {"pngsuite/basn6a08.png", "pngsuite/basi3p02.png", "pngsuite/basi4a16.png"}) {
    ExpectSameRowsAtAnyStride(name, [](const Bytes& bytes, std::size_t padding) {
      // Each decoder runs in the same order: read the header, size the canvas from it, then decode
      // into the canvas's buffer.
      PngDecoder decoder(nullptr);
      PngInfo info;
      EXPECT_EQ(decoder.ReadHeader(bytes, info), PngError::None);
      Canvas canvas(info.width, info.height, padding);
      EXPECT_EQ(decoder.Decode(canvas.buffer), PngError::None);
      return canvas;
    });
  }
  for (const char* name : {"gifsuite/static_transparent.gif", "gifsuite/animated_loop_interlaced.gif"}) {
    ExpectSameRowsAtAnyStride(name, [](const Bytes& bytes, std::size_t padding) {
      GifDecoder decoder(bytes);
      GifHeader header;
      EXPECT_EQ(decoder.ReadHeader(header), GifError::None);
      Canvas canvas(header.width, header.height, padding);
      EXPECT_EQ(decoder.Decode(canvas.buffer), GifError::None);
      return canvas;
    });
  }
  for (const char* name : {"bmpsuite/g/rgb24.bmp", "bmpsuite/g/pal8rle.bmp", "bmpsuite/g/pal8topdown.bmp",
                           "bmpsuite/g/rgb32.bmp", "extra/bmp32_v5_straight_alpha.bmp"}) {
    ExpectSameRowsAtAnyStride(name, [](const Bytes& bytes, std::size_t padding) {
      BmpDecoder decoder(bytes);
      BmpImageInfo info;
      EXPECT_EQ(decoder.ReadHeader(info), BmpError::None);
      Canvas canvas(info.width, info.height, padding);
      EXPECT_EQ(decoder.Decode(canvas.buffer), BmpError::None);
      return canvas;
    });
  }
  for (const char* name : {"ico/generated/bmp_32bpp.ico", "ico/generated/bmp_4bpp.ico"}) {
    ExpectSameRowsAtAnyStride(name, [](const Bytes& bytes, std::size_t padding) {
      IcoDecoder decoder;
      // Icon entries are numbered from 1; the PNG icon tested later has no entry 2.
      EXPECT_TRUE(decoder.ReadDirectory(bytes));
      BitmapEntryLayout layout;
      EXPECT_EQ(decoder.CheckBitmapEntry(1, layout), IcoError::None);
      Canvas canvas(layout.width, layout.height, padding);
      IconKind kind;
      EXPECT_EQ(decoder.DecodeBitmapEntry(1, canvas.buffer, kind), IcoError::None);
      return canvas;
    });
  }
}

TEST(PngDecoder, TellsWhyTheBrokenFilesOfThePngSuiteAreRefused) {
  const struct {
    const char* name;
    PngError reason;
  } cases[] = {
      {"xs1n0g01.png", PngError::BadSignature}, {"xs2n0g01.png", PngError::BadSignature},
      {"xs4n0g01.png", PngError::BadSignature}, {"xs7n0g01.png", PngError::BadSignature},
      {"xcrn0g04.png", PngError::BadSignature}, {"xlfn0g04.png", PngError::BadSignature},
      {"xc1n0g08.png", PngError::BadHeader},    {"xc9n2c08.png", PngError::BadHeader},
      {"xd0n2c08.png", PngError::BadHeader},    {"xd3n2c08.png", PngError::BadHeader},
      {"xd9n2c08.png", PngError::BadHeader},    {"xdtn0g01.png", PngError::NoImageData},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PngDecoder decoder(nullptr);
    PngInfo info;
    EXPECT_EQ(decoder.ReadHeader(ReadCorpusFile(std::string("pngsuite/") + c.name), info), c.reason);
  }
  // Cut inside the first chunk after the signature.
  Bytes cut = ReadCorpusFile("pngsuite/basn0g08.png");
  // Twenty bytes keep the eight-byte PNG signature and stop inside the 25-byte IHDR chunk that
  // follows it.
  cut.resize(20);
  PngDecoder decoder(nullptr);
  PngInfo info;
  EXPECT_EQ(decoder.ReadHeader(cut, info), PngError::Truncated);
  // After a refused header, Decode reports NoImageData even for an empty buffer.
  EXPECT_EQ(decoder.Decode(PixelBuffer{}), PngError::NoImageData);  // nothing was read
}

// A GIF89a header and logical screen descriptor; `packed` 0x80 adds a global table of 2 entries.
Bytes GifScreen(uint8_t packed) {
  // Six signature bytes, width 1 and height 1 as little-endian 16-bit values, the packed flags,
  // background index and aspect byte; with 0x80 set and size bits 0 the global table has 2 entries
  // of 3 bytes, black then white.
  Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, packed, 0, 0};
  if (packed & 0x80) gif.insert(gif.end(), {0, 0, 0, 255, 255, 255});
  return gif;
}

TEST(GifDecoder, TellsWhyAnInputIsRefused) {
  const auto withImage = [](Bytes gif, uint16_t width, uint8_t codeSize) {
    // Appends an image descriptor at 0, 0 with the given width (one byte, so below 256), height 1
    // and no local table, then the code size, one 2-byte data sub-block, a 0 terminator and the
    // 0x3B trailer.
    gif.insert(gif.end(), {0x2C, 0, 0, 0, 0, static_cast<uint8_t>(width), 0, 1, 0, 0, codeSize, 2, 0x4C, 0x01, 0, 0x3B});
    return gif;
  };
  const struct {
    const char* what;
    Bytes bytes;
    GifError reason;
  } cases[] = {
      {"not a GIF", {'G', 'I', 'F', '9', '0', 'a', 0, 0, 0, 0, 0, 0, 0}, GifError::BadSignature},
      {"signature alone", {'g', 'i', 'f', '8', '7', 'a'}, GifError::Truncated},
      {"trailer before any image", [] { Bytes g = GifScreen(0x80); g.push_back(0x3B); return g; }(), GifError::NoImage},
      {"no colour table", withImage(GifScreen(0), 1, 2), GifError::NoColourTable},
      {"zero width", withImage(GifScreen(0x80), 0, 2), GifError::BadImageSize},
      {"code size 9", withImage(GifScreen(0x80), 1, 9), GifError::BadCodeSize},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GifDecoder decoder(c.bytes);
    GifHeader header;
    // The six-byte lowercase signature is expected as Truncated, not BadSignature.
    EXPECT_EQ(decoder.ReadHeader(header), c.reason);
  }
  const Bytes one = withImage(GifScreen(0x80), 1, 2);
  GifDecoder good(one);
  GifHeader header;
  ASSERT_EQ(good.ReadHeader(header), GifError::None);
  // The header read succeeds; an empty buffer does not match the 1 x 1 size, so Decode refuses it.
  EXPECT_EQ(good.Decode(PixelBuffer{}), GifError::BadImageSize);  // not the header's size
}

// A bitmap file of `width` x `height` at 24 bits with a 40-byte header and its pixel data.
Bytes Bitmap(int32_t width, int32_t height, uint32_t headerSize = 40, uint32_t compression = 0) {
  // 54 bytes hold the 14-byte file header and the 40-byte info header; fields go in little-endian
  // at offsets 10 (pixel data start), 14 (header size), 18 and 22 (width and height), 26 (planes),
  // 28 (bits) and 30 (compression).
  Bytes bmp(54, 0);
  const auto put32 = [&bmp](std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B';
  bmp[1] = 'M';
  put32(10, 54);
  put32(14, headerSize);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  bmp[26] = 1;
  bmp[28] = 24;
  put32(30, compression);
  if (width > 0 && width < 64 && height > 0 && height < 64) {
    // Pixel data is added only for sizes 1 to 63; each row of width * 3 bytes is padded to four,
    // so 2 x 2 gives 2 rows of 8 bytes, 16 bytes of 0x40. Other sizes get the headers alone.
    bmp.resize(54 + static_cast<std::size_t>((width * 3 + 3) / 4 * 4 * height), 0x40);
  }
  return bmp;
}

TEST(BmpDecoder, TellsWhyAnInputIsRefused) {
  Bytes wrongSignature = Bitmap(2, 2);
  wrongSignature[1] = 'A';
  Bytes cut = Bitmap(2, 2);
  // Removing one byte leaves the pixel data one byte short.
  cut.pop_back();
  const struct {
    const char* what;
    Bytes bytes;
    BmpError reason;
  } cases[] = {
      {"good", Bitmap(2, 2), BmpError::None},
      {"wrong signature", wrongSignature, BmpError::BadSignature},
      {"zero width", Bitmap(0, 2), BmpError::BadDimensions},
      {"unknown header size", Bitmap(2, 2, 41), BmpError::BadHeader},
      {"JPEG inside", Bitmap(2, 2, 40, 4), BmpError::Unsupported},
      {"pixel data cut short", cut, BmpError::Truncated},
      {"more pixels than the buffer holds", Bitmap(1 << 15, 1 << 15), BmpError::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BmpDecoder decoder(c.bytes);
    BmpImageInfo info;
    // The 32768 x 32768 case carries headers only, yet it is expected as TooLarge rather than
    // Truncated.
    EXPECT_EQ(decoder.ReadHeader(info), c.reason);
  }
}

TEST(IcoDecoder, HandsPngEntriesToTheCallerAndChecksBitmapEntries) {
  const Bytes png = ReadCorpusFile("ico/generated/png_256.ico");
  IcoDecoder icon;
  ASSERT_TRUE(icon.ReadDirectory(png));
  ASSERT_TRUE(icon.IsIconPNG(1));
  BitmapEntryLayout layout;
  // A PNG entry is refused as a bitmap entry; its bytes come back through EntryData for a PNG
  // decoder.
  EXPECT_EQ(icon.CheckBitmapEntry(1, layout), IcoError::NotABitmapEntry);
  EXPECT_TRUE(PngDecoder::HasSignature(icon.EntryData(1)));
  EXPECT_EQ(icon.CheckBitmapEntry(2, layout), IcoError::NotABitmapEntry);  // no such entry

  Bytes bitmap = ReadCorpusFile("ico/generated/bmp_24bpp.ico");
  ASSERT_TRUE(icon.ReadDirectory(bitmap));
  ASSERT_EQ(icon.CheckBitmapEntry(1, layout), IcoError::None);
  EXPECT_EQ(layout.width, icon.Width(1));
  // The entry's own header says it is one pixel wider than the directory.
  const uint32_t offset = bitmap[18] | (bitmap[19] << 8) | (bitmap[20] << 16) | (uint32_t{bitmap[21]} << 24);
  // Byte 4 of the entry's bitmap header is the low byte of its width, so adding one makes it one
  // pixel wider than the directory says.
  ++bitmap[offset + 4];
  ASSERT_TRUE(icon.ReadDirectory(bitmap));
  EXPECT_EQ(icon.CheckBitmapEntry(1, layout), IcoError::WidthMismatch);
  // Thirty-two zero bytes are not accepted as a directory.
  EXPECT_FALSE(icon.ReadDirectory(Bytes(32, 0)));
}

}  // namespace
}  // namespace tarvix
