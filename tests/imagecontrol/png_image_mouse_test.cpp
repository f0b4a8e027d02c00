// The image control under the pointer: which points hit it in each HitTest mode (regions taken
// from the composed image), MouseEnter and MouseExit from the host's hit-test questions and the
// 100 ms leave poll, one entered control per group, buttons, clicks, keys, event coordinates in
// the parent's unit, and what disabling, hiding and destroying an entered control do.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "imagecontrol/png_image.h"
#include "png_image_test_support.h"

namespace tarvix {
namespace {

using png_image_test::Bytes;
using png_image_test::kBlue;
using png_image_test::Opaque;
using png_image_test::Picture;
using png_image_test::PngBytes;
using png_image_test::PngImageTest;
using png_image_test::SolidPicture;
using form_test::Place;
using form_test::Px;

using Strings = std::vector<std::string>;

// A 20 x 20 "П" on a transparent field, with a short right leg:
//   top bar    x 2..15, y 2..4
//   left leg   x 2..4,  y 5..17
//   right leg  x 13..15, y 5..10
// Its bounding box is x 2..15, y 2..17. Row 7 spans x 2..15 with a gap between the legs; row 14
// spans only x 2..4. So each HitTest mode draws its line at another place.
Picture ArchPicture() {
  Picture picture(20, 20);
  const auto ink = Opaque(kBlue);
  picture.Fill(2, 2, 16, 5, ink);
  picture.Fill(2, 5, 5, 18, ink);
  picture.Fill(13, 5, 16, 11, ink);
  return picture;
}

// Records the control's events as "<name> <event> <arguments>".
void Watch(PngImage& png, Strings& log) {
  const std::string name = png.Name();
  png.MouseEnter = [&log, name] { log.push_back(name + " enter"); };
  png.MouseExit = [&log, name] { log.push_back(name + " exit"); };
  png.Click = [&log, name](int16_t button) { log.push_back(name + " click " + std::to_string(button)); };
  png.DblClick = [&log, name](int16_t button) { log.push_back(name + " dblclick " + std::to_string(button)); };
  const auto mouse = [&log, name](const char* what) {
    return [&log, name, what](int16_t button, int16_t shift, float x, float y) {
      log.push_back(name + " " + what + " " + std::to_string(button) + " " + std::to_string(shift) + " " +
                    std::to_string(static_cast<int>(x)) + "," + std::to_string(static_cast<int>(y)));
    };
  };
  png.MouseDown = mouse("down");
  png.MouseUp = mouse("up");
  png.MouseMove = mouse("move");
  png.KeyDown = [&log, name](int16_t key, int16_t shift) {
    log.push_back(name + " keydown " + std::to_string(key) + " " + std::to_string(shift));
  };
  png.KeyUp = [&log, name](int16_t key, int16_t shift) {
    log.push_back(name + " keyup " + std::to_string(key) + " " + std::to_string(shift));
  };
  png.KeyPress = [&log, name](int16_t key) { log.push_back(name + " keypress " + std::to_string(key)); };
}

// The entries of a log whose event is one of `events`.
Strings Only(const Strings& log, std::initializer_list<std::string> events) {
  Strings found;
  for (const std::string& entry : log) {
    const auto from = entry.find(' ') + 1;
    const std::string event = entry.substr(from, entry.find(' ', from) - from);
    if (std::find(events.begin(), events.end(), event) != events.end()) found.push_back(entry);
  }
  return found;
}

// Only the enter and exit events of a log.
Strings Crossings(const Strings& log) { return Only(log, {"enter", "exit"}); }

class PngImageMouse : public PngImageTest {
 protected:
  // A control of `size` pixels at (x, y) on `parent`, AutoSize off, showing a solid square, with
  // its events going to `log`.
  PngImage& AddWatched(Container& parent, const std::string& name, int32_t x, int32_t y, int32_t size = 40) {
    PngImage& png = AddImage(parent, name, x, y, size, size);
    png.AutoSize(false);
    Bytes bytes = PngBytes(SolidPicture(10, 10, Opaque(kBlue)));
    EXPECT_TRUE(png.LoadImage_FromArray(bytes));
    Watch(png, log);
    return png;
  }

