// The shared support routines: alpha classification, regions from alpha, grey-scale weights,
// scan-line arithmetic, byte order and address arithmetic.
#include "codecs/parsers.h"
#include "os/runtime_library.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"

namespace tarvix {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- ClassifyAlpha --------------------------------------------------------------------------

TEST(ClassifyAlpha, DecidesAndNormalisesAsTheScanFindsTheImage) {
  // Pixels are B, G, R, A in memory order.
  struct Row {
    const char* name;
    Bytes pixels;
    // Code handed in; the cases pass 0 to run the scan, and the case with -1 comes back with code
    // 1, hasAlpha false and its alpha byte set to 255.
    int32_t codeIn;
    bool normalize;
    int32_t code;
    bool hasAlpha;
    Bytes after;
  } rows[] = {
      {"every pixel opaque", {10, 20, 30, 255, 0, 0, 0, 255}, 0, true, 1, false, {10, 20, 30, 255, 0, 0, 0, 255}},
      {"fourth byte never used becomes opaque", {5, 6, 7, 0, 0, 0, 0, 0}, 0, true, 1, false,
       {5, 6, 7, 255, 0, 0, 0, 255}},
      {"fourth byte never used, not normalised", {5, 6, 7, 0}, 0, false, 1, false, {5, 6, 7, 0}},
      {"only 0,0,0,0 beside opaque pixels", {0, 0, 0, 0, 9, 9, 9, 255}, 0, true, 7, true, {0, 0, 0, 0, 9, 9, 9, 255}},
      {"colours within their alpha", {50, 50, 50, 100, 0, 0, 0, 0, 1, 2, 3, 255}, 0, true, 7, true,
       {50, 50, 50, 100, 0, 0, 0, 0, 1, 2, 3, 255}},
      {"colour above its alpha", {200, 10, 10, 100, 1, 2, 3, 255}, 0, true, 6, true, {78, 3, 3, 100, 1, 2, 3, 255}},
      {"colour above its alpha, not normalised", {200, 10, 10, 100}, 0, false, 6, true, {200, 10, 10, 100}},
      {"straight image's hidden colours are cleared", {200, 10, 10, 100, 7, 7, 7, 0}, 0, true, 6, true,
       {78, 3, 3, 100, 0, 0, 0, 0}},
      {"colour under alpha 0, then an opaque pixel", {1, 0, 0, 0, 9, 9, 9, 255}, 0, true, 6, true,
       {0, 0, 0, 0, 9, 9, 9, 255}},
      {"colour under alpha 0, then a valid premultiplied pixel", {0, 0, 5, 0, 10, 10, 10, 50}, 0, true, 6, true,
       {0, 0, 0, 0, 1, 1, 1, 50}},
      {"colour under alpha 0 after the visible pixels", {10, 10, 10, 50, 3, 3, 3, 0}, 0, true, 6, true,
       {1, 1, 1, 50, 0, 0, 0, 0}},
      {"code -1 skips the scan", {200, 10, 10, 100}, -1, true, 1, false, {200, 10, 10, 255}},
      {"no pixels", {}, 0, true, 1, false, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes pixels = row.pixels;
    // Starts as the opposite of the expected answer, so a case passes only if ClassifyAlpha writes
    // hasAlpha itself.
    bool hasAlpha = !row.hasAlpha;
    int32_t code = row.codeIn;
    // An empty vector is passed as nullptr with zero pixels; otherwise the bytes form one row of
    // four-byte pixels, so the width is size / 4.
    ClassifyAlpha(pixels.empty() ? nullptr : pixels.data(), static_cast<int32_t>(pixels.size() / 4), 1,
                  row.normalize, hasAlpha, code);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(hasAlpha, row.hasAlpha);
    // When the image proves straight, normalising premultiplies by truncation: in the "colour
    // above its alpha" case 200 * 100 / 255 = 78.4 gives 78 and 10 * 100 / 255 = 3.9 gives 3, and
    // pixels under alpha 0 lose their colour.
    EXPECT_EQ(pixels, row.after);
  }
}

TEST(ClassifyAlpha, PremultipliesEveryColourAndAlphaPairByTruncation) {
  // One pixel per colour/alpha pair; colours above their alpha make the image straight.
  Bytes pixels;
  // Row a of the 256 x 256 image holds alpha a for every colour c, with blue c, green 255 - c and
  // red c, so every pair appears and pairs such as colour 255 under alpha 0 make the image
  // straight.
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      pixels.insert(pixels.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c), uint8_t(a)});
    }
  }
  bool hasAlpha = false;
  int32_t code = 0;
  ClassifyAlpha(pixels.data(), 256, 256, true, hasAlpha, code);
  ASSERT_EQ(code, kAlphaStraight);
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      // Pixel (c, a) sits at index a * 256 + c, taken in size_t before scaling by four bytes.
      const uint8_t* p = &pixels[(static_cast<std::size_t>(a) * 256 + c) * 4];
      // Colour 200 under alpha 100 is expected as 78, and alpha 255 leaves the colour unchanged.
      const auto expect = [a](int colour) { return a == 255 ? colour : colour * a / 255; };
      ASSERT_EQ(p[0], expect(c)) << "c " << c << " a " << a;
      ASSERT_EQ(p[1], expect(255 - c)) << "c " << c << " a " << a;
      ASSERT_EQ(p[3], a);
    }
  }
}

