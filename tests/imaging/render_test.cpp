// Render: the blending table (worked examples, and the fast blender against a plain per-pixel
// version of the table on random pixels), the normalisation of the arguments, clipping, mirroring,
// centring, lightness, rotation, the choice between AlphaBlend, GDI+ and the own path, the
// source's and host's selection state, and what is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "imaging/blend_simd.h"
#include "imaging/c32bppDIB.h"
#include "imaging/gdiplus_bridge.h"
#include "imaging/gray_scale.h"
#include "tests/imaging/recording_backend.h"

namespace tarvix::testing {
namespace {

using Pixel = std::array<uint8_t, 4>;  // B, G, R, A

// These extremes feed positions, sizes and opacities whose negation or addition would overflow an
// int32_t.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// There is no bounds check: callers keep x and y inside the image. Pixels are 4 bytes, B, G, R, A,
// from the start of Row(y).
Pixel At(const c32bppDIB& image, int32_t x, int32_t y) {
  const uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

void Put(c32bppDIB& image, int32_t x, int32_t y, Pixel pixel) {
  uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * 4;
  for (int i = 0; i < 4; ++i) p[i] = pixel[static_cast<std::size_t>(i)];
}

void Fill(c32bppDIB& image, Pixel pixel) {
  for (int32_t y = 0; y < image.Height(); ++y) {
    for (int32_t x = 0; x < image.Width(); ++x) Put(image, x, y, pixel);
  }
}

// Copies all ByteCount bytes, so whole images can be compared, including pixels a call should have
// left alone.
std::vector<uint8_t> DibBytes(const c32bppDIB& image) {
  return std::vector<uint8_t>(image.BitsPointer(), image.BitsPointer() + image.ByteCount());
}

// An image of the given size, every pixel `pixel`.
void Make(c32bppDIB& image, int32_t width, int32_t height, Pixel pixel) {
  // The ASSERT returns from Make only; the caller goes on with an image that may lack pixels.
  ASSERT_TRUE(image.InitializeDIB(width, height));
  Fill(image, pixel);
}

// A 32-bit image selected into its own device context: the surface a "device context" draws on.
// The memory backend writes B, G, R of it and leaves its alpha bytes alone.
struct Canvas {
  c32bppDIB image;
  DeviceContext dc = 0;
  Canvas(int32_t width, int32_t height, Pixel pixel) {
    Make(image, width, height, pixel);
    // The image is selected into a device context for the canvas's life. The destructor deselects
    // it again.
    dc = image.LoadDIBinDC(true);
  }
  ~Canvas() { image.LoadDIBinDC(false); }
};

// ---- The table, written from the rules, one pixel at a time --------------------------------

void ReferenceBlend(uint8_t* d, const uint8_t* s, int bytes, uint32_t o, int32_t grayScale) {
  // A source alpha of 0 leaves the destination untouched even when the colour bytes are not 0.
  const uint32_t a = s[3];
  if (a == 0) return;
  // Only a result that fits a byte is stored. A sum above 255 (possible when a colour byte exceeds
  // its alpha) leaves the old byte as it was instead of clipping or wrapping. For example, 255 x
  // 155 / 255 + 200 = 355 keeps 255.
  const auto put = [](uint8_t& byte, uint32_t value) {
    if (value <= 255) byte = static_cast<uint8_t>(value);
  };
  // grayScale -1 is the colour path. bytes is 3 for a device context, whose fourth byte is never
  // written, and 4 for a host image.
  if (grayScale == -1) {
    // An opaque source at full opacity copies its bytes, alpha included when bytes is 4.
    if (o == 255 && a == 255) {
      for (int i = 0; i < bytes; ++i) d[i] = s[i];
    } else if (o == 255) {
      // At full opacity the source is already premultiplied, so only the destination is scaled.
      // For example, d 200, s 50, a 128: 200 x 127 / 255 = 99, plus 50 = 149.
      for (int i = 0; i < bytes; ++i) put(d[i], d[i] * (255 - a) / 255 + s[i]);
    } else {
      // At partial opacity both sides are scaled. For o 127 and a 128: a x o / 255 = 63, so k =
      // 192. Then (200 x 192 + 50 x 127) / 255 = 175 and (0 + 6350) / 255 = 24, as in the worked
      // examples.
      const uint32_t k = 255 - a * o / 255;
      for (int i = 0; i < bytes; ++i) put(d[i], (d[i] * k + s[i] * o) / 255);
    }
    return;
  }
  float wR = 0, wG = 0, wB = 0;
  GrayScaleWeights(grayScale, wR, wG, wB);
  // Source bytes are B, G, R, so s[2] carries the red weight. The value is rounded to nearest;
  // grey is that result taken modulo 256.
  const double g = static_cast<double>(s[2]) * wR + static_cast<double>(s[1]) * wG + static_cast<double>(s[0]) * wB;
  const auto rounded = static_cast<uint32_t>(std::nearbyint(g));
  const uint32_t grey = rounded % 256;
  // An opaque grey pixel at full opacity stores the rounded value itself, not the modulo, and a
  // host's alpha becomes 255. For opaque red with the weights of code 0, 255 x 0.299 = 76.2 gives
  // 76.
  if (o == 255 && a == 255) {
    for (int i = 0; i < 3; ++i) put(d[i], rounded);
    if (bytes == 4) d[3] = 255;
  } else if (o == 255) {
    for (int i = 0; i < 3; ++i) put(d[i], d[i] * (255 - a) / 255 + grey);
    // Alpha follows the same "over" rule with the source alpha standing in for a colour byte. For
    // example, host alpha 0 under a = 128 gives 0 + 128.
    if (bytes == 4) put(d[3], d[3] * (255 - a) / 255 + a);
  } else {
    const uint32_t k = 255 - a * o / 255;
    for (int i = 0; i < 3; ++i) put(d[i], (d[i] * k + grey * o) / 255);
    if (bytes == 4) put(d[3], (d[3] * k + a * o) / 255);
  }
}

// The kernels to check: the wide (AVX2) ones where the processor has them, and always the SSE2
// (or plain) ones, with the wide ones turned off.
std::vector<bool> KernelChoices() {
  // The wide kernels are switched on before asking. When they are available both sets are tested,
  // wide first; otherwise only the narrow pass runs.
  blend_simd::UseWideKernels(true);
  if (blend_simd::WideKernelsAvailable()) return {true, false};
  return {false};
}

// Turns the wide kernels on or off for a scope, and on again at its end.
class WideKernels {
 public:
  explicit WideKernels(bool use) { blend_simd::UseWideKernels(use); }
  // Always back to on, not to whatever was set before the scope; KernelChoices leaves the same
  // state.
  ~WideKernels() { blend_simd::UseWideKernels(true); }
  // Not copyable, so the switch back happens once per scope.
  WideKernels(const WideKernels&) = delete;
  WideKernels& operator=(const WideKernels&) = delete;
};

// ---- Worked examples ----------------------------------------------------------------------------

TEST(RenderBlend, WorkedExamplesIntoBothDestinations) {
  // host true blends into a 1 x 1 image given as host. host false blends onto a canvas through its
  // device context, which keeps the destination's fourth byte. That is why the 24-bit rows expect
  // 7, 4 or 9 there.
  struct Row {
    const char* name;
    bool host;
    int32_t opacity;
    int32_t grayScale;
    Pixel source, destination, expected;
  } rows[] = {
      {"24-bit, partial alpha, full opacity", false, 100, -1, {50, 50, 50, 128}, {200, 100, 0, 255}, {149, 99, 50, 255}},
      {"24-bit, partial alpha, 50 %", false, 50, -1, {50, 50, 50, 128}, {200, 100, 0, 255}, {175, 100, 24, 255}},
      {"24-bit, opaque source copies", false, 100, -1, {10, 20, 30, 255}, {200, 100, 0, 7}, {10, 20, 30, 7}},
      {"24-bit, transparent source keeps even with colour", false, 100, -1, {9, 9, 9, 0}, {1, 2, 3, 4}, {1, 2, 3, 4}},
      {"24-bit, opaque at 50 %", false, 50, -1, {0, 0, 255, 255}, {255, 0, 0, 255}, {128, 0, 127, 255}},
      {"host, partial alpha, full opacity", true, 100, -1, {50, 50, 50, 128}, {200, 100, 0, 255}, {149, 99, 50, 255}},
      {"host, partial alpha, 50 %", true, 50, -1, {50, 50, 50, 128}, {200, 100, 0, 255}, {175, 100, 24, 255}},
      {"host, onto transparent", true, 100, -1, {50, 50, 50, 128}, {0, 0, 0, 0}, {50, 50, 50, 128}},
      {"host, opaque source copies all four", true, 100, -1, {10, 20, 30, 255}, {1, 2, 3, 4}, {10, 20, 30, 255}},
      {"host, 1 %", true, 1, -1, {50, 50, 50, 128}, {200, 100, 0, 255}, {199, 100, 0, 255}},
      // A colour byte above its alpha: 255 x 155 \ 255 + 200 passes 255, so that byte stays.
      {"host, result above 255 keeps the byte", true, 100, -1, {200, 0, 0, 100}, {255, 255, 255, 255},
       {255, 155, 155, 255}},
      {"24-bit, grey 0 of opaque red", false, 100, 0, {0, 0, 255, 255}, {1, 2, 3, 9}, {76, 76, 76, 9}},
      {"host, grey 0 of opaque red", true, 100, 0, {0, 0, 255, 255}, {1, 2, 3, 9}, {76, 76, 76, 255}},
      {"host, unlisted grey code means 0", true, 100, 12, {0, 0, 255, 255}, {1, 2, 3, 9}, {76, 76, 76, 255}},
      // g = 128 x 0.299 = 38.27; alpha 0 x 127 \ 255 + 128.
      {"host, grey of partial alpha", true, 100, 0, {0, 0, 128, 128}, {0, 0, 0, 0}, {38, 38, 38, 128}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB source;
    Make(source, 1, 1, row.source);
    if (row.host) {
      c32bppDIB host;
      Make(host, 1, 1, row.destination);
      // Device context 0 with a host pointer draws into the host image. Zero sizes and source
      // offsets mean the source's own size from its top left.
      EXPECT_TRUE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, row.opacity, true, true, &host, row.grayScale));
      EXPECT_EQ(At(host, 0, 0), row.expected);
    } else {
      Canvas canvas(1, 1, row.destination);
      EXPECT_TRUE(source.Render(canvas.dc, 0, 0, 0, 0, 0, 0, 0, 0, row.opacity, true, true, nullptr, row.grayScale));
      EXPECT_EQ(At(canvas.image, 0, 0), row.expected);
    }
  }
}

// Random pixels in runs (so that whole groups are transparent, opaque or mixed), with colour bytes
// above their alpha among them, on odd widths so that row ends are exercised too.
TEST(RenderBlend, FastBlenderMatchesThePlainTableOnRandomPixels) {
  std::mt19937 random(20240613);
  const auto byte = [&] { return static_cast<uint8_t>(random() & 0xFF); };
  // kind 0 is transparent with random colour bytes, 1 opaque, 2 partial alpha with colour bytes at
  // most alpha, and 3 partial alpha with any colour bytes. Partial alphas are 1 .. 254.
  const auto sourcePixel = [&](int kind) -> Pixel {
    const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : static_cast<uint8_t>(1 + random() % 254);
    if (kind == 3 || kind == 0) return {byte(), byte(), byte(), a};  // may break the premultiplication rule
    // random() % (a + 1) keeps each colour byte at or below the alpha, the premultiplied rule; at
    // a = 255 any byte passes.
    const auto under = [&] { return static_cast<uint8_t>(random() % (a + 1u)); };
    return {under(), under(), under(), a};
  };
  for (const bool wide : KernelChoices()) {
  // One scope per kernel set, so the wide kernels are back on after the last pass.
  const WideKernels kernels(wide);
  // The widths lie around 4, 8 and 16, plus odd larger ones, so each kernel meets rows ending
  // part-way through a group as well as whole groups.
  for (const int32_t width : {1, 3, 4, 7, 8, 15, 16, 17, 37, 67}) {
    for (const bool host : {true, false}) {
      for (const int32_t percent : {100, 99, 50, 1}) {
        for (const int32_t grayScale : {-1, 0, 1, 2, 3, 6, 7}) {
          SCOPED_TRACE(::testing::Message() << "width " << width << (host ? " host" : " 24-bit") << " opacity "
                                            << percent << " grey " << grayScale << (wide ? " wide" : " narrow"));
          const int32_t height = 8;
          c32bppDIB source;
          ASSERT_TRUE(source.InitializeDIB(width, height));
          for (int32_t y = 0; y < height; ++y) {
            int kind = 0;
            for (int32_t x = 0; x < width; ++x) {
              // Short runs on odd rows, long ones (whole groups of sixteen) on even rows.
              if (random() % (y % 2 == 1 ? 3 : 40) == 0) kind = static_cast<int>(random() % 4);
              Put(source, x, y, sourcePixel(kind));
            }
          }
          c32bppDIB destination;
          ASSERT_TRUE(destination.InitializeDIB(width, height));
          // The destination starts as random bytes, its fourth bytes included, so a byte that
          // should stay shows if it changes.
          for (uint8_t* p = destination.BitsPointer(); p < destination.BitsPointer() + destination.ByteCount(); ++p) {
            *p = byte();
          }
          std::vector<uint8_t> expected = DibBytes(destination);
          // Opacity becomes o by integer arithmetic: 100 gives 255, 99 gives 252, 50 gives 127 and
          // 1 gives 2.
          const auto o = static_cast<uint32_t>(percent * 255 / 100);
          for (std::size_t i = 0; i < expected.size(); i += 4) {
            // The expected bytes come from the reference, pixel by pixel. A device context
            // destination passes 3 bytes, so its fourth bytes must come out exactly as they went
            // in.
            ReferenceBlend(&expected[i], source.BitsPointer() + i, host ? 4 : 3, o, grayScale);
          }
          if (host) {
            ASSERT_TRUE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, percent, true, true, &destination, grayScale));
          } else {
            // The destination is selected for this call only and deselected before its bytes are
            // compared.
            const DeviceContext dc = destination.LoadDIBinDC(true);
            ASSERT_TRUE(source.Render(dc, 0, 0, 0, 0, 0, 0, 0, 0, percent, true, true, nullptr, grayScale));
            destination.LoadDIBinDC(false);
          }
          ASSERT_EQ(DibBytes(destination), expected);
        }
      }
    }
  }
  }
}

