// The engine's platform sources on Win32: bitmap and icon handles, picture objects, the system
// picture loader behind the bitmap decoder, the clipboard and resources. Every image is a DIB
// section, as in the installer.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "imaging/bmp_parser.h"
#include "imaging/c32bppDIB.h"
#include "imaging/picture_sources.h"
#include "platform/win32/dib_section_test_support.h"
#include "platform/win32/picture_sources_win32.h"

namespace tarvix::win32 {
namespace {

using Pixel = std::array<uint8_t, 4>;  // B, G, R, A
// A 2 x 2 image, top row first.
using Pixels4 = std::array<Pixel, 4>;

class PictureSourcesTest : public DibSections {
 protected:
  void SetUp() override {
    DibSections::SetUp();
    InstallPictureSources(&sources_);
  }
  void TearDown() override {
    InstallPictureSources(nullptr);
    DibSections::TearDown();
  }

  Win32PictureSources sources_;
};

Pixels4 TopRowsFirst(const c32bppDIB& dib) {
  return {PixelAt(dib, 0, 0), PixelAt(dib, 1, 0), PixelAt(dib, 0, 1), PixelAt(dib, 1, 1)};
}

void ExpectTwoByTwo(const c32bppDIB& dib, int32_t type, bool alpha, const Pixels4& expected) {
  ASSERT_EQ(dib.Width(), 2);
  ASSERT_EQ(dib.Height(), 2);
  EXPECT_EQ(dib.ImageType(), type);
  EXPECT_EQ(dib.Alpha(), alpha);
  EXPECT_EQ(TopRowsFirst(dib), expected);
}

// A 2 x 2 DIB section of 32 or 24 bits per pixel holding `pixels` (top row first; 24-bit rows
// drop the fourth byte). Stored top-down when asked.
HBITMAP Section(int bits, const Pixels4& pixels, bool topDown = false) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = 2;
  info.bmiHeader.biHeight = topDown ? -2 : 2;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bits);
  info.bmiHeader.biCompression = BI_RGB;
  void* memory = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &memory, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  auto* rows = static_cast<uint8_t*>(memory);
  const std::size_t stride = 8;  // two pixels of 4 bytes, or of 3 bytes padded to 8
  for (int y = 0; y < 2; ++y) {
    uint8_t* row = rows + stride * std::size_t(topDown ? y : 1 - y);
    for (int x = 0; x < 2; ++x) std::memcpy(row + x * (bits / 8), pixels[std::size_t(y * 2 + x)].data(), std::size_t(bits / 8));
  }
  return bitmap;
}

// A 2-pixel-wide monochrome bitmap; each row is one byte of bits (word-aligned as
// CreateBitmap wants), top row first.
HBITMAP Monochrome(std::initializer_list<uint8_t> rows) {
  std::vector<uint8_t> words;
  for (const uint8_t row : rows) words.insert(words.end(), {row, 0});
  return CreateBitmap(2, static_cast<int>(rows.size()), 1, 1, words.data());
}

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kWhite{255, 255, 255, 255};
constexpr Pixel kBlack{0, 0, 0, 255};

// ---- Bitmap handles: the alpha of 32-bit bitmaps is classified, other depths load opaque.

