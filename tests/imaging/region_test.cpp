// Regions made from an image's alpha channel, and from lists of rectangles.
#include "imaging/region.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"

namespace tarvix {
namespace {

// ---- Regions from alpha -----------------------------------------------------------------------

// An image drawn as text, top row first: '#' opaque, 'o' alpha 1 (still solid), '.' transparent.
void Draw(c32bppDIB& image, const std::vector<std::string>& picture) {
  // The width comes from the first line, so every line must be at least that long, and an empty
  // picture asks for a 0 x 0 image. The ASSERT returns from this helper only, so the calling test
  // goes on even after InitializeDIB refuses.
  const auto width = static_cast<int32_t>(picture.empty() ? 0 : picture[0].size());
  ASSERT_TRUE(image.InitializeDIB(width, static_cast<int32_t>(picture.size())));
  for (int32_t y = 0; y < image.Height(); ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const char c = picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)];
      // Only the alpha byte (offset 3 of each 4-byte pixel) is written; the colour bytes keep
      // whatever InitializeDIB left in them.
      image.Row(y)[x * 4 + 3] = static_cast<uint8_t>(c == '#' ? 255 : c == 'o' ? 1 : 0);
    }
  }
}

TEST(RegionFromAlpha, RectanglesFollowTheStyleTopRowFirst) {
  using Rects = std::vector<RegionRect>;
  struct Row {
    const char* name;
    std::vector<std::string> picture;
    int32_t style;
    std::optional<Rects> rects;  // none: no region
    // For styles 1 and 2 the expected bounds span the image's whole width (left 0, right = width)
    // and run from the first solid row's top to the last one's bottom. So ".##" gives a run from 1
    // but bounds from 0. For style 0 the bounds equal the one box.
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
    // Rectangles are {left, top, right, bottom} with right and bottom exclusive. Style 0 gives one
    // box around every solid pixel, 1 one rectangle per row from its first to its last solid
    // pixel, and 2 one rectangle per horizontal run. For example "##.#" under style 2 gives
    // {0,0,2,1} and {3,0,4,1}.
    const RegionHandle region = RegionFromAlpha(image, row.style);
    // A fully transparent image, or a style outside 0 .. 2 (3 and -1 here), must give no region at
    // all rather than an empty one.
    if (!row.rects) {
      EXPECT_EQ(region, nullptr);
      continue;
    }
    ASSERT_NE(region, nullptr);
    // Rects must list rows top to bottom and runs left to right within a row. The seven-row "#.#."
    // case needs 14 rectangles, so growing the list must keep all of them in order.
    EXPECT_EQ(region->Rects(), *row.rects);
    EXPECT_EQ(region->Bounds(), row.bounds);
  }
}

TEST(RegionFromAlpha, ImageWithoutAlphaGivesItsFullRectangleForEveryStyle) {
  c32bppDIB image;
  Draw(image, {"....", "...."});
  // With Alpha off, the all-transparent alpha bytes drawn above must not count: the whole 4 x 2
  // image is the region.
  image.SetAlpha(false);
  // Style 9 gives no region on an image with Alpha; without Alpha every style, known or not, gives
  // the full rectangle.
  for (const int32_t style : {0, 1, 2, 9}) {
    SCOPED_TRACE(style);
    const RegionHandle region = RegionFromAlpha(image, style);
    ASSERT_NE(region, nullptr);
    EXPECT_EQ(region->Rects(), (std::vector<RegionRect>{{0, 0, 4, 2}}));
  }
}

// An image with no pixels has nothing solid, so it gives no region even with a valid style.
TEST(RegionFromAlpha, EmptyImageWithAlphaGivesNoRegion) {
  c32bppDIB image;
  image.SetAlpha(true);
  EXPECT_EQ(RegionFromAlpha(image, 2), nullptr);
}

