// The image control on a real window (the build's Xvfb under Wine): painted through the system's
// alpha blending and through GDI+, fading on real timers, and entered and left by the real mouse,
// moved with xdotool as a user would. What the window shows is read back from the screen and kept
// as screenshots (artifacts/png-image-*.png).
#if defined(_WIN32)
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagecontrol/png_image.h"
#include "imaging/gdiplus_bridge.h"
#include "imaging/picture_sources.h"
#include "platform/win32/win32_platform.h"
#include "tests/imagecontrol/png_image_test_support.h"
#include "tests/platform/win32/real_input.h"
#include "tests/platform/win32/screen_reading.h"

namespace tarvix::png_image_test {
namespace {

constexpr int32_t kFormLeft = 120, kFormTop = 90;

using testing::MovePointer;
using testing::PumpFor;
using testing::PumpUntil;
using testing::ReadWindowFromScreen;
using testing::ColorNear;
using testing::KeepScreenPicture;

// A white 240 x 160 form on the real backend with one image control of a 64 x 32 picture: its
// left half opaque red, its right half transparent, a half-transparent blue band at the bottom.
class PngImageWin32Test : public ::testing::Test {
 protected:
  void Start(bool withGdiPlus) {
    win32::InstallWin32Platform();
    if (!withGdiPlus) InstallGdiPlusBridge(nullptr);
    RegisterPngImageClass();
    form_ = std::make_unique<Form>("frmImage");
    form_->SetCaption(withGdiPlus ? "PngImage GDI+" : "PngImage AlphaBlend");
    form_->Move(Px(kFormLeft), Px(kFormTop), Px(240), Px(160));
    form_->SetBackColor(static_cast<int32_t>(kWhite));
    form_->EnsureWindow();
    image_ = &form_->Add(std::make_unique<PngImage>("pngTest"));
    Place(*image_, 40, 30, 64, 32);
    image_->InitProperties();
    Picture picture(64, 32);
    picture.Fill(0, 0, 32, 24, Opaque(kRed));
    picture.Fill(0, 24, 64, 32, Rgba{0, 0, 255, 128});
    Bytes bytes = PngBytes(picture);
    ASSERT_TRUE(image_->LoadImage_FromArray(bytes));
    form_->Show();
    window_ = reinterpret_cast<HWND>(form_->Window());
    ASSERT_NE(window_, nullptr);
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    PumpFor(200);
  }

  void TearDown() override {
    if (form_ != nullptr) form_->Close();
    form_.reset();
    PumpFor(150);  // the window's GDI+ session ends 50 ms after the window, on this thread's timer
    InstallWindowSystem(nullptr);
    InstallGdiPlusBridge(nullptr);
    InstallDibBackend(nullptr);
  }

  // What the window shows at a point of the control.
  uint32_t ShownAt(const c32bppDIB& shown, int32_t x, int32_t y) { return ColorAt(shown, 40 + x, 30 + y); }

  void ExpectPicture(const c32bppDIB& shown, int32_t opacity) {
    const auto blend = [opacity](uint32_t color, uint32_t over, int32_t alpha) {
      uint32_t out = 0;
      for (int shift = 0; shift < 24; shift += 8) {
        const int32_t a = alpha * opacity / 100;
        const int32_t c = static_cast<int32_t>((color >> shift) & 0xFF), o = static_cast<int32_t>((over >> shift) & 0xFF);
        out |= static_cast<uint32_t>((c * a + o * (255 - a) + 127) / 255) << shift;
      }
      return out;
    };
    EXPECT_TRUE(ColorNear(ShownAt(shown, 10, 10), blend(kRed, kWhite, 255)));
    EXPECT_TRUE(ColorNear(ShownAt(shown, 50, 10), kWhite));
    EXPECT_TRUE(ColorNear(ShownAt(shown, 20, 28), blend(kBlue, kWhite, 128)));
    EXPECT_TRUE(ColorNear(ColorAt(shown, 30, 20), kWhite));  // outside the control
  }