// Every source byte over every destination byte of a few alphas, at full and partial opacity,
// into a host: the exact divisions and the overflow rule on their whole range.
TEST(RenderBlend, FastBlenderMatchesThePlainTableOnWholeByteRanges) {
  for (const bool wide : KernelChoices()) {
  const WideKernels kernels(wide);
  // Alphas 0 and 255 take the skip and copy branches, so only partial alphas reach the divisions.
  for (const uint32_t a : {1u, 2u, 127u, 128u, 254u}) {
    for (const int32_t percent : {100, 50, 7}) {
      SCOPED_TRACE(::testing::Message() << "alpha " << a << " opacity " << percent << (wide ? " wide" : " narrow"));
      c32bppDIB source, host;
      ASSERT_TRUE(source.InitializeDIB(256, 256));
      ASSERT_TRUE(host.InitializeDIB(256, 256));
      for (int32_t y = 0; y < 256; ++y) {
        for (int32_t x = 0; x < 256; ++x) {
          // Column x gives source colour bytes x, 255 - x, x, and row y gives destination bytes y.
          // So the 256 x 256 grid pairs every source byte with every destination byte, many of
          // them above their alpha.
          Put(source, x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(255 - x), static_cast<uint8_t>(x), static_cast<uint8_t>(a)});
          Put(host, x, y, {static_cast<uint8_t>(y), static_cast<uint8_t>(y), static_cast<uint8_t>(255 - y), static_cast<uint8_t>(y)});
        }
      }
      std::vector<uint8_t> expected = DibBytes(host);
      for (std::size_t i = 0; i < expected.size(); i += 4) {
        // Opacity 7 gives o = 7 x 255 / 100 = 17, and 50 gives 127.
        ReferenceBlend(&expected[i], source.BitsPointer() + i, 4, static_cast<uint32_t>(percent * 255 / 100), -1);
      }
      // With no grey-scale argument Render takes the colour path, matching the -1 passed to the
      // reference.
      ASSERT_TRUE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, percent, true, true, &host));
      ASSERT_EQ(DibBytes(host), expected);
    }
  }
  }
}

