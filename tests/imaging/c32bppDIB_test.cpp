// The image buffer: its pixel contract, lifetime and device-context handling.
#include "imaging/c32bppDIB.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvix {
namespace {

// Reads ByteCount bytes from BitsPointer, so it checks the whole pixel buffer including any row
// padding; an empty range counts as all zero.
bool AllZero(const c32bppDIB& dib) {
  const uint8_t* p = dib.BitsPointer();
  return std::all_of(p, p + dib.ByteCount(), [](uint8_t b) { return b == 0; });
}

// A default-constructed object has no pixels, is typed kBlank rather than kNone, and carries a
// zero handle.
TEST(ImageBuffer, NewObjectIsBlankAndUsesTheEngineOwnPathsHeadless) {
  c32bppDIB dib;
  EXPECT_EQ(dib.ImageType(), image_type::kBlank);
  EXPECT_FALSE(dib.Alpha());
  EXPECT_EQ(dib.Handle(), 0u);
  // The memory backend offers neither AlphaBlend nor GDI+.
  EXPECT_FALSE(dib.isAlphaBlendFriendly());
  EXPECT_FALSE(dib.isGDIplusEnabled());
  EXPECT_FALSE(dib.HighQualityInterpolation());
}

TEST(ImageBuffer, InitializeTakesTheAbsoluteHeightAndStartsTransparent) {
  c32bppDIB dib;
  // A negative height is taken by its absolute value, so -5 yields 5 rows; scanWidth is 10 pixels
  // times 4 bytes, or 40.
  ASSERT_TRUE(dib.InitializeDIB(10, -5));
  EXPECT_EQ(dib.Width(), 10);
  EXPECT_EQ(dib.Height(), 5);
  EXPECT_EQ(dib.scanWidth(), 40);
  EXPECT_TRUE(dib.Alpha());
  EXPECT_EQ(dib.ImageType(), image_type::kBlank);
  EXPECT_NE(dib.Handle(), 0u);
  EXPECT_TRUE(AllZero(dib));
  // Rows are stored bottom-up: image row 0 is the last row in memory.
  EXPECT_EQ(dib.Row(0), dib.BitsPointer() + 4 * 10 * 4);
  EXPECT_EQ(dib.Row(4), dib.BitsPointer());
}

// Each case first builds a valid 4 x 4 image, so the checks show that a refused InitializeDIB also
// throws away the earlier image. The 31-bit case is 32768 * 16384 * 4 = 2^31 bytes, and INT32_MIN
// has no positive absolute value.
TEST(ImageBuffer, InitializeRefusesImpossibleSizesAndLeavesTheObjectEmpty) {
  struct Case {
    const char* name;
    int32_t width, height;
  } cases[] = {
      {"negative width", -1, 5},
      {"zero height", 5, 0},
      {"zero width", 0, 5},
      {"byte count beyond 31 bits", 32768, 16384},
      {"huge negative height", 2, INT32_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c32bppDIB dib;
    ASSERT_TRUE(dib.InitializeDIB(4, 4));
    EXPECT_FALSE(dib.InitializeDIB(c.width, c.height));
    // A failed initialize leaves kNone, which differs from the kBlank of a fresh or erased object.
    EXPECT_EQ(dib.ImageType(), image_type::kNone);
    EXPECT_EQ(dib.Width(), 0);
    EXPECT_EQ(dib.Height(), 0);
    EXPECT_EQ(dib.BitsPointer(), nullptr);
  }
}

TEST(ImageBuffer, DestroyReturnsToEmptyAndDropsTheOriginalBytes) {
  c32bppDIB dib;
  ASSERT_TRUE(dib.InitializeDIB(3, 3));
  dib.SetOriginalFormat({1, 2, 3});
  // The snapshot is taken after the bitmap exists, so the drop of exactly one comes from
  // DestroyDIB alone.
  const auto before = MemoryBackendLiveCounts();
  dib.DestroyDIB();
  EXPECT_EQ(MemoryBackendLiveCounts().bitmaps, before.bitmaps - 1);
  EXPECT_EQ(dib.ImageType(), image_type::kNone);
  EXPECT_FALSE(dib.Alpha());
  EXPECT_EQ(dib.Handle(), 0u);
  EXPECT_TRUE(dib.OriginalFormat().empty());
}

// Erasing zeros every byte and resets the flags to those of a fresh InitializeDIB (Alpha true,
// kBlank), whatever they were set to before.
TEST(ImageBuffer, EraseClearsPixelsButKeepsTheSize) {
  c32bppDIB dib;
  ASSERT_TRUE(dib.InitializeDIB(2, 2));
  // The non-zero fill makes the later AllZero check prove that erasing happened.
  std::fill(dib.BitsPointer(), dib.BitsPointer() + dib.ByteCount(), uint8_t{0x7F});
  dib.SetImageType(image_type::kPng);
  dib.SetAlpha(false);
  dib.EraseDIB();
  EXPECT_TRUE(AllZero(dib));
  EXPECT_EQ(dib.Width(), 2);
  EXPECT_TRUE(dib.Alpha());
  EXPECT_EQ(dib.ImageType(), image_type::kBlank);
}

TEST(ImageBuffer, LoadInDcDoesNotNestAndReleasesTheContextUnlessManaged) {
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "managed" : "not managed");
    c32bppDIB dib;
    dib.ManageOwnDC(managed);
    // Loading is attempted before InitializeDIB, so there is no bitmap to select.
    EXPECT_EQ(dib.LoadDIBinDC(true), 0u) << "an empty object makes no context";
    ASSERT_TRUE(dib.InitializeDIB(4, 4));
    const int contextsBefore = MemoryBackendLiveCounts().deviceContexts;

    const DeviceContext dc = dib.LoadDIBinDC(true);
    ASSERT_NE(dc, 0u);
    // A second load while one is already active hands back the same context and does not nest a
    // new one.
    EXPECT_EQ(dib.LoadDIBinDC(true), dc);
    EXPECT_EQ(MemoryBackendSelectedBitmap(dc), dib.Handle());
    // A single release undoes both loads, and the release call itself returns 0.
    EXPECT_EQ(dib.LoadDIBinDC(false), 0u);
    EXPECT_EQ(MemoryBackendSelectedBitmap(dc), 0u) << "one release takes the image out";
    // Unmanaged, the context made for the call is gone; managed, the one made with the image stays.
    EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, contextsBefore);
  }
}