  std::unique_ptr<Form> form_;
  PngImage* image_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(PngImageWin32Test, PaintsThroughGdiPlusAndFadesOnRealTimers) {
  Start(true);
  ASSERT_TRUE(image_->GDIplusEnabled());
  ASSERT_TRUE(image_->GDIplusInitialized());  // the group's session: every paint goes through GDI+
  c32bppDIB shown;
  ASSERT_TRUE(ReadWindowFromScreen(window_, shown));
  ExpectPicture(shown, 100);
  KeepScreenPicture(shown, "png-image-gdiplus.png");

  int32_t finished = -1;
  image_->FadeTerminated = [&](int32_t opacity) { finished = opacity; };
  image_->Opacity(100);
  image_->FadeInOut(50, 10, 30);
  EXPECT_EQ(image_->Opacity(), 90);  // the first step is taken inside the call
  ASSERT_TRUE(PumpUntil([&] { return finished >= 0; }, 5000));
  EXPECT_EQ(finished, 50);
  PumpFor(100);
  ASSERT_TRUE(ReadWindowFromScreen(window_, shown));
  ExpectPicture(shown, 50);
  KeepScreenPicture(shown, "png-image-gdiplus-faded.png");
}

TEST_F(PngImageWin32Test, PaintsThroughTheSystemsAlphaBlending) {
  Start(false);
  ASSERT_FALSE(image_->GDIplusEnabled());
  ASSERT_TRUE(image_->SourceImage().isAlphaBlendFriendly());
  c32bppDIB shown;
  ASSERT_TRUE(ReadWindowFromScreen(window_, shown));
  ExpectPicture(shown, 100);
  image_->Opacity(50);
  PumpFor(100);
  ASSERT_TRUE(ReadWindowFromScreen(window_, shown));
  ExpectPicture(shown, 50);
  KeepScreenPicture(shown, "png-image-alphablend.png");
}

TEST_F(PngImageWin32Test, TheRealMouseEntersAndLeaves) {
  Start(true);
  if (!MovePointer(5, 5)) GTEST_SKIP() << "no X input tool on this machine";
  std::vector<std::string> events;
  image_->MouseEnter = [&] { events.push_back("enter"); };
  image_->MouseExit = [&] { events.push_back("exit"); };
  image_->HitTest(3);  // only the picture's solid pixels: the red half and the blue band
  PumpFor(100);

  // Over the transparent right half nothing happens; over the red half the control is entered.
  ASSERT_TRUE(MovePointer(kFormLeft + 40 + 50, kFormTop + 30 + 10));
  PumpFor(300);
  EXPECT_TRUE(events.empty());
  ASSERT_TRUE(MovePointer(kFormLeft + 40 + 10, kFormTop + 30 + 10));
  ASSERT_TRUE(PumpUntil([&] { return !events.empty(); }, 3000));
  EXPECT_TRUE(image_->isMouseOver());
  // Away from the window altogether: the leave poll finds the pointer elsewhere.
  ASSERT_TRUE(MovePointer(700, 600));
  ASSERT_TRUE(PumpUntil([&] { return events.size() >= 2; }, 3000));
  PumpFor(300);
  EXPECT_EQ(events, (std::vector<std::string>{"enter", "exit"}));
  EXPECT_FALSE(image_->isMouseOver());
}

// Resources of the test program itself (png_image_win32_test.rc): a bitmap, a standard picture
// kind named by a small integer, and an image file kept under a custom type named by text.
TEST(PngImageWin32Resources, LoadsAStandardPictureKindAndACustomType) {
  win32::InstallWin32Platform();
  RegisterPngImageClass();
  {
    Form form("frmResources");
    form.Move(Px(kFormLeft), Px(kFormTop), Px(240), Px(160));
    form.EnsureWindow();
    PngImage& png = form.Add(std::make_unique<PngImage>("pngTest"));
    Place(png, 0, 0, 200, 100);
    png.InitProperties();
    png.AutoSize(false);
    const std::filesystem::path corpora(TARVIX_TESTDATA);
    c32bppDIB bitmapFile;
    ASSERT_TRUE(bitmapFile.LoadPicture_File((corpora / "bmpsuite/g/rgb24.bmp").string()));
    c32bppDIB pngFile;
    ASSERT_TRUE(pngFile.LoadPicture_File((corpora / "pngsuite/basn6a08.png").string()));
    struct Row {
      const char* name;
      std::function<bool(PngImage&)> load;
      const c32bppDIB* expected;  // null: nothing loads
      int32_t imageType;
    };
    const Row rows[] = {
        {"a bitmap", [](PngImage& p) { return p.LoadImage_FromResource(resource_kind::kBitmap, 401); }, &bitmapFile,
         image_type::kBitmap},
        {"an image file under a custom type", [](PngImage& p) { return p.LoadImage_FromResource("PNGDATA", 402); },
         &pngFile, image_type::kPng},
        {"no bitmap of that number", [](PngImage& p) { return p.LoadImage_FromResource(resource_kind::kBitmap, 499); },
         nullptr, image_type::kNone},
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      EXPECT_EQ(row.load(png), row.expected != nullptr);
      if (row.expected == nullptr) continue;
      const c32bppDIB& loaded = png.SourceImage();
      EXPECT_EQ(loaded.ImageType(), row.imageType);
      ASSERT_EQ(loaded.Width(), row.expected->Width());
      ASSERT_EQ(loaded.Height(), row.expected->Height());
      for (int32_t y = 0; y < loaded.Height(); y += 7) {
        for (int32_t x = 0; x < loaded.Width(); x += 5) {
          ASSERT_EQ(loaded.GetPixel(x, y), row.expected->GetPixel(x, y)) << x << "," << y;
        }
      }
      std::vector<uint8_t> kept;
      EXPECT_FALSE(loaded.GetOrginalFormat(kept));
    }
    form.Close();
  }
  PumpFor(150);
  InstallWindowSystem(nullptr);
  InstallGdiPlusBridge(nullptr);
  InstallDibBackend(nullptr);
}

}  // namespace
}  // namespace tarvix::png_image_test
#endif
