// Alpha classification of 32-bit pixels: what the fourth byte means, and its normalisation.
#include "imaging/alpha_classification.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tarvix {
namespace {

using Bytes = std::vector<uint8_t>;

// ---- ClassifyAlpha --------------------------------------------------------------------------

TEST(ClassifyAlpha, DecidesAndNormalisesAsTheScanFindsTheImage) {
  // Pixels are B, G, R, A in memory order.
  struct Row {
    const char* name;
    Bytes pixels;
    // The code passed in; a row with -1 shows that value skips the scan and still leaves the
    // pixels opaque.
    int32_t codeIn;
    bool normalize;
    // The code expected back: 1 when the pixels read as opaque, 6 once any colour exceeds its
    // alpha, 7 when every colour stays within its alpha.
    int32_t code;
    bool hasAlpha;
    // The pixels expected after the call; for example 200 under alpha 100 premultiplies by
    // truncation to 200 * 100 / 255 = 78.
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
    // hasAlpha starts as the opposite of the expected value, so a pass shows the call wrote it
    // rather than leaving it alone.
    bool hasAlpha = !row.hasAlpha;
    int32_t code = row.codeIn;
    // An empty row hands over a null pointer with a width of 0; each row is one line, so the
    // height is 1.
    ClassifyAlpha(pixels.empty() ? nullptr : pixels.data(), static_cast<int32_t>(pixels.size() / 4), 1,
                  row.normalize, hasAlpha, code);
    EXPECT_EQ(code, row.code);
    EXPECT_EQ(hasAlpha, row.hasAlpha);
    EXPECT_EQ(pixels, row.after);
  }
}

TEST(ClassifyAlpha, PremultipliesEveryColourAndAlphaPairByTruncation) {
  // One pixel per colour/alpha pair; colours above their alpha make the image straight.
  Bytes pixels;
  // Pixel row a, column c holds blue and red c and green 255 - c, so every pair has a colour above
  // its alpha somewhere and the image must come out straight.
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      pixels.insert(pixels.end(), {uint8_t(c), uint8_t(255 - c), uint8_t(c), uint8_t(a)});
    }
  }
  bool hasAlpha = false;
  int32_t code = 0;
  // A 256 x 256 image, one line per alpha value.
  ClassifyAlpha(pixels.data(), 256, 256, true, hasAlpha, code);
  ASSERT_EQ(code, kAlphaStraight);
  for (int a = 0; a < 256; ++a) {
    for (int c = 0; c < 256; ++c) {
      // The index follows the fill order above: line a, pixel c, four bytes each.
      const uint8_t* p = &pixels[(static_cast<std::size_t>(a) * 256 + c) * 4];
      // Truncating premultiplication: c 200 at alpha 100 gives 20000 / 255 = 78.
      const auto expect = [a](int colour) { return a == 255 ? colour : colour * a / 255; };
      ASSERT_EQ(p[0], expect(c)) << "c " << c << " a " << a;
      ASSERT_EQ(p[1], expect(255 - c)) << "c " << c << " a " << a;
      ASSERT_EQ(p[3], a);
    }
  }
}

}  // namespace
}  // namespace tarvix
