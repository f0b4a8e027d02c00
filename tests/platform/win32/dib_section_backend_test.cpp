// The image buffer on DIB sections: GDI sees the same pixels the engine writes.
#if defined(_WIN32)
#include "platform/win32/dib_section_backend.h"

#include <windows.h>
#include <gtest/gtest.h>

#include "imaging/c32bppDIB.h"
#include "tests/platform/win32/dib_section_test_support.h"

namespace tarvix::win32 {
namespace {

// A positive height means the section stores its rows bottom-up, yet the bits GDI reports must be
// the very buffer the image hands out, and a new image must start with every byte zero.
TEST_F(DibSections, ImageIsABottomUp32BitSectionWhoseBitsAreTheBuffer) {
  c32bppDIB dib;
  ASSERT_TRUE(dib.InitializeDIB(7, 3));
  DIBSECTION section{};
  ASSERT_EQ(GetObjectW(reinterpret_cast<HBITMAP>(dib.Handle()), sizeof(section), &section), int(sizeof(section)));
  EXPECT_EQ(section.dsBm.bmBitsPixel, 32);
  EXPECT_EQ(section.dsBmih.biHeight, 3);  // positive: bottom-up
  EXPECT_EQ(section.dsBm.bmBits, dib.BitsPointer());
  for (std::size_t i = 0; i < dib.ByteCount(); ++i) ASSERT_EQ(dib.BitsPointer()[i], 0);
}

// With the image selected into its context, GDI drawing has to land in the buffer the engine
// reads, and the engine's Row(0) must be the top row even though the section is stored bottom-up.
TEST_F(DibSections, DrawingIntoTheSelectedImageWritesItsPixels) {
  c32bppDIB dib;
  ASSERT_TRUE(dib.InitializeDIB(4, 4));
  const HDC dc = reinterpret_cast<HDC>(dib.LoadDIBinDC(true));
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetCurrentObject(dc, OBJ_BITMAP), reinterpret_cast<HGDIOBJ>(dib.Handle()));
  SetPixelV(dc, 1, 0, RGB(200, 100, 50));  // image row 0 is the top row
  // GdiFlush makes GDI finish any batched drawing before the bytes are read directly.
  GdiFlush();
  // Pixel 1 starts at byte 4 of its row, and bytes are stored blue, green, red, so RGB(200, 100,
  // 50) gives 50 at offset 4 and 200 at offset 6.
  EXPECT_EQ(dib.Row(0)[4 + 0], 50);   // blue
  EXPECT_EQ(dib.Row(0)[4 + 2], 200);  // red
  dib.LoadDIBinDC(false);
  // GetObjectType returns 0 for a handle that no longer names a GDI object, so releasing with
  // false must delete the context.
  EXPECT_EQ(GetObjectType(dc), 0u) << "an unmanaged context goes with the release";
}

// Each row pairs a version record with the exact flag value CapabilityFlagsFor must return;
// SCOPED_TRACE names the row that fails.
TEST(CapabilityFlags, FollowTheSystemVersion) {
  struct Row {
    const char* name;
    VersionRecord version;
    uint32_t flags;
  } rows[] = {
      {"Windows 98", {false, 4, 10, 0}, 8 + 16}, {"Windows 95", {false, 4, 0, 0}, 32},
      {"Windows 2000 and later", {true, 5, 0, 0}, 8 + 1}, {"NT 4 before SP6", {true, 4, 0, 5}, 32},
      {"NT 4 SP6", {true, 4, 0, 6}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CapabilityFlagsFor(row.version), row.flags);
  }
}

// A new image reports AlphaBlend friendly on this system, and the setter must turn that off and
// back on.
TEST_F(DibSections, ThisSystemOffersAlphaBlend) {
  c32bppDIB dib;
  EXPECT_TRUE(dib.isAlphaBlendFriendly());
  dib.isAlphaBlendFriendly(false);
  EXPECT_FALSE(dib.isAlphaBlendFriendly());
  dib.isAlphaBlendFriendly(true);
  EXPECT_TRUE(dib.isAlphaBlendFriendly());
}

}  // namespace
}  // namespace tarvix::win32
#endif
