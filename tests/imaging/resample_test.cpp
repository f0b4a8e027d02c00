// The engine's resampling routines: mirrored copies, nearest-neighbour and bilinear scaling with
// clipping, the lightness shift and rotation sampling. Worked examples pin the rules down; plain
// versions of the same rules, written below one pixel and one term at a time, check the fast
// paths byte for byte on random images. Source blocks are allocated at exactly their size, so a
// read outside them shows up in the sanitizer build.
#include "imaging/pixel_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/blend_simd.h"
#include "imaging/c32bppDIB.h"

namespace tarvix::pixel_ops {
namespace {

using Pixel = std::array<uint8_t, 4>;  // B, G, R, A

// A block from rows given top first (the way a picture reads), stored bottom-up.
PixelBlock BlockFromTopRows(const std::vector<std::vector<Pixel>>& rows) {
  PixelBlock block;
  EXPECT_TRUE(block.Allocate(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size())));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const int32_t memoryRow = block.height - 1 - static_cast<int32_t>(r);
    for (std::size_t k = 0; k < rows[r].size(); ++k) {
      std::memcpy(block.View().Pixel(static_cast<int32_t>(k), memoryRow), rows[r][k].data(), 4);
    }
  }
  return block;
}

// Pixel (column x, memory row y) = (x, y, 0, 255).
void FillWithCoordinates(const PixelView& view) {
  for (int32_t y = 0; y < view.height; ++y) {
    for (int32_t x = 0; x < view.width; ++x) {
      const Pixel p{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255};
      std::memcpy(view.Pixel(x, y), p.data(), 4);
    }
  }
}

Pixel PixelAt(const PixelView& view, int32_t column, int32_t memoryRow) {
  Pixel p;
  std::memcpy(p.data(), view.Pixel(column, memoryRow), 4);
  return p;
}

// Random premultiplied pixels, about a quarter of them opaque and some transparent, as in skins.
PixelBlock RandomBlock(int32_t width, int32_t height, std::mt19937& rng) {
  PixelBlock block;
  EXPECT_TRUE(block.Allocate(width, height));
  std::uniform_int_distribution<int> byte(0, 255);
  for (std::size_t p = 0; p < block.bytes.size(); p += 4) {
    const int kind = byte(rng) % 8;
    const int a = kind < 2 ? 255 : kind == 2 ? 0 : byte(rng);
    for (int c = 0; c < 3; ++c) block.bytes[p + c] = static_cast<uint8_t>(a == 0 ? 0 : byte(rng) % (a + 1));
    block.bytes[p + 3] = static_cast<uint8_t>(a);
  }
  return block;
}

// ---- Plain versions of the rules. Bytes are read with at(), so a read outside the block throws.

uint8_t ByteAt(const PixelBlock& block, int32_t column, int32_t memoryRow, int channel) {
  if (column < 0 || column >= block.width || memoryRow < 0 || memoryRow >= block.height) {
    throw std::out_of_range("pixel outside the block");
  }
  return block.bytes.at((static_cast<std::size_t>(memoryRow) * block.width + column) * 4 + channel);
}

// The two-by-two rule at (xs, ys): row y0 first, then y0 + 1; column x0 first; the last column
// and the top row are used alone; terms of weight 0 are skipped; the floor of the double sum.
Pixel PlainBilinear(const PixelBlock& block, double xs, double ys) {
  const auto x0 = static_cast<int32_t>(std::floor(xs));
  const double fx = xs - x0;
  const auto y0 = static_cast<int32_t>(std::floor(ys));
  const double fy = ys - y0;
  struct Term {
    int32_t at;
    double weight;
  };
  std::vector<Term> columns, rows;
  if (x0 == block.width - 1) {
    columns = {{x0, 1.0}};
  } else {
    columns = {{x0, 1 - fx}, {x0 + 1, fx}};
  }
  if (y0 == block.height - 1) {
    rows = {{y0, 1.0}};
  } else {
    rows = {{y0, 1 - fy}, {y0 + 1, fy}};
  }
  Pixel out;
  for (int c = 0; c < 4; ++c) {
    double sum = 0;
    for (const Term& row : rows) {
      for (const Term& column : columns) {
        const double weight = column.weight * row.weight;
        if (weight == 0) continue;
        sum += weight * ByteAt(block, column.at, row.at, c);
      }
    }
    out[static_cast<std::size_t>(c)] = static_cast<uint8_t>(std::floor(sum));
  }
  return out;
}

struct Scaled {
  int32_t width = 0, height = 0;
  std::vector<Pixel> pixels;  // memory row by memory row
  Pixel At(int32_t column, int32_t memoryRow) const {
    return pixels[static_cast<std::size_t>(memoryRow) * width + column];
  }
};