  // A new white 200 x 100 form at the screen's top-left, the pointer on it away from the
  // controls' places, and an empty log.
  Form& NewForm() {
    form.reset();
    log.clear();
    ws.MoveMouse({150, 90});
    form = MakeForm(200, 100);
    return *form;
  }

  Strings log;
};

// ---- Hit testing

TEST_F(PngImageMouse, EachHitTestModeHitsItsShapeOfTheComposedImage) {
  struct Point2 {
    int32_t x, y;
  };
  // Image points; the expected answer per mode 0..3.
  struct Probe {
    const char* name;
    Point2 at;
    bool hits[4];
  };
  const Probe probes[] = {
      {"a corner of the field", {0, 0}, {true, false, false, false}},
      {"the far corner of the field", {19, 19}, {true, false, false, false}},
      {"between the legs", {8, 7}, {true, true, true, false}},
      {"under the short leg", {14, 14}, {true, true, false, false}},
      {"on the long leg", {3, 14}, {true, true, true, true}},
      {"on the top bar", {10, 3}, {true, true, true, true}},
  };
  struct Layout {
    const char* name;
    int32_t scaleMethod;
    int32_t scale;   // control pixels per image pixel
    int32_t offset;  // of the image inside the 40 x 40 control
    bool turned;     // the image shown upside down and back to front
    int32_t mirror, rotation;
    bool autoRedraw;
  };
  const Layout layouts[] = {
      {"actual size, centred", 3, 1, 10, false, 0, 0, false},
      {"stretched twice", 1, 2, 0, false, 0, 0, false},
      {"mirrored both ways", 3, 1, 10, true, 3, 0, false},
      {"turned half round", 3, 1, 10, true, 0, 180, false},
      {"composed once into a render buffer", 3, 1, 10, false, 0, 0, true},
  };
  const Bytes file = PngBytes(ArchPicture());
  for (const Layout& layout : layouts) {
    for (int32_t mode = 0; mode <= 3; ++mode) {
      SCOPED_TRACE(std::string(layout.name) + ", HitTest " + std::to_string(mode));
      PngImage& png = ShowImage(file, 30, 30, 40, 40);
      // The hit area is set first: every later change of the composed image must carry it along.
      png.HitTest(mode);
      png.AutoRedraw(layout.autoRedraw);
      png.ScaleMethod(layout.scaleMethod);
      png.Mirror(layout.mirror);
      if (layout.rotation != 0) {
        png.RotateEnabled(true);
        png.Rotation(layout.rotation);
      }
      for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.name);
        const Point2 at = layout.turned ? Point2{19 - probe.at.x, 19 - probe.at.y} : probe.at;
        // The middle of the control pixels that show the image pixel.
        const double x = layout.offset + at.x * layout.scale + (layout.scale - 1) / 2.0;
        const double y = layout.offset + at.y * layout.scale + (layout.scale - 1) / 2.0;
        EXPECT_EQ(png.OnHitTest(x, y, hit_result::kTransparent),
                  probe.hits[mode] ? hit_result::kHit : hit_result::kTransparent);
      }
      // Outside the image, inside the control: only mode 0 hits.
      if (layout.offset > 0) {
        EXPECT_EQ(png.OnHitTest(2, 2, hit_result::kTransparent),
                  mode == 0 ? hit_result::kHit : hit_result::kTransparent);
      }
      form.reset();
    }
  }
}