// The wide kernel on its own, at opacities Render never asks for (every byte value from 1 up is
// allowed): random pixels and the edge values (alpha 0 and 255, colour bytes 0, 255 and above
// their alpha) over random and edge destinations, with and without the destination's fourth byte.
TEST(RenderBlend, WideKernelMatchesThePlainTableAtEveryOpacityEdge) {
  if (!blend_simd::WideKernelsAvailable()) GTEST_SKIP() << "no AVX2 on this processor or in this build";
  std::mt19937 random(77);
  const uint8_t edges[] = {0, 1, 2, 127, 128, 254, 255};
  // About a third of the bytes are edge values, so every case with 0, 1, 127, 128, 254 and 255
  // comes up often.
  const auto byte = [&] {
    return random() % 3 == 0 ? edges[random() % std::size(edges)] : static_cast<uint8_t>(random() & 0xFF);
  };
  for (const uint32_t o : {1u, 2u, 3u, 127u, 128u, 200u, 254u, 255u}) {
    for (const bool keepAlpha : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "o " << o << (keepAlpha ? " keeping alpha" : ""));
      for (int round = 0; round < 200; ++round) {
        // Rows of 0 .. 69 pixels, so empty rows, rows shorter than a group, and rows with a tail
        // are all tested.
        const int32_t count = static_cast<int32_t>(random() % 70);
        std::vector<uint8_t> source(static_cast<std::size_t>(count) * 4), destination(source.size());
        int kind = 0;
        for (std::size_t i = 0; i < source.size(); i += 4) {
          // kind 0 is transparent, 1 opaque, 2 and 3 other alphas with colour bytes at most alpha,
          // and 4 any colour bytes. A transparent pixel of kinds 0 .. 3 has colour bytes 0.
          if (random() % 6 == 0) kind = static_cast<int>(random() % 5);
          const uint8_t a = kind == 0 ? 0 : kind == 1 ? 255 : byte();
          for (int c = 0; c < 3; ++c) {
            source[i + c] = kind == 4 ? byte() : static_cast<uint8_t>(a == 0 ? 0 : byte() % (a + 1u));
          }
          source[i + 3] = a;
          for (int c = 0; c < 4; ++c) destination[i + c] = byte();
        }
        std::vector<uint8_t> expected = destination;
        for (std::size_t i = 0; i < expected.size(); i += 4) {
          // With keepAlpha the reference leaves the fourth byte alone (3 bytes); otherwise it
          // blends all 4.
          ReferenceBlend(&expected[i], &source[i], keepAlpha ? 3 : 4, o, -1);
        }
        const int32_t done = blend_simd::BlendRowWide(destination.data(), source.data(), count, o, keepAlpha);
        // The kernel handles whole groups of eight only and returns how many pixels it did: 69
        // gives 64, and 5 gives 0.
        ASSERT_EQ(done, count - count % 8);
        // Only the pixels the kernel did are compared; the tail is cut from both buffers.
        expected.resize(static_cast<std::size_t>(done) * 4);
        destination.resize(expected.size());
        ASSERT_EQ(destination, expected);
      }
    }
  }
}

// ---- Normalisation ----------------------------------------------------------------------------

TEST(RenderNormalisation, OpacityPercentWrapsAndNonPositiveDrawsNothing) {
  struct Row {
    int32_t opacity;
    Pixel expected;
  } rows[] = {
      {100, {149, 99, 50, 255}}, {200, {149, 99, 50, 255}}, {150, {175, 100, 24, 255}}, {50, {175, 100, 24, 255}},
      {-150, {200, 100, 0, 255}}, {0, {200, 100, 0, 255}},   {kMin, {200, 100, 0, 255}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.opacity);
    c32bppDIB source, host;
    Make(source, 1, 1, {50, 50, 50, 128});
    Make(host, 1, 1, {200, 100, 0, 255});
    // Every row returns true, even 0, -150 and INT32_MIN. A non-positive opacity is a successful
    // call that leaves the host as it was. Above 100 the value wraps: 200 draws as 100 and 150 as
    // 50.
    EXPECT_TRUE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, row.opacity, true, true, &host));
    EXPECT_EQ(At(host, 0, 0), row.expected);
  }
  // Without an image: false, whatever the opacity.
  c32bppDIB empty, host;
  Make(host, 1, 1, {1, 2, 3, 4});
  EXPECT_FALSE(empty.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
  // A source without an image fails even at opacity 0, where a source with an image would have
  // returned true.
  EXPECT_FALSE(empty.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, true, true, &host));
  EXPECT_EQ(At(host, 0, 0), (Pixel{1, 2, 3, 4}));
}

// A 20 x 10 image centred on (50, 50) covers x 40 .. 59, y 45 .. 54.
TEST(RenderNormalisation, CentringPutsTheImageAroundThePoint) {
  c32bppDIB source, host;
  Make(source, 20, 10, {1, 2, 3, 255});
  Make(host, 100, 100, {0, 0, 0, 0});
  ASSERT_TRUE(source.Render(0, 50, 50, 0, 0, 0, 0, 0, 0, 100, true, true, &host, -1, 0, 0, true));
  for (int32_t y = 0; y < 100; ++y) {
    for (int32_t x = 0; x < 100; ++x) {
      const bool inside = x >= 40 && x <= 59 && y >= 45 && y <= 54;
      // Alpha 255 marks the drawn pixels and 0 the untouched ones, so this checks the exact 20 x
      // 10 footprint.
      ASSERT_EQ(At(host, x, y)[3], inside ? 255 : 0) << x << "," << y;
    }
  }
}

// A 4 x 3 image whose pixel (x, y) is (x, y, 0, 255).
void MakeNumbered(c32bppDIB& image, int32_t width, int32_t height) {
  ASSERT_TRUE(image.InitializeDIB(width, height));
  for (int32_t y = 0; y < height; ++y) {
    // Blue holds x and green holds y, so each drawn pixel names the source pixel it came from.
    for (int32_t x = 0; x < width; ++x) Put(image, x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 0, 255});
  }
}