// ---- Regions from alpha -----------------------------------------------------------------------

// An image drawn as text, top row first: '#' opaque, 'o' alpha 1 (still solid), '.' transparent.
void Draw(c32bppDIB& image, const std::vector<std::string>& picture) {
  // An empty picture gives a 0 x 0 image; every string is taken to be as long as the first.
  const auto width = static_cast<int32_t>(picture.empty() ? 0 : picture[0].size());
  // A failing ASSERT_TRUE returns only from Draw; the calling test keeps running, so a failed
  // initialise shows up as later failures there.
  ASSERT_TRUE(image.InitializeDIB(width, static_cast<int32_t>(picture.size())));
  for (int32_t y = 0; y < image.Height(); ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const char c = picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      // Only the alpha byte, at offset 3 of each four-byte pixel, is written; the colour bytes
      // stay as InitializeDIB left them.
      image.Row(y)[x * 4 + 3] = static_cast<uint8_t>(c == '#' ? 255 : c == 'o' ? 1 : 0);
    }
  }
}

// Rectangles are left, top, right, bottom with right and bottom exclusive; style 0 yields one
// enclosing box, 1 one span per row from its first to last solid pixel, 2 one rectangle per run of
// solid pixels.
TEST(RegionFromAlpha, RectanglesFollowTheStyleTopRowFirst) {
  using Rects = std::vector<RegionRect>;
  struct Row {
    const char* name;
    std::vector<std::string> picture;
    int32_t style;
    std::optional<Rects> rects;  // none: no region
    // Ignored when rects is empty. For styles 1 and 2 the horizontal bounds cover the whole image
    // width and the vertical ones run from the first to the last solid row, so solid pixels on
    // rows 1 and 3 of a 3-wide picture give bounds 0, 1, 3, 4.
    RegionRect bounds;
  } rows[] = {
      {"runs of one row", {"##.#"}, 2, Rects{{0, 0, 2, 1}, {3, 0, 4, 1}}, {0, 0, 4, 1}},
      {"span of one row", {"##.#"}, 1, Rects{{0, 0, 4, 1}}, {0, 0, 4, 1}},
      {"box of one row", {".#.#."}, 0, Rects{{1, 0, 4, 1}}, {1, 0, 4, 1}},
      {"box of a single column", {".#..", ".#..", "...."}, 0, Rects{{1, 0, 2, 2}}, {1, 0, 2, 2}},
      {"box over rows", {"..#.", "....", "#..."}, 0, Rects{{0, 0, 3, 3}}, {0, 0, 3, 3}},
      {"top row first", {"#.", ".#"}, 2, Rects{{0, 0, 1, 1}, {1, 1, 2, 2}}, {0, 0, 2, 2}},
      {"any alpha above 0 is solid", {"o.#"}, 2, Rects{{0, 0, 1, 1}, {2, 0, 3, 1}}, {0, 0, 3, 1}},
      {"run reaching the right edge", {".##"}, 2, Rects{{1, 0, 3, 1}}, {0, 0, 3, 1}},
      {"clear rows give nothing; bounds from first and last", {"...", ".#.", "...", "#..", "..."}, 1,
       Rects{{1, 1, 2, 2}, {0, 3, 1, 4}}, {0, 1, 3, 4}},
      {"more runs than the first room holds", {"#.#.", "#.#.", "#.#.", "#.#.", "#.#.", "#.#.", "#.#."}, 2,
       Rects{{0, 0, 1, 1}, {2, 0, 3, 1}, {0, 1, 1, 2}, {2, 1, 3, 2}, {0, 2, 1, 3}, {2, 2, 3, 3}, {0, 3, 1, 4},
             {2, 3, 3, 4}, {0, 4, 1, 5}, {2, 4, 3, 5}, {0, 5, 1, 6}, {2, 5, 3, 6}, {0, 6, 1, 7}, {2, 6, 3, 7}},
       {0, 0, 4, 7}},
      {"fully transparent, box", {"...", "..."}, 0, std::nullopt, {}},
      {"fully transparent, spans", {"...", "..."}, 1, std::nullopt, {}},
      {"fully transparent, runs", {"...", "..."}, 2, std::nullopt, {}},
      {"unknown style", {"##"}, 3, std::nullopt, {}},
      {"negative style", {"##"}, -1, std::nullopt, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB image;
    Draw(image, row.picture);
    const RegionHandle region = RegionFromAlpha(image, row.style);
    if (!row.rects) {
      EXPECT_EQ(region, nullptr);
      continue;
    }
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->Rects(), *row.rects);
    EXPECT_EQ(region->Bounds(), row.bounds);
  }
}