TEST_F(PngImageMouse, AnImageWithoutAlphaHitsOverTheWholeControlInEveryMode) {
  for (int32_t mode = 1; mode <= 3; ++mode) {
    SCOPED_TRACE(mode);
    PngImage& png = ShowImage(PngBytes(ArchPicture(), false), 30, 30, 40, 40);
    png.ScaleMethod(3);
    png.HitTest(mode);
    EXPECT_EQ(png.OnHitTest(18, 17, hit_result::kTransparent), hit_result::kHit);  // "between the legs"
    EXPECT_EQ(png.OnHitTest(0, 0, hit_result::kTransparent), hit_result::kHit);    // the field
    EXPECT_EQ(png.OnHitTest(39, 39, hit_result::kTransparent), hit_result::kHit);
    EXPECT_EQ(png.OnHitTest(40, 20, hit_result::kTransparent), hit_result::kTransparent);
    form.reset();
  }
}

// While the form is designed the control is picked by its rectangle and never entered.
TEST_F(PngImageMouse, AtDesignTimeTheWholeRectangleHitsAndNothingIsEntered) {
  PropertyBag set;
  set.Write("Image", PngBytes(ArchPicture()));
  set.Write("HitTest", int32_t{3});
  set.Write("Props", int32_t{5});
  form = StoredForm(png_image_test::ImageRecord("pngArch", 10, 10, 20, 20, set), true);
  ASSERT_NE(form, nullptr);
  auto* png = form->FindAs<PngImage>("pngArch");
  ASSERT_NE(png, nullptr);
  Watch(*png, log);
  const std::size_t timers = ws.LiveTimerCount();
  EXPECT_EQ(png->OnHitTest(8, 7, hit_result::kTransparent), hit_result::kHit);  // between the legs
  EXPECT_EQ(png->OnHitTest(3, 14, hit_result::kTransparent), hit_result::kHit);
  EXPECT_EQ(png->OnHitTest(25, 5, hit_result::kTransparent), hit_result::kTransparent);
  EXPECT_EQ(ws.LiveTimerCount(), timers);
  EXPECT_FALSE(png->isMouseOver());
  EXPECT_EQ(log, Strings{});
}

TEST_F(PngImageMouse, APressOnTheTransparentPartGoesToTheControlBehind) {
  form = MakeForm(100, 100);
  PngImage& back = AddWatched(*form, "pngBack", 10, 10);
  PngImage& front = AddImage(*form, "pngFront", 10, 10, 20, 20);
  front.AutoSize(false);
  Bytes bytes = PngBytes(ArchPicture());
  ASSERT_TRUE(front.LoadImage_FromArray(bytes));
  front.HitTest(3);
  Watch(front, log);
  (void)back;
  form->Show();
  ws.Click({10 + 8, 10 + 7});  // between the legs of the front control
  ws.AdvanceTime(1000);
  ws.Click({10 + 3, 10 + 14});  // on its long leg
  EXPECT_EQ(Only(log, {"click"}), (Strings{"pngBack click 1", "pngFront click 1"}));
}

// ---- Entering and leaving

TEST_F(PngImageMouse, MovingFromOneControlOfAGroupToAnotherExitsTheFirstBeforeEnteringTheSecond) {
  NewForm();
  PngImage& first = AddWatched(*form, "pngA", 10, 10);
  PngImage& second = AddWatched(*form, "pngB", 50, 10);  // touching the first
  form->Show();
  ws.MoveMouse({20, 20});
  ws.MoveMouse({25, 22});  // moving inside raises nothing more
  EXPECT_EQ(Crossings(log), (Strings{"pngA enter"}));
  EXPECT_TRUE(first.isMouseOver());
  ws.MoveMouse({55, 20});
  EXPECT_EQ(Crossings(log), (Strings{"pngA enter", "pngA exit", "pngB enter"}));
  EXPECT_FALSE(first.isMouseOver());
  EXPECT_TRUE(second.isMouseOver());
  EXPECT_EQ(first.CrossTalkClass(), second.CrossTalkClass());

  // Both share one service; neither leaves a poll running that would exit again later.
  ws.AdvanceTime(1000);
  EXPECT_EQ(Crossings(log), (Strings{"pngA enter", "pngA exit", "pngB enter"}));
  ws.MoveMouse({20, 20});
  EXPECT_EQ(Crossings(log), (Strings{"pngA enter", "pngA exit", "pngB enter", "pngB exit", "pngA enter"}));
}

