// The toggle switch on the headless backend: its parts and colours, the slide on the virtual clock
// tick by tick, clicks beside the knob and on it, dragging the knob, the layout's fallback, and the
// persisted set of stored forms.
#include "controls/switch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/form_test_support.h"
#include "tests/imagecontrol/png_image_test_support.h"

namespace tarvix {
namespace {

using form_test::ColorAt;
using form_test::Place;
using form_test::Px;

// Where the switch sits on the test form, in pixels (the form is at the screen's top-left).
constexpr int32_t kSwitchX = 20, kSwitchY = 30;
constexpr double kRightEnd = 480;  // twips: the standard track less the knob

// The steps of a full slide between the ends, one per tick: a fifth of the rest each time, ties
// to even. The knob is 2 twips short after the last one and is then put at the end.
const std::vector<int32_t> kSlideSteps = {96, 77, 61, 49, 39, 32, 25, 20, 16, 13, 10, 8,
                                          7,  5,  4,  4,  3,  2,  2,  1,  1,  1,  1,  1};

class SwitchTest : public form_test::FormTest {
 protected:
  SwitchTest() {
    RegisterPngImageClass();
    RegisterSwitchClass();
    form = MakeForm(200, 100);
    form->EnsureWindow();
    sw = &form->Add(std::make_unique<ucSwitch>("swiRun"));
    Place(*sw, kSwitchX, kSwitchY, 80, 40);
    sw->InitProperties();
    Watch(*sw);
  }
  ~SwitchTest() override {
    if (form != nullptr) form->Close();
  }

  // Records the state seen by every Switched.
  void Watch(ucSwitch& control) {
    control.Switched = [this, &control] { switched.push_back(control.Checked()); };
  }

  double KnobLeft() const { return sw->Knob()->Left(); }
  bool Sliding() const { return sw->SlideTimer()->Enabled(); }

  // The screen point at (x, y) twips of the switch, y defaulting to the middle of the track.
  static Point At(double x, double y = 187) {
    return {kSwitchX + static_cast<int32_t>(std::floor(x / 15)), kSwitchY + static_cast<int32_t>(std::floor(y / 15))};
  }

  // Runs the slide tick by tick until it ends; the knob's left after each tick, and the fill's
  // width, which shows where the last layout of the tick placed the parts.
  struct Tick {
    double knob, fill;
  };
  std::vector<Tick> SlideToRest() {
    std::vector<Tick> ticks;
    while (Sliding() && ticks.size() < 200) {
      ws.AdvanceTime(1);
      ticks.push_back({KnobLeft(), sw->Fill()->Width()});
    }
    return ticks;
  }

  // Puts the switch at rest in a state, with no Switched recorded.
  void RestAt(bool on) {
    sw->Checked(on);
    SlideToRest();
    switched.clear();
  }

  // Presses the left button on the knob `grabAt` twips into it, moves the pointer by each of
  // `moves` (twips, in whole pixels) and releases it there.
  void Drag(double grabAt, const std::vector<double>& moves) {
    double x = KnobLeft() + grabAt;
    ws.MoveMouse(At(x));
    ws.PressButton(mouse_button::kLeft);
    for (double move : moves) {
      x += move;
      ws.MoveMouse(At(x));
    }
    ws.ReleaseButton(mouse_button::kLeft);
  }