// A managed context is created by InitializeDIB, kept across load and release, freed by
// DestroyDIB, created again by the next InitializeDIB, and freed when ManageOwnDC(false) is
// called.
TEST(ImageBuffer, ManagedContextSurvivesReleaseAndGoesWithDestroy) {
  const int base = MemoryBackendLiveCounts().deviceContexts;
  {
    c32bppDIB dib;
    dib.ManageOwnDC(true);
    ASSERT_TRUE(dib.InitializeDIB(4, 4));
    EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, base + 1);
    dib.LoadDIBinDC(true);
    dib.LoadDIBinDC(false);
    EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, base + 1);
    dib.DestroyDIB();
    EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, base);
    ASSERT_TRUE(dib.InitializeDIB(4, 4));
    EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, base + 1);
    dib.ManageOwnDC(false);
    EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, base);
  }
  EXPECT_EQ(MemoryBackendLiveCounts().deviceContexts, base);
}

// On the memory backend the setters have no effect, so asking for AlphaBlend or GDI+ cannot switch
// them on.
TEST(ImageBuffer, AlphaBlendCannotBeSwitchedOnWhereTheSystemLacksIt) {
  c32bppDIB dib;
  dib.isAlphaBlendFriendly(true);
  EXPECT_FALSE(dib.isAlphaBlendFriendly());
  dib.isGDIplusEnabled(true);
  EXPECT_FALSE(dib.isGDIplusEnabled());
}

}  // namespace
}  // namespace tarvix