TEST_F(PictureSourcesTest, BitmapHandlesLoadWithTheirPixelsAndAlphaClassification) {
  const Pixels4 straight{{{200, 10, 10, 100}, {0, 0, 255, 255}, {0, 0, 0, 0}, {40, 50, 60, 255}}};
  const Pixels4 straightLoaded{{{78, 3, 3, 100}, {0, 0, 255, 255}, {0, 0, 0, 0}, {40, 50, 60, 255}}};
  const Pixels4 premultiplied{{{50, 50, 50, 100}, {0, 0, 0, 0}, {1, 2, 3, 255}, {10, 20, 30, 40}}};
  const Pixels4 unusedAlpha{{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}}};
  const Pixels4 unusedLoaded{{{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}};
  struct Row {
    const char* name;
    std::function<HBITMAP()> make;
    int32_t type;
    bool alpha;
    Pixels4 expected;
  } rows[] = {
      {"32-bit, straight alpha", [&] { return Section(32, straight); }, image_type::kBitmapStraightAlpha, true,
       straightLoaded},
      {"32-bit stored top-down", [&] { return Section(32, straight, true); }, image_type::kBitmapStraightAlpha,
       true, straightLoaded},
      {"32-bit, premultiplied alpha", [&] { return Section(32, premultiplied); },
       image_type::kBitmapPremultipliedAlpha, true, premultiplied},
      {"32-bit, fourth byte unused", [&] { return Section(32, unusedAlpha); }, image_type::kBitmap, false,
       unusedLoaded},
      {"24-bit", [&] { return Section(24, unusedAlpha); }, image_type::kBitmap, false, unusedLoaded},
      {"monochrome device bitmap", [] { return Monochrome({0x80, 0x40}); }, image_type::kBitmap, false,
       {kWhite, kBlack, kBlack, kWhite}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    HBITMAP bitmap = row.make();
    ASSERT_NE(bitmap, nullptr);
    c32bppDIB dib;
    EXPECT_TRUE(dib.LoadPicture_ByHandle(reinterpret_cast<uintptr_t>(bitmap)));
    EXPECT_EQ(GetObjectType(bitmap), static_cast<DWORD>(OBJ_BITMAP)) << "the caller keeps its bitmap";
    DeleteObject(bitmap);
    ExpectTwoByTwo(dib, row.type, row.alpha, row.expected);
  }
}

TEST_F(PictureSourcesTest, PictureOfABitmapLoadsLikeItsHandle) {
  const Pixels4 pixels{{{200, 10, 10, 100}, {0, 0, 255, 255}, {0, 0, 0, 0}, {40, 50, 60, 255}}};
  const PictureReference picture(sources_.PictureFromHandle(reinterpret_cast<uintptr_t>(Section(32, pixels)),
                                                            picture_type::kBitmap));
  ASSERT_NE(picture.get(), 0u);
  c32bppDIB fromPicture;
  EXPECT_TRUE(fromPicture.LoadPicture_StdPicture(picture.get()));
  EXPECT_EQ(fromPicture.ImageType(), image_type::kBitmapStraightAlpha);
  EXPECT_EQ(PixelAt(fromPicture, 0, 0), (Pixel{78, 3, 3, 100}));
}

TEST_F(PictureSourcesTest, HandlesThatAreNoPictureEmptyTheImage) {
  c32bppDIB dib;
  ASSERT_TRUE(dib.InitializeDIB(3, 3));
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  EXPECT_FALSE(dib.LoadPicture_ByHandle(reinterpret_cast<uintptr_t>(brush)));
  DeleteObject(brush);
  EXPECT_EQ(dib.ImageType(), image_type::kNone);
  ASSERT_TRUE(dib.InitializeDIB(3, 3));
  EXPECT_FALSE(dib.LoadPicture_StdPicture(0));
  EXPECT_EQ(dib.Handle(), 0u);
}

// ---- Icon and cursor handles: a colour bitmap with alpha wins over the mask; otherwise the
// AND mask decides.

struct IconCase {
  const char* name;
  bool isIcon;
  bool colour32;  // else a 24-bit colour bitmap (no alpha)
  Pixels4 colour;
  uint8_t andMaskTopRow;
  int32_t type;
  bool alpha;
  Pixels4 expected;
};

HICON MakeIcon(const IconCase& c) {
  HBITMAP colour = Section(c.colour32 ? 32 : 24, c.colour);
  HBITMAP mask = Monochrome({c.andMaskTopRow, 0x00});
  ICONINFO info{};
  info.fIcon = c.isIcon ? TRUE : FALSE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);  // takes copies of both bitmaps
  DeleteObject(colour);
  DeleteObject(mask);
  return icon;
}