TEST(RegionFromAlpha, ImageWithoutAlphaGivesItsFullRectangleForEveryStyle) {
  c32bppDIB image;
  Draw(image, {"....", "...."});
  // With alpha off, the all-transparent 4 x 2 picture still yields its full rectangle, even for
  // style 9, outside styles 0 to 2.
  image.SetAlpha(false);
  for (const int32_t style : {0, 1, 2, 9}) {
    SCOPED_TRACE(style);
    const RegionHandle region = RegionFromAlpha(image, style);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->Rects(), (std::vector<RegionRect>{{0, 0, 4, 2}}));
  }
}

TEST(RegionFromAlpha, EmptyImageWithAlphaGivesNoRegion) {
  // A default-constructed image has no pixels, so even with alpha on there is nothing solid to
  // cover.
  c32bppDIB image;
  image.SetAlpha(true);
  EXPECT_EQ(RegionFromAlpha(image, 2), nullptr);
}

TEST(RegionFromAlpha, ExactShapeHitsExactlyTheSolidPixels) {
  // A scattered pattern; every pixel is asked after moving the region.
  const int32_t width = 61, height = 37;
  std::vector<std::string> picture(height, std::string(width, '.'));
  uint32_t state = 7;
  for (auto& line : picture) {
    for (char& c : line) {
      // Linear congruential step seeded with 7; a value below 3 in the top three bits marks a
      // pixel solid, about three pixels in eight, and the pattern is the same on every run.
      state = state * 1664525u + 1013904223u;
      if ((state >> 29) < 3) c = '#';
    }
  }
  c32bppDIB image;
  Draw(image, picture);
  RegionHandle region = RegionFromAlpha(image, 2);
  ASSERT_NE(region, nullptr);
  // Every rectangle moves, so each hit test below adds 100 to x and subtracts 20 from y.
  region->Offset(100, -20);
  // The loops run one pixel past every edge, so points just outside the image must miss.
  for (int32_t y = -1; y <= height; ++y) {
    for (int32_t x = -1; x <= width; ++x) {
      const bool solid = x >= 0 && y >= 0 && x < width && y < height &&
                         picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
      ASSERT_EQ(region->Contains(x + 100, y - 20), solid) << x << "," << y;
    }
  }
  // Horizontally the bounds cover the full width from the moved left edge, 100 to 161, whatever
  // columns are solid; vertically they run from the first rectangle's top to the last one's
  // bottom.
  EXPECT_EQ(region->Bounds(), (RegionRect{100, region->Rects().front().top, 100 + width,
                                          region->Rects().back().bottom}));
}

// ---- Regions from rectangle lists -------------------------------------------------------------

std::vector<RegionRect> Stripes(int32_t count) {
  std::vector<RegionRect> rects;
  // Rectangle i covers row i alone, two pixels wide, starting at column i % 5, so no two
  // rectangles share a row.
  for (int32_t i = 0; i < count; ++i) rects.push_back({i % 5, i, i % 5 + 2, i + 1});
  return rects;
}