TEST(RenderNormalisation, ClippingAtNegativePositionsDropsTheLeftAndTopOfTheImage) {
  c32bppDIB source, host;
  MakeNumbered(source, 4, 3);
  Make(host, 6, 5, {9, 9, 9, 9});
  // Drawn at (-2, -1), the source's columns 0 .. 1 and row 0 fall off the host. Host (0, 0) takes
  // source (2, 1), and only a 2 x 2 block changes.
  ASSERT_TRUE(source.Render(0, -2, -1, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
  for (int32_t y = 0; y < 5; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      const Pixel expected = x < 2 && y < 2 ? Pixel{static_cast<uint8_t>(x + 2), static_cast<uint8_t>(y + 1), 0, 255}
                                            : Pixel{9, 9, 9, 9};
      EXPECT_EQ(At(host, x, y), expected) << x << "," << y;
    }
  }
  // Clipped away completely: false, nothing drawn.
  const std::vector<uint8_t> before = DibBytes(host);
  // At x = -4 the 4-wide image ends before the host's first column. At y = INT32_MIN nothing lands
  // either, and no position arithmetic may wrap into view.
  EXPECT_FALSE(source.Render(0, -4, 0, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
  EXPECT_FALSE(source.Render(0, 0, kMin, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
  EXPECT_EQ(DibBytes(host), before);
}

TEST(RenderNormalisation, ClippingWithResizingDropsTheScaledColumns) {
  // A 2 x 1 image (black, white) drawn 4 wide at x = -1 by nearest neighbour: the columns sampled
  // at 0.5, 1 and 1.5 land at x = 0, 1, 2.
  c32bppDIB source, host;
  ASSERT_TRUE(source.InitializeDIB(2, 1));
  Put(source, 0, 0, {0, 0, 0, 255});
  Put(source, 1, 0, {255, 255, 255, 255});
  source.HighQualityInterpolation(false);
  Make(host, 5, 1, {7, 7, 7, 7});
  // The drawn span is x = -1 .. 2, so host column 3 keeps its 7s.
  ASSERT_TRUE(source.Render(0, -1, 0, 4, 1, 0, 0, 0, 0, 100, true, true, &host));
  EXPECT_EQ(At(host, 0, 0), (Pixel{0, 0, 0, 255}));
  EXPECT_EQ(At(host, 1, 0), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(At(host, 2, 0), (Pixel{255, 255, 255, 255}));
  EXPECT_EQ(At(host, 3, 0), (Pixel{7, 7, 7, 7}));
}

TEST(RenderNormalisation, NegativeSizesMirror) {
  struct Row {
    const char* name;
    int32_t destWidth, destHeight, srcWidth, srcHeight;
    bool flipX, flipY;
  } rows[] = {
      {"negative destWidth", -4, 0, 0, 0, true, false},
      {"negative srcWidth", 4, 0, -4, 0, true, false},
      {"negative destHeight", 0, -3, 0, 0, false, true},
      {"negative srcHeight", 0, 3, 0, -3, false, true},
      {"both negative cancel out", -4, 0, -4, 0, false, false},
      {"both axes", -4, -3, 0, 0, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB source, host;
    MakeNumbered(source, 4, 3);
    Make(host, 4, 3, {0, 0, 0, 0});
    // A negative destination or source size mirrors that axis, and two negatives cancel. A zero
    // size is the image's own size.
    ASSERT_TRUE(source.Render(0, 0, 0, row.destWidth, row.destHeight, 0, 0, row.srcWidth, row.srcHeight, 100, true,
                              true, &host));
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(At(host, x, y), At(source, row.flipX ? 3 - x : x, row.flipY ? 2 - y : y)) << x << "," << y;
      }
    }
  }
}

TEST(RenderNormalisation, HostLimitsTheDrawnArea) {
  c32bppDIB source, host;
  MakeNumbered(source, 10, 10);
  Make(host, 4, 4, {9, 9, 9, 9});
  ASSERT_TRUE(source.Render(0, 2, 2, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) {
      // Drawn at (2, 2) on a 4 x 4 host, only the source's top-left 2 x 2 lands; the rest of the
      // 10 x 10 image is cut off.
      const Pixel expected = x >= 2 && y >= 2 ? At(source, x - 2, y - 2) : Pixel{9, 9, 9, 9};
      EXPECT_EQ(At(host, x, y), expected) << x << "," << y;
    }
  }
  // Wholly right of or below the host: nothing lands on it, so false.
  const std::vector<uint8_t> before = DibBytes(host);
  // x = 4 is the host's width, so nothing lands. Both calls fail and the host stays as it was.
  EXPECT_FALSE(source.Render(0, 4, 0, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
  EXPECT_FALSE(source.Render(0, 0, kMax, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
  EXPECT_EQ(DibBytes(host), before);
}

TEST(RenderNormalisation, SourceRectangleIsClampedToTheImage) {
  c32bppDIB source, host;
  MakeNumbered(source, 4, 3);
  Make(host, 4, 3, {9, 9, 9, 9});
  // Negative SrcX / SrcY become 0; a width past the edge is cut to what is there.
  ASSERT_TRUE(source.Render(0, 0, 0, 3, 2, -5, -5, 3, 2, 100, true, true, &host));
  EXPECT_EQ(At(host, 2, 1), At(source, 2, 1));
  EXPECT_EQ(At(host, 3, 1), (Pixel{9, 9, 9, 9}));
  Make(host, 4, 3, {9, 9, 9, 9});
  // From (2, 1) the 4 x 3 image holds only 2 x 2, which is drawn unscaled into the 2 x 2
  // destination.
  ASSERT_TRUE(source.Render(0, 0, 0, 2, 2, 2, 1, 10, 10, 100, true, true, &host));
  EXPECT_EQ(At(host, 0, 0), At(source, 2, 1));
  EXPECT_EQ(At(host, 1, 1), At(source, 3, 2));
  EXPECT_EQ(At(host, 2, 0), (Pixel{9, 9, 9, 9}));
}

// What the rules leave open, or what cannot be drawn: false, and nothing changes.
TEST(RenderNormalisation, ImpossibleRequestsDrawNothingAndFail) {
  struct Row {
    const char* name;
    int32_t destX, destY, destWidth, destHeight, SrcX, SrcY, srcWidth, srcHeight;
    float Angle;
    bool center;
  } rows[] = {
      {"source starts at the right edge", 0, 0, 0, 0, 4, 0, 0, 0, 0, false},
      {"source starts below the bottom", 0, 0, 0, 0, 0, 9, 0, 0, 0, false},
      {"source starts far beyond", 0, 0, 0, 0, kMax, kMax, 0, 0, 0, false},
      {"negated INT32_MIN width", 0, 0, kMin, 0, 0, 0, -4, 0, 0, false},
      {"INT32_MIN height, mirroring", 0, 0, 0, kMin, 0, 0, 0, 0, 0, false},
      {"INT32_MIN width, rotated", 0, 0, kMin, 0, 0, 0, 0, 0, 30, false},
      {"a scaled block beyond 2^31 bytes", 0, 0, 100000, 100000, 0, 0, 0, 0, 0, false},
      {"a scaled block of INT32_MAX columns", 0, 0, kMax, 1, 0, 0, 0, 0, 0, false},
      {"centred beyond INT32_MIN", kMin, 0, 0, 0, 0, 0, 0, 0, 0, true},
      {"NaN angle", 0, 0, 0, 0, 0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), false},
      {"infinite angle", 0, 0, 0, 0, 0, 0, 0, 0, std::numeric_limits<float>::infinity(), false},
      {"a rotation work buffer beyond 2^31 bytes", 0, 0, 30000, 30000, 0, 0, 0, 0, 30, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB source, host;
    MakeNumbered(source, 4, 3);
    Make(host, 8, 8, {9, 9, 9, 9});
    // Each request is tried both into a host and onto a device context; both must refuse and leave
    // every byte as it was.
    Canvas canvas(8, 8, {9, 9, 9, 9});
    // Counted before the calls, so a bitmap made and not freed on the way to the refusal would
    // show.
    const auto counts = MemoryBackendLiveCounts();
    EXPECT_FALSE(source.Render(0, row.destX, row.destY, row.destWidth, row.destHeight, row.SrcX, row.SrcY,
                               row.srcWidth, row.srcHeight, 100, true, true, &host, -1, 0, row.Angle, row.center));
    EXPECT_FALSE(source.Render(canvas.dc, row.destX, row.destY, row.destWidth, row.destHeight, row.SrcX, row.SrcY,
                               row.srcWidth, row.srcHeight, 100, true, true, nullptr, -1, 0, row.Angle, row.center));
    EXPECT_EQ(DibBytes(host), std::vector<uint8_t>(8 * 8 * 4, 9));
    EXPECT_EQ(DibBytes(canvas.image), std::vector<uint8_t>(8 * 8 * 4, 9));
    EXPECT_EQ(MemoryBackendLiveCounts().bitmaps, counts.bitmaps);
    EXPECT_EQ(MemoryBackendLiveCaptures(), 0);
  }
  // Nowhere to draw: no device context and no host, or a host without an image.
  c32bppDIB source, emptyHost;
  MakeNumbered(source, 4, 3);
  // Device context 0 and no host: nowhere to draw.
  EXPECT_FALSE(source.Render(0));
  // A host without an image is also nowhere to draw.
  EXPECT_FALSE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, 100, true, true, &emptyHost));
}

// ---- Lightness ----------------------------------------------------------------------------------

TEST(RenderLightness, OutOfRangeIsIgnored) {
  c32bppDIB source, host;
  Make(source, 2, 2, {0, 0, 0, 200});
  Make(host, 2, 2, {0, 0, 0, 0});
  // Onto a fully transparent host the blend gives the source bytes back (0 x k + s). Any lightness
  // that was applied would show as a difference from the source.
  for (const float light : {150.0f, -100.5f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(light);
    Fill(host, {0, 0, 0, 0});
    ASSERT_TRUE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, 100, true, true, &host, -1, light));
    EXPECT_EQ(DibBytes(host), DibBytes(source));
  }
}

// Black at alpha 200 lightened by 50 % once is (100, 100, 100, 200); twice it would be 200.
TEST(RenderLightness, IsAppliedExactlyOnceOnEveryPath) {
  struct Row {
    const char* name;
    int32_t destWidth, destHeight;
    float Angle;
  } rows[] = {
      {"natural size", 0, 0, 0},         {"mirrored", -2, 0, 0},           {"resized", 4, 4, 0},
      {"mirrored and resized", -4, 4, 0}, {"through the rotation", 0, 0, 0.5f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB source, host;
    Make(source, 2, 2, {0, 0, 0, 200});
    // Nearest neighbour keeps resized pixels unmixed, so each drawn pixel is exactly the lightened
    // colour.
    source.HighQualityInterpolation(false);
    Make(host, 8, 8, {0, 0, 0, 0});
    ASSERT_TRUE(source.Render(0, 2, 2, row.destWidth, row.destHeight, 0, 0, 0, 0, 100, true, true, &host, -1, 50,
                              row.Angle));
    int drawn = 0;
    for (int32_t y = 0; y < 8; ++y) {
      for (int32_t x = 0; x < 8; ++x) {
        // Pixels with alpha 0 were not drawn and are skipped; each drawn one must be lightened
        // exactly once.
        if (At(host, x, y)[3] == 0) continue;
        ++drawn;
        EXPECT_EQ(At(host, x, y), (Pixel{100, 100, 100, 200})) << x << "," << y;
      }
    }
    EXPECT_GT(drawn, 0);
  }
}

// ---- Rotation -----------------------------------------------------------------------------------

TEST(RenderRotation, WholeTurnsDrawWithoutTheWorkBuffer) {
  for (const float angle : {0.0f, 360.0f, 720.0f, -360.0f}) {
    SCOPED_TRACE(angle);
    c32bppDIB source, host;
    MakeNumbered(source, 3, 2);
    Make(host, 6, 6, {0, 0, 0, 0});
    RecordingBackend backend;
    // The recording backend sees every image Render makes, here the rotation work buffer.
    InstallDibBackend(&backend);
    const bool drawn = source.Render(0, 1, 1, 0, 0, 0, 0, 0, 0, 100, true, true, &host, -1, 0, angle);
    // Uninstalled straight after the call, so the checks below and later tests use the default
    // backend.
    InstallDibBackend(nullptr);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(backend.largest, 0);  // no work buffer
    // A whole turn draws at (1, 1) as if unrotated.
    EXPECT_EQ(At(host, 1, 1), At(source, 0, 0));
    EXPECT_EQ(At(host, 3, 2), At(source, 2, 1));
  }
}

// 3 x 2 at Angle 0.5: turned by round(0.5) = 0 degrees, through a round(sqrt(13)) = 4 pixel square
// work buffer, drawn at (x + 3 \ 2 - 2, y + 2 \ 2 - 2).
TEST(RenderRotation, FractionalAngleGoesThroughTheWorkBuffer) {
  c32bppDIB source, host;
  MakeNumbered(source, 3, 2);
  source.HighQualityInterpolation(false);
  Make(host, 10, 10, {0, 0, 0, 0});
  RecordingBackend backend;
  InstallDibBackend(&backend);
  const bool drawn = source.Render(0, 5, 5, 0, 0, 0, 0, 0, 0, 100, true, true, &host, -1, 0, 0.5f);
  InstallDibBackend(nullptr);
  EXPECT_TRUE(drawn);
  // 4 x 4 pixels of 4 bytes: 64.
  EXPECT_EQ(backend.largest, 4 * 4 * 4);
  for (int32_t y = 0; y < 2; ++y) {
    // The buffer lands at (4, 4), and the 3 x 2 image sits one row down inside it. So source (x,
    // y) appears at host (4 + x, 5 + y), and the buffer's fourth column stays empty.
    for (int32_t x = 0; x < 3; ++x) EXPECT_EQ(At(host, 4 + x, 5 + y), At(source, x, y)) << x << "," << y;
  }
  EXPECT_EQ(At(host, 7, 5), (Pixel{0, 0, 0, 0}));
}

// 4 x 4, top half red, bottom half blue, turned 90 degrees clockwise: red ends on the right. The
// 6 x 6 work buffer (round(sqrt(32))) is drawn at (3 + 2 - 3, 3 + 2 - 3); the pixels checked sample
// the middle of a source pixel's row band, away from the edges between them.
TEST(RenderRotation, QuarterTurnPutsTheTopEdgeOnTheRight) {
  c32bppDIB source, host;
  ASSERT_TRUE(source.InitializeDIB(4, 4));
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 4; ++x) Put(source, x, y, y < 2 ? Pixel{0, 0, 255, 255} : Pixel{255, 0, 0, 255});
  }
  source.HighQualityInterpolation(false);
  Make(host, 10, 10, {0, 0, 0, 0});
  ASSERT_TRUE(source.Render(0, 3, 3, 0, 0, 0, 0, 0, 0, 100, true, true, &host, -1, 0, 90));
  // Bytes are B, G, R, A, so {0, 0, 255} is red and {255, 0, 0} is blue. (4, 4) lies in the
  // buffer's left half, now blue; (6, 4) lies in its right half, now red.
  EXPECT_EQ(At(host, 4, 4), (Pixel{255, 0, 0, 255}));
  EXPECT_EQ(At(host, 6, 4), (Pixel{0, 0, 255, 255}));
}

// ---- Paths --------------------------------------------------------------------------------------

// A system with AlphaBlend (and GDI+ allowed), recording what is asked of it.
class SystemBackend final : public ForwardingDibBackend {
 public:
  struct Blend {
    DeviceContext dest;
    int32_t destX, destY, destWidth, destHeight;
    BitmapHandle sourceBitmap;
    int32_t srcX, srcY, srcWidth, srcHeight;
    uint8_t constantAlpha;
    bool perPixelAlpha;
  };

  // The engine reads these flags to learn what the system offers, here AlphaBlend.
  uint32_t InitialCapabilityFlags() override { return flags; }
  DibSection CreateDibSection(int32_t width, int32_t height) override {
    largest = std::max<int64_t>(largest, int64_t{width} * height * 4);
    return inner_.CreateDibSection(width, height);
  }
  bool AlphaBlend(DeviceContext dest, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                  DeviceContext source, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                  uint8_t constantAlpha, bool perPixelAlpha) override {
    // Records the bitmap selected into the source context, not the context, so a test can compare
    // it with the source image's handle.
    blends.push_back({dest, destX, destY, destWidth, destHeight, MemoryBackendSelectedBitmap(source), srcX, srcY,
                      srcWidth, srcHeight, constantAlpha, perPixelAlpha});
    // Only records the call and reports blendResult; no pixels are drawn.
    return blendResult;
  }
  int32_t SetStretchBltMode(DeviceContext, int32_t mode) override {
    modes.push_back(mode);
    // Returns the previous mode, so an engine that restores the mode leaves the sequence {new,
    // old} in modes.
    return std::exchange(mode_, mode);
  }

  uint32_t flags = capability::kHasAlphaBlend | capability::kAlphaBlendFriendly;
  bool blendResult = true;
  int64_t largest = 0;  // bytes of the largest image made
  std::vector<Blend> blends;
  std::vector<int32_t> modes;

 private:
  int32_t mode_ = 3;  // COLORONCOLOR
};

class FakeGdiPlus final : public IGdiPlusBridge {
 public:
  struct Call {
    DeviceContext dc;
    float angle;
    int32_t opacity, destX, destY, destWidth, destHeight, SrcX, SrcY, srcWidth, srcHeight;
    bool highQuality;
    int32_t grayScale;
    uint32_t token;
    float lightness;
  };

  // Reports success for every check; loading and saving always fail, and drawing only records its
  // arguments and returns result.
  bool isGDIplusOk(uint32_t&, bool) override { return true; }
  bool LoadWithGdiPlus(const std::string&, c32bppDIB&, uint32_t) override { return false; }
  bool LoadWithGdiPlus(const uint8_t*, std::size_t, c32bppDIB&, uint32_t) override { return false; }
  bool SaveToPNG(std::vector<uint8_t>&, const c32bppDIB&, uint32_t) override { return false; }
  bool RenderWithGdiPlus(const c32bppDIB&, DeviceContext dc, float angle, int32_t opacity, int32_t destX, int32_t destY,
                         int32_t destWidth, int32_t destHeight, int32_t SrcX, int32_t SrcY, int32_t srcWidth,
                         int32_t srcHeight, bool highQuality, int32_t grayScale, uint32_t token,
                         float lightness) override {
    calls.push_back({dc, angle, opacity, destX, destY, destWidth, destHeight, SrcX, SrcY, srcWidth, srcHeight,
                     highQuality, grayScale, token, lightness});
    return result;
  }

  bool result = true;
  std::vector<Call> calls;
};

class RenderPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both fakes are installed for each test and removed in TearDown, so other tests use the
    // defaults.
    InstallDibBackend(&system_);
    InstallGdiPlusBridge(&gdiPlus_);
  }
  void TearDown() override {
    InstallGdiPlusBridge(nullptr);
    InstallDibBackend(nullptr);
  }

  SystemBackend system_;
  FakeGdiPlus gdiPlus_;
};

TEST_F(RenderPaths, ChoiceFollowsTheCapabilitiesAndTheRequest) {
  enum Path { kAlphaBlend, kGdiPlus, kOwn };
  struct Row {
    const char* name;
    bool alphaBlendFriendly, gdiPlus;
    uint32_t token;
    int32_t destWidth;  // 4 = natural, 8 = resized, -4 = mirrored
    int32_t grayScale;
    float light;
    bool highQuality;
    Path expected;
  } rows[] = {
      {"plain", true, false, 0, 4, -1, 0, false, kAlphaBlend},
      {"GDI+ enabled without a session", true, true, 0, 4, -1, 0, false, kAlphaBlend},
      {"GDI+ session", true, true, 7, 4, -1, 0, false, kGdiPlus},
      {"a token without GDI+", true, false, 7, 4, -1, 0, false, kAlphaBlend},
      {"mirrored", true, false, 0, -4, -1, 0, false, kOwn},
      {"mirrored with GDI+", true, true, 0, -4, -1, 0, false, kGdiPlus},
      {"grey", true, false, 0, 4, 0, 0, false, kOwn},
      {"lightness", true, false, 0, 4, -1, 20, false, kOwn},
      {"lightness out of range", true, false, 0, 4, -1, 150, false, kAlphaBlend},
      {"resized, nearest", true, false, 0, 8, -1, 0, false, kAlphaBlend},
      {"resized, bilinear", true, false, 0, 8, -1, 0, true, kOwn},
      {"resized, bilinear, GDI+", true, true, 0, 8, -1, 0, true, kGdiPlus},
      {"bilinear at natural size", true, false, 0, 4, -1, 0, true, kAlphaBlend},
      {"not AlphaBlend friendly", false, false, 0, 4, -1, 0, false, kOwn},
      {"not AlphaBlend friendly, GDI+", false, true, 0, 4, -1, 0, false, kGdiPlus},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    system_.blends.clear();
    gdiPlus_.calls.clear();
    c32bppDIB source, host;
    Make(source, 4, 4, {1, 2, 3, 255});
    Make(host, 8, 8, {0, 0, 0, 0});
    source.isAlphaBlendFriendly(row.alphaBlendFriendly);
    source.isGDIplusEnabled(row.gdiPlus);
    source.gdiToken(row.token);
    source.HighQualityInterpolation(row.highQuality);
    // The result is not checked; the path shows in which fake was called. Per the rows, AlphaBlend
    // takes friendly, plain requests: natural size, or resized with nearest neighbour. GDI+ needs
    // a token at natural size, but no token when mirroring, bilinear resizing or a source that is
    // not AlphaBlend friendly would otherwise need the own path.
    source.Render(0, 0, 0, row.destWidth, 4, 0, 0, 0, 0, 100, true, true, &host, row.grayScale, row.light);
    EXPECT_EQ(system_.blends.size(), row.expected == kAlphaBlend ? 1u : 0u);
    EXPECT_EQ(gdiPlus_.calls.size(), row.expected == kGdiPlus ? 1u : 0u);
    // Only a natural, colour, unlightened own-path draw has a known pixel to check.
    if (row.expected == kOwn && row.destWidth == 4 && row.grayScale == -1 && row.light == 0) {
      EXPECT_EQ(At(host, 0, 0), (Pixel{1, 2, 3, 255}));
    }
  }
}

TEST_F(RenderPaths, AlphaBlendGetsTheNormalisedRectanglesAndRestoresTheStretchMode) {
  c32bppDIB source, host;
  Make(source, 10, 6, {1, 2, 3, 128});
  Make(host, 20, 20, {0, 0, 0, 0});
  source.isAlphaBlendFriendly(true);
  source.HighQualityInterpolation(false);
  // Opacity 150 is 50 %: o = 127. The source rectangle is clamped to the image.
  EXPECT_TRUE(source.Render(0, 3, 4, 12, 0, -2, 1, 0, 9, 150, true, true, &host));
  ASSERT_EQ(system_.blends.size(), 1u);
  const SystemBackend::Blend& blend = system_.blends[0];
  EXPECT_NE(blend.dest, 0u);
  EXPECT_EQ(blend.sourceBitmap, source.Handle());  // the source was in a device context
  EXPECT_EQ((std::array<int32_t, 4>{blend.destX, blend.destY, blend.destWidth, blend.destHeight}),
            (std::array<int32_t, 4>{3, 4, 12, 6}));
  EXPECT_EQ((std::array<int32_t, 4>{blend.srcX, blend.srcY, blend.srcWidth, blend.srcHeight}),
            (std::array<int32_t, 4>{0, 1, 10, 5}));
  EXPECT_EQ(blend.constantAlpha, 127);
  EXPECT_TRUE(blend.perPixelAlpha);
  // Half-tone is set for the blend even with nearest neighbour asked, then the previous mode 3 is
  // put back.
  EXPECT_EQ(system_.modes, (std::vector<int32_t>{kStretchHalftone, 3}));

  // Without per-pixel alpha, without half-tone, and a failing AlphaBlend.
  system_.blends.clear();
  system_.modes.clear();
  system_.blendResult = false;
  source.SetAlpha(false);
  // With alpha off the blend uses constant alpha 255 and no per-pixel alpha. The call passes false
  // where the first call passed true, and no stretch mode is touched. The failed AlphaBlend makes
  // Render fail.
  EXPECT_FALSE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, 100, true, false, &host));
  ASSERT_EQ(system_.blends.size(), 1u);
  EXPECT_FALSE(system_.blends[0].perPixelAlpha);
  EXPECT_EQ(system_.blends[0].constantAlpha, 255);
  EXPECT_TRUE(system_.modes.empty());
}

TEST_F(RenderPaths, Windows9xGetsNoHalfTone) {
  system_.flags |= capability::kWin9x;
  c32bppDIB source;
  Canvas canvas(4, 4, {0, 0, 0, 0});
  Make(source, 2, 2, {1, 2, 3, 255});
  source.isAlphaBlendFriendly(true);
  // With the Windows 9x flag AlphaBlend draws on the canvas's own context and no stretch mode is
  // set.
  EXPECT_TRUE(source.Render(canvas.dc, 0, 0));
  ASSERT_EQ(system_.blends.size(), 1u);
  EXPECT_EQ(system_.blends[0].dest, canvas.dc);
  EXPECT_TRUE(system_.modes.empty());
}

TEST_F(RenderPaths, GdiPlusGetsTheNormalisedArgumentsAndDecidesTheResult) {
  c32bppDIB source, host;
  Make(source, 10, 6, {1, 2, 3, 128});
  Make(host, 20, 20, {0, 0, 0, 0});
  source.isGDIplusEnabled(true);
  source.gdiToken(42);
  source.HighQualityInterpolation(true);
  EXPECT_TRUE(source.Render(0, 3, 4, 0, 12, 1, -2, -5, 0, 250, true, true, &host, 3, 40));
  ASSERT_EQ(gdiPlus_.calls.size(), 1u);
  const FakeGdiPlus::Call& call = gdiPlus_.calls[0];
  EXPECT_NE(call.dc, 0u);
  EXPECT_EQ(call.angle, 0.0f);
  // Opacity 250 arrives as 50.
  EXPECT_EQ(call.opacity, 50);
  // srcWidth -5 mirrors: destWidth becomes -10.
  EXPECT_EQ((std::array<int32_t, 8>{call.destX, call.destY, call.destWidth, call.destHeight, call.SrcX, call.SrcY,
                                    call.srcWidth, call.srcHeight}),
            (std::array<int32_t, 8>{3, 4, -10, 12, 1, 0, 5, 6}));
  EXPECT_TRUE(call.highQuality);
  EXPECT_EQ(call.grayScale, 3);
  EXPECT_EQ(call.token, 42u);
  EXPECT_EQ(call.lightness, 40.0f);
  gdiPlus_.result = false;
  // GDI+ reporting failure makes Render fail.
  EXPECT_FALSE(source.Render(0, 3, 4, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
}

// On the rotation path GDI+ comes first; where it fails the engine's own rotation draws.
TEST_F(RenderPaths, RotationTriesGdiPlusFirstAndCentresWithSignedSizes) {
  c32bppDIB source, host;
  Make(source, 20, 10, {1, 2, 3, 255});
  Make(host, 100, 100, {0, 0, 0, 0});
  source.isGDIplusEnabled(true);
  EXPECT_TRUE(source.Render(0, 50, 50, 0, 0, 0, 0, 0, 0, 100, true, true, &host, -1, 0, 30, true));
  ASSERT_EQ(gdiPlus_.calls.size(), 1u);
  EXPECT_EQ(gdiPlus_.calls[0].angle, 30.0f);
  // Centred: 50 - 20 / 2 = 40 and 50 - 10 / 2 = 45.
  EXPECT_EQ(gdiPlus_.calls[0].destX, 40);
  EXPECT_EQ(gdiPlus_.calls[0].destY, 45);
  // Centring a mirrored rotation uses the signed size: 50 - (-20 \ 2) = 60.
  EXPECT_TRUE(source.Render(0, 50, 50, -20, 0, 0, 0, 0, 0, 100, true, true, &host, -1, 0, 30, true));
  ASSERT_EQ(gdiPlus_.calls.size(), 2u);
  EXPECT_EQ(gdiPlus_.calls[1].destX, 60);
  EXPECT_EQ(gdiPlus_.calls[1].destWidth, -20);
  EXPECT_EQ(DibBytes(host), std::vector<uint8_t>(100 * 100 * 4, 0));  // GDI+ (the fake) drew it

  // GDI+ failing: the own rotation, whose 22 x 22 work buffer (round(sqrt(20^2 + 10^2))) is drawn
  // by AlphaBlend at (40 + 20 \ 2 - 11, 45 + 10 \ 2 - 11).
  gdiPlus_.result = false;
  gdiPlus_.calls.clear();
  system_.largest = 0;
  EXPECT_TRUE(source.Render(0, 50, 50, 0, 0, 0, 0, 0, 0, 100, true, true, &host, -1, 0, 30, true));
  // GDI+ is still tried first, once.
  EXPECT_EQ(gdiPlus_.calls.size(), 1u);
  EXPECT_EQ(system_.largest, 22 * 22 * 4);
  ASSERT_EQ(system_.blends.size(), 1u);
  EXPECT_EQ((std::array<int32_t, 4>{system_.blends[0].destX, system_.blends[0].destY, system_.blends[0].destWidth,
                                    system_.blends[0].destHeight}),
            (std::array<int32_t, 4>{39, 39, 22, 22}));
}

// ---- State left behind ----------------------------------------------------------------------------

TEST(RenderState, SourceSelectionIsLeftAsFound) {
  c32bppDIB host;
  Make(host, 8, 8, {0, 0, 0, 0});
  // No own device context: a temporary one comes and goes.
  {
    c32bppDIB source;
    Make(source, 2, 2, {1, 2, 3, 255});
    // Counted before, so a temporary context that is not given back would show.
    const auto before = MemoryBackendLiveCounts();
    ASSERT_TRUE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
    EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, before.deviceContexts);
  }
  // A kept device context without the image in it: still there, still without it.
  {
    c32bppDIB source;
    Make(source, 2, 2, {1, 2, 3, 255});
    // A managed device context stays alive between LoadDIBinDC calls.
    source.ManageOwnDC(true);
    const DeviceContext dc = source.LoadDIBinDC(true);
    source.LoadDIBinDC(false);
    ASSERT_EQ(MemoryBackendSelectedBitmap(dc), 0u);
    ASSERT_TRUE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
    EXPECT_EQ(MemoryBackendSelectedBitmap(dc), 0u);
    // The same kept context is reused, not replaced.
    EXPECT_EQ(source.LoadDIBinDC(true), dc);
  }
  // Selected by the caller: still selected.
  {
    c32bppDIB source;
    Make(source, 2, 2, {1, 2, 3, 255});
    const DeviceContext dc = source.LoadDIBinDC(true);
    ASSERT_TRUE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
    // The caller's selection of the image survives the call.
    EXPECT_EQ(MemoryBackendSelectedBitmap(dc), source.Handle());
    source.LoadDIBinDC(false);
  }
}

TEST_F(RenderPaths, HostContextHeldByTheCallerStaysSelected) {
  c32bppDIB source, host;
  Make(source, 2, 2, {1, 2, 3, 255});
  Make(host, 4, 4, {0, 0, 0, 0});
  source.isAlphaBlendFriendly(true);
  const auto before = MemoryBackendLiveCounts();
  ASSERT_TRUE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
  EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, before.deviceContexts);  // taken and given back

  const DeviceContext held = host.LoadDIBinDC(true);
  ASSERT_TRUE(source.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, 100, true, true, &host));
  // AlphaBlend draws into the context the caller holds, and the host stays selected in it.
  EXPECT_EQ(system_.blends.back().dest, held);
  EXPECT_EQ(MemoryBackendSelectedBitmap(held), host.Handle());
  host.LoadDIBinDC(false);
}

