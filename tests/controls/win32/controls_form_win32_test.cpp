// A window with the three composite pieces on the real backend (the build's Xvfb under Wine): a
// skinned button, a toggle switch and the window's shadow. The switch is clicked and dragged and
// the button clicked with the real pointer; the shadow window is checked under the form as it
// moves, hides and shows. Screenshots of the window and of the screen around it are kept as
// artifacts/controls-*.png.
#if defined(_WIN32)
#include <windows.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "controls/button.h"
#include "controls/shadow.h"
#include "controls/switch.h"
#include "imaging/gdiplus_bridge.h"
#include "platform/win32/win32_platform.h"
#include "tests/platform/win32/real_input.h"
#include "tests/platform/win32/screen_reading.h"

namespace tarvix {
namespace {

using testing::ClickAt;
using testing::MovePointer;
using testing::PumpFor;
using testing::PumpUntil;
using testing::SetLeftButton;
using testing::KeepScreenPicture;

constexpr int32_t kLeft = 200, kTop = 120, kWidth = 489, kHeight = 361;
// Where the parts sit in the form, in pixels.
constexpr int32_t kButtonX = 300, kButtonY = 290, kButtonW = 139, kButtonH = 56;
constexpr int32_t kSwitchX = 60, kSwitchY = 120;  // 65 x 25 pixels

// The screen around the window, the shadow below it included.
bool ReadScreenAround(c32bppDIB& picture) {
  const int32_t margin = 20;
  if (!picture.InitializeDIB(kWidth + 2 * margin, kHeight + 2 * margin)) return false;
  const DeviceContext dc = picture.LoadDIBinDC(true);
  HDC screen = GetDC(nullptr);
  const BOOL copied = BitBlt(reinterpret_cast<HDC>(dc), 0, 0, picture.Width(), picture.Height(), screen,
                             kLeft - margin, kTop - margin, SRCCOPY);
  ReleaseDC(nullptr, screen);
  GdiFlush();
  picture.LoadDIBinDC(false);
  for (uint8_t* p = picture.BitsPointer(); p < picture.BitsPointer() + picture.ByteCount(); p += 4) p[3] = 255;
  return copied != FALSE;
}

class ControlsFormWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::InstallWin32Platform();
    RegisterPngImageClass();
    RegisterButtonClass();
    RegisterSwitchClass();
    form_ = std::make_unique<Form>("frmControls");
    form_->SetCaption("Tarvix controls");
    form_->Move(PixelsToTwips(kLeft), PixelsToTwips(kTop), PixelsToTwips(kWidth), PixelsToTwips(kHeight));
    form_->SetBackColor(0xF5F5F5);
    form_->EnsureWindow();
    button_ = &form_->Add(std::make_unique<ucBtn>("btnUnl"));
    button_->Move(PixelsToTwips(kButtonX), PixelsToTwips(kButtonY), PixelsToTwips(kButtonW), PixelsToTwips(kButtonH));
    button_->InitProperties();
    button_->Caption("下一步");
    switch_ = &form_->Add(std::make_unique<ucSwitch>("swiOpt"));
    switch_->Move(PixelsToTwips(kSwitchX), PixelsToTwips(kSwitchY), 975, 375);
    switch_->InitProperties();
    shadow_ = std::make_unique<cShadow>();
    shadow_->SetTransparency(120);
    shadow_->SetDepth(10);
    ASSERT_TRUE(shadow_->Shadow(*form_));
    form_->Show();
    window_ = reinterpret_cast<HWND>(form_->Window());
    ASSERT_NE(window_, nullptr);
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    PumpFor(300);
  }

  void TearDown() override {
    if (form_ != nullptr) form_->Close();
    form_.reset();
    PumpFor(150);  // the window's GDI+ session ends 50 ms after the window, on this thread's timer
    shadow_.reset();
    InstallWindowSystem(nullptr);
    InstallGdiPlusBridge(nullptr);
    InstallDibBackend(nullptr);
  }

  // The shadow window's screen rectangle, and whether it is shown.
  RECT ShadowRect() const {
    RECT rect{};
    GetWindowRect(reinterpret_cast<HWND>(shadow_->ShadowWindow()), &rect);
    return rect;
  }
  bool ShadowShown() const { return IsWindowVisible(reinterpret_cast<HWND>(shadow_->ShadowWindow())) != FALSE; }

  // The knob's left edge in the switch's twips, once it rests.
  bool KnobRestsAt(double left) {
    return PumpUntil([&] { return !switch_->SlideTimer()->Enabled() && switch_->Knob()->Left() == left; }, 3000);
  }