TEST(RegionFromRects, ChunkedBuildKeepsEveryRectangleInOrder) {
  const std::vector<RegionRect> rects = Stripes(4501);
  // Covers a single rectangle, the neighbouring last indices 1999 and 2000, and all 4501
  // rectangles; both builders must give the same list.
  for (const std::size_t last : {std::size_t{0}, std::size_t{1999}, std::size_t{2000}, std::size_t{4500}}) {
    SCOPED_TRACE(last);
    // The last two arguments set the horizontal bounds, left 3 and right 3 + 10 = 13, whatever the
    // rectangles' own columns 0 to 6; last is an inclusive index, so last 0 keeps one rectangle.
    const RegionHandle whole = RegionFromRects(rects, 0, last, 3, 10);
    const RegionHandle chunked = RegionFromRectChunks(rects, last, 3, 10);
    ASSERT_NE(whole, nullptr);
    ASSERT_NE(chunked, nullptr);
    const std::vector<RegionRect> expected(rects.begin(), rects.begin() + static_cast<std::ptrdiff_t>(last) + 1);
    EXPECT_EQ(whole->Rects(), expected);
    EXPECT_EQ(chunked->Rects(), expected);
    const RegionRect bounds{3, 0, 13, static_cast<int32_t>(last) + 1};
    EXPECT_EQ(whole->Bounds(), bounds);
    EXPECT_EQ(chunked->Bounds(), bounds);
  }
}

TEST(RegionFromRects, IndicesOutsideTheListGiveNoRegion) {
  const std::vector<RegionRect> rects = Stripes(10);
  // First after last, last one past the end, an empty list and a right edge of INT32_MAX + 10 are
  // each refused; a single index, 3 to 3, is accepted.
  EXPECT_EQ(RegionFromRects(rects, 5, 4, 0, 10), nullptr);
  EXPECT_EQ(RegionFromRects(rects, 0, 10, 0, 10), nullptr);
  EXPECT_EQ(RegionFromRects({}, 0, 0, 0, 10), nullptr);
  EXPECT_EQ(RegionFromRects(rects, 0, 9, INT32_MAX, 10), nullptr);  // right edge beyond 32 bits
  EXPECT_EQ(RegionFromRectChunks(rects, 10, 0, 10), nullptr);
  EXPECT_EQ(RegionFromRectChunks({}, 0, 0, 10), nullptr);
  EXPECT_NE(RegionFromRects(rects, 3, 3, 0, 10), nullptr);
}

TEST(Region, MergeAndOffsetKeepHitTestingAndBounds) {
  Region a({{0, 0, 2, 2}}, {0, 0, 2, 2});
  const Region b({{5, 5, 6, 7}}, {5, 5, 6, 7});
  a.Merge(b);
  EXPECT_TRUE(a.Contains(1, 1));
  EXPECT_TRUE(a.Contains(5, 6));
  EXPECT_FALSE(a.Contains(2, 2));  // right and bottom are exclusive
  EXPECT_FALSE(a.Contains(3, 3));
  EXPECT_EQ(a.Bounds(), (RegionRect{0, 0, 6, 7}));
  // Duplicates are kept, so merging with itself doubles the two rectangles to four while the
  // covered points stay the same.
  a.Merge(a);  // with itself: the same points
  EXPECT_EQ(a.Rects().size(), 4u);
  EXPECT_TRUE(a.Contains(5, 6));

  Region empty;
  // Merging into an empty region takes the other region's bounds rather than joining them with an
  // empty rectangle at 0, 0.
  empty.Merge(b);
  EXPECT_EQ(empty.Bounds(), b.Bounds());

  // Moving to the edge of the coordinate range stops there instead of wrapping around.
  a.Offset(INT32_MAX, 0);
  // Unclamped, x 5 would move to 5 + INT32_MAX, which wraps to INT32_MIN + 4; the region must not
  // cover that point, and its left edge stops at INT32_MAX.
  EXPECT_FALSE(a.Contains(INT32_MIN + 4, 6));
  EXPECT_EQ(a.Bounds().left, INT32_MAX);
}

// ---- Small routines -----------------------------------------------------------------------------