  std::unique_ptr<Form> form;
  ucSwitch* sw = nullptr;
  std::vector<bool> switched;
};

TEST_F(SwitchTest, BuildsItsPartsAndTakesTheTrackSize) {
  ASSERT_NE(sw->Track(), nullptr);
  ASSERT_NE(sw->Fill(), nullptr);
  ASSERT_NE(sw->RightShadow(), nullptr);
  ASSERT_NE(sw->LeftShadow(), nullptr);
  ASSERT_NE(sw->Knob(), nullptr);
  ASSERT_NE(sw->SlideTimer(), nullptr);
  // Placed 80 x 40 pixels, the control takes the track's 975 x 375 twips.
  EXPECT_EQ(sw->Width(), 975);
  EXPECT_EQ(sw->Height(), 375);
  EXPECT_EQ(sw->RightEnd(), kRightEnd);
  EXPECT_FALSE(sw->Checked());
  EXPECT_FALSE(Sliding());
  EXPECT_TRUE(switched.empty()) << "a new control requests nothing";
  // The shadows are one picture, the left one mirrored, sized to it (19 x 41 pixels).
  for (PngImage* shadow : {sw->RightShadow(), sw->LeftShadow()}) {
    EXPECT_EQ(shadow->SourceImage().Width(), 19);
    EXPECT_EQ(shadow->Width(), 285);
    EXPECT_EQ(shadow->Height(), 615);
  }
  EXPECT_EQ(sw->RightShadow()->Mirror(), 0);
  EXPECT_EQ(sw->LeftShadow()->Mirror(), 1);
  // Laid out around the knob at the left end.
  EXPECT_EQ(KnobLeft(), 0);
  EXPECT_EQ(sw->RightShadow()->Left(), 485);
  EXPECT_EQ(sw->LeftShadow()->Left(), -285);
  EXPECT_EQ(sw->Fill()->Width(), 120);
  // A later resize is undone by the layout.
  Place(*sw, kSwitchX, kSwitchY, 100, 10);
  EXPECT_EQ(sw->Width(), 975);
  EXPECT_EQ(sw->Height(), 375);
}

TEST_F(SwitchTest, DrawsTheTrackFillKnobAndShadowsInTheirColours) {
  constexpr uint32_t kTrack = 0xD7D7D7, kFill = 0xFAC8A5, kKnob = 0xFFFFFF, kFrame = 0xC0C0C0;
  form->Show();
  struct Probe {
    int32_t x;       // pixels of the switch, on its middle row
    uint32_t color;  // 0: a shadow, darker than the part below it and darkest beside the knob
  };
  struct Case {
    const char* name;
    bool on;
    std::vector<Probe> probes;
  };
  const Case cases[] = {
      {"off", false, {{0, kFrame}, {10, kKnob}, {32, kFrame}, {60, kTrack}, {64, kFrame}}},
      {"on", true, {{5, kFill}, {45, kKnob}, {32, kFrame}, {64, kFrame}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestAt(c.on);
    form->PaintNow();
    const c32bppDIB& screen = form->BackBuffer();
    for (const Probe& probe : c.probes) {
      EXPECT_EQ(ColorAt(screen, kSwitchX + probe.x, kSwitchY + 12), probe.color) << "x " << probe.x;
    }
    // The shadow beside the knob: darkest at the knob, fading out away from it.
    const uint32_t under = c.on ? kFill : kTrack;
    const int32_t nearX = c.on ? 31 : 33, farX = c.on ? 27 : 37;
    const uint32_t nearColor = ColorAt(screen, kSwitchX + nearX, kSwitchY + 12);
    const uint32_t farColor = ColorAt(screen, kSwitchX + farX, kSwitchY + 12);
    EXPECT_LT(nearColor & 0xFF, farColor & 0xFF);
    EXPECT_LT(farColor & 0xFF, under & 0xFF);
    EXPECT_GT(nearColor & 0xFF, (under & 0xFF) / 2) << "a soft shadow";
  }
}

TEST_F(SwitchTest, SlidesBetweenTheEndsInTwentyFourEasedTicksThenRestsExactlyAtTheEnd) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on ? "to on" : "to off");
    switched.clear();
    sw->Checked(on);
    // The state is set and Switched raised at once; the knob has not moved yet.
    EXPECT_EQ(switched, std::vector<bool>{on});
    EXPECT_EQ(sw->Checked(), on);
    EXPECT_EQ(KnobLeft(), on ? 0 : kRightEnd);
    const std::vector<Tick> ticks = SlideToRest();
    ASSERT_EQ(ticks.size(), kSlideSteps.size());
    double where = on ? 0 : kRightEnd;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
      SCOPED_TRACE("tick " + std::to_string(i + 1));
      // The parts follow the knob on every tick (the fill reaches 120 twips under it).
      const double laidOutAt = ticks[i].fill - 120;
      EXPECT_EQ(laidOutAt - where, on ? kSlideSteps[i] : -kSlideSteps[i]);
      where = laidOutAt;
    }
    // 2 twips short, then put exactly at the end, with the parts left where the last step put them.
    EXPECT_EQ(where, on ? kRightEnd - 2 : 2);
    EXPECT_EQ(KnobLeft(), on ? kRightEnd : 0);
    EXPECT_EQ(sw->RightShadow()->Left(), where + 485);
    EXPECT_EQ(sw->LeftShadow()->Left(), where - 285);
    EXPECT_FALSE(Sliding());
    ws.AdvanceTime(100);
    EXPECT_EQ(KnobLeft(), on ? kRightEnd : 0);
    EXPECT_EQ(switched.size(), 1u);
  }
}

