// The toggle switch on a real window (the build's Xvfb under Wine): it slides on the system's
// timers, and the real pointer, moved and pressed with the X input tool, clicks and drags its knob.
// What the window shows is read back from the screen and kept as screenshots
// (artifacts/switch-*.png).
#if defined(_WIN32)
#include "controls/switch.h"
#include "imaging/dib_backend.h"
#include "imaging/gdiplus_bridge.h"
#include "platform/form_test_support.h"
#include "platform/win32/win32_platform.h"
#include "tests/platform/win32/real_input.h"
#include "tests/platform/win32/screen_reading.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace tarvix {
namespace {

using form_test::ColorAt;
using form_test::Place;
using form_test::Px;
using testing::MovePointer;
using testing::PumpFor;
using testing::PumpUntil;
using testing::ReadWindowFromScreen;
using testing::SetLeftButton;
using testing::ColorNear;
using testing::KeepScreenPicture;

constexpr int32_t kFormLeft = 150, kFormTop = 110;
constexpr int32_t kSwitchX = 40, kSwitchY = 30;  // pixels of the form
constexpr uint32_t kTrack = 0xD7D7D7, kFill = 0xFAC8A5, kKnob = 0xFFFFFF;

// A white form on the real backend holding one switch.
class SwitchWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::InstallWin32Platform();
    RegisterPngImageClass();
    RegisterSwitchClass();
    form_ = std::make_unique<Form>("frmSwitch");
    form_->SetCaption("ucSwitch");
    form_->Move(Px(kFormLeft), Px(kFormTop), Px(200), Px(100));
    form_->SetBackColor(0xFFFFFF);
    form_->EnsureWindow();
    sw_ = &form_->Add(std::make_unique<ucSwitch>("swiRun"));
    Place(*sw_, kSwitchX, kSwitchY, 65, 25);
    sw_->InitProperties();
    sw_->Switched = [this] { switched_.push_back(sw_->Checked()); };
    form_->Show();
    window_ = reinterpret_cast<HWND>(form_->Window());
    ASSERT_NE(window_, nullptr);
    SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    PumpFor(200);
  }

  void TearDown() override {
    if (form_ != nullptr) form_->Close();
    form_.reset();
    InstallWindowSystem(nullptr);
    InstallGdiPlusBridge(nullptr);
    InstallDibBackend(nullptr);
  }

  double KnobLeft() const { return sw_->Knob()->Left(); }
  bool AtRest() const { return !sw_->SlideTimer()->Enabled(); }

  // The screen point `x` twips into the switch, on its middle row.
  POINT OnScreen(double x) const {
    POINT p{kSwitchX + static_cast<LONG>(x / 15), kSwitchY + 12};
    ClientToScreen(window_, &p);
    return p;
  }
  bool PointAt(double x) {
    const POINT p = OnScreen(x);
    return MovePointer(p.x, p.y);
  }

  // What the window shows `x` pixels into the switch, on its middle row.
  uint32_t ShownAt(const c32bppDIB& shown, int32_t x) const { return ColorAt(shown, kSwitchX + x, kSwitchY + 12); }

  std::unique_ptr<Form> form_;
  ucSwitch* sw_ = nullptr;
  HWND window_ = nullptr;
  std::vector<bool> switched_;
};

TEST_F(SwitchWin32Test, SlidesOnTheSystemsTimerAndShowsItsColours) {
  int ticks = 0;
  const auto tick = sw_->SlideTimer()->Tick;
  sw_->SlideTimer()->Tick = [&] {
    ++ticks;
    tick();
  };
  c32bppDIB shown;
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "on" : "off");
    ticks = 0;
    sw_->Checked(on);
    ASSERT_TRUE(PumpUntil([&] { return AtRest(); }, 5000));
    EXPECT_EQ(ticks, 24);
    EXPECT_EQ(KnobLeft(), on ? 480 : 0);
    PumpFor(100);
    ASSERT_TRUE(ReadWindowFromScreen(window_, shown));
    KeepScreenPicture(shown, on ? "switch-on.png" : "switch-off.png");
    EXPECT_TRUE(ColorNear(ShownAt(shown, on ? 45 : 16), kKnob));
    EXPECT_TRUE(ColorNear(ShownAt(shown, on ? 5 : 60), on ? kFill : kTrack));
  }
}

