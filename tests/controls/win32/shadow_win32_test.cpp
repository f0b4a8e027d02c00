// The window shadow on real windows (the build's Xvfb under Wine): the layered popup sits under
// the form, follows it when it moves, hides and shows with it, and darkens what lies under its
// top rows while its bottom row lets everything through. The screen around the form is kept as
// a screenshot (artifacts/shadow-win32.png).
#if defined(_WIN32)
// The shadow's headers first: the window system's members named DrawText, MessageBox and
// ReportEvent must not meet the system's character-set macros.
#include "controls/shadow.h"
#include "controls/shadow_hook.h"
#include "imaging/gdiplus_bridge.h"
#include "platform/win32/win32_platform.h"

#include <windows.h>
#undef DrawText
#undef MessageBox
#undef ReportEvent
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/win32/screen_reading.h"

namespace tarvix {
namespace {

constexpr double Px(int32_t pixels) { return pixels * 15.0; }

Rect ScreenRectOf(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right, r.bottom};
}

// The brightness of a pixel of a screen picture (top-down rows): blue + green + red.
int Brightness(const c32bppDIB& picture, int32_t x, int32_t y) {
  const uint8_t* p = picture.Row(y) + static_cast<std::size_t>(x) * 4;
  return p[0] + p[1] + p[2];
}

void KeepScreenshot(const c32bppDIB& picture, const std::string& name) {
  std::vector<uint8_t> png;
  ASSERT_TRUE(picture.SaveToStream_PNG(png));
  std::filesystem::create_directories("artifacts");
  std::ofstream out(std::filesystem::path("artifacts") / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

class ShadowWin32 : public ::testing::Test {
 protected:
  void SetUp() override { win32::InstallWin32Platform(); }
  void TearDown() override {
    InstallWindowSystem(nullptr);
    InstallGdiPlusBridge(nullptr);
    InstallDibBackend(nullptr);
  }
  // Lets the system deliver what is pending for a while.
  static void Settle() {
    for (int round = 0; round < 20; ++round) {
      WindowSystem().PumpEvents();
      Sleep(10);
    }
  }
  // Pumps until `done` holds or two seconds have passed; whether it held.
  static bool PumpUntil(const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > 2000) return false;
      WindowSystem().PumpEvents();
      Sleep(5);
    }
    return true;
  }
  static std::unique_ptr<Form> MakeForm(const char* name, const Rect& placed, int32_t backColor) {
    auto form = std::make_unique<Form>(name);
    form->Move(Px(placed.left), Px(placed.top), Px(placed.Width()), Px(placed.Height()));
    form->SetBackColor(backColor);
    return form;
  }
  // Above the windows of tests running beside this one on the same display.
  static void KeepOnTop(const Form& form) {
    SetWindowPos(reinterpret_cast<HWND>(form.Window()), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
};

TEST_F(ShadowWin32, SitsUnderTheFormFollowsItAndHidesWithIt) {
  // A white backdrop, so that the shadow has something to darken.
  auto backdrop = MakeForm("frmBackdrop", Rect::FromSize(40, 40, 700, 560), 0xFFFFFF);
  backdrop->Show();
  KeepOnTop(*backdrop);
  auto form = MakeForm("frmInstl", Rect::FromSize(100, 80, 489, 361), 0x996633);
  cShadow shadow;
  shadow.SetTransparency(120);
  shadow.SetDepth(10);
  ASSERT_TRUE(shadow.Enabled());
  ASSERT_TRUE(shadow.Shadow(*form));
  form->Show();
  KeepOnTop(*form);
  Settle();

  const auto formWindow = reinterpret_cast<HWND>(form->Window());
  const auto popup = reinterpret_cast<HWND>(shadow.ShadowWindow());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), formWindow);
  EXPECT_TRUE(IsWindowVisible(popup));
  EXPECT_EQ(ScreenRectOf(popup), Rect::FromSize(110, 441, 479, 10));
  EXPECT_EQ(GetWindow(formWindow, GW_HWNDPREV), popup) << "nothing between the form and its shadow";

  c32bppDIB screen;
  ASSERT_TRUE(testing::ReadWindowFromScreen(reinterpret_cast<HWND>(backdrop->Window()), screen));
  KeepScreenshot(screen, "shadow-win32.png");
  // Backdrop pixels: the strip's top row (under the form's edge) is darkened in its middle, its
  // bottom row and its first column are not; nothing is drawn beside it.
  const int32_t x0 = 110 - 40, top = 441 - 40;
  const int white = Brightness(screen, x0 + 234, top + 30);
  EXPECT_EQ(white, 3 * 255);
  EXPECT_LT(Brightness(screen, x0 + 234, top), white - 100);
  EXPECT_EQ(Brightness(screen, x0 + 234, top + 9), white);
  EXPECT_EQ(Brightness(screen, x0, top), white);
  EXPECT_EQ(Brightness(screen, x0 - 5, top), white);

  form->Move(Px(200), Px(150), Px(489), Px(361));
  EXPECT_TRUE(PumpUntil([&] { return ScreenRectOf(popup) == Rect::FromSize(210, 511, 479, 10); }))
      << "at " << ScreenRectOf(popup).left << "," << ScreenRectOf(popup).top;

  form->Hide();
  EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(popup); }));
  form->Show();
  KeepOnTop(*form);
  EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(popup) != FALSE; }));
  EXPECT_EQ(ScreenRectOf(popup), Rect::FromSize(210, 511, 479, 10));

  form->Close();
  EXPECT_FALSE(IsWindow(popup));
  EXPECT_EQ(shadow.ShadowWindow(), 0u);
  backdrop->Close();
}

// The desktop window belongs to the system's shell process: the hook names that fault rather
// than an invalid handle.
TEST_F(ShadowWin32, HookRefusesAWindowOfAnotherProcess) {
  const WindowHandle desktop = reinterpret_cast<WindowHandle>(GetDesktopWindow());
  ASSERT_EQ(WindowSystem().OwnerOfWindow(desktop), WindowOwner::kOtherProcess);
  std::vector<std::string> errors;
  ShadowMessageHook hook(
      WindowSystem(), [&](const std::string& method, const std::string& message) { errors.push_back(method + ": " + message); },
      [](WindowHandle, const WindowMessage&) {}, nullptr);
  EXPECT_FALSE(hook.Subclass(desktop));
  EXPECT_EQ(errors, (std::vector<std::string>{"sc_Subclass: Window handle belongs to another process"}));
  EXPECT_EQ(WindowSystem().OwnerOfWindow(0), WindowOwner::kNone);
  const auto form = MakeForm("frmOwn", Rect::FromSize(40, 40, 100, 80), 0xFFFFFF);
  EXPECT_EQ(WindowSystem().OwnerOfWindow(form->EnsureWindow()), WindowOwner::kThisProcess);
  form->Close();
}

}  // namespace
}  // namespace tarvix
#endif
