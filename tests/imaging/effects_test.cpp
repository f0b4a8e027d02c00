// Pixels, effects and regions of the image object: single pixels, pixel blocks in every layout,
// the checkerboard, mask colours, the inverse, mirroring, resized copies, regions and the drop
// shadow.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "imaging/gdiplus_bridge.h"

namespace tarvix {
namespace {

using Pixel = std::array<uint8_t, 4>;  // B, G, R, A as stored

// An image of `pixels`, given top row first, left to right.
std::unique_ptr<c32bppDIB> MakeImage(int32_t width, int32_t height, const std::vector<Pixel>& pixels,
                                     bool alpha = true, int32_t type = image_type::kPng) {
  // EXPECT_TRUE stands here because ASSERT_TRUE cannot be used in a function that returns a value;
  // a failed initialize is still reported.
  auto dib = std::make_unique<c32bppDIB>();
  EXPECT_TRUE(dib->InitializeDIB(width, height));
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      // Each pixel is written through Row(y), so `pixels` is listed top row first even though rows
      // are stored bottom-up; the vector needs width * height entries.
      std::memcpy(dib->Row(y) + x * 4, pixels[static_cast<std::size_t>(y * width + x)].data(), 4);
    }
  }
  // The flags are set after the copy because InitializeDIB leaves Alpha true and the type kBlank.
  dib->SetAlpha(alpha);
  dib->SetImageType(type);
  return dib;
}

// Returns the four stored bytes in B, G, R, A order, that is, still premultiplied.
Pixel At(const c32bppDIB& dib, int32_t x, int32_t y) {
  Pixel p;
  std::memcpy(p.data(), dib.Row(y) + x * 4, 4);
  return p;
}

// Copies the buffer in memory order with the bottom row first, so two images can be compared byte
// for byte.
std::vector<uint8_t> PixelBytes(const c32bppDIB& dib) { return {dib.BitsPointer(), dib.BitsPointer() + dib.ByteCount()}; }

// A 3 x 2 image with every kind of pixel: opaque, half transparent, transparent.
//   top row:    (1, 2, 3, 255)   (64, 64, 64, 128)   (0, 0, 0, 0)
//   bottom row: (10, 20, 30, 40) (200, 100, 50, 255) (5, 6, 7, 255)
const std::vector<Pixel> kMixed = {{1, 2, 3, 255}, {64, 64, 64, 128}, {0, 0, 0, 0},
                                   {10, 20, 30, 40}, {200, 100, 50, 255}, {5, 6, 7, 255}};

// ---- Without an image -----------------------------------------------------------------------

TEST(Effects, EveryMemberFailsWithoutAnImageAndChangesNothing) {
  c32bppDIB empty;
  // Preset to 7 so the test shows that a failed GetPixel still writes 0.
  int32_t alpha = 7;
  EXPECT_EQ(empty.GetPixel(0, 0, &alpha), -1);
  EXPECT_EQ(alpha, 0);
  // The block is preset with one byte so the test can show that a failure leaves it as it was.
  ByteBlock block{{9}, 1, 1, true};
  EXPECT_FALSE(empty.GetDIBbits(block));
  EXPECT_EQ(block.bytes, std::vector<uint8_t>{9});
  const std::vector<uint8_t> bytes(64, 1);
  EXPECT_FALSE(empty.SetDIBbits(bytes));
  EXPECT_EQ(empty.CreateRegion(), nullptr);
  EXPECT_FALSE(empty.CreateCheckerBoard());
  EXPECT_FALSE(empty.MakeImageInverse());
  EXPECT_FALSE(empty.MakeTransparent(0xFFFFFF));
  EXPECT_FALSE(empty.MirrorImage(true, true));
  EXPECT_EQ(empty.CreateDropShadow(), nullptr);
  c32bppDIB canvas;
  ASSERT_TRUE(canvas.InitializeDIB(4, 4));
  // The canvas is valid, so the failure can only come from the empty source.
  EXPECT_FALSE(empty.RenderDropShadow_JIT(canvas.LoadDIBinDC(true), 0, 0));
  canvas.LoadDIBinDC(false);
  std::unique_ptr<c32bppDIB> target;
  // With no image to copy, a null target is not filled in.
  empty.CopyImageTo(target);
  EXPECT_EQ(target, nullptr);
  auto existing = MakeImage(1, 1, {{1, 1, 1, 1}});
  c32bppDIB* kept = existing.get();
  // An existing target keeps both its object and its size when the source is empty.
  empty.CopyImageTo(existing, 5, 5);
  EXPECT_EQ(existing.get(), kept);
  EXPECT_EQ(existing->Width(), 1);
  EXPECT_EQ(empty.ImageType(), image_type::kBlank);
}

// ---- GetPixel -------------------------------------------------------------------------------