TEST_F(SwitchTest, ARequestDuringASlideTurnsItFromWhereTheKnobIs) {
  sw->Checked(true);
  for (int i = 0; i < 5; ++i) ws.AdvanceTime(1);
  ASSERT_EQ(KnobLeft(), 96 + 77 + 61 + 49 + 39);
  sw->Checked(false);
  EXPECT_EQ(switched, (std::vector<bool>{true, false}));
  ws.AdvanceTime(1);
  EXPECT_EQ(KnobLeft(), 322 - 64);  // a fifth of 322, no jump to either end
  SlideToRest();
  EXPECT_EQ(KnobLeft(), 0);
  // The same request again slides nowhere but is still announced.
  sw->Checked(false);
  EXPECT_EQ(switched, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(SlideToRest().size(), 1u);
  EXPECT_EQ(KnobLeft(), 0);
}

TEST_F(SwitchTest, ClicksBesideTheKnobAskForTheSideTheyLandOn) {
  form->Show();
  // Which part took each click: the shadows answer over their picture, the fill and the track
  // elsewhere.
  std::vector<std::string> receivers;
  const auto track = sw->Track()->Click, fill = sw->Fill()->Click;
  const auto right = sw->RightShadow()->Click, left = sw->LeftShadow()->Click;
  sw->Track()->Click = [&] {
    receivers.push_back("picPro");
    track();
  };
  sw->Fill()->Click = [&] {
    receivers.push_back("lblPro");
    fill();
  };
  sw->RightShadow()->Click = [&](int16_t button) {
    receivers.push_back("pngShdw(0)");
    right(button);
  };
  sw->LeftShadow()->Click = [&](int16_t button) {
    receivers.push_back("pngShdw(1)");
    left(button);
  };
  struct Case {
    const char* name;
    bool on;            // the state at rest before the click
    double x;           // twips of the switch
    const char* part;   // the part that takes it
    bool expected;
  };
  const Case cases[] = {
      // Off: the knob covers the left end; right of it the shadow, then the bare track.
      {"right shadow of an off switch", false, 600, "pngShdw(0)", true},
      {"track of an off switch", false, 900, "picPro", true},
      // On: the knob covers the right end; left of it the shadow over the fill, then the fill.
      {"left shadow of an on switch", true, 405, "pngShdw(1)", false},
      {"fill of an on switch", true, 90, "lblPro", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestAt(c.on);
    receivers.clear();
    ws.Click(At(c.x));
    EXPECT_EQ(receivers, std::vector<std::string>{c.part});
    EXPECT_EQ(switched, std::vector<bool>{c.expected});
    SlideToRest();
    EXPECT_EQ(KnobLeft(), c.expected ? kRightEnd : 0);
    ws.MoveMouse({190, 90});  // off the switch, so the next click is no double click
    ws.AdvanceTime(1000);
  }
}

TEST_F(SwitchTest, TheTrackOfAnOnSwitchReRaisesSwitchedAndKeepsTheKnobAtTheRightEnd) {
  RestAt(true);
  // The knob and the fill cover the whole track of an on switch; its click comes from the
  // platform all the same (a click on the track's frame, say).
  sw->Track()->Click();
  EXPECT_EQ(switched, std::vector<bool>{true});
  EXPECT_TRUE(sw->Checked());
  const std::vector<Tick> ticks = SlideToRest();
  EXPECT_EQ(ticks.size(), 1u);
  EXPECT_EQ(KnobLeft(), kRightEnd);
  EXPECT_EQ(sw->Fill()->Width(), kRightEnd + 120);
}

TEST_F(SwitchTest, APlainClickOnARestingKnobTogglesOnceAndRaisesSwitchedTwice) {
  form->Show();
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "from on" : "from off");
    RestAt(on);
    ws.Click(At(KnobLeft() + 240));
    // The release requests the current state again, the click then toggles it.
    EXPECT_EQ(switched, (std::vector<bool>{on, !on}));
    SlideToRest();
    EXPECT_EQ(KnobLeft(), on ? 0 : kRightEnd);
    ws.MoveMouse({190, 90});
    ws.AdvanceTime(1000);
  }
}

