// Timers on the virtual clock, the event pump, the show/hide/destroy notices, the load and unload
// handlers, and what the host tells a windowless control.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "form_test_support.h"
#include "platform/form.h"

namespace tarvix {
namespace {

using form_test::AddProbe;
using form_test::FormTest;
using form_test::Place;
using form_test::ProbeControl;
using form_test::Px;

using Strings = std::vector<std::string>;
using FormLifecycle = FormTest;

TEST_F(FormLifecycle, TimerNodeTicksEveryIntervalOnlyWhileEnabled) {
  auto form = MakeForm(50, 50);
  auto& timer = form->Add(std::make_unique<Timer>("tmrSel"));
  int ticks = 0;
  timer.Tick = [&] { ++ticks; };
  timer.SetInterval(10);
  ws.AdvanceTime(35);
  EXPECT_EQ(ticks, 3);
  timer.SetEnabled(false);
  ws.AdvanceTime(100);
  EXPECT_EQ(ticks, 3);
  timer.SetEnabled(true);  // counts from now
  ws.AdvanceTime(9);
  EXPECT_EQ(ticks, 3);
  ws.AdvanceTime(1);
  EXPECT_EQ(ticks, 4);
  timer.SetInterval(0);  // no ticks at 0
  ws.AdvanceTime(100);
  EXPECT_EQ(ticks, 4);
  timer.SetInterval(1);  // the step bar's 1 ms
  ws.AdvanceTime(5);
  EXPECT_EQ(ticks, 9);
  EXPECT_TRUE(timer.Enabled());
}

TEST_F(FormLifecycle, ContainerTimerSetAgainReplacesItsTimer) {
  auto form = MakeForm(50, 50);
  const std::size_t before = ws.LiveTimerCount();
  Strings fired;
  form->SetTimer(7, 10, [&] { fired.push_back("a"); });
  form->SetTimer(7, 25, [&] { fired.push_back("b"); });
  form->SetTimer(-7, 10, [&] { fired.push_back("c"); });
  EXPECT_EQ(ws.LiveTimerCount(), before + 2);
  ws.AdvanceTime(25);
  EXPECT_EQ(fired, (Strings{"c", "c", "b"}));
  form->KillTimer(-7);
  EXPECT_FALSE(form->HasTimer(-7));
  EXPECT_TRUE(form->HasTimer(7));
  // A callback that sets its own id again (a fade re-arming itself) and then ends.
  fired.clear();
  form->SetTimer(7, 5, [&] {
    fired.push_back("tick");
    form->SetTimer(7, 5, [&] {
      fired.push_back("last");
      form->KillTimer(7);
    });
  });
  ws.AdvanceTime(50);
  EXPECT_EQ(fired, (Strings{"tick", "last"}));
  EXPECT_EQ(ws.LiveTimerCount(), before);
}

TEST_F(FormLifecycle, TimersEndWithTheirNodeAndNoCallbackComesAfterIt) {
  auto form = MakeForm(50, 50);
  const std::size_t before = ws.LiveTimerCount();
  auto& panel = form->Add(std::make_unique<Panel>("picGone"));
  auto& timer = panel.Add(std::make_unique<Timer>("tmrGone"));
  int panelTicks = 0;
  int timerTicks = 0;
  panel.SetTimer(1, 10, [&] { ++panelTicks; });
  timer.Tick = [&] { ++timerTicks; };
  timer.SetInterval(10);
  ws.AdvanceTime(10);
  EXPECT_EQ(panelTicks, 1);
  EXPECT_EQ(timerTicks, 1);
  form->RemoveChild(panel);
  EXPECT_EQ(ws.LiveTimerCount(), before);
  ws.AdvanceTime(100);
  EXPECT_EQ(panelTicks, 1);
  EXPECT_EQ(timerTicks, 1);

  // A tick that destroys its own timer's container.
  auto& doomed = form->Add(std::make_unique<Panel>("picDoomed"));
  auto& selfTimer = doomed.Add(std::make_unique<Timer>("tmrSelf"));
  int selfTicks = 0;
  selfTimer.Tick = [&] {
    ++selfTicks;
    form->RemoveChild(doomed);
  };
  selfTimer.SetInterval(5);
  ws.AdvanceTime(50);
  EXPECT_EQ(selfTicks, 1);
  EXPECT_EQ(form->Find("picDoomed"), nullptr);
  EXPECT_EQ(ws.LiveTimerCount(), before);
}

TEST_F(FormLifecycle, AHandlerThatPumpsEventsLetsTimersAndPaintsRun) {
  auto form = MakeForm(100, 100);
  auto& probe = AddProbe(*form, "pngWait", 0, 0, 50, 50);
  probe.answer = hit_result::kHit;
  auto& timer = form->Add(std::make_unique<Timer>("tmrStep"));
  int ticks = 0;
  timer.Tick = [&] { ++ticks; };
  timer.SetInterval(10);
  form->Show();
  probe.onClick = [&] {
    // What a pause of 100 ms does: let the system handle events until the time has passed.
    const uint32_t start = ws.TickCount();
    while (ws.TickCount() - start < 100) {
      probe.Host().InvalidateControl();
      WindowSystem().PumpEvents();
    }
  };
  probe.clips.clear();
  ws.Click({10, 10});
  EXPECT_EQ(ticks, 10);
  EXPECT_GE(probe.clips.size(), 90u);  // repainted while the handler waited
}

TEST_F(FormLifecycle, LoadRunsOnceBeforeTheFirstShowAndNoticesFollowVisibility) {
  auto form = MakeForm(100, 100);
  auto& panel = form->Add(std::make_unique<Panel>("picPage"));
  Place(panel, 0, 0, 60, 60);
  auto& probe = AddProbe(panel, "pngPage", 0, 0, 20, 20);
  auto& other = AddProbe(*form, "pngOther", 70, 70, 20, 20);
  probe.log.clear();
  other.log.clear();
  Strings order;
  form->Load = [&] {
    order.push_back("load visible=" + std::to_string(form->Visible()));
    EXPECT_EQ(form->Window(), 0u);
  };
  form->Show();
  form->Hide();
  form->Show();
  EXPECT_EQ(order, (Strings{"load visible=0"}));
  EXPECT_EQ(probe.log, (Strings{"show", "hide", "show"}));

  panel.SetVisible(false);  // the control's container hides: the control is hidden too
  panel.SetVisible(false);
  EXPECT_EQ(probe.log, (Strings{"show", "hide", "show", "hide"}));
  probe.SetVisible(false);  // already hidden by its container: no second notice
  panel.SetVisible(true);
  EXPECT_EQ(probe.log.back(), "hide");
  probe.SetVisible(true);
  EXPECT_EQ(probe.log.back(), "show");

  // Removal: hidden first (it was shown), then destroyed; the other control is untouched.
  Strings terminated;
  probe.terminated = &terminated;
  probe.log.clear();
  form->RemoveChild(panel);
  EXPECT_EQ(terminated, (Strings{"pngPage"}));
  EXPECT_EQ(other.log, (Strings{"show", "hide", "show"}));

  // Closing: unload, then the remaining controls hidden and destroyed, then the window goes.
  other.terminated = &terminated;
  form->Unload = [&] { order.push_back("unload children=" + std::to_string(form->Children().size())); };
  const WindowHandle window = form->Window();
  form->Close();
  EXPECT_EQ(order.back(), "unload children=1");
  EXPECT_EQ(terminated, (Strings{"pngPage", "pngOther"}));
  EXPECT_TRUE(ws.Window(window)->destroyed);
}

// Every control stops its timers on the hide notice while its container and group still
// exist; the destroy notices come after, children before their container.
TEST_F(FormLifecycle, RemovingAUserControlHidesEverythingBelowItThenDestroysInnermostFirst) {
  class Frame : public UserControl {
   public:
    explicit Frame(Strings& log) : UserControl("ucFrame", -1), log_(log) {}
    const char* ClassName() const override { return "ucFrame"; }
    void OnShow() override { log_.push_back("ucFrame show"); }
    void OnHide() override { log_.push_back("ucFrame hide"); }
    void OnTerminate() override { log_.push_back("ucFrame terminate"); }

   private:
    Strings& log_;
  };
  Strings notices;
  auto form = MakeForm(100, 100);
  auto& frame = form->Add(std::make_unique<Frame>(notices));
  Place(frame, 0, 0, 50, 50);
  auto& first = AddProbe(frame, "pngA", 0, 0, 10, 10);
  auto& second = AddProbe(frame, "pngB", 10, 0, 10, 10);
  auto& hidden = AddProbe(frame, "pngHidden", 20, 0, 10, 10);
  first.notices = &notices;
  second.notices = &notices;
  hidden.notices = &notices;
  hidden.SetVisible(false);
  form->Show();
  EXPECT_EQ(notices, (Strings{"ucFrame show", "pngA show", "pngB show"}));
  notices.clear();
  form->RemoveChild(frame);
  EXPECT_EQ(notices, (Strings{"ucFrame hide", "pngA hide", "pngB hide", "pngA terminate", "pngB terminate",
                              "pngHidden terminate", "ucFrame terminate"}));
  EXPECT_EQ(form->Find("pngA"), nullptr);
}

TEST_F(FormLifecycle, TheHostReportsSizesUnitsAndModesAndResizes) {
  auto form = MakeForm(200, 100);
  auto& probe = AddProbe(*form, "pngHost", 10, 10, 40, 30);
  probe.Move(Px(10), Px(10), 607.5, 450);  // 40.5 x 30 pixels
  IControlHost& host = probe.Host();
  EXPECT_TRUE(host.UserMode());
  EXPECT_EQ(host.ParentScaleMode(), scale_mode::kTwips);
  EXPECT_DOUBLE_EQ(host.PixelsToParentUnits(3), 45);
  EXPECT_DOUBLE_EQ(host.ControlWidth(), 40.5);
  EXPECT_DOUBLE_EQ(host.ControlHeight(), 30);
  EXPECT_EQ(&host.ContainerWindow(), form.get());

  probe.log.clear();
  host.ResizeControl(64, 48);
  EXPECT_EQ(probe.log, (Strings{"resize"}));  // at once
  EXPECT_DOUBLE_EQ(probe.Width(), 960);
  EXPECT_DOUBLE_EQ(host.ControlHeight(), 48);

  host.SetHostEnabled(false);
  EXPECT_FALSE(probe.Enabled());

  // Property notices mark only a form being designed.
  host.PropertyChanged("Opacity");
  EXPECT_FALSE(form->Modified());
}

TEST_F(FormLifecycle, TheFormsPlaceIsItsWindowsPlaceInTwips) {
  auto form = MakeForm(200, 100);
  form->Move(Px(100), Px(50), Px(200), Px(100));
  form->SetCaption("安装");
  form->Show();
  const WindowHandle window = form->Window();
  EXPECT_EQ(ws.WindowRect(window), (Rect{100, 50, 300, 150}));
  EXPECT_EQ(ws.Window(window)->title, "安装");
  // The installer drags its window by setting Left and Top.
  form->SetLeft(form->Left() + Px(7));
  form->SetTop(form->Top() - Px(3));
  EXPECT_EQ(ws.WindowRect(window), (Rect{107, 47, 307, 147}));
  form->Minimise();
  EXPECT_TRUE(ws.IsMinimised(window));
  form->Restore();
  EXPECT_FALSE(ws.IsMinimised(window));
  form->CentreOnScreen();
  const Rect work = ws.ScreenWorkArea(window);
  EXPECT_EQ(ws.WindowRect(window).left, work.left + (work.Width() - 200) / 2);
  EXPECT_EQ(form->Left(), Px(ws.WindowRect(window).left));
  // A new size: a new back buffer, painted whole.
  form->Move(form->Left(), form->Top(), Px(120), Px(80));
  form->PaintNow();
  EXPECT_EQ(form->BackBuffer().Width(), 120);
  EXPECT_EQ(form->BackBuffer().Height(), 80);
  form->Hide();
  EXPECT_FALSE(ws.IsWindowVisible(window));
}

TEST_F(FormLifecycle, TheUsersCloseRequestClosesTheFormAsCloseDoes) {
  auto form = MakeForm(100, 100);
  auto& probe = AddProbe(*form, "pngLast", 0, 0, 10, 10);
  Strings terminated;
  probe.terminated = &terminated;
  int unloads = 0;
  form->Unload = [&] { ++unloads; };
  form->Show();
  const WindowHandle window = form->Window();
  ws.RequestClose(window);
  EXPECT_EQ(unloads, 1);
  EXPECT_EQ(terminated, (Strings{"pngLast"}));
  EXPECT_TRUE(ws.Window(window)->destroyed);
  EXPECT_EQ(form->Window(), 0u);
  form->Close();  // closing again does nothing
  EXPECT_EQ(unloads, 1);
}

// What an image control walks to find the first control of its class under the same parent.
TEST_F(FormLifecycle, ParentWindowSkipsPanelsAndControlsListsThemInStoredOrder) {
  auto form = MakeForm(100, 100);
  auto& first = AddProbe(*form, "pngCtrl", 0, 0, 10, 10);
  auto& panel = form->Add(std::make_unique<Panel>("picLogo"));
  auto& logo = AddProbe(panel, "pngLogo", 0, 0, 10, 10);
  auto& button = form->Add(std::make_unique<form_test::PlainUserControl>("btnSel", "ucBtn"));
  auto& part = AddProbe(button, "pngPart", 0, 0, 10, 10);
  EXPECT_EQ(logo.ParentWindow(), form.get());
  EXPECT_EQ(first.ParentWindow(), form.get());
  EXPECT_EQ(part.ParentWindow(), &button);
  EXPECT_EQ(form->ParentWindow(), nullptr);
  EXPECT_EQ(form->Controls(), (std::vector<Node*>{&first, &panel, &logo, &button}));
  EXPECT_EQ(button.Controls(), (std::vector<Node*>{&part}));
}

}  // namespace
}  // namespace tarvix