TEST(Effects, GetPixelReadsStraightOrStoredColourAndItsAlpha) {
  // The colour is returned as R + G * 256 + B * 65536 taken from the stored B, G, R bytes, so the
  // stored (1, 2, 3) gives 3 + 2 * 256 + 1 * 65536. A straight read divides by alpha, so 64 at
  // alpha 128 becomes 64 * 255 / 128 = 127 and 30 at alpha 40 becomes 191. Any point outside the
  // image gives -1 with alpha 0.
  const auto dib = MakeImage(3, 2, kMixed);
  struct Case {
    const char* name;
    int32_t x, y;
    bool premultiplied;
    int32_t color, alpha;
  } cases[] = {
      {"top-left, opaque", 0, 0, false, 3 + 2 * 256 + 1 * 65536, 255},
      {"half transparent, straight", 1, 0, false, 127 + 127 * 256 + 127 * 65536, 128},
      {"half transparent, as stored", 1, 0, true, 64 + 64 * 256 + 64 * 65536, 128},
      {"transparent", 2, 0, false, 0, 0},
      {"alpha 40, straight", 0, 1, false, 30 * 255 / 40 + (20 * 255 / 40) * 256 + (10 * 255 / 40) * 65536, 40},
      {"bottom-right", 2, 1, false, 7 + 6 * 256 + 5 * 65536, 255},
      {"left of the image", -1, 0, false, -1, 0},
      {"above the image", 0, -1, false, -1, 0},
      {"right of the image", 3, 0, false, -1, 0},
      {"below the image", 0, 2, true, -1, 0},
      {"far outside", INT32_MIN, INT32_MAX, false, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Preset to -5 so every case, even an out-of-range one, shows that alpha is written.
    int32_t alpha = -5;
    EXPECT_EQ(dib->GetPixel(c.x, c.y, &alpha, c.premultiplied), c.color);
    EXPECT_EQ(alpha, c.alpha);
  }
  // Called with no alpha pointer and no premultiplied flag, it returns the straight colour.
  EXPECT_EQ(dib->GetPixel(1, 0), 127 + 127 * 256 + 127 * 65536);  // AlphaValue may be left out
}

// ---- GetDIBbits -----------------------------------------------------------------------------

TEST(Effects, GetDIBbitsWithDefaultsIsTheBufferItself) {
  // With default arguments the block has 4-byte B, G, R, A pixels, bottom-up and aligned rows, and
  // covers the whole image, so it matches the buffer exactly; rowSize is 3 * 4 = 12.
  const auto dib = MakeImage(3, 2, kMixed);
  ByteBlock block;
  ASSERT_TRUE(dib->GetDIBbits(block));
  EXPECT_EQ(block.bytes, PixelBytes(*dib));
  EXPECT_EQ(block.rowSize, 12);
  EXPECT_EQ(block.rows, 2);
  EXPECT_TRUE(block.twoDimensional);
  // With the two-dimensional flag false only that flag in the block changes; the bytes are the
  // same.
  ASSERT_TRUE(dib->GetDIBbits(block, false));
  EXPECT_EQ(block.bytes, PixelBytes(*dib));
  EXPECT_FALSE(block.twoDimensional);
}

// The arguments run: block, two-dimensional, B-G-R order, four bytes, word-aligned, bottom-up, x,
// y, width, height, premultiplied. A width or height of 0 means up to the image edge. Three-byte
// rows of 9 bytes are padded with zeros to 12, and two columns (6 bytes) are padded to 8. The cut
// rectangle at (2, 1) with size 5 x 9 shrinks to the single pixel there. A straight read of alpha
// 0 stays zero and does not divide.
TEST(Effects, GetDIBbitsLaysTheBlockOutAsAsked) {
  const auto dib = MakeImage(3, 2, kMixed);
  struct Case {
    const char* name;
    bool bgr, fourBytes, aligned, bottomUp, premultiplied;
    int32_t x, y, width, height;
    int32_t rowSize, rows;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"top-down",
       true, true, true, false, true, 0, 0, 0, 0, 12, 2,
       {1, 2, 3, 255, 64, 64, 64, 128, 0, 0, 0, 0, 10, 20, 30, 40, 200, 100, 50, 255, 5, 6, 7, 255}},
      {"R, G, B order",
       false, true, true, true, true, 0, 0, 0, 0, 12, 2,
       {30, 20, 10, 40, 50, 100, 200, 255, 7, 6, 5, 255, 3, 2, 1, 255, 64, 64, 64, 128, 0, 0, 0, 0}},
      {"3 bytes, word-aligned rows padded with zeros",
       true, false, true, true, true, 0, 0, 0, 0, 12, 2,
       {10, 20, 30, 200, 100, 50, 5, 6, 7, 0, 0, 0, 1, 2, 3, 64, 64, 64, 0, 0, 0, 0, 0, 0}},
      {"3 bytes, two columns, word-aligned to 8",
       true, false, true, false, true, 1, 0, 2, 0, 8, 2,
       {64, 64, 64, 0, 0, 0, 0, 0, 200, 100, 50, 5, 6, 7, 0, 0}},
      {"3 bytes, unaligned",
       true, false, false, false, true, 1, 0, 2, 0, 6, 2,
       {64, 64, 64, 0, 0, 0, 200, 100, 50, 5, 6, 7}},
      {"straight colour; alpha 0 stays zero",
       true, true, true, false, false, 0, 0, 0, 1, 12, 1,
       {1, 2, 3, 255, 127, 127, 127, 128, 0, 0, 0, 0}},
      {"straight colour, alpha 40",
       true, true, true, true, false, 0, 1, 1, 1, 4, 1,
       {10 * 255 / 40, 20 * 255 / 40, 30 * 255 / 40, 40}},
      {"sub-rectangle, R, G, B, 3 bytes, unaligned, top-down",
       false, false, false, false, true, 1, 1, 1, 1, 3, 1,
       {50, 100, 200}},
      {"rectangle cut at the right and bottom edges",
       true, true, true, true, true, 2, 1, 5, 9, 4, 1,
       {5, 6, 7, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBlock block;
    // The premultiplied flag is passed last, after the rectangle.
    ASSERT_TRUE(dib->GetDIBbits(block, true, c.bgr, c.fourBytes, c.aligned, c.bottomUp, c.x, c.y, c.width, c.height,
                                c.premultiplied));
    // rowSize includes any alignment padding, so it can exceed width times pixel size.
    EXPECT_EQ(block.rowSize, c.rowSize);
    EXPECT_EQ(block.rows, c.rows);
    EXPECT_EQ(block.bytes, c.bytes);
  }
}

// Each of these rectangles starts outside the image or has a negative size. A refusal leaves the
// caller's block unchanged, which the preset byte 42 proves.
TEST(Effects, GetDIBbitsRefusesRectanglesThatLeaveNothing) {
  const auto dib = MakeImage(3, 2, kMixed);
  struct Case {
    const char* name;
    int32_t x, y, width, height;
  } cases[] = {
      {"negative x", -1, 0, 0, 0},         {"negative y", 0, -1, 0, 0},
      {"x at the right edge", 3, 0, 0, 0}, {"y at the bottom edge", 0, 2, 0, 0},
      {"x far out", INT32_MAX, 0, 1, 1},   {"negative width", 0, 0, -1, 1},
      {"negative height", 0, 0, 1, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ByteBlock block{{42}, 1, 1, false};
    EXPECT_FALSE(dib->GetDIBbits(block, true, true, true, true, true, c.x, c.y, c.width, c.height));
    EXPECT_EQ(block.bytes, std::vector<uint8_t>{42});
  }
  // A huge size is cut to the image rather than overflowing.
  ByteBlock block;
  // Starting at (1, 1), INT32_MAX is cut to the 2 remaining columns and 1 remaining row, so
  // rowSize is 2 * 4 = 8 with no overflow.
  ASSERT_TRUE(dib->GetDIBbits(block, true, true, true, true, true, 1, 1, INT32_MAX, INT32_MAX));
  EXPECT_EQ(block.rowSize, 8);
  EXPECT_EQ(block.rows, 1);
}

// ---- SetDIBbits -----------------------------------------------------------------------------

TEST(Effects, SetDIBbitsWithThreeBytePixelsIntoAFreshBufferGivesAnOpaqueImage) {
  // The call passes B-G-R order with 3-byte pixels and keeps the defaults of aligned, bottom-up
  // and the whole image. Each 6-byte row is padded to 8, and the first row of the input is the
  // bottom image row, so (4, 5, 6) lands at (1, 1) and (7, 8, 9) at (0, 0).
  c32bppDIB dib;
  ASSERT_TRUE(dib.InitializeDIB(2, 2));
  // Word-aligned rows of 8 bytes, bottom row first.
  const std::vector<uint8_t> rows = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  ASSERT_TRUE(dib.SetDIBbits(rows, true, false));
  // Writing 3-byte pixels to the whole of a fresh buffer sets every alpha byte to 255 and turns
  // Alpha off.
  EXPECT_FALSE(dib.Alpha());
  EXPECT_EQ(At(dib, 0, 0), (Pixel{7, 8, 9, 255}));
  EXPECT_EQ(At(dib, 1, 1), (Pixel{4, 5, 6, 255}));
  EXPECT_EQ(dib.ImageType(), image_type::kBlank);  // the type is the caller's business
}

// Default 4-byte input is treated as straight colour and premultiplied with truncation: 200 * 100
// / 255 = 78.4 gives 78, and 10 * 100 / 255 = 3.9 gives 3. An alpha of 0 clears the colour.
TEST(Effects, SetDIBbitsPremultipliesStraightAlpha) {
  c32bppDIB dib;
  ASSERT_TRUE(dib.InitializeDIB(2, 1));
  const std::vector<uint8_t> pixels = {200, 10, 10, 100, 9, 9, 9, 0};
  ASSERT_TRUE(dib.SetDIBbits(pixels));
  EXPECT_TRUE(dib.Alpha());
  EXPECT_EQ(At(dib, 0, 0), (Pixel{78, 3, 3, 100}));
  EXPECT_EQ(At(dib, 1, 0), (Pixel{0, 0, 0, 0}));
}

// Word-aligned 3-byte input pads 6 bytes to 8. In the last case a width of 7 is cut to the 2
// columns that remain from x = 1, so the trailing 99s are never read.
TEST(Effects, SetDIBbitsReadsEveryLayout) {
  // Into the top-right 2 x 1 corner of an opaque 3 x 2 image: (11, 12, 13) left, (21, 22, 23) right.
  struct Case {
    const char* name;
    bool bgr, fourBytes, aligned, bottomUp;
    int32_t x, y, width, height;
    std::vector<uint8_t> bytes;
    Pixel left, right;
  } cases[] = {
      {"B, G, R, A", true, true, true, true, 1, 0, 2, 1, {11, 12, 13, 255, 21, 22, 23, 255},
       {11, 12, 13, 255}, {21, 22, 23, 255}},
      {"R, G, B, A", false, true, true, true, 1, 0, 2, 1, {13, 12, 11, 255, 23, 22, 21, 255},
       {11, 12, 13, 255}, {21, 22, 23, 255}},
      {"B, G, R word-aligned", true, false, true, true, 1, 0, 2, 1, {11, 12, 13, 21, 22, 23, 0, 0},
       {11, 12, 13, 255}, {21, 22, 23, 255}},
      {"R, G, B unaligned", false, false, false, false, 1, 0, 2, 1, {13, 12, 11, 23, 22, 21},
       {11, 12, 13, 255}, {21, 22, 23, 255}},
      {"size cut to the image, extra bytes ignored", true, false, false, true, 1, 0, 7, 1,
       {11, 12, 13, 21, 22, 23, 99, 99, 99}, {11, 12, 13, 255}, {21, 22, 23, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The base is opaque with Alpha false and type kBitmap; the checks at (0, 0) and (1, 1) show
    // that pixels outside the rectangle stay untouched.
    auto dib = MakeImage(3, 2, std::vector<Pixel>(6, Pixel{1, 1, 1, 255}), false, image_type::kBitmap);
    ASSERT_TRUE(dib->SetDIBbits(c.bytes, c.bgr, c.fourBytes, c.aligned, c.bottomUp, c.x, c.y, c.width, c.height));
    EXPECT_EQ(At(*dib, 1, 0), c.left);
    EXPECT_EQ(At(*dib, 2, 0), c.right);
    EXPECT_EQ(At(*dib, 0, 0), (Pixel{1, 1, 1, 255}));
    EXPECT_EQ(At(*dib, 1, 1), (Pixel{1, 1, 1, 255}));
  }
  // Bottom-up against top-down: the block's first row lands at the bottom or the top.
  for (const bool bottomUp : {true, false}) {
    SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
    auto dib = MakeImage(1, 2, std::vector<Pixel>(2, Pixel{0, 0, 0, 255}), false);
    // In the 1 x 2 image, bottom-up input puts its first row (blue 1) at image row 1, and top-down
    // input puts it at row 0.
    ASSERT_TRUE(dib->SetDIBbits(std::vector<uint8_t>{1, 1, 1, 255, 2, 2, 2, 255}, true, true, true, bottomUp));
    EXPECT_EQ(At(*dib, 0, bottomUp ? 1 : 0)[0], 1);
    EXPECT_EQ(At(*dib, 0, bottomUp ? 0 : 1)[0], 2);
  }
}

// The byte counts needed are: 4-byte rows 3 * 4 * 2 = 24; aligned 3-byte rows of 9 padded to 12,
// giving 24; unaligned rows of 9, giving 18; a 2 x 1 block of 4-byte pixels, giving 8. One byte
// fewer is refused, and so is any rectangle starting outside the image or with a negative size.
TEST(Effects, SetDIBbitsRefusesShortOrMisplacedInputAndWritesNothing) {
  struct Case {
    const char* name;
    bool fourBytes, aligned;
    int32_t x, y, width, height;
    std::size_t bytes;
  } cases[] = {
      {"4-byte rows, one byte short", true, true, 0, 0, 0, 0, 3 * 4 * 2 - 1},
      {"aligned 3-byte rows, one byte short", false, true, 0, 0, 0, 0, 12 * 2 - 1},
      {"unaligned 3-byte rows, one byte short", false, false, 0, 0, 0, 0, 9 * 2 - 1},
      {"sub-rectangle, one byte short", true, true, 1, 1, 2, 1, 7},
      {"no bytes", true, true, 0, 0, 0, 0, 0},
      {"negative x", true, true, -1, 0, 1, 1, 64},
      {"negative y", true, true, 0, -1, 1, 1, 64},
      {"x beyond the image", true, true, 3, 0, 1, 1, 64},
      {"y beyond the image", true, true, 0, INT32_MAX, 1, 1, 64},
      {"negative width", true, true, 0, 0, -2, 1, 64},
      {"negative height", true, true, 0, 0, 1, INT32_MIN, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dib = MakeImage(3, 2, kMixed);
    const std::vector<uint8_t> before = PixelBytes(*dib);
    const std::vector<uint8_t> input(c.bytes, 0xEE);
    EXPECT_FALSE(dib->SetDIBbits(input, true, c.fourBytes, c.aligned, true, c.x, c.y, c.width, c.height));
    // A refusal writes nothing, not even partly, and leaves the Alpha flag as it was.
    EXPECT_EQ(PixelBytes(*dib), before);
    EXPECT_TRUE(dib->Alpha());
  }
  // Exactly enough bytes is enough, even for huge sizes cut to the image.
  auto dib = MakeImage(3, 2, kMixed);
  // From (1, 1) the huge size shrinks to 2 x 1 pixels, so 8 bytes are just enough.
  EXPECT_TRUE(dib->SetDIBbits(std::vector<uint8_t>(8, 0xEE), true, true, true, true, 1, 1, INT32_MAX, INT32_MAX));
}

// A premultiplied read written back with the same options gives the same pixels, for every
// combination of options and a few rectangles.
TEST(Effects, GetAndSetDIBbitsRoundTripInEveryLayout) {
  // The five low bits of `options` choose every combination of the two-dimensional, B-G-R,
  // four-byte, aligned and bottom-up flags; the 0 sizes in "whole" mean up to the edge.
  const auto source = MakeImage(3, 2, kMixed);
  struct Rect {
    const char* name;
    int32_t x, y, width, height;
  } rects[] = {{"whole", 0, 0, 0, 0}, {"right column", 2, 0, 1, 2}, {"bottom row", 0, 1, 3, 1}, {"cut", 1, 1, 9, 9}};
  for (const Rect& r : rects) {
    for (int options = 0; options < 32; ++options) {
      const bool twoD = options & 1, bgr = options & 2, fourBytes = options & 4, aligned = options & 8,
                 bottomUp = options & 16;
      SCOPED_TRACE(::testing::Message() << r.name << ", options " << options);
      ByteBlock block;
      ASSERT_TRUE(source->GetDIBbits(block, twoD, bgr, fourBytes, aligned, bottomUp, r.x, r.y, r.width, r.height));
      // The bytes hold exactly rowSize * rows, padding included, with nothing left over.
      ASSERT_EQ(block.bytes.size(), static_cast<std::size_t>(block.rowSize) * static_cast<std::size_t>(block.rows));
      // 4-byte pixels go into a blank image; 3-byte colours into the same alphas with colours cleared.
      std::unique_ptr<c32bppDIB> copy;
      // A fresh buffer is all zero, so 4-byte pixels outside the rectangle read as 0.
      if (fourBytes) {
        copy = std::make_unique<c32bppDIB>();
        ASSERT_TRUE(copy->InitializeDIB(3, 2));
      } else {
        copy = MakeImage(3, 2, kMixed);
        // Writing 18 zero bytes as unaligned 3-byte rows clears every colour of the kMixed copy,
        // and the inside checks expect its alphas to stay equal to the source's.
        ASSERT_TRUE(copy->SetDIBbits(std::vector<uint8_t>(18, 0), true, false, false));
      }
      ASSERT_TRUE(copy->SetDIBbits(block.bytes, bgr, fourBytes, aligned, bottomUp, r.x, r.y, r.width, r.height));
      for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
          // A size of 0 stretches to the edge; the "cut" rectangle at (1, 1) with size 9 x 9
          // covers x 1 to 2 on row 1 only.
          const bool inside = x >= r.x && y >= r.y && (r.width == 0 || x < r.x + r.width) &&
                              (r.height == 0 || y < r.y + r.height);
          // Compares the stored premultiplied colour, which is what the round trip is meant to
          // keep.
          const int32_t expected = inside ? source->GetPixel(x, y, nullptr, true) : 0;
          EXPECT_EQ(copy->GetPixel(x, y, nullptr, true), expected) << x << "," << y;
          if (inside) {
            EXPECT_EQ(At(*copy, x, y)[3], At(*source, x, y)[3]) << x << "," << y;
          }
        }
      }
    }
  }
}

// ---- Regions --------------------------------------------------------------------------------

TEST(Effects, CreateRegionMakesEachStyleAndMovesIt) {
  // Row 0: solid, solid, clear, solid; row 1: clear everywhere; row 2: clear, solid, clear, clear.
  const Pixel s{0, 0, 0, 9}, c{0, 0, 0, 0};
  // In a rectangle {left, top, right, bottom}, right and bottom are exclusive, and alpha 9 counts
  // as solid. Style 0 gives the bounding box of all solid pixels. Style 1 gives one span per row,
  // from the first to the last solid pixel. Style 2 gives one rectangle per run of solid pixels.
  // The all-clear row 1 adds nothing. The offsets are added to every edge, and at the extremes the
  // sums saturate: INT32_MAX + 4 stays INT32_MAX.
  const auto dib = MakeImage(4, 3, {s, s, c, s, c, c, c, c, c, s, c, c});
  struct Case {
    const char* name;
    int32_t style, dx, dy;
    std::vector<RegionRect> rects;
  } cases[] = {
      {"bounding box", 0, 0, 0, {{0, 0, 4, 3}}},
      {"row spans", 1, 0, 0, {{0, 0, 4, 1}, {1, 2, 2, 3}}},
      {"exact shape", 2, 0, 0, {{0, 0, 2, 1}, {3, 0, 4, 1}, {1, 2, 2, 3}}},
      {"exact shape moved", 2, 10, -5, {{10, -5, 12, -4}, {13, -5, 14, -4}, {11, -3, 12, -2}}},
      {"bounding box moved by extremes saturates", 0, INT32_MAX, INT32_MIN,
       {{INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN + 3}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const RegionHandle region = dib->CreateRegion(k.style, k.dx, k.dy);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->Rects(), k.rects);
  }
  // Only styles 0 to 2 are accepted; any other value gives no region.
  EXPECT_EQ(dib->CreateRegion(3), nullptr);
  EXPECT_EQ(dib->CreateRegion(-1), nullptr);
  // Without Alpha every style is the whole image.
  const auto opaque = MakeImage(4, 3, std::vector<Pixel>(12, c), false);
  for (int32_t style = 0; style <= 2; ++style) {
    const RegionHandle region = opaque->CreateRegion(style, 1, 2);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->Rects(), (std::vector<RegionRect>{{1, 2, 5, 5}}));
  }
  // Nothing solid: no region.
  EXPECT_EQ(MakeImage(2, 1, {c, c})->CreateRegion(2), nullptr);
}

// ---- Effects in place -----------------------------------------------------------------------

TEST(Effects, CheckerBoardPaintsCutSquaresWhiteAtTheTopLeft) {
  // The squares are 12 pixels wide, and a square is white when its column plus its row is even.
  // (29, 23) lies in column 2, row 1, so it is grey; (17, 29) lies in column 1, row 2, so it is
  // grey too. The last column of squares is cut at the image edge at x 24 to 29.
  c32bppDIB dib;
  ASSERT_TRUE(dib.InitializeDIB(30, 30));
  ASSERT_TRUE(dib.CreateCheckerBoard(12));
  const Pixel white{255, 255, 255, 255}, grey{192, 192, 192, 255};
  struct Case {
    int32_t x, y;
    Pixel expected;
  } cases[] = {{0, 0, white},  {11, 11, white}, {12, 0, grey},   {23, 11, grey}, {24, 0, white},
               {29, 0, white}, {0, 12, grey},   {12, 12, white}, {0, 24, white}, {29, 29, white},
               {29, 23, grey}, {17, 29, grey}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(At(dib, c.x, c.y), c.expected);
  }
  // The board is opaque, so Alpha is off and the type marks it as a checkerboard.
  EXPECT_FALSE(dib.Alpha());
  EXPECT_EQ(dib.ImageType(), image_type::kCheckerBoard);

  // Colours are 0x00BBGGRR; sizes below 1 are refused and change nothing.
  ASSERT_TRUE(dib.CreateCheckerBoard(1, 0x0000FF, 0xFF0000));
  // 0x0000FF puts 0xFF in red, so the stored B, G, R is (0, 0, 255); with 1-pixel squares the
  // neighbour takes 0xFF0000, which is blue.
  EXPECT_EQ(At(dib, 0, 0), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(At(dib, 1, 0), (Pixel{255, 0, 0, 255}));
  const std::vector<uint8_t> before = PixelBytes(dib);
  EXPECT_FALSE(dib.CreateCheckerBoard(0));
  EXPECT_FALSE(dib.CreateCheckerBoard(-12));
  EXPECT_EQ(PixelBytes(dib), before);
  // A size beyond the image is one square.
  ASSERT_TRUE(dib.CreateCheckerBoard(INT32_MAX));
  EXPECT_EQ(At(dib, 29, 29), white);
}

// Opaque pixels that match the key 0x00BBGGRR become all zero. This switches Alpha on and changes
// kBitmap to kBitmapPremultipliedAlpha. Passing true as the second argument paints the fully
// transparent pixels back as the opaque key and restores both flags.
TEST(Effects, MakeTransparentClearsTheKeyAndRevertBringsItBack) {
  const Pixel white{255, 255, 255, 255}, red{0, 0, 255, 255};
  auto dib = MakeImage(2, 2, {white, red, red, white}, false, image_type::kBitmap);
  ASSERT_TRUE(dib->MakeTransparent(0xFFFFFF));
  EXPECT_EQ(At(*dib, 0, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(At(*dib, 1, 1), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(At(*dib, 1, 0), red);
  EXPECT_TRUE(dib->Alpha());
  EXPECT_EQ(dib->ImageType(), image_type::kBitmapPremultipliedAlpha);

  ASSERT_TRUE(dib->MakeTransparent(0xFFFFFF, true));
  EXPECT_EQ(At(*dib, 0, 0), white);
  EXPECT_EQ(At(*dib, 1, 1), white);
  EXPECT_FALSE(dib->Alpha());
  EXPECT_EQ(dib->ImageType(), image_type::kBitmap);

  // No pixel of the key: nothing changes, not even the flags.
  ASSERT_TRUE(dib->MakeTransparent(0x00FF00));
  EXPECT_FALSE(dib->Alpha());
  EXPECT_EQ(dib->ImageType(), image_type::kBitmap);
  // Only opaque pixels match the key: red at alpha 128 stays.
  auto half = MakeImage(1, 1, {{0, 0, 128, 128}});
  // 0x000080 is red 128, stored as (0, 0, 128), but its alpha of 128 is not opaque, so the pixel
  // is kept.
  ASSERT_TRUE(half->MakeTransparent(0x000080));
  EXPECT_EQ(At(*half, 0, 0), (Pixel{0, 0, 128, 128}));
}

// Each pixel is turned into straight colour, inverted, and premultiplied again. For blue 10 at
// alpha 128: 10 * 255 / 128 = 19, then 255 - 19 = 236, then 236 * 128 / 255 = 118. A transparent
// pixel stays zero, and neither flag changes.
TEST(Effects, MakeImageInverseInvertsTheStraightColour) {
  auto dib = MakeImage(3, 1, {{10, 20, 30, 128}, {0, 0, 255, 255}, {0, 0, 0, 0}}, true, image_type::kPng);
  ASSERT_TRUE(dib->MakeImageInverse());
  EXPECT_EQ(At(*dib, 0, 0), (Pixel{118, 108, 98, 128}));
  EXPECT_EQ(At(*dib, 1, 0), (Pixel{255, 255, 0, 255}));
  EXPECT_EQ(At(*dib, 2, 0), (Pixel{0, 0, 0, 0}));
  EXPECT_TRUE(dib->Alpha());
  EXPECT_EQ(dib->ImageType(), image_type::kPng);
}

TEST(Effects, MirrorImageFlipsAlongTheAskedAxes) {
  const Pixel a{1, 0, 0, 255}, b{2, 0, 0, 255}, c{3, 0, 0, 255}, d{4, 0, 0, 255}, e{5, 0, 0, 255}, f{6, 0, 0, 255};
  struct Case {
    const char* name;
    bool x, y;
    std::vector<Pixel> expected;
  } cases[] = {
      {"left-right", true, false, {c, b, a, f, e, d}},
      {"top-bottom", false, true, {d, e, f, a, b, c}},
      {"both", true, true, {f, e, d, c, b, a}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto dib = MakeImage(3, 2, {a, b, c, d, e, f});
    ASSERT_TRUE(dib->MirrorImage(k.x, k.y));
    // The expected image is built with MakeImage, so the two are compared in the same byte order.
    EXPECT_EQ(PixelBytes(*dib), PixelBytes(*MakeImage(3, 2, k.expected)));
  }
  auto dib = MakeImage(3, 2, {a, b, c, d, e, f});
  // Asking for neither axis is refused, and the pixels stay as they were.
  EXPECT_FALSE(dib->MirrorImage(false, false));
  EXPECT_EQ(At(*dib, 0, 0), a);
}

// ---- Drop shadow ----------------------------------------------------------------------------

TEST(Effects, DropShadowGrowsByTwiceTheDepthLimitedToTen) {
  // The shadow grows by twice the depth on each axis, with the depth held between 0 and 10. Depth
  // 4 gives 3 + 8 = 11 by 2 + 8 = 10; negative depths give 0, and anything above 10 gives 10, for
  // 23 x 22. The gdiToken is passed on to the shadow.
  const auto dib = MakeImage(3, 2, kMixed);
  dib->gdiToken(77);
  struct Case {
    int32_t depth, width, height;
  } cases[] = {{4, 11, 10}, {0, 3, 2}, {-3, 3, 2}, {10, 23, 22}, {15, 23, 22}, {INT32_MIN, 3, 2}, {INT32_MAX, 23, 22}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const auto shadow = dib->CreateDropShadow(c.depth);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->Width(), c.width);
    EXPECT_EQ(shadow->Height(), c.height);
    EXPECT_TRUE(shadow->Alpha());
    EXPECT_EQ(shadow->ImageType(), image_type::kBitmapPremultipliedAlpha);
    EXPECT_EQ(shadow->gdiToken(), 77u);
  }
  EXPECT_EQ(PixelBytes(*dib), PixelBytes(*MakeImage(3, 2, kMixed)));  // the source is left alone
}

TEST(Effects, DropShadowOfDepthZeroKeepsTheAlphaInTheColour) {
  const auto dib = MakeImage(3, 2, kMixed);
  // With depth 0 each shadow pixel is the shadow colour premultiplied by the source alpha; for
  // example the alpha 128 pixel gets blue 0x30 * 128 / 255 = 24.
  const auto shadow = dib->CreateDropShadow(0, 0x3080FF);  // red FF, green 80, blue 30
  ASSERT_NE(shadow, nullptr);
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      const uint8_t alpha = At(*dib, x, y)[3];
      const Pixel expected{static_cast<uint8_t>(0x30 * alpha / 255), static_cast<uint8_t>(0x80 * alpha / 255),
                           static_cast<uint8_t>(0xFF * alpha / 255), alpha};
      EXPECT_EQ(At(*shadow, x, y), expected);
    }
  }
}

// Depth 1 makes a 3 x 3 averaging window that counts pixels outside the source as alpha 0, so
// every shadow row sees the single source row. For example 525 / 9 = 58.3 truncates to 58, and the
// default grey 0xC0 then gives 192 * 58 / 255 = 43.
TEST(Effects, DropShadowBlursTheAlphaOverTheWindow) {
  // One row of alpha 90, 180, 255; depth 1 makes a 5 x 3 shadow averaging 3 x 3 windows.
  const auto dib = MakeImage(3, 1, {{0, 0, 0, 90}, {0, 0, 0, 180}, {0, 0, 0, 255}});
  const auto shadow = dib->CreateDropShadow(1);
  ASSERT_NE(shadow, nullptr);
  ASSERT_EQ(shadow->Width(), 5);
  ASSERT_EQ(shadow->Height(), 3);
  // Every row sees the source row: window sums 90, 270, 525, 435, 255 over 9 pixels.
  const uint8_t alphas[5] = {10, 30, 58, 48, 28};
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 5; ++x) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      const uint8_t a = alphas[x];
      const uint8_t grey = static_cast<uint8_t>(0xC0 * a / 255);  // 58 gives 43
      EXPECT_EQ(At(*shadow, x, y), (Pixel{grey, grey, grey, a}));
    }
  }
  // A fully opaque area stays the plain colour inside.
  const auto block = MakeImage(5, 5, std::vector<Pixel>(25, Pixel{0, 0, 0, 255}))->CreateDropShadow(2, 0x0000FF);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(At(*block, 4, 4), (Pixel{0, 0, 255, 255}));
  EXPECT_EQ(At(*block, 0, 0)[3], 255 / 25);
}

TEST(Effects, RenderDropShadowDrawsTheShadowOntoADeviceContext) {
  const auto dib = MakeImage(1, 1, {{0, 0, 0, 255}});
  c32bppDIB canvas;
  ASSERT_TRUE(canvas.InitializeDIB(6, 6));
  // One 100-pixel square covers the whole 6 x 6 canvas, turning it opaque white.
  ASSERT_TRUE(canvas.CreateCheckerBoard(100, 0xFFFFFF));  // opaque white
  const DeviceContext dc = canvas.LoadDIBinDC(true);
  // Depth 0, black, at 100 %: the one opaque pixel lands at (2, 3).
  ASSERT_TRUE(dib->RenderDropShadow_JIT(dc, 2, 3, 0, 0x000000, 100));
  canvas.LoadDIBinDC(false);
  EXPECT_EQ(At(canvas, 2, 3), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(At(canvas, 3, 3), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(At(canvas, 2, 2), (Pixel{255, 255, 255, 255}));
  // At 50 % the grey shadow mixes with the white below.
  const DeviceContext again = canvas.LoadDIBinDC(true);
  ASSERT_TRUE(dib->RenderDropShadow_JIT(again, 0, 0, 0, 0x000000, 50));
  canvas.LoadDIBinDC(false);
  // At 50 % the shadow alpha is about 127, so the white blue byte becomes 255 * (255 - 127) / 255
  // = 128.
  EXPECT_EQ(At(canvas, 0, 0)[0], 255 * (255 - 127) / 255);
  // Rendering leaves no captured area open on the backend.
  EXPECT_EQ(MemoryBackendLiveCaptures(), 0);
}

// ---- Copies ---------------------------------------------------------------------------------

TEST(Effects, CopyImageToAtTheSameSizeCopiesBytesAndSettings) {
  // The copy takes the bytes, Alpha, type, gdiToken and interpolation setting, but not the
  // original format bytes unless asked for.
  auto source = MakeImage(3, 2, kMixed, true, image_type::kPng);
  source->gdiToken(5);
  source->HighQualityInterpolation(true);
  source->SetOriginalFormat({1, 2, 3});
  std::unique_ptr<c32bppDIB> target;
  source->CopyImageTo(target);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(PixelBytes(*target), PixelBytes(*source));
  EXPECT_TRUE(target->Alpha());
  EXPECT_EQ(target->ImageType(), image_type::kPng);
  EXPECT_EQ(target->gdiToken(), 5u);
  EXPECT_TRUE(target->HighQualityInterpolation());
  EXPECT_TRUE(target->OriginalFormat().empty());

  // An existing target of another size is re-made at this size; the original bytes come on request.
  auto existing = MakeImage(1, 1, {{9, 9, 9, 9}}, false, image_type::kBitmap);
  c32bppDIB* kept = existing.get();
  // The existing object is re-made in place, so the pointer stays the same; the fourth argument
  // true also copies the original format bytes.
  source->CopyImageTo(existing, 3, 2, true);
  ASSERT_EQ(existing.get(), kept);
  EXPECT_EQ(existing->Width(), 3);
  EXPECT_EQ(existing->Height(), 2);
  EXPECT_EQ(PixelBytes(*existing), PixelBytes(*source));
  EXPECT_EQ(existing->ImageType(), image_type::kPng);
  EXPECT_TRUE(existing->Alpha());
  EXPECT_EQ(existing->OriginalFormat(), (std::vector<uint8_t>{1, 2, 3}));

  // Sizes no buffer can have change nothing.
  source->CopyImageTo(existing, INT32_MIN, 2);
  source->CopyImageTo(existing, INT32_MIN, INT32_MIN);
  source->CopyImageTo(existing, 65536, 65536);
  EXPECT_EQ(existing.get(), kept);
  EXPECT_EQ(existing->Width(), 3);
}

// A negative width mirrors left to right and a negative height mirrors top to bottom, and the
// target takes the absolute size. Nearest keeps each pixel whole. Bilinear, going from 2 to 4
// columns, blends one inner column to 127. HighQualityInterpolation on the source picks bilinear.
TEST(Effects, CopyImageToResizesAndMirrorsThroughTheEngine) {
  // Opaque black and white side by side; the checks read the blue byte of the top row.
  const Pixel black{0, 0, 0, 255}, white{255, 255, 255, 255};
  struct Case {
    const char* name;
    bool bilinear;
    int32_t width, height;
    std::vector<uint8_t> blues;
  } cases[] = {
      {"nearest, wider", false, 4, 2, {0, 0, 255, 255}},
      {"bilinear, wider", true, 4, 2, {0, 127, 255, 255}},
      {"nearest, mirrored", false, -2, 1, {255, 0}},
      {"nearest, mirrored and wider", false, -4, 3, {255, 255, 0, 0}},
      {"bilinear, mirrored and wider", true, -4, -2, {255, 127, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = MakeImage(2, 1, {black, white}, false, image_type::kBitmap);
    source->HighQualityInterpolation(c.bilinear);
    std::unique_ptr<c32bppDIB> target;
    source->CopyImageTo(target, c.width, c.height);
    ASSERT_NE(target, nullptr);
    ASSERT_EQ(target->Width(), static_cast<int32_t>(c.blues.size()));
    ASSERT_EQ(target->Height(), c.height < 0 ? -c.height : c.height);
    EXPECT_EQ(target->ImageType(), image_type::kBitmap);
    EXPECT_FALSE(target->Alpha());
    for (int32_t y = 0; y < target->Height(); ++y) {
      for (int32_t x = 0; x < target->Width(); ++x) {
        EXPECT_EQ(At(*target, x, y)[0], c.blues[static_cast<std::size_t>(x)]) << x << "," << y;
        // Alpha is only required to be 254 or more, which leaves room for rounding when
        // resampling.
        EXPECT_GE(At(*target, x, y)[3], 254) << x << "," << y;
      }
    }
  }
  // Top-bottom mirroring of a column.
  auto column = MakeImage(1, 2, {black, white});
  std::unique_ptr<c32bppDIB> target;
  column->CopyImageTo(target, 1, -2);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(At(*target, 0, 0), white);
  EXPECT_EQ(At(*target, 0, 1), black);
}

// A GDI+ bridge that only records the drawing it was asked for.
class DrawingRecorder final : public IGdiPlusBridge {
 public:
  // Every loader and the PNG saver fail. RenderWithGdiPlus only records its arguments and reports
  // success without drawing, so the target keeps whatever the copy put in it beforehand.
  bool isGDIplusOk(uint32_t&, bool) override { return true; }
  bool LoadWithGdiPlus(const std::string&, c32bppDIB&, uint32_t) override { return false; }
  bool LoadWithGdiPlus(const uint8_t*, std::size_t, c32bppDIB&, uint32_t) override { return false; }
  bool SaveToPNG(std::vector<uint8_t>&, const c32bppDIB&, uint32_t) override { return false; }
  bool RenderWithGdiPlus(const c32bppDIB&, DeviceContext dc, float, int32_t opacity, int32_t destX, int32_t destY,
                         int32_t destWidth, int32_t destHeight, int32_t, int32_t, int32_t srcWidth, int32_t srcHeight,
                         bool highQuality, int32_t, uint32_t, float) override {
    calls.push_back({dc, opacity, destX, destY, destWidth, destHeight, srcWidth, srcHeight, highQuality});
    return true;
  }
  struct Call {
    DeviceContext dc;
    int32_t opacity, destX, destY, destWidth, destHeight, srcWidth, srcHeight;
    bool highQuality;
  };
  std::vector<Call> calls;
};

// The memory backend with GDI+ allowed.
class GdiPlusAllowed final : public ForwardingDibBackend {
 public:
  // Returning no capability flags, unlike AlphaBlendOffered which includes kNoGdiPlus, lets
  // isGDIplusEnabled(true) take effect.
  uint32_t InitialCapabilityFlags() override { return 0; }
};

TEST(Effects, CopyImageToResizesThroughGdiPlusWhenItIsEnabled) {
  GdiPlusAllowed backend;
  DrawingRecorder recorder;
  // Both hooks must be installed before the source is made and the copy is run; each is
  // uninstalled with nullptr afterwards.
  InstallDibBackend(&backend);
  InstallGdiPlusBridge(&recorder);
  auto source = MakeImage(3, 2, kMixed);
  source->isGDIplusEnabled(true);
  const int liveContexts = MemoryBackendLiveCounts().deviceContexts;
  std::unique_ptr<c32bppDIB> target;
  // The negative width is passed to the bridge unchanged (destWidth -6), so GDI+ does the
  // mirroring, while the target itself is 6 wide.
  source->CopyImageTo(target, -6, 4);
  InstallGdiPlusBridge(nullptr);
  ASSERT_TRUE(source->isGDIplusEnabled());
  ASSERT_EQ(recorder.calls.size(), 1u);
  const DrawingRecorder::Call& call = recorder.calls[0];
  EXPECT_NE(call.dc, 0u);
  EXPECT_EQ(call.opacity, 100);
  EXPECT_EQ(call.destX, 0);
  EXPECT_EQ(call.destWidth, -6);
  EXPECT_EQ(call.destHeight, 4);
  EXPECT_EQ(call.srcWidth, 3);
  EXPECT_EQ(call.srcHeight, 2);
  // High quality is requested even though the source's HighQualityInterpolation was left at its
  // default.
  EXPECT_TRUE(call.highQuality);
  ASSERT_NE(target, nullptr);
  EXPECT_EQ(target->Width(), 6);
  EXPECT_TRUE(target->isGDIplusEnabled());
  EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, liveContexts);  // the target's context is gone again

  // Drawn over a reused target of the same size, the old pixels do not show through.
  std::memset(target->BitsPointer(), 0xFF, target->ByteCount());
  InstallGdiPlusBridge(&recorder);
  source->CopyImageTo(target, -6, 4);
  InstallGdiPlusBridge(nullptr);
  EXPECT_EQ(recorder.calls.size(), 2u);
  EXPECT_EQ(PixelBytes(*target), std::vector<uint8_t>(target->ByteCount(), 0));
  // The images are destroyed while the backend they were made with is still installed.
  target.reset();
  source.reset();
  InstallDibBackend(nullptr);
}

// The memory backend offering the system's alpha blending; counts the blends asked for.
class AlphaBlendOffered final : public ForwardingDibBackend {
 public:
  // The backend offers AlphaBlend and is AlphaBlend-friendly but rules out GDI+; the Windows 9x
  // case adds kWin9x through extraFlags.
  explicit AlphaBlendOffered(uint32_t extraFlags) : flags_(capability::kHasAlphaBlend |
                                                           capability::kAlphaBlendFriendly |
                                                           capability::kNoGdiPlus | extraFlags) {}
  uint32_t InitialCapabilityFlags() override { return flags_; }
  // Only counts the call and reports success; no pixels are drawn.
  bool AlphaBlend(DeviceContext, int32_t, int32_t, int32_t, int32_t, DeviceContext, int32_t, int32_t, int32_t, int32_t,
                  uint8_t, bool) override {
    ++blends;
    return true;
  }
  int blends = 0;

 private:
  uint32_t flags_;
};

// The same resize either goes through one AlphaBlend call or, when kWin9x is set, is resampled by
// the engine with no blend call at all.
TEST(Effects, CopyImageToResizesWithAlphaBlendExceptOnWindows9x) {
  struct Case {
    const char* name;
    uint32_t flags;
    int blends;
  } cases[] = {{"Windows NT family: drawn by the system", 0, 1},
               {"Windows 9x family: resampled by the engine", capability::kWin9x, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AlphaBlendOffered backend(c.flags);
    // The backend lives on the stack, so it is uninstalled only after the inner scope has
    // destroyed the images.
    InstallDibBackend(&backend);
    {
      auto source = MakeImage(2, 1, {{0, 0, 0, 255}, {255, 255, 255, 255}}, false);
      ASSERT_TRUE(source->isAlphaBlendFriendly());
      std::unique_ptr<c32bppDIB> target;
      source->CopyImageTo(target, 4, 1);
      EXPECT_EQ(backend.blends, c.blends);
      EXPECT_TRUE(source->isAlphaBlendFriendly());  // switched back on afterwards
      ASSERT_NE(target, nullptr);
      // The engine's nearest resampling from 2 to 4 columns puts black at x = 1 and white at x =
      // 2.
      if (c.blends == 0) {
        EXPECT_EQ(At(*target, 1, 0)[0], 0);
        EXPECT_EQ(At(*target, 2, 0)[0], 255);
      }
    }
    InstallDibBackend(nullptr);
  }
}

}  // namespace
}  // namespace tarvix
