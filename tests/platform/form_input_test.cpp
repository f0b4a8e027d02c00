// Pointer and key input of the form runtime: the hit-test question and who takes an event,
// capture between down and up, clicks and double clicks, coordinates of each kind of receiver,
// keys, tool tips, handlers that close the form, and containers under a screen point.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "form_test_support.h"
#include "platform/form.h"

namespace tarvix {
namespace {

using form_test::FormTest;
using form_test::AddProbe;
using form_test::Place;
using form_test::ProbeControl;
using form_test::Px;

using Strings = std::vector<std::string>;

// A fixture whose forms log their own mouse events. Entry cuts coordinates to whole numbers.
class FormInput : public FormTest {
 protected:
  // Records the form's own mouse events (twips) in `formLog`.
  std::unique_ptr<Form> MakeLoggedForm(int32_t width, int32_t height) {
    auto form = MakeForm(width, height);
    // Form handlers get twips, so a pointer at pixel (30, 30) is logged as 450,450.
    form->MouseDown = [this](int32_t, int32_t, double x, double y) { formLog.push_back(Entry("down", x, y)); };
    form->MouseUp = [this](int32_t, int32_t, double x, double y) { formLog.push_back(Entry("up", x, y)); };
    form->MouseMove = [this](int32_t, int32_t, double x, double y) { formLog.push_back(Entry("move", x, y)); };
    form->Click = [this] { formLog.push_back("click"); };
    return form;
  }
  static std::string Entry(const char* what, double x, double y) {
    return std::string(what) + " " + std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y));
  }
  Strings formLog;
};