Scaled PlainScale(const PixelBlock& block, int32_t destX, int32_t destY, int32_t W, int32_t H, bool bilinear) {
  const double rx = static_cast<double>(block.width) / W;
  const double ry = static_cast<double>(block.height) / H;
  const int32_t cx = destX < 0 ? -destX : 0;
  Scaled out;
  out.width = destX < 0 ? destX + W : W;
  out.height = destY < 0 ? destY + H : H;
  for (int32_t y = 0; y < out.height; ++y) {
    for (int32_t i = 0; i < out.width; ++i) {
      const double xs = (cx + i) * rx;
      const double ys = y * ry;
      if (bilinear) {
        out.pixels.push_back(PlainBilinear(block, xs, ys));
        continue;
      }
      Pixel p;
      for (int c = 0; c < 4; ++c) {
        p[static_cast<std::size_t>(c)] =
            ByteAt(block, static_cast<int32_t>(std::floor(xs)), static_cast<int32_t>(std::floor(ys)), c);
      }
      out.pixels.push_back(p);
    }
  }
  return out;
}

// cos r and sin r for r = -(4 x atan(1)) x n / 180, correctly rounded to double, for the angles
// used below (C libraries miss the last bit at some of them: glibc at 297 and 351 degrees);
// exact for quarter turns.
struct Turn {
  int32_t n;
  double c, s;
};
constexpr Turn kTurns[] = {
    {0, 0x1.0000000000000p+0, 0x0.0p+0},
    {10, 0x1.f838b8c811c17p-1, -0x1.63a1a7e0b7389p-3},
    {30, 0x1.bb67ae8584cabp-1, -0x1.fffffffffffffp-2},
    {45, 0x1.6a09e667f3bcdp-1, -0x1.6a09e667f3bccp-1},
    {75, 0x1.0907dc1930690p-2, -0x1.ee8dd4748bf15p-1},
    {90, 0, -1},
    {123, -0x1.16daed770771dp-1, -0x1.ad663a8ae2fdbp-1},
    {180, -1, 0},
    {270, 0, 1},
    {297, 0x1.d0e2e2b44ddfep-2, 0x1.c83201d3d2c6dp-1},
    {351, 0x1.f9b24942fe45bp-1, 0x1.4060b67a8537dp-3},
    {359, 0x1.ffec097f5af8ap-1, 0x1.1df0b2b89de2cp-6},
};

Turn TurnOf(int32_t n) {
  for (const Turn& t : kTurns) {
    if (t.n == (n < 0 ? -n : n)) return {n, t.c, n < 0 ? -t.s : t.s};
  }
  ADD_FAILURE() << "no cosine listed for " << n << " degrees";
  return {n, 1, 0};
}

// Work pixel (u, v) of a D x D rotation, straight from the formulas.
void PlainRotate(const PixelBlock& block, const PixelView& work, double sx, double sy, int32_t n, bool bilinear) {
  const int32_t sw = block.width, sh = block.height;
  const Turn turn = TurnOf(n);
  const double c = turn.c, s = turn.s;
  const int32_t xc = sw / 2, yc = sh / 2;
  const int32_t ox = (work.width - sw) / 2, oy = (work.height - sh) / 2;
  for (int32_t v = 0; v < work.height; ++v) {
    for (int32_t u = 0; u < work.width; ++u) {
      const double j = u - ox, i = v - oy;
      const double xs = xc + (j - xc) * c / sx + (i - yc) * s / sx;
      const double ys = yc + (i - yc) * c / sy - (j - xc) * s / sy;
      if (!(0 <= xs && xs < sw && 0 <= ys && ys < sh)) continue;
      Pixel p;
      if (bilinear) {
        p = PlainBilinear(block, xs, ys);
      } else {
        for (int k = 0; k < 4; ++k) {
          p[static_cast<std::size_t>(k)] =
              ByteAt(block, static_cast<int32_t>(std::floor(xs)), static_cast<int32_t>(std::floor(ys)), k);
        }
      }
      std::memcpy(work.Pixel(u, v), p.data(), 4);
    }
  }
}

void ExpectSameAsPlain(const PixelView& out, const Scaled& plain) {
  ASSERT_EQ(out.width, plain.width);
  ASSERT_EQ(out.height, plain.height);
  int mismatches = 0;
  for (int32_t y = 0; y < out.height && mismatches < 5; ++y) {
    for (int32_t x = 0; x < out.width && mismatches < 5; ++x) {
      if (PixelAt(out, x, y) != plain.At(x, y)) {
        ADD_FAILURE() << "pixel (" << x << ", memory row " << y << ") differs";
        ++mismatches;
      }
    }
  }
}