  std::unique_ptr<Form> form_;
  std::unique_ptr<cShadow> shadow_;
  ucBtn* button_ = nullptr;
  ucSwitch* switch_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(ControlsFormWin32Test, TheShadowSitsUnderTheFormAndFollowsIt) {
  ASSERT_NE(shadow_->ShadowWindow(), 0u);
  ASSERT_TRUE(PumpUntil([&] { return ShadowShown(); }, 2000));
  RECT form{};
  GetWindowRect(window_, &form);
  const RECT shadow = ShadowRect();
  EXPECT_EQ(shadow.top, form.bottom) << "the strip lies right under the form";
  EXPECT_EQ(shadow.bottom - shadow.top, 10);
  EXPECT_EQ(shadow.left, form.left + 10) << "inset by the depth at the left";
  EXPECT_EQ(shadow.right, form.right);
  c32bppDIB around;
  ASSERT_TRUE(ReadScreenAround(around));
  KeepScreenPicture(around, "controls-form-with-shadow.png");

  form_->Move(PixelsToTwips(kLeft + 40), PixelsToTwips(kTop + 30), form_->Width(), form_->Height());
  ASSERT_TRUE(PumpUntil([&] { return ShadowRect().left == shadow.left + 40; }, 2000));
  EXPECT_EQ(ShadowRect().top, shadow.top + 30);

  form_->Hide();
  EXPECT_TRUE(PumpUntil([&] { return !ShadowShown(); }, 2000)) << "hidden with the form";
  form_->Show();
  EXPECT_TRUE(PumpUntil([&] { return ShadowShown(); }, 2000)) << "shown with the form";
}

TEST_F(ControlsFormWin32Test, TheRealPointerClicksAndDragsTheSwitchAndClicksTheButton) {
  if (!MovePointer(5, 5)) GTEST_SKIP() << "no X input tool on this machine";
  int switched = 0, clicks = 0;
  std::string trace;
  switch_->Switched = [&] {
    ++switched;
    trace += switch_->Checked() ? "on@" : "off@";
    trace += std::to_string(static_cast<int>(switch_->Knob()->Left())) + " ";
  };
  button_->Click = [&] { ++clicks; };
  const int32_t switchLeft = kLeft + kSwitchX, switchTop = kTop + kSwitchY;

  // A click on the track right of the knob turns the switch on: the knob slides to the right end.
  ASSERT_TRUE(ClickAt(switchLeft + 55, switchTop + 12));
  ASSERT_TRUE(KnobRestsAt(switch_->RightEnd()));
  EXPECT_TRUE(switch_->Checked());
  EXPECT_GE(switched, 1);
  c32bppDIB shown;
  ASSERT_TRUE(testing::ReadWindowFromScreen(window_, shown));
  KeepScreenPicture(shown, "controls-switch-on.png");

  // Dragging the knob to the left end and letting go turns it off. (The press comes after the
  // double-click time, so that it is a press of its own.)
  PumpFor(700);
  ASSERT_TRUE(MovePointer(switchLeft + 48, switchTop + 12));
  ASSERT_TRUE(SetLeftButton(true));
  for (int32_t x = switchLeft + 44; x >= switchLeft + 8; x -= 6) ASSERT_TRUE(MovePointer(x, switchTop + 12));
  PumpFor(100);
  EXPECT_LT(switch_->Knob()->Left(), switch_->RightEnd()) << "the knob follows the pointer";
  ASSERT_TRUE(SetLeftButton(false));
  ASSERT_TRUE(PumpUntil([&] { return !switch_->Checked(); }, 2000)) << trace;
  ASSERT_TRUE(KnobRestsAt(0));
  PumpFor(300);  // the click after the release leaves a knob dragged to its end there
  EXPECT_FALSE(switch_->Checked()) << trace;
  EXPECT_EQ(switch_->Knob()->Left(), 0);

  ASSERT_TRUE(ClickAt(kLeft + kButtonX + 30, kTop + kButtonY + 12));
  ASSERT_TRUE(PumpUntil([&] { return clicks == 1; }, 2000));
  ASSERT_TRUE(MovePointer(kLeft + kButtonX + 30, kTop + kButtonY + 12));
  PumpFor(600);
  ASSERT_TRUE(testing::ReadWindowFromScreen(window_, shown));
  KeepScreenPicture(shown, "controls-button-hover.png");
}

}  // namespace
}  // namespace tarvix
#endif