// An image drawn into itself one row lower: rows go from the top down, so each row takes the
// row above it as already drawn, and the top row's colour runs all the way down.
TEST(RenderState, ImageDrawnIntoItselfGoesFromTheTopDown) {
  c32bppDIB image;
  ASSERT_TRUE(image.InitializeDIB(5, 3));
  for (int32_t x = 0; x < 5; ++x) {
    Put(image, x, 0, {0, 0, 255, 255});
    Put(image, x, 1, {0, 255, 0, 255});
    Put(image, x, 2, {255, 0, 0, 255});
  }
  // Drawn at (0, 1) into itself.
  ASSERT_TRUE(image.Render(0, 0, 1, 0, 0, 0, 0, 0, 0, 100, true, true, &image));
  // Bytes {0, 0, 255} are red. Row 1 takes row 0's red, then row 2 takes row 1, which is already
  // red.
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(At(image, 2, y), (Pixel{0, 0, 255, 255})) << y;
}

// Every kind of call, successful or not, gives back every bitmap, device context and capture.
TEST(RenderState, NothingLeaks) {
  const auto before = MemoryBackendLiveCounts();
  {
    c32bppDIB source, host;
    MakeNumbered(source, 5, 4);
    Make(host, 8, 8, {0, 0, 0, 0});
    Canvas canvas(8, 8, {0, 0, 0, 0});
    // Counted after the canvas exists, so its own bitmap and context are not counted as a leak.
    const auto withCanvas = MemoryBackendLiveCounts();
    // Each set of calls runs once into the host and once onto the canvas's device context.
    for (c32bppDIB* target : {&host, static_cast<c32bppDIB*>(nullptr)}) {
      const DeviceContext dc = target == nullptr ? canvas.dc : 0;
      source.Render(dc, 1, 1, 0, 0, 0, 0, 0, 0, 100, true, true, target);
      source.Render(dc, -3, -3, 0, 0, 0, 0, 0, 0, 60, true, true, target, 2);
      source.Render(dc, 1, 1, -5, 7, 0, 0, 0, 0, 100, true, true, target, -1, 30);
      source.Render(dc, 2, 2, 0, 0, 0, 0, 0, 0, 100, true, true, target, -1, 0, 45, true);
      source.Render(dc, 2, 2, 0, 0, 0, 0, 0, 0, 100, true, true, target, -1, 0, 0.5f);
      // Source origin (9, 9) lies outside the 5 x 4 image, and the NaN angle below is refused too.
      // Failing calls must free everything just as successful ones do.
      source.Render(dc, 20, 20, 0, 0, 9, 9, 0, 0, 100, true, true, target);
      source.Render(dc, 0, 0, 0, 0, 0, 0, 0, 0, 100, true, true, target, -1, 0,
                    std::numeric_limits<float>::quiet_NaN());
    }
    EXPECT_EQ(MemoryBackendLiveCaptures(), 0);
    EXPECT_EQ(MemoryBackendLiveCounts().bitmaps, withCanvas.bitmaps);
    EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, withCanvas.deviceContexts);
  }
  // With the images and canvas gone, the counts return to where the test began.
  EXPECT_EQ(MemoryBackendLiveCounts().bitmaps, before.bitmaps);
  EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, before.deviceContexts);
}

}  // namespace
}  // namespace tarvix::testing