TEST_F(PictureSourcesTest, IconAndCursorHandlesTakeAlphaOrMask) {
  const Pixels4 withAlpha{{{0, 0, 255, 128}, {10, 20, 30, 255}, {0, 0, 0, 0}, {100, 100, 100, 50}}};
  const Pixels4 alphaLoaded{{{0, 0, 128, 128}, {10, 20, 30, 255}, {0, 0, 0, 0}, {19, 19, 19, 50}}};
  const Pixels4 opaque{{{1, 2, 3, 0}, {4, 5, 6, 0}, {7, 8, 9, 0}, {10, 11, 12, 0}}};
  const Pixels4 maskedLoaded{{kClear, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}};
  const IconCase cases[] = {
      {"icon with alpha", true, true, withAlpha, 0x00, image_type::kIconAlpha, true, alphaLoaded},
      {"icon with alpha ignores its mask", true, true, withAlpha, 0xC0, image_type::kIconAlpha, true, alphaLoaded},
      {"cursor with alpha", false, true, withAlpha, 0x00, image_type::kCursorAlpha, true, alphaLoaded},
      {"icon with a mask", true, false, opaque, 0x80, image_type::kIconMask, true, maskedLoaded},
      {"cursor with a mask", false, false, opaque, 0x80, image_type::kCursorMask, true, maskedLoaded},
      {"32-bit icon without alpha takes its mask", true, true, opaque, 0x80, image_type::kIconMask, true,
       maskedLoaded},
  };
  for (const IconCase& c : cases) {
    SCOPED_TRACE(c.name);
    HICON icon = MakeIcon(c);
    ASSERT_NE(icon, nullptr);
    c32bppDIB dib;
    EXPECT_TRUE(dib.LoadPicture_ByHandle(reinterpret_cast<uintptr_t>(icon)));
    DestroyIcon(icon);
    ExpectTwoByTwo(dib, c.type, c.alpha, c.expected);

    // The same icon as a picture object (which owns and destroys it).
    const PictureReference picture(
        sources_.PictureFromHandle(reinterpret_cast<uintptr_t>(MakeIcon(c)), picture_type::kIcon));
    ASSERT_NE(picture.get(), 0u);
    c32bppDIB fromPicture;
    EXPECT_TRUE(fromPicture.LoadPicture_StdPicture(picture.get()));
    ExpectTwoByTwo(fromPicture, c.type, c.alpha, c.expected);
  }
}

TEST_F(PictureSourcesTest, MonochromeIconIsDrawnAndMasked) {
  // The mask holds the AND half (top two rows) above the XOR half: AND 1 = transparent,
  // AND 0 with XOR 1 = white, AND 0 with XOR 0 = black.
  HBITMAP mask = Monochrome({0x80, 0x00, 0x40, 0x00});
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmMask = mask;
  HICON icon = CreateIconIndirect(&info);
  DeleteObject(mask);
  ASSERT_NE(icon, nullptr);
  c32bppDIB dib;
  EXPECT_TRUE(dib.LoadPicture_ByHandle(reinterpret_cast<uintptr_t>(icon)));
  DestroyIcon(icon);
  ExpectTwoByTwo(dib, image_type::kIconMask, true, Pixels4{kClear, kWhite, kBlack, kBlack});
}

// ---- Bitmap bytes that the own decoder refuses go to the system's picture loader.

// A 2 x 2 24-bit bitmap file whose planes field says 2: the published format wants 1, so the
// own decoder refuses it, while the system's loader reads it.
std::vector<uint8_t> TwoPlaneBitmapFile() {
  std::vector<uint8_t> file = {
      'B', 'M', 70, 0, 0, 0,  // signature, file size
      0, 0, 0, 0,             // reserved
      54, 0, 0, 0,            // pixel data offset
      40, 0, 0, 0,            // information header size
      2, 0, 0, 0,             // width
      2, 0, 0, 0,             // height: bottom-up
      2, 0,                   // planes (should be 1)
      24, 0,                  // bits per pixel
      0, 0, 0, 0,             // BI_RGB
      16, 0, 0, 0,            // image size
      0, 0, 0, 0, 0, 0, 0, 0, // resolution
      0, 0, 0, 0, 0, 0, 0, 0, // colours used, important
      7, 8, 9, 10, 11, 12, 0, 0,  // bottom row: B, G, R twice, padding
      1, 2, 3, 4, 5, 6, 0, 0,     // top row
  };
  return file;
}