TEST(RegionFromAlpha, ExactShapeHitsExactlyTheSolidPixels) {
  // A scattered pattern; every pixel is asked after moving the region.
  const int32_t width = 61, height = 37;
  std::vector<std::string> picture(height, std::string(width, '.'));
  // A fixed seed makes the same pattern on every run. The top three bits (state >> 29, 0 .. 7)
  // make about 3 pixels in 8 solid.
  uint32_t state = 7;
  for (auto& line : picture) {
    for (char& c : line) {
      state = state * 1664525u + 1013904223u;
      if ((state >> 29) < 3) c = '#';
    }
  }
  c32bppDIB image;
  Draw(image, picture);
  RegionHandle region = RegionFromAlpha(image, 2);
  ASSERT_NE(region, nullptr);
  // The region is moved by (100, -20) before testing. The loops also test a one-pixel border
  // around the image, which must never hit.
  region->Offset(100, -20);
  for (int32_t y = -1; y <= height; ++y) {
    for (int32_t x = -1; x <= width; ++x) {
      const bool solid = x >= 0 && y >= 0 && x < width && y < height &&
                         picture[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#';
      ASSERT_EQ(region->Contains(x + 100, y - 20), solid) << x << "," << y;
    }
  }
  // Under style 2 the left and right bounds are the image's full width moved by the offset (100
  // and 161), whatever the pixels are. Top and bottom come from the first and last rectangle,
  // which are already moved.
  EXPECT_EQ(region->Bounds(), (RegionRect{100, region->Rects().front().top, 100 + width,
                                          region->Rects().back().bottom}));
}

// ---- Regions from rectangle lists -------------------------------------------------------------

std::vector<RegionRect> Stripes(int32_t count) {
  std::vector<RegionRect> rects;
  // Rectangle i covers row i, two columns wide, from column i % 5. So lists of any length have one
  // rectangle per row, in row order.
  for (int32_t i = 0; i < count; ++i) rects.push_back({i % 5, i, i % 5 + 2, i + 1});
  return rects;
}

TEST(RegionFromRects, ChunkedBuildKeepsEveryRectangleInOrder) {
  const std::vector<RegionRect> rects = Stripes(4501);
  // The indices test a list of one rectangle, lists ending at index 1999 and 2000, and the whole
  // list of 4501. The last index is inclusive.
  for (const std::size_t last : {std::size_t{0}, std::size_t{1999}, std::size_t{2000}, std::size_t{4500}}) {
    SCOPED_TRACE(last);
    // The arguments 3 and 10 set the horizontal bounds to 3 .. 13 (checked below), while the
    // rectangles themselves stay unmoved at columns 0 .. 6. Top and bottom come from the
    // rectangles.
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
  // A first index after the last one gives no region.
  EXPECT_EQ(RegionFromRects(rects, 5, 4, 0, 10), nullptr);
  // Index 10 is one past the end of a list of ten.
  EXPECT_EQ(RegionFromRects(rects, 0, 10, 0, 10), nullptr);
  EXPECT_EQ(RegionFromRects({}, 0, 0, 0, 10), nullptr);
  EXPECT_EQ(RegionFromRects(rects, 0, 9, INT32_MAX, 10), nullptr);  // right edge beyond 32 bits
  EXPECT_EQ(RegionFromRectChunks(rects, 10, 0, 10), nullptr);
  EXPECT_EQ(RegionFromRectChunks({}, 0, 0, 10), nullptr);
  // A single rectangle (first equal to last) is valid.
  EXPECT_NE(RegionFromRects(rects, 3, 3, 0, 10), nullptr);
}

TEST(Region, MergeAndOffsetKeepHitTestingAndBounds) {
  Region a({{0, 0, 2, 2}}, {0, 0, 2, 2});
  const Region b({{5, 5, 6, 7}}, {5, 5, 6, 7});
  // Merging {0,0,2,2} with {5,5,6,7} keeps both hit areas, and the bounds grow to enclose them:
  // {0,0,6,7}.
  a.Merge(b);
  EXPECT_TRUE(a.Contains(1, 1));
  EXPECT_TRUE(a.Contains(5, 6));
  EXPECT_FALSE(a.Contains(2, 2));  // right and bottom are exclusive
  EXPECT_FALSE(a.Contains(3, 3));
  EXPECT_EQ(a.Bounds(), (RegionRect{0, 0, 6, 7}));
  // Merging a region with itself appends its rectangles again without removing duplicates (2
  // become 4). Hit testing is unchanged.
  a.Merge(a);  // with itself: the same points
  EXPECT_EQ(a.Rects().size(), 4u);
  EXPECT_TRUE(a.Contains(5, 6));

  Region empty;
  // An empty region's own bounds do not widen the result: it takes b's {5,5,6,7} instead of a box
  // reaching out to 0, 0.
  empty.Merge(b);
  EXPECT_EQ(empty.Bounds(), b.Bounds());

  // Moving to the edge of the coordinate range stops there instead of wrapping around.
  a.Offset(INT32_MAX, 0);
  // Under wrapping, 5 + INT32_MAX would land at INT32_MIN + 4 and make this point a hit. With the
  // offset stopped at the edge, it is not.
  EXPECT_FALSE(a.Contains(INT32_MIN + 4, 6));
  // The left edge 0 moved by INT32_MAX is exactly INT32_MAX; the other edges stop there too.
  EXPECT_EQ(a.Bounds().left, INT32_MAX);
}

}  // namespace
}  // namespace tarvix