namespace tarvix::testing {
namespace {

// Offers no direct surface (as every forwarding backend): drawing on a device context goes
// through the 24-bit capture and its write-back.
class CaptureOnly final : public ForwardingDibBackend {};

// Drawing straight onto a 32-bit surface gives the bytes of the capture, blend and write-back:
// random sources (with colour bytes above their alpha) over a random surface whose fourth bytes
// stay, at positions partly outside it, through a drawing origin and a clip, with scaling,
// mirroring, grey scale, lightness and opacity, with both kernel sets.
TEST(RenderDirectSurface, GivesTheBytesOfTheCaptureAndItsWriteBack) {
  std::mt19937 random(4242);
  struct Case {
    int32_t x, y, width, height, opacity, grayScale;
    float light;
    int32_t originX, originY;
    bool clip;
  } cases[] = {
      {0, 0, 0, 0, 100, -1, 0, 0, 0, false},     {3, 2, 0, 0, 50, -1, 0, 0, 0, false},
      {-5, -4, 0, 0, 100, -1, 0, 0, 0, false},   {20, 15, 0, 0, 73, -1, 0, 0, 0, false},
      {1, 1, 31, 17, 100, -1, 0, 0, 0, false},   {2, 3, -19, 11, 100, -1, 0, 0, 0, false},
      {0, 0, 0, 0, 100, 0, 0, 0, 0, false},      {4, 4, 0, 0, 40, 3, 0, 0, 0, false},
      {0, 0, 0, 0, 100, -1, 30, 0, 0, false},    {2, 1, 0, 0, 100, -1, 0, 5, -3, true},
      {-2, 6, 0, 0, 66, -1, 0, -4, 2, true},     {7, -1, 25, 9, 100, 1, 0, 3, 3, true},
      {0, 0, 0, 0, 1, -1, 0, 0, 0, false},       {30, 30, 0, 0, 100, -1, 0, 0, 0, false},
  };
  for (const bool wide : KernelChoices()) {
    const WideKernels kernels(wide);
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << "at " << c.x << "," << c.y << " size " << c.width << "x" << c.height
                                        << " opacity " << c.opacity << " grey " << c.grayScale << " light " << c.light
                                        << " origin " << c.originX << "," << c.originY << (c.clip ? " clipped" : "")
                                        << (wide ? " wide" : " narrow"));
      c32bppDIB source;
      ASSERT_TRUE(source.InitializeDIB(23, 14));
      // kinds: 0 transparent, 1 opaque, 2 and 3 random alpha with colour bytes at most alpha, 4
      // any colour bytes.
      for (uint8_t* p = source.BitsPointer(); p < source.BitsPointer() + source.ByteCount(); p += 4) {
        const auto kind = random() % 5;
        const auto a = static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? 255 : random() & 0xFF);
        for (int i = 0; i < 3; ++i) {
          p[i] = static_cast<uint8_t>(kind == 4 ? random() & 0xFF : random() % (a + 1u));
        }
        p[3] = a;
      }
      std::vector<uint8_t> results[2];
      for (int way = 0; way < 2; ++way) {
        // Way 0 draws straight on the default backend's surface. Way 1 forces the capture and
        // write-back through a backend that offers no direct surface.
        CaptureOnly captureOnly;
        if (way == 1) InstallDibBackend(&captureOnly);
        // Seeded the same for both ways, so both surfaces start byte for byte equal.
        std::mt19937 surfaceRandom(7);
        Canvas canvas(29, 21, {0, 0, 0, 0});
        for (uint8_t* p = canvas.image.BitsPointer(); p < canvas.image.BitsPointer() + canvas.image.ByteCount(); ++p) {
          *p = static_cast<uint8_t>(surfaceRandom() & 0xFF);
        }
        DibBackend().SetDrawingOrigin(canvas.dc, c.originX, c.originY);
        if (c.clip) DibBackend().SetClipRect(canvas.dc, 3, 2, 25, 17);
        const bool drawn = source.Render(canvas.dc, c.x, c.y, c.width, c.height, 0, 0, 0, 0, c.opacity, true, true,
                                         nullptr, c.grayScale, c.light);
        // Clip and origin are cleared before the bytes are read, so both ways are read the same
        // way.
        DibBackend().ClearClipRect(canvas.dc);
        DibBackend().SetDrawingOrigin(canvas.dc, 0, 0);
        EXPECT_TRUE(drawn);
        results[way] = DibBytes(canvas.image);
        // Deselected while the backend that made this canvas's context is still installed; the
        // canvas's destructor runs only after InstallDibBackend(nullptr).
        canvas.image.LoadDIBinDC(false);
        InstallDibBackend(nullptr);
      }
      // Both ways must give the same bytes, fourth bytes included.
      EXPECT_EQ(results[0], results[1]);
      // Every capture made on the way must be given back.
      EXPECT_EQ(MemoryBackendLiveCaptures(), 0);
    }
  }
}