TEST_F(PictureSourcesTest, BitmapTheOwnDecoderRefusesLoadsThroughTheSystemLoader) {
  std::vector<uint8_t> file = TwoPlaneBitmapFile();
  const Pixels4 expected{{{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}};
  {
    InstallPictureSources(nullptr);
    c32bppDIB own;
    EXPECT_FALSE(cBMPparser().LoadStream(file, own, 0, file.size())) << "the fixture is refused by the own decoder";
    InstallPictureSources(&sources_);
  }
  c32bppDIB dib;
  ASSERT_TRUE(dib.LoadPicture_Stream(file));
  ExpectTwoByTwo(dib, image_type::kBitmap, false, expected);

  const PictureReference picture(sources_.PictureFromBytes(file));
  ASSERT_NE(picture.get(), 0u);
  c32bppDIB fromPicture;
  ASSERT_TRUE(fromPicture.LoadPicture_StdPicture(picture.get()));
  ExpectTwoByTwo(fromPicture, image_type::kBitmap, false, expected);

  // A wrong signature never reaches the system loader.
  file[0] = 'X';
  EXPECT_FALSE(dib.LoadPicture_Stream(file));
}

// ---- The clipboard: bitmaps and enhanced metafiles; with nothing on it the image stays.

// Replaces what the clipboard holds by `data` in `format` (0: leaves it empty). The clipboard
// may be busy for a moment with another program.
bool PutOnClipboard(UINT format, HANDLE data) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (OpenClipboard(nullptr)) {
      EmptyClipboard();
      const bool put = format == 0 || SetClipboardData(format, data) != nullptr;
      CloseClipboard();
      return put;
    }
    Sleep(10);
  }
  return false;
}

HGLOBAL PackedDib(const std::vector<uint8_t>& file) {
  const std::size_t size = file.size() - 14;  // without the file header
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  auto* bytes = static_cast<uint8_t*>(GlobalLock(memory));
  std::memcpy(bytes, file.data() + 14, size);
  GlobalUnlock(memory);
  return memory;
}

TEST_F(PictureSourcesTest, ClipboardBitmapLoadsAndAnEmptyClipboardKeepsTheImage) {
  std::vector<uint8_t> file = TwoPlaneBitmapFile();
  file[26] = 1;  // one plane, as the clipboard's bitmaps have
  ASSERT_TRUE(PutOnClipboard(CF_DIB, PackedDib(file)));
  c32bppDIB dib;
  ASSERT_TRUE(dib.LoadPicture_ClipBoard());
  const Pixels4 expected{{{1, 2, 3, 255}, {4, 5, 6, 255}, {7, 8, 9, 255}, {10, 11, 12, 255}}};
  ExpectTwoByTwo(dib, image_type::kBitmap, false, expected);

  ASSERT_TRUE(PutOnClipboard(0, nullptr));
  EXPECT_FALSE(dib.LoadPicture_ClipBoard());
  EXPECT_EQ(dib.ImageType(), image_type::kBitmap);
  EXPECT_EQ(TopRowsFirst(dib), expected);
}

// An enhanced metafile of 96 x 96 pixels (at 96 dots per inch) whose left half is painted red.
HENHMETAFILE HalfPaintedMetafile() {
  const RECT frame{0, 0, 2540, 2540};  // HIMETRIC: one inch square
  HDC recorder = CreateEnhMetaFileW(nullptr, nullptr, &frame, nullptr);
  const RECT left{0, 0, 48, 96};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(recorder, &left, red);
  DeleteObject(red);
  return CloseEnhMetaFile(recorder);
}

// The same drawing as a Windows metafile with its suggested size, as the clipboard carries it.
HGLOBAL HalfPaintedMetafilePicture() {
  HDC recorder = CreateMetaFileW(nullptr);
  SetWindowOrgEx(recorder, 0, 0, nullptr);
  SetWindowExtEx(recorder, 96, 96, nullptr);
  const RECT left{0, 0, 48, 96};
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  FillRect(recorder, &left, red);
  DeleteObject(red);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
  auto* picture = static_cast<METAFILEPICT*>(GlobalLock(memory));
  picture->mm = MM_ANISOTROPIC;
  picture->xExt = 2540;  // HIMETRIC: one inch square
  picture->yExt = 2540;
  picture->hMF = CloseMetaFile(recorder);
  GlobalUnlock(memory);
  return memory;
}