TEST_F(SwitchTest, ADraggedKnobIsDecidedWhereItIsReleased) {
  form->Show();
  struct Case {
    const char* name;
    bool on;                    // the state at rest before the drag
    std::vector<double> moves;  // pointer moves with the left button held, twips
    double releasedAt;          // the knob's left at the release
    std::vector<bool> switched;
  };
  const Case cases[] = {
      // Past a quarter of the track (243.75 twips) means on; a drag ending between the ends is
      // decided by the release alone (its click finds the knob away from the ends).
      {"off, to 300", false, {150, 150}, 300, {true}},
      {"off, to 195", false, {195}, 195, {false}},
      {"off, to 240", false, {240}, 240, {false}},
      {"off, to 255", false, {255}, 255, {true}},
      {"on, to 255", true, {-225}, 255, {true}},
      {"on, to 240", true, {-240}, 240, {false}},
      // Clamped at an end: the knob stops there and the click after the release is not taken
      // for a toggle, so the switch stays at the end it was dragged to.
      {"off, past the right end", false, {300, 300}, kRightEnd, {true}},
      {"on, past the left end", true, {-600}, 0, {false}},
      {"off, out and back past the left end", false, {150, -300}, 0, {false}},
      // Pushed outwards at the end it rests at, the knob cannot move: no drag, so the press
      // stays a click that toggles.
      {"on, a pixel towards the right end", true, {15}, kRightEnd, {true, false}},
      {"off, a pixel towards the left end", false, {-15}, 0, {false, true}},
      {"on, two pixels towards the right end", true, {15, 15}, kRightEnd, {true, false}},
  };
  double releasedAt = -1;
  sw->Knob()->MouseUp = [this, &releasedAt, release = sw->Knob()->MouseUp](int32_t b, int32_t s, double x, double y) {
    releasedAt = KnobLeft();
    release(b, s, x, y);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RestAt(c.on);
    releasedAt = -1;
    Drag(240, c.moves);
    EXPECT_EQ(releasedAt, c.releasedAt);
    EXPECT_EQ(switched, c.switched);
    const bool expected = c.switched.back();
    EXPECT_EQ(sw->Checked(), expected);
    SlideToRest();
    EXPECT_EQ(KnobLeft(), expected ? kRightEnd : 0);
    // The next plain click on the knob toggles again.
    switched.clear();
    ws.AdvanceTime(1000);
    ws.Click(At(KnobLeft() + 240));
    EXPECT_EQ(switched, (std::vector<bool>{expected, !expected}));
    ws.MoveMouse({190, 90});
    ws.AdvanceTime(1000);
  }
}

TEST_F(SwitchTest, MovesWithoutTheLeftButtonAloneOnlyMoveTheGrabPoint) {
  form->Show();
  // The right button, and the left with the right, do not drag; the knob is grabbed where the
  // pointer was last seen without the left button alone.
  ws.MoveMouse(At(100));
  ws.PressButton(mouse_button::kRight);
  ws.MoveMouse(At(400));
  ws.PressButton(mouse_button::kLeft);
  ws.MoveMouse(At(450));
  EXPECT_EQ(KnobLeft(), 0);
  ws.ReleaseButton(mouse_button::kRight);
  ws.MoveMouse(At(600));  // the left button alone: 150 twips from where it was last seen (450)
  EXPECT_EQ(KnobLeft(), 150);
  ws.ReleaseButton(mouse_button::kLeft);
  EXPECT_FALSE(sw->Checked());
}

TEST_F(SwitchTest, AFailedLayoutPutsTheKnobNearTheLeftEndAndRequestsOff) {
  RestAt(true);
  // A knob so far right that the shadow beside it cannot be placed.
  sw->Knob()->SetLeft(15.0 * 1048576.0 - 100);
  sw->Switcher(true);
  // The layout failed: the knob went to 10 and off was requested, which the request itself then
  // reports too: the state follows the knob.
  EXPECT_EQ(switched, (std::vector<bool>{false, false}));
  EXPECT_FALSE(sw->Checked());
  EXPECT_EQ(KnobLeft(), 10);
  SlideToRest();
  EXPECT_EQ(KnobLeft(), 0);
  EXPECT_EQ(sw->Fill()->Width(), 122);
}