TEST_F(PngImageMouse, ControlsOfDifferentParentsAreGroupsOfTheirOwn) {
  NewForm();
  PngImage& onForm = AddWatched(*form, "pngA", 10, 10);
  auto& box = form->Add(std::make_unique<form_test::PlainUserControl>("ucBox", "ucBox"));
  Place(box, 50, 10, 60, 60);
  PngImage& inBox = AddWatched(box, "pngB", 0, 0);
  form->Show();
  EXPECT_NE(onForm.CrossTalkClass(), inBox.CrossTalkClass());
  ws.MoveMouse({20, 20});
  ws.MoveMouse({55, 20});
  // The form's group learns of the move only from its poll.
  EXPECT_EQ(Crossings(log), (Strings{"pngA enter", "pngB enter"}));
  EXPECT_TRUE(onForm.isMouseOver());
  ws.AdvanceTime(100);
  EXPECT_EQ(Crossings(log), (Strings{"pngA enter", "pngB enter", "pngA exit"}));
  EXPECT_TRUE(inBox.isMouseOver());
}

// The title-bar buttons: each fades in on entering and out on leaving.
TEST_F(PngImageMouse, HoverFadesFollowTheGroupsEntersAndExits) {
  NewForm();
  PngImage& first = AddWatched(*form, "pngA", 10, 10);
  PngImage& second = AddWatched(*form, "pngB", 50, 10);
  for (PngImage* png : {&first, &second}) {
    png->Opacity(0);
    png->MouseEnter = [png] { png->FadeInOut(100, 20); };
    png->MouseExit = [png] { png->FadeInOut(0, 20); };
  }
  form->Show();
  ws.MoveMouse({20, 20});
  EXPECT_EQ(first.Opacity(), 20);
  ws.AdvanceTime(60);
  EXPECT_EQ(first.Opacity(), 60);
  ws.MoveMouse({60, 20});
  EXPECT_EQ(first.Opacity(), 40);
  EXPECT_EQ(second.Opacity(), 20);
  ws.AdvanceTime(300);
  EXPECT_EQ(first.Opacity(), 0);
  EXPECT_EQ(second.Opacity(), 100);
  ws.MoveMouse({150, 90});
  ws.AdvanceTime(400);  // the poll's exit, then the fade out
  EXPECT_EQ(second.Opacity(), 0);
}

TEST_F(PngImageMouse, LeavingForTheFormRaisesOneExitAtTheNextPoll) {
  NewForm();
  PngImage& png = AddWatched(*form, "pngA", 10, 10);
  form->Show();
  ws.MoveMouse({20, 20});
  ws.AdvanceTime(250);  // polls that find the pointer on the control keep it entered
  ws.MoveMouse({150, 80});
  EXPECT_EQ(Crossings(log), (Strings{"pngA enter"}));
  ws.AdvanceTime(50);  // the poll due 300 ms after entering
  EXPECT_EQ(Crossings(log), (Strings{"pngA enter", "pngA exit"}));
  EXPECT_FALSE(png.isMouseOver());
  ws.AdvanceTime(1000);
  ws.MoveMouse({160, 80});
  EXPECT_EQ(Crossings(log), (Strings{"pngA enter", "pngA exit"}));
  EXPECT_FALSE(form->HasTimer(static_cast<int64_t>(png.Identity())));
}