TEST_F(PictureSourcesTest, MetafilesLeaveWhatTheyDoNotPaintTransparent) {
  const Pixel red{0, 0, 255, 255};
  struct Row {
    const char* name;
    std::function<bool(c32bppDIB&)> load;
  } rows[] = {
      {"from the clipboard",
       [](c32bppDIB& dib) {
         return PutOnClipboard(CF_ENHMETAFILE, HalfPaintedMetafile()) && dib.LoadPicture_ClipBoard();
       }},
      {"from a handle, which the picture takes over",
       [](c32bppDIB& dib) { return dib.LoadPicture_ByHandle(reinterpret_cast<uintptr_t>(HalfPaintedMetafile())); }},
      // The clipboard offers a metafile as an enhanced one too, which is preferred.
      {"a Windows metafile from the clipboard",
       [](c32bppDIB& dib) {
         return PutOnClipboard(CF_METAFILEPICT, HalfPaintedMetafilePicture()) && dib.LoadPicture_ClipBoard();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB dib;
    ASSERT_TRUE(row.load(dib));
    EXPECT_EQ(dib.ImageType(), image_type::kEnhMetafile);
    EXPECT_TRUE(dib.Alpha());
    ASSERT_GT(dib.Width(), 80);
    ASSERT_GT(dib.Height(), 80);
    EXPECT_EQ(PixelAt(dib, 10, 10), red);
    EXPECT_EQ(PixelAt(dib, dib.Width() - 10, dib.Height() - 10), kClear);
  }
  PutOnClipboard(0, nullptr);
}

// ---- Resources: standard picture kinds from a module (the system's user32 carries known
// bitmaps, icons and cursors), and a missing resource that keeps the image.

TEST(PictureSourcesResources, StandardKindsLoadFromAModule) {
  Win32PictureSources user32(reinterpret_cast<uintptr_t>(GetModuleHandleW(L"user32.dll")));
  InstallPictureSources(&user32);
  struct Row {
    const char* name;
    int32_t id;
    int32_t kind;
    std::array<int32_t, 2> types;  // either is right: the system's images may or may not carry alpha
  } rows[] = {
      {"bitmap OBM_CLOSE", 32754, resource_kind::kBitmap, {image_type::kBitmap, image_type::kBitmap}},
      {"icon IDI_APPLICATION", 32512, resource_kind::kIcon, {image_type::kIconAlpha, image_type::kIconMask}},
      {"cursor IDC_ARROW", 32512, resource_kind::kCursor, {image_type::kCursorAlpha, image_type::kCursorMask}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    c32bppDIB dib;
    EXPECT_TRUE(dib.LoadPicture_Resource(row.id, row.kind));
    EXPECT_GT(dib.Width(), 0);
    EXPECT_TRUE(dib.ImageType() == row.types[0] || dib.ImageType() == row.types[1]) << dib.ImageType();
  }
  c32bppDIB dib;
  ASSERT_TRUE(dib.InitializeDIB(3, 3));
  EXPECT_FALSE(dib.LoadPicture_Resource(1, resource_kind::kBitmap));
  EXPECT_FALSE(dib.LoadPicture_Resource(1, std::string("CUSTOM")));
  EXPECT_EQ(dib.ImageType(), image_type::kBlank) << "a missing resource keeps the image";
  InstallPictureSources(nullptr);
}

TEST_F(PictureSourcesTest, CustomResourceLoadsLikeTheFileItHolds) {
  c32bppDIB fromFile;
  ASSERT_TRUE(fromFile.LoadPicture_File((std::filesystem::path(TARVIX_TESTDATA) / "pngsuite/basn6a08.png").string()));
  c32bppDIB dib;
  ASSERT_TRUE(dib.LoadPicture_Resource(301, "pngdata"));  // types are found in any case
  EXPECT_EQ(dib.ImageType(), image_type::kPng);
  ASSERT_EQ(dib.Width(), fromFile.Width());
  ASSERT_EQ(dib.Height(), fromFile.Height());
  EXPECT_EQ(0, std::memcmp(dib.BitsPointer(), fromFile.BitsPointer(), dib.ByteCount()));
  std::vector<uint8_t> kept;
  EXPECT_FALSE(dib.GetOrginalFormat(kept)) << "resources are loaded without keeping their bytes";

  EXPECT_FALSE(dib.LoadPicture_Resource(302, "PNGDATA")) << "a resource too short to be an image";
  EXPECT_EQ(dib.ImageType(), image_type::kPng) << "the previous image stays";
}

}  // namespace
}  // namespace tarvix::win32