TEST_F(SwitchWin32Test, TheRealPointerClicksAndDragsTheKnob) {
  if (!PointAt(240)) GTEST_SKIP() << "no X input tool on this machine";
  int downs = 0, ups = 0;
  const auto down = sw_->Knob()->MouseDown, up = sw_->Knob()->MouseUp;
  sw_->Knob()->MouseDown = [&](int32_t b, int32_t s, double x, double y) {
    ++downs;
    down(b, s, x, y);
  };
  sw_->Knob()->MouseUp = [&](int32_t b, int32_t s, double x, double y) {
    ++ups;
    up(b, s, x, y);
  };
  c32bppDIB shown;

  // A plain click on the knob at rest: the release asks for off again, the click toggles to on.
  ASSERT_TRUE(SetLeftButton(true));
  ASSERT_TRUE(PumpUntil([&] { return downs == 1; }, 3000));
  ASSERT_TRUE(SetLeftButton(false));
  ASSERT_TRUE(PumpUntil([&] { return switched_.size() >= 2; }, 3000));
  EXPECT_EQ(switched_, (std::vector<bool>{false, true}));
  PumpFor(60);
  ASSERT_TRUE(ReadWindowFromScreen(window_, shown));
  KeepScreenPicture(shown, "switch-sliding.png");
  ASSERT_TRUE(PumpUntil([&] { return AtRest(); }, 5000));
  EXPECT_EQ(KnobLeft(), 480);

  // Dragged from the right end to 180 twips and released: off, back to the left end.
  switched_.clear();
  ASSERT_TRUE(PointAt(480 + 240));
  ASSERT_TRUE(SetLeftButton(true));
  ASSERT_TRUE(PumpUntil([&] { return downs == 2; }, 3000));
  ASSERT_TRUE(PointAt(480 + 240 - 150));
  ASSERT_TRUE(PointAt(480 + 240 - 300));
  ASSERT_TRUE(PumpUntil([&] { return KnobLeft() == 180; }, 3000));
  ASSERT_TRUE(ReadWindowFromScreen(window_, shown));
  KeepScreenPicture(shown, "switch-dragged.png");
  EXPECT_TRUE(ColorNear(ShownAt(shown, 12 + 16), kKnob));
  ASSERT_TRUE(SetLeftButton(false));
  ASSERT_TRUE(PumpUntil([&] { return ups == 2 && !switched_.empty(); }, 3000));
  PumpFor(200);
  EXPECT_EQ(switched_, std::vector<bool>{false});
  ASSERT_TRUE(PumpUntil([&] { return AtRest(); }, 5000));
  EXPECT_EQ(KnobLeft(), 0);

  // Dragged past the right end: the knob stops there, and the click after the release does not
  // undo the drag.
  switched_.clear();
  ASSERT_TRUE(PointAt(240));
  ASSERT_TRUE(SetLeftButton(true));
  ASSERT_TRUE(PumpUntil([&] { return downs == 3; }, 3000));
  ASSERT_TRUE(PointAt(240 + 300));
  ASSERT_TRUE(PointAt(240 + 600));
  ASSERT_TRUE(PumpUntil([&] { return KnobLeft() == 480; }, 3000));
  ASSERT_TRUE(SetLeftButton(false));
  ASSERT_TRUE(PumpUntil([&] { return ups == 3 && !switched_.empty(); }, 3000));
  PumpFor(300);
  EXPECT_EQ(switched_, std::vector<bool>{true});
  EXPECT_TRUE(sw_->Checked());
  EXPECT_EQ(KnobLeft(), 480);
  ASSERT_TRUE(ReadWindowFromScreen(window_, shown));
  KeepScreenPicture(shown, "switch-dragged-on.png");
  EXPECT_TRUE(ColorNear(ShownAt(shown, 45), kKnob));
  EXPECT_TRUE(ColorNear(ShownAt(shown, 5), kFill));
}

}  // namespace
}  // namespace tarvix
#endif