TEST_F(PngImageMouse, ThePollExitsWhenAnotherWindowCoversTheControlOrThePointerLeavesTheForm) {
  struct Case {
    const char* name;
    bool cover;  // else the pointer leaves the form
  };
  for (const Case& c : {Case{"a window in front", true}, Case{"the pointer off the form", false}}) {
    SCOPED_TRACE(c.name);
    NewForm();
    AddWatched(*form, "pngA", 10, 10);
    form->Show();
    ws.MoveMouse({20, 20});
    if (c.cover) {
      ws.CoverScreenArea(Rect::FromSize(0, 0, 100, 100));
    } else {
      ws.MoveMouse({500, 400});
    }
    ws.AdvanceTime(99);
    EXPECT_EQ(Crossings(log), (Strings{"pngA enter"}));
    ws.AdvanceTime(1);
    EXPECT_EQ(Crossings(log), (Strings{"pngA enter", "pngA exit"}));
    ws.AdvanceTime(500);
    EXPECT_EQ(Crossings(log), (Strings{"pngA enter", "pngA exit"}));
    ws.CoverScreenArea({});
    form.reset();
  }
}

TEST_F(PngImageMouse, ThePollFollowsTheHitShapeOfAControlInsideAPanel) {
  NewForm();
  auto& panel = form->Add(std::make_unique<Panel>("picHolder"));
  Place(panel, 30, 20, 100, 60);
  panel.SetBorderStyle(1);  // the client area starts one pixel in
  PngImage& png = AddImage(panel, "pngArch", 10, 10, 20, 20);
  png.AutoSize(false);
  Bytes bytes = PngBytes(ArchPicture());
  ASSERT_TRUE(png.LoadImage_FromArray(bytes));
  png.HitTest(3);
  Watch(png, log);
  form->Show();
  const Point origin{30 + 1 + 10, 20 + 1 + 10};  // the control's top-left on the screen

  ws.MoveMouse({origin.x + 8, origin.y + 7});  // between the legs: no hit, no enter
  EXPECT_EQ(Crossings(log), Strings{});
  ws.MoveMouse({origin.x + 3, origin.y + 14});  // the long leg
  EXPECT_EQ(Crossings(log), (Strings{"pngArch enter"}));
  ws.AdvanceTime(500);  // resting on the leg
  EXPECT_EQ(Crossings(log), (Strings{"pngArch enter"}));
  EXPECT_TRUE(panel.HasTimer(static_cast<int64_t>(png.Identity())));

  // Onto a transparent pixel inside the rectangle: still over until the poll looks.
  ws.MoveMouse({origin.x + 8, origin.y + 7});
  EXPECT_EQ(Crossings(log), (Strings{"pngArch enter"}));
  ws.AdvanceTime(100);
  EXPECT_EQ(Crossings(log), (Strings{"pngArch enter", "pngArch exit"}));
  ws.MoveMouse({origin.x + 10, origin.y + 3});  // the top bar
  EXPECT_EQ(Crossings(log), (Strings{"pngArch enter", "pngArch exit", "pngArch enter"}));
}