// ---- MirrorCopy

TEST(MirrorCopy, ReversesARowAndMakesTheWidthPositive) {
  const Pixel a{1, 2, 3, 255}, b{4, 5, 6, 255}, c{7, 8, 9, 255};
  c32bppDIB image;
  ASSERT_TRUE(image.InitializeDIB(3, 1));
  std::memcpy(image.Row(0), a.data(), 4);
  std::memcpy(image.Row(0) + 4, b.data(), 4);
  std::memcpy(image.Row(0) + 8, c.data(), 4);
  int32_t destWidth = -3, destHeight = 1;
  float light = 0;
  PixelBlock block;
  ASSERT_TRUE(MirrorCopy(image, 0, 0, 3, 1, destWidth, destHeight, light, block));
  EXPECT_EQ(destWidth, 3);
  EXPECT_EQ(destHeight, 1);
  ASSERT_EQ(block.width, 3);
  ASSERT_EQ(block.height, 1);
  EXPECT_EQ(PixelAt(block.View(), 0, 0), c);
  EXPECT_EQ(PixelAt(block.View(), 1, 0), b);
  EXPECT_EQ(PixelAt(block.View(), 2, 0), a);
}

TEST(MirrorCopy, TakesTheRectangleFromTheMirroredImage) {
  // A 5 x 4 image whose pixel (column x, memory row y) is (x, y, 0, 255): image row t from the
  // top holds 3 - t.
  c32bppDIB image;
  ASSERT_TRUE(image.InitializeDIB(5, 4));
  FillWithCoordinates(WholeImage(image));
  struct Case {
    const char* name;
    int32_t destWidth, destHeight;
    // Expected image column of block column k, image row of block row r (from the top).
    int32_t firstColumn, columnStep, firstRow, rowStep;
  } cases[] = {
      // Rectangle (1, 1) 3 x 2, measured in the mirrored image.
      {"horizontal", -3, 2, 5 - 1 - 1, -1, 1, 1},
      {"vertical", 3, -2, 1, 1, 4 - 1 - 1, -1},
      {"both", -3, -2, 5 - 1 - 1, -1, 4 - 1 - 1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t destWidth = c.destWidth, destHeight = c.destHeight;
    float light = 0;
    PixelBlock block;
    ASSERT_TRUE(MirrorCopy(image, 1, 1, 3, 2, destWidth, destHeight, light, block));
    EXPECT_EQ(destWidth, 3);
    EXPECT_EQ(destHeight, 2);
    for (int32_t r = 0; r < 2; ++r) {
      for (int32_t k = 0; k < 3; ++k) {
        const Pixel expected{static_cast<uint8_t>(c.firstColumn + k * c.columnStep),
                             static_cast<uint8_t>(3 - (c.firstRow + r * c.rowStep)), 0, 255};
        EXPECT_EQ(PixelAt(block.View(), k, 1 - r), expected) << "block column " << k << ", row " << r;
      }
    }
  }
}

TEST(MirrorCopy, ReportsFalseWithoutANegativeSizeOrWithARectangleOutsideTheImage) {
  c32bppDIB image;
  ASSERT_TRUE(image.InitializeDIB(4, 4));
  struct Case {
    const char* name;
    int32_t SrcX, SrcY, srcWidth, srcHeight, destWidth, destHeight;
  } cases[] = {
      {"both sizes positive", 0, 0, 4, 4, 4, 4},
      {"rectangle past the right edge", 2, 0, 3, 4, -3, 4},
      {"rectangle past the bottom edge", 0, 1, 4, 4, 4, -4},
      {"empty rectangle", 0, 0, 0, 4, -4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t destWidth = c.destWidth, destHeight = c.destHeight;
    float light = 20;
    PixelBlock block;
    EXPECT_FALSE(MirrorCopy(image, c.SrcX, c.SrcY, c.srcWidth, c.srcHeight, destWidth, destHeight, light, block));
    EXPECT_EQ(destWidth, c.destWidth);
    EXPECT_EQ(destHeight, c.destHeight);
    EXPECT_EQ(light, 20.0f);
  }
}

TEST(MirrorCopy, AppliesAndConsumesTheLightAdjustment) {
  c32bppDIB image;
  ASSERT_TRUE(image.InitializeDIB(2, 1));
  const Pixel p{10, 20, 30, 128};
  std::memcpy(image.Row(0), p.data(), 4);
  int32_t destWidth = -2, destHeight = 1;
  float light = 100;
  PixelBlock block;
  ASSERT_TRUE(MirrorCopy(image, 0, 0, 2, 1, destWidth, destHeight, light, block));
  EXPECT_EQ(light, 0.0f);
  EXPECT_EQ(PixelAt(block.View(), 1, 0), (Pixel{128, 128, 128, 128}));
  EXPECT_EQ(PixelAt(block.View(), 0, 0), (Pixel{0, 0, 0, 0}));
}

// ---- ScaleImage: worked examples

TEST(ScaleImage, BilinearDoublingOfABlackAndAWhitePixelUsesTheLastColumnAlone) {
  PixelBlock source = BlockFromTopRows({{{0, 0, 0, 255}, {255, 255, 255, 255}}});
  int32_t destWidth = 4, destHeight = 2;
  float light = 0;
  PixelBlock out;
  ASSERT_TRUE(ScaleImage(source.View(), 0, 0, destWidth, destHeight, true, light, out));
  ASSERT_EQ(destWidth, 4);
  ASSERT_EQ(destHeight, 2);
  const uint8_t expected[] = {0, 127, 255, 255};
  for (int32_t y = 0; y < 2; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const uint8_t e = expected[x];
      EXPECT_EQ(PixelAt(out.View(), x, y), (Pixel{e, e, e, 255})) << "column " << x << ", memory row " << y;
    }
  }
}

TEST(ScaleImage, BilinearRowsInterpolateLikeColumns) {
  // The same doubling turned on its side: a bottom pixel black, the top one white (memory rows 0
  // and 1), to 2 x 4. Memory rows sample at y = 0, 0.5, 1, 1.5; the top row is used alone, and at
  // scale 1 (second case) every row shows itself, not its neighbour.
  struct Case {
    const char* name;
    int32_t sw, sh, W, H;
    std::vector<uint8_t> byRow;  // the expected grey of each output memory row
  } cases[] = {
      {"doubled", 1, 2, 2, 4, {0, 127, 255, 255}},
      {"wider only", 1, 2, 3, 2, {0, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelBlock source = BlockFromTopRows({{{255, 255, 255, 255}}, {{0, 0, 0, 255}}});
    int32_t destWidth = c.W, destHeight = c.H;
    float light = 0;
    PixelBlock out;
    ASSERT_TRUE(ScaleImage(source.View(), 0, 0, destWidth, destHeight, true, light, out));
    for (int32_t y = 0; y < c.H; ++y) {
      for (int32_t x = 0; x < c.W; ++x) {
        const uint8_t e = c.byRow[static_cast<std::size_t>(y)];
        EXPECT_EQ(PixelAt(out.View(), x, y), (Pixel{e, e, e, 255})) << "column " << x << ", memory row " << y;
      }
    }
  }
}

TEST(ScaleImage, NearestNeighbourPicksTheFlooredSourcePixel) {
  PixelBlock source;
  ASSERT_TRUE(source.Allocate(4, 2));
  FillWithCoordinates(source.View());
  struct Case {
    const char* name;
    int32_t W, H;
    std::vector<int> columns, rows;  // source column per output column, source row per output row
  } cases[] = {
      {"halved", 2, 1, {0, 2}, {0}},
      {"doubled", 8, 4, {0, 0, 1, 1, 2, 2, 3, 3}, {0, 0, 1, 1}},
      {"three quarters wide, three rows", 3, 3, {0, 1, 2}, {0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t destWidth = c.W, destHeight = c.H;
    float light = 0;
    PixelBlock out;
    ASSERT_TRUE(ScaleImage(source.View(), 0, 0, destWidth, destHeight, false, light, out));
    ASSERT_EQ(out.width, c.W);
    ASSERT_EQ(out.height, c.H);
    for (int32_t y = 0; y < c.H; ++y) {
      for (int32_t x = 0; x < c.W; ++x) {
        const Pixel expected{static_cast<uint8_t>(c.columns[x]), static_cast<uint8_t>(c.rows[y]), 0, 255};
        EXPECT_EQ(PixelAt(out.View(), x, y), expected) << "column " << x << ", memory row " << y;
      }
    }
  }
}

TEST(ScaleImage, ClipsAtTheLeftAndTopEdges) {
  std::mt19937 rng(7);
  PixelBlock source = RandomBlock(13, 9, rng);
  for (const bool bilinear : {false, true}) {
    SCOPED_TRACE(bilinear ? "bilinear" : "nearest");
    int32_t fullWidth = 30, fullHeight = 20;
    float light = 0;
    PixelBlock full;
    ASSERT_TRUE(ScaleImage(source.View(), 0, 0, fullWidth, fullHeight, bilinear, light, full));

    // destX = -5: five columns fewer, starting with what would have been the sixth column.
    int32_t destWidth = 30, destHeight = 20;
    PixelBlock left;
    ASSERT_TRUE(ScaleImage(source.View(), -5, 0, destWidth, destHeight, bilinear, light, left));
    EXPECT_EQ(destWidth, 25);
    EXPECT_EQ(destHeight, 20);
    for (int32_t y = 0; y < 20; ++y) {
      for (int32_t x = 0; x < 25; ++x) ASSERT_EQ(PixelAt(left.View(), x, y), PixelAt(full.View(), x + 5, y));
    }

    // destY = -7: the top seven rows go; bottom-up, the remaining rows keep their memory rows.
    destWidth = 30;
    destHeight = 20;
    PixelBlock top;
    ASSERT_TRUE(ScaleImage(source.View(), 0, -7, destWidth, destHeight, bilinear, light, top));
    EXPECT_EQ(destWidth, 30);
    EXPECT_EQ(destHeight, 13);
    for (int32_t y = 0; y < 13; ++y) {
      for (int32_t x = 0; x < 30; ++x) ASSERT_EQ(PixelAt(top.View(), x, y), PixelAt(full.View(), x, y));
    }
  }
}

TEST(ScaleImage, ReportsFalseWhenNothingIsLeftOrTheSizeIsImpossible) {
  std::mt19937 rng(3);
  PixelBlock source = RandomBlock(4, 4, rng);
  struct Case {
    const char* name;
    int32_t destX, destY, destWidth, destHeight;
  } cases[] = {
      {"clipped away on the left", -10, 0, 10, 10},
      {"clipped away at the top", 0, -12, 10, 10},
      {"zero width", 0, 0, 0, 10},
      {"most negative width", 0, 0, INT32_MIN, 10},
      {"byte count beyond 31 bits", 0, 0, 40000, 20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int32_t destWidth = c.destWidth, destHeight = c.destHeight;
    float light = 30;
    PixelBlock out;
    EXPECT_FALSE(ScaleImage(source.View(), c.destX, c.destY, destWidth, destHeight, true, light, out));
    EXPECT_EQ(destWidth, c.destWidth);
    EXPECT_EQ(destHeight, c.destHeight);
    EXPECT_EQ(light, 30.0f);
  }
}

TEST(ScaleImage, NegativeSizesScaleToTheirMagnitudeAndTheLightIsAppliedOnce) {
  PixelBlock source = BlockFromTopRows({{{10, 20, 30, 128}, {0, 0, 0, 0}}});
  int32_t destWidth = -4, destHeight = -2;
  float light = -100;
  PixelBlock out;
  ASSERT_TRUE(ScaleImage(source.View(), 0, 0, destWidth, destHeight, false, light, out));
  EXPECT_EQ(destWidth, 4);
  EXPECT_EQ(destHeight, 2);
  EXPECT_EQ(light, 0.0f);
  EXPECT_EQ(PixelAt(out.View(), 0, 1), (Pixel{0, 0, 0, 128}));
  EXPECT_EQ(PixelAt(out.View(), 3, 0), (Pixel{0, 0, 0, 0}));
}

TEST(ScaleImage, WritesStraightIntoATargetViewAndNothingAroundIt) {
  std::mt19937 rng(11);
  PixelBlock source = RandomBlock(9, 7, rng);
  for (const bool bilinear : {false, true}) {
    SCOPED_TRACE(bilinear ? "bilinear" : "nearest");
    // The target is a 16 x 10 rectangle at (3, 2) of a 24 x 15 image.
    c32bppDIB canvas;
    ASSERT_TRUE(canvas.InitializeDIB(24, 15));
    std::memset(canvas.BitsPointer(), 0xAB, canvas.ByteCount());
    const PixelView target = SourceRectangle(canvas, 3, 2, 16, 10);
    ASSERT_TRUE(ScaleImage(source.View(), target, bilinear));

    ExpectSameAsPlain(target, PlainScale(source, 0, 0, 16, 10, bilinear));
    int32_t touched = 0;
    for (int32_t y = 0; y < 15; ++y) {
      for (int32_t x = 0; x < 24; ++x) {
        const bool inside = x >= 3 && x < 19 && y >= 2 && y < 12;
        if (!inside) {
          EXPECT_EQ(canvas.Row(y)[4 * x], 0xAB) << "outside pixel (" << x << ", " << y << ") changed";
        }
        touched += inside ? 1 : 0;
      }
    }
    EXPECT_EQ(touched, 160);
  }
}

TEST(ScaleImage, TargetOverloadRefusesEmptyViews) {
  std::mt19937 rng(5);
  PixelBlock source = RandomBlock(3, 3, rng);
  PixelBlock target;
  ASSERT_TRUE(target.Allocate(2, 2));
  EXPECT_FALSE(ScaleImage(source.View(), PixelView{}, true));
  EXPECT_FALSE(ScaleImage(PixelView{}, target.View(), true));
}

// ---- ScaleImage against the plain rule

TEST(ScaleImage, MatchesThePlainRuleOnRandomImages) {
  struct Case {
    int32_t sw, sh, destX, destY, W, H;
  } cases[] = {
      {1, 1, 0, 0, 5, 3},       {2, 2, 0, 0, 7, 5},      {17, 13, 0, 0, 34, 26},  {64, 48, 0, 0, 32, 24},
      {31, 29, 0, 0, 53, 17},   {100, 3, -40, 0, 333, 7}, {5, 80, 0, -9, 3, 211}, {37, 41, -3, -4, 37, 41},
      {50, 50, 0, 0, 49, 51},   {7, 9, 0, 0, 1, 1},      {300, 2, 0, 0, 1000, 3}, {12, 12, -17, -1, 90, 70},
      // Factors whose weights are all 0 or 1, or multiples of 1/2 .. 1/128, or just finer.
      {2, 3, 0, 0, 4, 6},       {3, 5, 0, 0, 12, 20},    {9, 7, 0, 0, 72, 56},    {48, 32, 0, 0, 32, 64},
      {5, 3, 0, 0, 640, 384},   {5, 3, 0, 0, 1280, 6},   {16, 16, -5, -3, 32, 32}, {40, 30, 0, 0, 10, 15},
      // The benchmark's factors, 1.37 and 0.61, on small images.
      {37, 26, 0, 0, 51, 36},   {51, 36, 0, 0, 31, 22},  {64, 9, -7, 0, 88, 12},
  };
  std::mt19937 rng(2024);
  // The certified single-precision path with the SSE2 kernels, and with the AVX2 ones where the
  // processor has them (bilinear only, on the smaller cases: bilinear_exactness checks them on
  // millions of samples in the optimised build).
  std::vector<bool> kernels{false};
  if (blend_simd::WideKernelsAvailable()) kernels.push_back(true);
  for (const bool wide : kernels)
  for (const Case& c : cases) {
    for (const bool bilinear : {false, true}) {
      if (wide && (!bilinear || int64_t{c.W} * c.H > 20000)) continue;
      blend_simd::UseWideKernels(wide);
      SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " -> " << c.W << "x" << c.H << " at (" << c.destX
                                      << ", " << c.destY << ")" << (bilinear ? " bilinear" : " nearest")
                                      << (wide ? " wide" : ""));
      PixelBlock source = RandomBlock(c.sw, c.sh, rng);
      int32_t destWidth = c.W, destHeight = c.H;
      float light = 0;
      PixelBlock out;
      const bool scaled = ScaleImage(source.View(), c.destX, c.destY, destWidth, destHeight, bilinear, light, out);
      blend_simd::UseWideKernels(true);
      ASSERT_TRUE(scaled);
      ExpectSameAsPlain(out.View(), PlainScale(source, c.destX, c.destY, c.W, c.H, bilinear));
    }
  }
}

TEST(ScaleImage, BilinearNeverReadsPastTheLastColumnOrTheTopRow) {
  // Thin and tiny blocks, allocated at exactly their size, through each way of summing: all
  // weights 0 or 1 (halving), multiples of 1/128 (doubling) and any other factor. The plain rule
  // throws on a read outside; the fast paths are watched by the sanitizer build.
  struct Size {
    int32_t w, h;
  } sizes[] = {{1, 1}, {1, 6}, {6, 1}, {2, 2}, {3, 2}};
  std::mt19937 rng(17);
  for (const Size& size : sizes) {
    for (const double factor : {0.5, 2.0, 1.37, 3.0}) {
      const auto W = std::max<int32_t>(1, static_cast<int32_t>(size.w * factor));
      const auto H = std::max<int32_t>(1, static_cast<int32_t>(size.h * factor));
      SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h << " -> " << W << "x" << H);
      PixelBlock source = RandomBlock(size.w, size.h, rng);
      int32_t destWidth = W, destHeight = H;
      float light = 0;
      PixelBlock out;
      ASSERT_TRUE(ScaleImage(source.View(), 0, 0, destWidth, destHeight, true, light, out));
      ExpectSameAsPlain(out.View(), PlainScale(source, 0, 0, W, H, true));
    }
  }
}

TEST(ScaleImage, OpaqueAreasKeepTheAlphaTheDoubleSumGives) {
  // Inexact weights can bring an opaque area down to 254 at some samples; the result follows
  // the double sum, whatever it gives.
  PixelBlock source;
  ASSERT_TRUE(source.Allocate(10, 10));
  std::fill(source.bytes.begin(), source.bytes.end(), uint8_t{255});
  int32_t destWidth = 23, destHeight = 29;
  float light = 0;
  PixelBlock out;
  ASSERT_TRUE(ScaleImage(source.View(), 0, 0, destWidth, destHeight, true, light, out));
  ExpectSameAsPlain(out.View(), PlainScale(source, 0, 0, 23, 29, true));
  int below = 0;
  for (std::size_t p = 3; p < out.bytes.size(); p += 4) below += out.bytes[p] < 255 ? 1 : 0;
  EXPECT_GT(below, 0);
}

// ---- ApplyLightAdjustment

TEST(ApplyLightAdjustment, ShiftsPremultipliedColoursAndClips) {
  struct Case {
    const char* name;
    float L;
    Pixel in, expected;
  } cases[] = {
      {"+100 gives straight white at the pixel's opacity", 100, {10, 20, 30, 128}, {128, 128, 128, 128}},
      {"-100 gives black at the pixel's opacity", -100, {10, 20, 30, 128}, {0, 0, 0, 128}},
      {"+100 on an opaque pixel", 100, {0, 100, 255, 255}, {255, 255, 255, 255}},
      {"transparent pixels stay as they are", 100, {0, 0, 0, 0}, {0, 0, 0, 0}},
      // a = 76.5, A = 200: round(15300) \ 255 = 60.
      {"+30 adds 60 and clips at alpha", 30, {10, 100, 150, 200}, {70, 160, 200, 200}},
      // a = -127.5, A = 200: -25500 \ 255 = -100.
      {"-50 subtracts 100 and clips at 0", -50, {150, 10, 200, 200}, {50, 0, 100, 200}},
      // a = -127.5, A = 3: round(-382.5) = -382 (half to even), \ 255 truncates to -1.
      {"the quotient truncates toward zero", -50, {3, 2, 1, 3}, {2, 1, 0, 3}},
      // a = 254.5 exactly, A = 1: round(254.5) = 254 (half to even) gives 0, not 1.
      {"halves round to even", 99.8039169f, {0, 0, 0, 1}, {0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PixelBlock block = BlockFromTopRows({{c.in}});
    ApplyLightAdjustment(block.View(), c.L);
    EXPECT_EQ(PixelAt(block.View(), 0, 0), c.expected);
  }
}

TEST(ApplyLightAdjustment, WorksOnAViewInsideALargerImage) {
  c32bppDIB canvas;
  ASSERT_TRUE(canvas.InitializeDIB(4, 3));
  for (std::size_t p = 0; p < canvas.ByteCount(); p += 4) {
    const uint8_t pixel[4] = {10, 10, 10, 200};
    std::memcpy(canvas.BitsPointer() + p, pixel, 4);
  }
  ApplyLightAdjustment(SourceRectangle(canvas, 1, 1, 2, 1), 100);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      const bool inside = y == 1 && (x == 1 || x == 2);
      EXPECT_EQ(canvas.Row(y)[4 * x], inside ? 200 : 10) << "(" << x << ", " << y << ")";
    }
  }
}

// ---- RotateInto

// The work buffer as letters: source pixel k (counted from the top-left, row by row) has blue
// byte 'a' + k; '.' is a pixel left transparent.
std::vector<std::string> Letters(const PixelView& work) {
  std::vector<std::string> rows;
  for (int32_t v = work.height - 1; v >= 0; --v) {
    std::string row;
    for (int32_t u = 0; u < work.width; ++u) {
      const Pixel p = PixelAt(work, u, v);
      row += p[3] == 0 ? '.' : static_cast<char>(p[0]);
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(RotateInto, TurnsClockwiseOnTheScreen) {
  // 4 x 3 source:  a b c d
  //                e f g h
  //                i j k l
  std::vector<std::vector<Pixel>> rows(3);
  for (int r = 0; r < 3; ++r) {
    for (int k = 0; k < 4; ++k) rows[r].push_back(Pixel{static_cast<uint8_t>('a' + 4 * r + k), 0, 0, 255});
  }
  PixelBlock source = BlockFromTopRows(rows);
  // D = round(sqrt(4^2 + 3^2)) = 5; xc = 2, yc = 1, ox = 0, oy = 1. Quarter turns at scale 1 put
  // every sample on a pixel's corner, so both samplings give the whole, exactly turned image.
  struct Case {
    const char* name;
    int32_t degrees;
    std::vector<std::string> turned;
  } cases[] = {
      {"0 degrees", 0, {".....", "abcd.", "efgh.", "ijkl.", "....."}},
      // The top edge (a b c d) becomes the right column, read downwards.
      {"90 degrees", 90, {".iea.", ".jfb.", ".kgc.", ".lhd.", "....."}},
      {"180 degrees", 180, {".....", ".lkji", ".hgfe", ".dcba", "....."}},
      {"-90 degrees", -90, {".....", ".dhl.", ".cgk.", ".bfj.", ".aei."}},
  };
  for (const Case& c : cases) {
    for (const bool bilinear : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (bilinear ? " bilinear" : " nearest"));
      PixelBlock work;
      ASSERT_TRUE(work.Allocate(5, 5));
      RotateInto(source.View(), work.View(), 1.0, 1.0, c.degrees, bilinear);
      EXPECT_EQ(Letters(work.View()), c.turned);
      PixelBlock plain;
      ASSERT_TRUE(plain.Allocate(5, 5));
      PlainRotate(source, plain.View(), 1.0, 1.0, c.degrees, bilinear);
      EXPECT_EQ(work.bytes, plain.bytes);
    }
  }
}

TEST(RotateInto, MatchesThePlainRuleOnRandomImages) {
  struct Case {
    int32_t sw, sh, D, degrees;
    double sx, sy;
  } cases[] = {
      {20, 10, 22, 30, 1.0, 1.0},   {20, 10, 45, 45, 2.0, 1.7},  {33, 17, 20, -75, 0.5, 0.6},
      {1, 1, 3, 10, 2.0, 3.0},      {2, 2, 3, 359, 1.0, 1.0},    {40, 30, 70, 123, 1.3, 1.9},
      {9, 40, 30, 270, 0.7, 0.7},   {16, 16, 23, -180, 1.0, 1.0}, {50, 40, 64, 297, 1.0, 1.0},
      {50, 40, 64, -351, 1.2, 0.9},
  };
  std::mt19937 rng(99);
  // With the AVX2 row sampler (where the processor has it) and without.
  std::vector<bool> kernels{false};
  if (blend_simd::WideKernelsAvailable()) kernels.push_back(true);
  for (const bool wide : kernels)
  for (const Case& c : cases) {
    for (const bool bilinear : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.sw << "x" << c.sh << " by " << c.degrees << " into " << c.D
                                      << (bilinear ? " bilinear" : " nearest") << (wide ? " wide" : ""));
      PixelBlock source = RandomBlock(c.sw, c.sh, rng);
      PixelBlock work, plain;
      ASSERT_TRUE(work.Allocate(c.D, c.D));
      ASSERT_TRUE(plain.Allocate(c.D, c.D));
      blend_simd::UseWideKernels(wide);
      RotateInto(source.View(), work.View(), c.sx, c.sy, c.degrees, bilinear);
      blend_simd::UseWideKernels(true);
      PlainRotate(source, plain.View(), c.sx, c.sy, c.degrees, bilinear);
      EXPECT_EQ(work.bytes, plain.bytes);
    }
  }
}

TEST(RotateInto, ReadsAViewInsideALargerImage) {
  // The source as Render hands it on: a rectangle of a larger image, rows a whole image apart.
  std::mt19937 rng(5);
  PixelBlock image = RandomBlock(61, 47, rng);
  const PixelView whole = image.View();
  const PixelView view{whole.Pixel(7, 5), 40, 30, whole.stride};
  PixelBlock copy;
  ASSERT_TRUE(copy.Allocate(40, 30));
  for (int32_t y = 0; y < 30; ++y) std::memcpy(copy.View().Row(y), view.Row(y), 40 * 4);
  std::vector<bool> kernels{false};
  if (blend_simd::WideKernelsAvailable()) kernels.push_back(true);
  for (const bool wide : kernels) {
    for (const bool bilinear : {false, true}) {
      SCOPED_TRACE(::testing::Message() << (bilinear ? "bilinear" : "nearest") << (wide ? " wide" : ""));
      PixelBlock work, plain;
      ASSERT_TRUE(work.Allocate(57, 57));
      ASSERT_TRUE(plain.Allocate(57, 57));
      blend_simd::UseWideKernels(wide);
      RotateInto(view, work.View(), 1.1, 0.9, 30, bilinear);
      blend_simd::UseWideKernels(true);
      PlainRotate(copy, plain.View(), 1.1, 0.9, 30, bilinear);
      EXPECT_EQ(work.bytes, plain.bytes);
    }
  }
}

TEST(RotateInto, LeavesTheWorkBufferAloneForImpossibleScales) {
  std::mt19937 rng(1);
  PixelBlock source = RandomBlock(4, 4, rng);
  for (const double scale : {0.0, -1.0, std::nan("")}) {
    PixelBlock work;
    ASSERT_TRUE(work.Allocate(6, 6));
    RotateInto(source.View(), work.View(), scale, 1.0, 30, true);
    EXPECT_EQ(work.bytes, std::vector<uint8_t>(work.bytes.size(), 0));
  }
}

}  // namespace
}  // namespace tarvix::pixel_ops