TEST_F(FormInput, HitTestAnswersDecideWhichOverlappingControlTakesTheEvent) {
  struct Case {
    const char* name;
    int32_t front, back;  // answers
    const char* expected;  // "front", "back" or "form"
  };
  // Going by the case names, the answers are 0 outside, 1 transparent, 2 close and 3 hit. A
  // transparent front yields to a hit or close answer behind it. When both are transparent, the
  // front one keeps the event.
  const Case cases[] = {
      {"front hit", 3, 3, "front"},
      {"front outside lets the event through", 0, 3, "back"},
      {"front transparent yields to a hit behind", 1, 3, "back"},
      {"both transparent: the front one", 1, 1, "front"},
      {"close wins over transparent", 1, 2, "back"},
      {"neither", 0, 0, "form"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws.MoveMouse({500, 500});  // away from where the click lands
    formLog.clear();
    auto form = MakeLoggedForm(100, 100);
    auto& back = AddProbe(*form, "pngBack", 10, 10, 50, 50);
    auto& front = AddProbe(*form, "pngFront", 20, 20, 50, 50);
    back.answer = c.back;
    front.answer = c.front;
    form->Show();
    // Pixel (30, 30) is (10, 10) inside the front probe, (20, 20) inside the back one, and 450
    // twips on the form.
    ws.Click({30, 30});
    const std::string expected = c.expected;
    EXPECT_EQ(front.Input(), expected == "front" ? (Strings{"move 10,10", "down 10,10", "up 10,10", "click"}) : Strings{});
    EXPECT_EQ(back.Input(), expected == "back" ? (Strings{"move 20,20", "down 20,20", "up 20,20", "click"}) : Strings{});
    EXPECT_EQ(formLog, expected == "form" ? (Strings{"move 450,450", "down 450,450", "up 450,450", "click"}) : Strings{});
    // The host proposes "transparent" inside the rectangle; the control decides.
    for (int32_t proposal : front.proposals) EXPECT_EQ(proposal, hit_result::kTransparent);
  }
}

TEST_F(FormInput, ControlsAreAskedOnlyInsideTheirRectangleAndWhileShownAndEnabled) {
  auto form = MakeLoggedForm(100, 100);
  auto& probe = AddProbe(*form, "pngProbe", 10, 10, 20, 20);
  form->Show();
  // Clears what Show logged, so only the moves below are counted.
  probe.log.clear();
  // (50, 50) lies outside the probe's square from 10 to 30, so the probe is not asked.
  ws.MoveMouse({50, 50});
  EXPECT_TRUE(probe.log.empty());
  probe.SetEnabled(false);
  // While disabled the probe is not asked and the form takes the move, 15 pixels giving 225 twips.
  ws.MoveMouse({15, 15});
  probe.SetEnabled(true);
  probe.SetVisible(false);
  ws.MoveMouse({16, 16});
  // Hiding logs "hide", and again the form takes the move, as 240 twips.
  EXPECT_EQ(probe.log, (Strings{"hide"}));
  EXPECT_EQ(formLog, (Strings{"move 750,750", "move 225,225", "move 240,240"}));
  probe.SetVisible(true);
  probe.log.clear();
  ws.MoveMouse({17, 17});
  // Shown again, the probe is hit-tested at (17, 17), then moved at local (7, 7).
  EXPECT_EQ(probe.log, (Strings{"hit 7,7", "move 7,7"}));
}

TEST_F(FormInput, CaptureKeepsMovesAndTheUpWithTheReceiverOfTheDown) {
  auto form = MakeLoggedForm(100, 100);
  auto& probe = AddProbe(*form, "pngProbe", 10, 10, 20, 20);
  probe.answer = hit_result::kHit;
  form->Show();
  // The probe at (10, 10) answers hit, so the down at (15, 15) gives it capture.
  ws.MoveMouse({15, 15});
  ws.PressButton(mouse_button::kLeft);
  ws.MoveMouse({60, 70});   // off the control
  ws.MoveMouse({300, 5});   // off the window
  ws.ReleaseButton(mouse_button::kLeft);
  // While captured, points off the control and even off the window reach the probe relative to its
  // origin, so (300, 5) becomes (290, -5).
  EXPECT_EQ(probe.Input(), (Strings{"move 5,5", "down 5,5", "move 50,60", "move 290,-5", "up 290,-5"}));
  EXPECT_TRUE(formLog.empty());  // no click either: the up was elsewhere

  // Released, the pointer goes back to whatever is under it.
  ws.MoveMouse({60, 70});
  // (60, 70) now reaches the form as 900, 1050 twips.
  EXPECT_EQ(formLog, (Strings{"move 900,1050"}));

  // Down and up on the control: a click, after the up.
  probe.log.clear();
  ws.Click({12, 12});
  EXPECT_EQ(probe.Input(), (Strings{"move 2,2", "down 2,2", "up 2,2", "click"}));
}

TEST_F(FormInput, DoubleClickReplacesTheSecondDownAndItsUpHasNoClick) {
  auto form = MakeForm(100, 100);
  auto& probe = AddProbe(*form, "pngProbe", 0, 0, 50, 50);
  probe.answer = hit_result::kHit;
  form->Show();
  // The second down of a double click arrives as "dblclick", and the up after it brings no click.
  ws.DoubleClick({10, 10});
  EXPECT_EQ(probe.Input(), (Strings{"move 10,10", "down 10,10", "up 10,10", "click", "dblclick", "up 10,10"}));
  // The next press starts over.
  probe.log.clear();
  // Advances the clock so that the next press counts as a single click. The pointer has not moved,
  // so no move entry comes first.
  ws.AdvanceTime(1000);
  ws.Click({10, 10});
  EXPECT_EQ(probe.Input(), (Strings{"down 10,10", "up 10,10", "click"}));
}

TEST_F(FormInput, LabelMovesComeInTheLabelsOwnTwips) {
  auto form = MakeLoggedForm(200, 100);
  auto& panel = form->Add(std::make_unique<Panel>("picTitle"));
  // The panel sits at (20, 10) with the label at (10, 5) inside it, so the label starts at form
  // pixel (30, 15).
  Place(panel, 20, 10, 150, 50);
  auto& label = panel.Add(std::make_unique<Label>("lblCap"));
  Place(label, 10, 5, 100, 20);
  Strings labelLog;
  label.MouseMove = [&](int32_t button, int32_t, double x, double y) {
    labelLog.push_back(std::to_string(button) + " " + std::to_string(x) + "," + std::to_string(y));
  };
  Strings panelLog;
  panel.MouseMove = [&](int32_t, int32_t, double x, double y) {
    panelLog.push_back(std::to_string(x) + "," + std::to_string(y));
  };
  form->Show();
  ws.MoveMouse({35, 20});  // label (5, 5)
  ws.MoveMouse({25, 12});  // panel (5, 2), outside the label
  // Dragging by the label: the label keeps the pointer and reports the button held.
  ws.MoveMouse({31, 16});
  ws.PressButton(mouse_button::kLeft);
  ws.MoveMouse({21, 6});   // above and left of the label, outside the panel too
  ws.ReleaseButton(mouse_button::kLeft);
  // (35, 20) is label (5, 5), giving 75,75. (31, 16) is (1, 1), giving 15,15. The captured drag to
  // (21, 6) is (-9, -9), giving -135,-135, with button value 1 while the left button is held.
  EXPECT_EQ(labelLog, (Strings{"0 75.000000,75.000000", "0 15.000000,15.000000", "1 -135.000000,-135.000000"}));
  // The panel's one move, at (5, 2), gives 75,30 in its twips.
  EXPECT_EQ(panelLog, (Strings{"75.000000,30.000000"}));
  EXPECT_TRUE(formLog.empty());
}

TEST_F(FormInput, KeysGoToTheLastPressedControlElseTheOneUnderThePointer) {
  auto form = MakeForm(100, 100);
  auto& first = AddProbe(*form, "pngFirst", 0, 0, 40, 40);
  auto& second = AddProbe(*form, "pngSecond", 50, 50, 40, 40);
  form->Show();
  ws.MoveMouse({60, 60});
  // No control has been pressed yet, so the key goes to second, under the pointer at (60, 60).
  ws.PressKey(65);
  EXPECT_EQ(second.Input().back(), "keydown 65");
  ws.Click({10, 10});
  ws.MoveMouse({60, 60});
  ws.PressKey(66);
  // After the click, first is the last pressed control, so key 66 goes there although the pointer
  // is over second. Second's last input is the move at its local (10, 10).
  EXPECT_EQ(first.Input().back(), "keydown 66");
  EXPECT_EQ(second.Input().back(), "move 10,10");
  first.SetVisible(false);  // a hidden control loses the keys
  ws.PressKey(67);
  EXPECT_EQ(second.Input().back(), "keydown 67");
}

TEST_F(FormInput, AClickHandlerThatClosesTheFormEndsTheDeliveryCleanly) {
  auto form = MakeForm(100, 100);
  auto& probe = AddProbe(*form, "pngClose", 0, 0, 50, 50);
  probe.answer = hit_result::kHit;
  Strings terminated;
  probe.terminated = &terminated;
  bool unloaded = false;
  form->Unload = [&] { unloaded = true; };
  Form* raw = form.get();
  // Close runs inside the click delivery. The form must unload, end each control, and drop its
  // window and children.
  probe.onClick = [raw] { raw->Close(); };
  form->Show();
  ws.Click({10, 10});
  EXPECT_TRUE(unloaded);
  EXPECT_EQ(terminated, (Strings{"pngClose"}));
  EXPECT_EQ(form->Window(), 0u);
  EXPECT_TRUE(form->Children().empty());
  // And one that destroys the form outright.
  auto other = MakeForm(100, 100);
  auto& probe2 = AddProbe(*other, "pngGone", 0, 0, 50, 50);
  probe2.answer = hit_result::kHit;
  // Resetting the pointer destroys the form while its click is still being delivered. The
  // MoveMouse after it sends input to where the form used to be.
  probe2.onClick = [&other] { other.reset(); };
  other->Show();
  ws.Click({20, 20});
  EXPECT_EQ(other, nullptr);
  ws.MoveMouse({30, 30});
}

TEST_F(FormInput, ToolTipShowsAfterThePointerRestsAndGoesWhenItMovesOn) {
  auto form = MakeForm(200, 100);
  auto& label = form->Add(std::make_unique<Label>("lblPath"));
  Place(label, 10, 10, 80, 20);
  label.SetToolTipText("安装位置");
  form->Show();
  ws.MoveMouse({20, 20});
  // After 400 ms of rest there is no tip yet. A small move still on the label keeps the wait
  // running, so 150 ms later, 550 in all, the tip shows.
  ws.AdvanceTime(400);
  EXPECT_EQ(ws.CurrentToolTip(), "");
  ws.MoveMouse({22, 21});  // still on the label: the wait goes on
  ws.AdvanceTime(150);
  EXPECT_EQ(ws.CurrentToolTip(), "安装位置");
  ws.MoveMouse({150, 50});
  // Leaving the label hides the tip at once, and further waiting does not bring it back.
  EXPECT_EQ(ws.CurrentToolTip(), "");
  ws.AdvanceTime(1000);
  EXPECT_EQ(ws.CurrentToolTip(), "");
}

TEST_F(FormInput, ContainersAreFoundUnderFormAndScreenPoints) {
  auto form = MakeForm(200, 100);
  // Places the form at screen pixel (100, 50), with Px turning pixels into the twips Move takes.
  form->Move(Px(100), Px(50), Px(200), Px(100));
  auto& panel = form->Add(std::make_unique<Panel>("picFrm"));
  Place(panel, 10, 10, 100, 50);
  auto& inner = panel.Add(std::make_unique<Panel>("picInner"));
  Place(inner, 10, 10, 20, 20);
  auto& label = panel.Add(std::make_unique<Label>("lblOver"));  // labels are no containers
  Place(label, 0, 0, 100, 50);
  form->Show();
  // (5, 5) is outside the panel, (15, 15) is inside the panel only, and (25, 25) is inside inner,
  // which spans (20, 20) to (40, 40). The label covering the panel is passed over.
  EXPECT_EQ(&form->ContainerAt({5, 5}), form.get());
  EXPECT_EQ(&form->ContainerAt({15, 15}), &panel);
  EXPECT_EQ(&form->ContainerAt({25, 25}), &inner);
  // Screen (125, 75) minus the form's origin (100, 50) is form (25, 25), inside inner. Screen (5,
  // 5) is off the form.
  EXPECT_EQ(Form::ContainerFromScreenPoint({125, 75}), &inner);
  EXPECT_EQ(Form::ContainerFromScreenPoint({105, 55}), form.get());
  EXPECT_EQ(Form::ContainerFromScreenPoint({5, 5}), nullptr);
  // Once another window covers the point, no container is found there, yet inner's screen origin
  // is still (120, 70).
  ws.CoverScreenArea(Rect::FromSize(120, 70, 20, 20));  // another program's window in front
  EXPECT_EQ(Form::ContainerFromScreenPoint({125, 75}), nullptr);
  EXPECT_EQ(inner.ClientOriginOnScreen(), (Point{120, 70}));
}

TEST_F(FormInput, UserControlInPixelsReportsPixels) {
  auto form = MakeForm(100, 100);
  auto& box = form->Add(std::make_unique<form_test::PlainUserControl>("ucBox", "ucBox"));
  Place(box, 10, 10, 50, 50);
  // With pixels as the box's scale, its own handlers and its children's units are in pixels.
  box.SetScaleMode(scale_mode::kPixels);
  auto& probe = AddProbe(box, "pngInner", 5, 5, 10, 10);
  Strings boxLog;
  box.MouseMove = [&](int32_t, int32_t, double x, double y) { boxLog.push_back(Entry("move", x, y)); };
  form->Show();
  ws.MoveMouse({40, 40});
  ws.MoveMouse({17, 18});
  // (40, 40) is box-local (30, 30), reported as 30 pixels rather than 450 twips. (17, 18) reaches
  // the probe at box (5, 5) as (2, 3) and not the box.
  EXPECT_EQ(boxLog, (Strings{"move 30,30"}));
  EXPECT_EQ(probe.Input(), (Strings{"move 2,3"}));
  EXPECT_EQ(probe.Host().ParentScaleMode(), scale_mode::kPixels);
  // Converting 4 pixels to the parent's pixel units gives 4 unchanged.
  EXPECT_EQ(probe.Host().PixelsToParentUnits(4), 4);
}

}  // namespace
}  // namespace tarvix