TEST_F(PngImageMouse, AControlAtOpacityZeroStillEnters) {
  struct Case {
    const char* name;
    int32_t hitTest;
    Point over;  // screen
  };
  const Case cases[] = {
      {"its rectangle", 0, {12, 12}},
      {"its image's pixels", 3, {10 + 3, 10 + 14}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    ws.MoveMouse({150, 150});
    PngImage& png = ShowImage(PngBytes(ArchPicture()), 10, 10, 20, 20);
    png.HitTest(c.hitTest);
    png.Opacity(0);
    EXPECT_EQ(png.Opacity(), 0);
    Watch(png, log);
    ws.MoveMouse(c.over);
    EXPECT_EQ(Crossings(log), (Strings{"pngTest enter"}));
    EXPECT_TRUE(png.isMouseOver());
    form.reset();
  }
}

// ---- Buttons, clicks, keys and coordinates

TEST_F(PngImageMouse, ClickAndDoubleClickReportTheButtonThatWasReleased) {
  NewForm();
  AddWatched(*form, "pngA", 10, 10);
  form->Show();
  const auto clicks = [this] { return Only(log, {"click", "dblclick"}); };
  ws.Click({20, 20}, mouse_button::kRight);
  EXPECT_EQ(clicks(), (Strings{"pngA click 2"}));
  ws.AdvanceTime(1000);
  ws.Click({20, 20}, mouse_button::kLeft);
  EXPECT_EQ(clicks(), (Strings{"pngA click 2", "pngA click 1"}));
  ws.AdvanceTime(1000);
  ws.Click({20, 20}, mouse_button::kMiddle);
  ws.AdvanceTime(1000);
  log.clear();
  ws.DoubleClick({20, 20}, mouse_button::kRight);
  EXPECT_EQ(clicks(), (Strings{"pngA click 2", "pngA dblclick 2"}));
}

TEST_F(PngImageMouse, PointerAndKeyEventsComeInTheParentsUnit) {
  struct Case {
    const char* name;
    bool inUserControl;  // a user control measuring in pixels, else the form (twips)
    const char* move;
    const char* down;
    const char* up;
  };
  const Case cases[] = {
      {"on the form, twips", false, "pngA move 0 0 75,105", "pngA down 2 1 75,105", "pngA up 2 1 75,105"},
      {"in a user control, pixels", true, "pngA move 0 0 5,7", "pngA down 2 1 5,7", "pngA up 2 1 5,7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewForm();
    Container* parent = form.get();
    int32_t x = 10, y = 10;
    if (c.inUserControl) {
      auto& box = form->Add(std::make_unique<form_test::PlainUserControl>("ucBox", "ucBox"));
      Place(box, 4, 4, 100, 80);
      box.SetScaleMode(scale_mode::kPixels);
      parent = &box;
      x = 6;
      y = 6;
    }
    AddWatched(*parent, "pngA", x, y);
    form->Show();
    ws.MoveMouse({15, 17});
    ws.PressButton(mouse_button::kRight, shift_key::kShift);
    ws.ReleaseButton(mouse_button::kRight, shift_key::kShift);
    EXPECT_EQ(Only(log, {"move", "down", "up"}), (Strings{c.move, c.down, c.up}));

    log.clear();
    ws.PressKey('A', shift_key::kShift);
    EXPECT_EQ(log, (Strings{"pngA keydown 65 1", "pngA keypress 65", "pngA keyup 65 1"}));
    form.reset();
  }
}

TEST_F(PngImageMouse, RefreshRereadsTheParentsUnit) {
  NewForm();
  auto& box = form->Add(std::make_unique<form_test::PlainUserControl>("ucBox", "ucBox"));
  Place(box, 0, 0, 100, 80);
  box.SetScaleMode(scale_mode::kPixels);
  PngImage& png = AddWatched(box, "pngA", 10, 10);
  form->Show();
  box.SetScaleMode(scale_mode::kTwips);
  ws.MoveMouse({12, 13});
  png.Refresh();
  ws.MoveMouse({13, 13});
  EXPECT_EQ(Only(log, {"move"}), (Strings{"pngA move 0 0 2,3", "pngA move 0 0 45,45"}));
}

// ---- Disabled, hidden, destroyed

TEST_F(PngImageMouse, DisablingHidingOrDestroyingAnEnteredControlEndsItsPollWithoutAnExit) {
  enum class Action { kDisable, kHide, kDestroy };
  struct Case {
    const char* name;
    Action action;
  };
  const Case cases[] = {
      {"disabled", Action::kDisable},
      {"hidden", Action::kHide},
      {"destroyed", Action::kDestroy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewForm();
    PngImage& png = AddWatched(*form, "pngA", 10, 10);
    PngImage& other = AddWatched(*form, "pngB", 60, 10);
    form->Show();
    ws.MoveMouse({20, 20});
    ASSERT_TRUE(png.isMouseOver());
    const auto pollId = static_cast<int64_t>(png.Identity());
    ASSERT_TRUE(form->HasTimer(pollId));
    const std::shared_ptr<cCrossComm> service = png.CrossTalkClass();

    switch (c.action) {
      case Action::kDisable: png.SetEnabled(false); break;
      case Action::kHide: png.SetVisible(false); break;
      case Action::kDestroy: form->RemoveChild(png); break;
    }
    EXPECT_FALSE(form->HasTimer(pollId));
    EXPECT_EQ(service->CapturedControl(), 0);
    if (c.action != Action::kDestroy) {
      EXPECT_FALSE(png.isMouseOver());
    }
    ws.AdvanceTime(1000);
    EXPECT_EQ(Crossings(log), (Strings{"pngA enter"}));

    // The group goes on: its other control enters and leaves as usual.
    ws.MoveMouse({70, 20});
    ws.MoveMouse({150, 90});
    ws.AdvanceTime(100);
    EXPECT_EQ(Crossings(log), (Strings{"pngA enter", "pngB enter", "pngB exit"}));
    (void)other;

    // Enabled or shown again, the control joins its group again and is entered as before.
    if (c.action == Action::kDestroy) continue;
    c.action == Action::kDisable ? png.SetEnabled(true) : png.SetVisible(true);
    ws.MoveMouse({20, 20});
    ws.MoveMouse({70, 20});
    EXPECT_EQ(Crossings(log),
              (Strings{"pngA enter", "pngB enter", "pngB exit", "pngA enter", "pngA exit", "pngB enter"}));
  }
}

TEST_F(PngImageMouse, ADisabledControlIsNotEnteredUntilEnabledAgain) {
  NewForm();
  PngImage& png = AddWatched(*form, "pngA", 10, 10);
  form->Show();
  png.SetEnabled(false);
  ws.MoveMouse({20, 20});
  ws.AdvanceTime(200);
  EXPECT_EQ(Crossings(log), Strings{});
  png.SetEnabled(true);
  ws.MoveMouse({21, 20});
  EXPECT_EQ(Crossings(log), (Strings{"pngA enter"}));
}

// Handlers may remove their own control (a click that closes a window, a hover that rebuilds a
// panel); the control must not touch itself, nor its group's service, afterwards. Each handler
// removes the control as its last act. Run under ASan to see a late access.
TEST_F(PngImageMouse, AnEnterOrExitHandlerMayRemoveItsControl) {
  enum class When { kEnter, kExitByPoll, kExitByOtherControl };
  struct Case {
    const char* name;
    When when;
    bool alone;  // the only control of its group: the service goes with it
  };
  const Case cases[] = {
      {"on entering", When::kEnter, true},
      {"on leaving, told by the poll, alone in the group", When::kExitByPoll, true},
      {"on leaving, told by the poll", When::kExitByPoll, false},
      {"on leaving, told by the control entered next", When::kExitByOtherControl, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewForm();
    PngImage& png = AddWatched(*form, "pngA", 10, 10);
    if (!c.alone) AddWatched(*form, "pngB", 50, 10);
    Form* owner = form.get();
    const auto remove = [owner, &png] { owner->RemoveChild(png); };
    if (c.when == When::kEnter) {
      png.MouseEnter = remove;
    } else {
      png.MouseExit = remove;
    }
    form->Show();
    const std::size_t timers = ws.LiveTimerCount();
    ws.MoveMouse({20, 20});
    if (c.when == When::kExitByPoll) ws.MoveMouse({150, 90});
    if (c.when == When::kExitByOtherControl) ws.MoveMouse({60, 20});
    ws.AdvanceTime(300);
    EXPECT_EQ(form->Find("pngA"), nullptr);
    // Nothing of the removed control is left running; the other control is entered when the
    // pointer went to it.
    EXPECT_EQ(ws.LiveTimerCount(), timers + (c.when == When::kExitByOtherControl ? 1 : 0));
    ws.MoveMouse({150, 90});
    ws.AdvanceTime(300);
    form.reset();
  }
}

// A handler that closes the form (the title bar's close button) goes on after the call: its own
// state must outlive the control that raised it. Run under ASan to see a late access.
TEST_F(PngImageMouse, AHandlerThatClosesTheFormMayGoOnAfterwards) {
  enum class Event { kEnter, kExit, kDown, kUp, kClick, kDblClick, kKeyDown, kFadeEnd };
  struct Case {
    const char* name;
    Event event;
  };
  const Case cases[] = {
      {"MouseEnter", Event::kEnter}, {"MouseExit", Event::kExit},       {"MouseDown", Event::kDown},
      {"MouseUp", Event::kUp},       {"Click", Event::kClick},          {"DblClick", Event::kDblClick},
      {"KeyDown", Event::kKeyDown},  {"FadeTerminated", Event::kFadeEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewForm();
    PngImage& png = AddWatched(*form, "pngClose", 10, 10);
    Strings after;
    const std::string note = std::string(c.name) + " done";
    auto close = [this, &after, note] {
      form->Close();
      after.push_back(note);  // the handler's own state, after the control went
    };
    switch (c.event) {
      case Event::kEnter: png.MouseEnter = close; break;
      case Event::kExit: png.MouseExit = close; break;
      case Event::kDown: png.MouseDown = [close](int16_t, int16_t, float, float) { close(); }; break;
      case Event::kUp: png.MouseUp = [close](int16_t, int16_t, float, float) { close(); }; break;
      case Event::kClick: png.Click = [close](int16_t) { close(); }; break;
      case Event::kDblClick: png.DblClick = [close](int16_t) { close(); }; break;
      case Event::kKeyDown: png.KeyDown = [close](int16_t, int16_t) { close(); }; break;
      case Event::kFadeEnd: png.FadeTerminated = [close](int32_t) { close(); }; break;
    }
    form->Show();
    ws.MoveMouse({20, 20});
    if (c.event == Event::kExit) ws.MoveMouse({150, 90});
    if (c.event == Event::kDown || c.event == Event::kUp || c.event == Event::kClick) ws.Click({20, 20});
    if (c.event == Event::kDblClick) ws.DoubleClick({20, 20});
    if (c.event == Event::kKeyDown) ws.PressKey('A');
    if (c.event == Event::kFadeEnd) png.FadeInOut(0, 50);
    ws.AdvanceTime(300);
    EXPECT_EQ(after, Strings{note});
    EXPECT_EQ(form->Window(), 0u);
  }
}

// The callbacks of a destroyed control's timers must never run: these destroy a control while
// its poll or fade timer is set and no hide notice reaches it first (its form not shown yet, or
// the control itself invisible), then let the timers' times pass. Run under ASan to see a late
// callback.
TEST_F(PngImageMouse, ADestroyedControlsTimersNeverCallIt) {
  enum class Timer { kPoll, kFade };
  struct Case {
    const char* name;
    Timer timer;
    bool invisible;
  };
  const Case cases[] = {
      {"poll, form not shown", Timer::kPoll, false},
      {"fade, form not shown", Timer::kFade, false},
      {"fade, control invisible", Timer::kFade, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewForm();
    PngImage& png = AddWatched(*form, "pngA", 10, 10);
    int32_t fadeEnds = 0;
    png.FadeTerminated = [&fadeEnds](int32_t) { ++fadeEnds; };
    if (c.invisible) {
      png.SetVisible(false);
      form->Show();
    }
    const auto id = static_cast<int64_t>(png.Identity());
    const int64_t timerId = c.timer == Timer::kPoll ? id : -id;
    if (c.timer == Timer::kPoll) {
      png.OnHitTest(5, 5, hit_result::kTransparent);
    } else {
      png.Opacity(0);
      png.FadeInOut(100);
    }
    ASSERT_TRUE(form->HasTimer(timerId));
    form->RemoveChild(png);
    EXPECT_FALSE(form->HasTimer(timerId));
    ws.AdvanceTime(1000);
    EXPECT_EQ(fadeEnds, 0);
    EXPECT_EQ(Crossings(log), c.timer == Timer::kPoll ? Strings{"pngA enter"} : Strings{});
    form.reset();
  }
}

}  // namespace
}  // namespace tarvix