// A source that lies in the surface it is drawn on goes through the capture, which reads the
// destination before any of it changes.
TEST(RenderDirectSurface, ASourceInsideTheSurfaceIsCapturedFirst) {
  Canvas canvas(6, 6, {0, 0, 0, 0});
  for (int32_t y = 0; y < 6; ++y) {
    for (int32_t x = 0; x < 6; ++x) {
      // Alpha 100 + x gives each column a different alpha, so a wrong read order would show in the
      // colours.
      Put(canvas.image, x, y, {static_cast<uint8_t>(10 * x), static_cast<uint8_t>(10 * y), 7, static_cast<uint8_t>(100 + x)});
    }
  }
  c32bppDIB copy;
  Make(copy, 6, 6, {0, 0, 0, 0});
  std::copy(canvas.image.BitsPointer(), canvas.image.BitsPointer() + canvas.image.ByteCount(), copy.BitsPointer());
  Canvas expected(6, 6, {0, 0, 0, 0});
  std::copy(canvas.image.BitsPointer(), canvas.image.BitsPointer() + canvas.image.ByteCount(),
            expected.image.BitsPointer());
  // The expected result comes from a separate copy drawn onto an equal surface, where source and
  // destination cannot overlap.
  ASSERT_TRUE(copy.Render(expected.dc, 1, 1, 0, 0, 0, 0, 0, 0, 100));
  ASSERT_TRUE(canvas.image.Render(canvas.dc, 1, 1, 0, 0, 0, 0, 0, 0, 100));
  // Drawing the image into its own surface at (1, 1) must give the same bytes. So every source
  // pixel is read before any destination pixel changes.
  EXPECT_EQ(DibBytes(canvas.image), DibBytes(expected.image));
}

}  // namespace
}  // namespace tarvix::testing