TEST_F(SwitchTest, ALayoutThatKeepsFailingDoesNotFallBackWithoutEnd) {
  // Never restored, the control has no parts: every layout fails, the fallback's own request
  // included.
  ucSwitch bare("swiBare");
  Watch(bare);
  bare.Checked(true);
  EXPECT_EQ(switched, (std::vector<bool>{false, false}));
  bare.Switcher(false);
  EXPECT_EQ(switched, (std::vector<bool>{false, false, false, false}));
  EXPECT_FALSE(bare.Checked());
  EXPECT_EQ(bare.RightEnd(), 0);
}

TEST_F(SwitchTest, AHandlerMayRemoveTheSwitch) {
  form->Show();
  sw->Switched = [this] { form->RemoveChild(*sw); };
  ws.Click(At(900));  // the track
  EXPECT_EQ(form->Find("swiRun"), nullptr);
  ws.AdvanceTime(100);
}

// ---- Stored forms.

// A form at the screen's top-left holding the switch "swiOpt(1)" with its persisted set.
ControlRecord StoredForm(const PropertyBag& persisted) {
  ControlRecord form = png_image_test::FormRecord(200, 100);
  // A control record placed in pixels, made for the image control and given this class.
  ControlRecord control = png_image_test::ImageRecord("swiOpt", kSwitchX, kSwitchY, 65, 25, persisted, 1);
  control.type = "ucSwitch";
  form.children.push_back(control);
  return form;
}

PropertyBag Persisted(std::optional<bool> checked) {
  PropertyBag bag;
  if (checked) bag.Write("Checked", *checked);
  return bag;
}

TEST_F(SwitchTest, AStoredSwitchStartsAtTheLeftEndAndSlidesToItsState) {
  struct Case {
    const char* name;
    PropertyBag persisted;
    bool expected;
  };
  PropertyBag other;  // a set without "Checked"
  other.Write("Caption", std::string("x"));
  const Case cases[] = {
      {"stored on", Persisted(true), true},
      {"stored off", Persisted(false), false},
      {"no Checked", other, false},
      {"nothing stored", Persisted(std::nullopt), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto stored = Form::FromFormData(StoredForm(c.persisted));
    ASSERT_NE(stored, nullptr);
    auto* restored = stored->FindAs<ucSwitch>("swiOpt", 1);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->Checked(), c.expected);
    EXPECT_EQ(restored->Knob()->Left(), 0);
    stored->Show();
    double knob = 0;
    std::size_t ticks = 0;
    for (; restored->SlideTimer()->Enabled() && ticks < 100; ++ticks) {
      ws.AdvanceTime(1);
      EXPECT_GE(restored->Knob()->Left(), knob) << "the knob only moves right";
      knob = restored->Knob()->Left();
    }
    EXPECT_EQ(ticks, c.expected ? kSlideSteps.size() : (c.persisted.Empty() ? 0u : 1u));
    EXPECT_EQ(restored->Knob()->Left(), c.expected ? kRightEnd : 0);
    stored->Close();
  }
}

TEST_F(SwitchTest, SavesCheckedAlwaysAndNotItsParts) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    auto designed = Form::FromFormData(StoredForm(Persisted(on)), true);
    ASSERT_NE(designed, nullptr);
    auto* control = designed->FindAs<ucSwitch>("swiOpt", 1);
    ASSERT_NE(control, nullptr);
    EXPECT_FALSE(designed->Modified());
    ControlRecord saved = designed->SaveFormData();
    ASSERT_EQ(saved.children.size(), 1u);
    EXPECT_EQ(saved.children[0].persisted, Persisted(on)) << "restored and saved back as it was";
    EXPECT_TRUE(saved.children[0].children.empty()) << "the parts come from the design";
    // Setting it marks the designed form modified and is saved, the default value included.
    control->Checked(!on);
    EXPECT_TRUE(designed->Modified());
    saved = designed->SaveFormData();
    EXPECT_EQ(saved.children[0].persisted, Persisted(!on));
  }
}

}  // namespace
}  // namespace tarvix