TEST(GrayScaleWeights, EachFormulaAndUnknownNumbersFallBackToFormulaZero) {
  // Formula -1 gives equal weights of 1, 0 to 7 each have their own triple, and any other number,
  // such as 8, -2 or INT32_MIN, gets formula 0's weights.
  struct Row {
    int32_t formula;
    float red, green, blue;
  } rows[] = {
      {-1, 1.0f, 1.0f, 1.0f},     {0, 0.299f, 0.587f, 0.114f}, {1, 0.213f, 0.715f, 0.072f},
      {2, 0.333f, 0.334f, 0.333f}, {3, 0.8f, 0.1f, 0.1f},       {4, 0.1f, 0.8f, 0.1f},
      {5, 0.1f, 0.1f, 0.8f},       {6, 0.45f, 0.45f, 0.1f},     {7, 0.1f, 0.45f, 0.45f},
      {8, 0.299f, 0.587f, 0.114f}, {-2, 0.299f, 0.587f, 0.114f}, {INT32_MIN, 0.299f, 0.587f, 0.114f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.formula);
    // Outputs start at -9 so a weight left unwritten fails; floats are compared exactly, so the
    // stored constants must match bit for bit.
    float red = -9, green = -9, blue = -9;
    GrayScaleWeights(row.formula, red, green, blue);
    EXPECT_EQ(red, row.red);
    EXPECT_EQ(green, row.green);
    EXPECT_EQ(blue, row.blue);
  }
}

TEST(ScanLineBytes, PadsRowsToFourBytes) {
  struct Row {
    // Bytes are bits times width rounded up to a whole 32-bit word: 1 x 33 is 33 bits, so 64 bits,
    // 8 bytes; 24 x 3 is 72 bits, so 96 bits, 12 bytes. Zero bits or width give 0; bits outside 0
    // to 255, a negative width or a length beyond int32_t give -1.
    int32_t bits, width, bytes;
  } rows[] = {
      {24, 3, 12}, {1, 33, 8},   {1, 32, 4},  {1, 1, 4},   {4, 9, 8},   {8, 5, 8},         {32, 7, 28},
      {24, 0, 0},  {0, 100, 0},  {255, 1, 32}, {-1, 4, -1}, {256, 4, -1}, {8, -1, -1},
      {255, INT32_MAX, -1},  // beyond a signed 32-bit length
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.bits) + " bits x " + std::to_string(row.width));
    EXPECT_EQ(ScanLineBytes(row.bits, row.width), row.bytes);
  }
}

TEST(SwapByteOrder, ReversesAllFourBytesIncludingTheSignBit) {
  EXPECT_EQ(SwapByteOrder(0x12345678u), 0x78563412u);
  EXPECT_EQ(SwapByteOrder(0x80000000u), 0x00000080u);
  EXPECT_EQ(SwapByteOrder(0x000000FFu), 0xFF000000u);
  EXPECT_EQ(SwapByteOrder(0xFFFFFF7Fu), 0x7FFFFFFFu);
  // Swapping twice returns the input.
  EXPECT_EQ(SwapByteOrder(SwapByteOrder(0xCBF43926u)), 0xCBF43926u);
}

TEST(AddToAddress, GivesZeroWhenTheSumWouldWrap) {
  struct Row {
    uint32_t address;
    int32_t offset;
    // A sum below 0 or past 0xFFFFFFFF gives 0, so 0x10 - 0x11 and 0xFFFFFFF0 + 0x10 both give 0;
    // an exact sum of 0, as 0x80000000 + INT32_MIN, also gives 0, so a 0 result alone does not
    // tell which.
    uint32_t sum;
  } rows[] = {
      {0x1000u, 0x10, 0x1010u},          {0x1000u, -0x10, 0xFF0u},         {0x10u, -0x11, 0u},
      {0xFFFFFFF0u, 0x0F, 0xFFFFFFFFu},  {0xFFFFFFF0u, 0x10, 0u},          {0x7FFFFFFFu, INT32_MAX, 0xFFFFFFFEu},
      {0x80000000u, INT32_MIN, 0u},      {0u, INT32_MIN, 0u},              {0xFFFFFFFFu, INT32_MIN, 0x7FFFFFFFu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.address) + " + " + std::to_string(row.offset));
    EXPECT_EQ(AddToAddress(row.address, row.offset), row.sum);
  }
}

}  // namespace
}  // namespace tarvix
