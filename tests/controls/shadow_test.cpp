// The window shadow on the headless window system: the strip's pixels, where the shadow window
// sits as the form moves, shows and hides, its properties, display and theme changes, the error
// reports, the message tables of its hook, and its release with the form or before it.
#include "controls/shadow.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "controls/shadow_hook.h"
#include "platform/form_test_support.h"

namespace tarvix {
namespace {

using form_test::Place;
using WindowRecord = HeadlessWindowSystem::WindowRecord;

// The pixel of an image as premultiplied blue, green, red, alpha; y = 0 is the top row.
struct Bgra {
  // Channels are widened to int so that expectations can be written as plain numbers.
  int b, g, r, a;
  friend bool operator==(const Bgra&, const Bgra&) = default;
};
// Reads the four bytes at x * 4 in row y, leaving the row lookup to the image. There is no bounds
// check, so x and y must lie inside the image.
Bgra PixelAt(const c32bppDIB& image, int32_t x, int32_t y) {
  const uint8_t* p = image.Row(y) + static_cast<std::size_t>(x) * 4;
  return {p[0], p[1], p[2], p[3]};
}
// Lets gtest print a Bgra as (b,g,r,a) in failure messages.
std::ostream& operator<<(std::ostream& out, const Bgra& p) {
  return out << "(" << p.b << "," << p.g << "," << p.r << "," << p.a << ")";
}

// Holds the form under test, its shadow, and a pointer to the shadow window's record in the
// headless system. The record is found by handle, so after the shadow makes a new window the
// pointer must be fetched again with Popup.
class ShadowTest : public form_test::FormTest {
 protected:
  // A white form of width x height pixels at (100, 80), not yet shown.
  std::unique_ptr<Form> MakeFormAt(int32_t width, int32_t height, int32_t x = 100, int32_t y = 80) {
    auto made = MakeForm(width, height);
    Place(*made, x, y, width, height);
    return made;
  }
  // The installer's shadow: opacity 120, 10 pixels deep.
  static std::unique_ptr<cShadow> InstallerShadow() {
    auto made = std::make_unique<cShadow>();
    made->SetTransparency(120);
    made->SetDepth(10);
    return made;
  }
  // Goes by the shadow's current window handle, which changes when the shadow destroys its window
  // and makes a new one. Callers assert that the result is not null.
  WindowRecord* Popup(const cShadow& of) { return ws.Window(of.ShadowWindow()); }
  // A form at (100, 80), the installer's 489 x 361 pixels unless told otherwise, with the
  // installer's shadow attached and shown, in `form`, `shadow` and `popup`.
  void ShowInstallerForm(int32_t width = 489, int32_t height = 361) {
    form = MakeFormAt(width, height);
    shadow = InstallerShadow();
    // A failed ASSERT here only returns from this helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(shadow->Shadow(*form));
    // The form is shown after attaching, so the shadow sees the show and draws its first strip.
    form->Show();
    popup = Popup(*shadow);
    ASSERT_NE(popup, nullptr);
  }
  // The layered windows made so far, destroyed ones included.
  std::vector<WindowHandle> LayeredWindows() {
    std::vector<WindowHandle> layered;
    for (WindowHandle handle : ws.Windows()) {
      // Destroyed windows stay in the system's list, so this counts every layered window ever
      // made. Tests use it to show that no extra window appeared.
      if (ws.Window(handle)->layered) layered.push_back(handle);
    }
    return layered;
  }
  // The shadow window sits directly under `form` (screen pixels), `depth` in from its left
  // edge, holding a strip of (width - 2 x depth) x depth pixels in a window `depth` wider.
  static void ExpectUnder(const WindowRecord& popup, const Rect& form, int32_t depth) {
    // For the installer form at (100, 80), 489 x 361, depth 10, the window is (110, 441) at 479 x
    // 10 and ends at the form's right edge, while the image is 469 x 10.
    EXPECT_EQ(popup.rect, Rect::FromSize(form.left + depth, form.bottom, form.Width() - depth, depth));
    EXPECT_EQ(popup.image.Width(), form.Width() - 2 * depth);
    EXPECT_EQ(popup.image.Height(), depth);
  }

  // Members are destroyed in reverse order (popup, shadow, form), so fixture teardown releases the
  // shadow before its form.
  std::unique_ptr<Form> form;
  std::unique_ptr<cShadow> shadow;
  WindowRecord* popup = nullptr;
};

// ---- The strip

TEST(ShadowStrip, FadesFromTheFormsEdgeDownwardsAndAtBothEnds) {
  struct Case {
    const char* name;
    int32_t formWidth, depth;
    int32_t x, y;  // y = 0 is the top row, along the form's edge
    int alpha;
  };
  // The expected alphas follow 255 x (depth - 1 - y) / depth with the fraction dropped. Depth 10
  // gives 229, then 204, then 0 on the last row, and depth 7 gives 218. Columns within depth of
  // the left end scale this by x / depth, so column 5 gets 114. The right end mirrors the left, so
  // column 468 matches column 1 at 22.
  const Case cases[] = {
      {"middle of the top row", 489, 10, 234, 0, 229},
      {"leftmost column", 489, 10, 0, 0, 0},
      {"rightmost column", 489, 10, 468, 0, 22},
      {"bottom row", 489, 10, 234, 9, 0},
      {"inside the left fade", 489, 10, 5, 0, 114},
      {"first full column", 489, 10, 10, 0, 229},
      {"inside the right fade", 489, 10, 464, 0, 114},
      {"last full column", 489, 10, 458, 0, 229},
      {"second row", 489, 10, 234, 1, 204},
      {"default depth, top row", 100, 7, 43, 0, 218},
      {"narrower than the fades", 25, 10, 4, 0, 91},
      {"one row", 50, 1, 20, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case uses a fresh image, so one case's size cannot carry into the next.
    c32bppDIB strip;
    // Colour 0 is black, so every pixel is expected as (0, 0, 0, alpha).
    ASSERT_TRUE(DrawShadowStrip(strip, c.formWidth, c.depth, 0));
    EXPECT_EQ(strip.Width(), c.formWidth - 2 * c.depth);
    EXPECT_EQ(strip.Height(), c.depth);
    EXPECT_TRUE(strip.Alpha());
    EXPECT_EQ(PixelAt(strip, c.x, c.y), (Bgra{0, 0, 0, c.alpha}));
  }
}

TEST(ShadowStrip, EndsMirrorEachOtherAndEveryPixelIsTheColourPremultipliedAndRounded) {
  const uint32_t color = 0x00336699;  // red 0x99, green 0x66, blue 0x33
  c32bppDIB strip;
  ASSERT_TRUE(DrawShadowStrip(strip, 489, 10, color));
  for (int32_t y = 0; y < strip.Height(); ++y) {
    for (int32_t x = 0; x < strip.Width(); ++x) {
      const Bgra p = PixelAt(strip, x, y);
      const double a = p.a;
      // Each channel must be its colour channel times alpha / 255, rounded half up, so the whole
      // pixel follows from its alpha alone.
      ASSERT_EQ(p.b, static_cast<int>(0x33 * a / 255 + 0.5)) << x << "," << y;
      ASSERT_EQ(p.g, static_cast<int>(0x66 * a / 255 + 0.5)) << x << "," << y;
      ASSERT_EQ(p.r, static_cast<int>(0x99 * a / 255 + 0.5)) << x << "," << y;
      // Column x pairs with column Width - x, so column 1 pairs with the last column. Column 0,
      // with alpha 0, has no partner.
      if (x > 0) {
        ASSERT_EQ(p.a, PixelAt(strip, strip.Width() - x, y).a) << x << "," << y;
      }
      // Alpha never grows from a row to the row below it.
      if (y > 0) {
        ASSERT_LE(p.a, PixelAt(strip, x, y - 1).a) << x << "," << y;
      }
    }
  }
  EXPECT_EQ(PixelAt(strip, 234, 0), (Bgra{46, 92, 137, 229}));  // rounded, not truncated
}

TEST(ShadowStrip, NoStripWhenTheFormIsNoWiderThanTwiceTheDepth) {
  // The first case is exactly twice the depth, which would leave a strip of width 0. Depth 0 and
  // negative depths are refused as well.
  const std::pair<int32_t, int32_t> cases[] = {{20, 10}, {19, 10}, {0, 10}, {100, 0}, {100, -3}};
  for (const auto& [formWidth, depth] : cases) {
    c32bppDIB strip;
    // Starting from a real 4 x 4 image shows that a refused draw empties the image rather than
    // keeping its old pixels.
    ASSERT_TRUE(strip.InitializeDIB(4, 4));
    EXPECT_FALSE(DrawShadowStrip(strip, formWidth, depth, 0)) << formWidth << " / " << depth;
    EXPECT_EQ(strip.Width(), 0);
  }
}

// ---- Following the form

TEST_F(ShadowTest, InstallersFormGetsItsStripUnderItWhenShown) {
  form = MakeFormAt(489, 361);
  shadow = InstallerShadow();
  ASSERT_TRUE(shadow->Enabled());
  ASSERT_TRUE(shadow->Shadow(*form));
  // Attached: a hidden, empty popup owned by the form.
  popup = Popup(*shadow);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->layered);
  EXPECT_EQ(popup->owner, form->Window());
  EXPECT_FALSE(popup->visible);
  // updates counts the draws into the layered window, and attaching alone draws nothing.
  EXPECT_EQ(popup->updates, 0);

  form->Show();
  EXPECT_TRUE(popup->visible);
  EXPECT_EQ(popup->updates, 1);
  // SetTransparency(120) reaches the window as its constant alpha, which is separate from the
  // strip's per-pixel alphas.
  EXPECT_EQ(popup->constantAlpha, 120);
  ExpectUnder(*popup, ws.WindowRect(form->Window()), 10);
  // The image goes to the window's top-left: 100 + 10 across and 80 + 361 down.
  EXPECT_EQ(popup->imagePos, (Point{110, 441}));
  const c32bppDIB& strip = popup->image;
  ASSERT_EQ(strip.Width(), 469);
  EXPECT_EQ(PixelAt(strip, 234, 0), (Bgra{0, 0, 0, 229}));
  EXPECT_EQ(PixelAt(strip, 0, 0).a, 0);
  EXPECT_EQ(PixelAt(strip, 468, 0).a, 22);
  // Row 9 is the last row of a depth-10 strip and is fully transparent along its whole width.
  for (int32_t x = 0; x < strip.Width(); ++x) ASSERT_EQ(PixelAt(strip, x, 9).a, 0) << x;
}

TEST_F(ShadowTest, FollowsAMoveWithoutDrawingAndDrawsAgainForANewWidth) {
  ASSERT_NO_FATAL_FAILURE(ShowInstallerForm());
  ASSERT_EQ(popup->updates, 1);

  // Same size at a new place: 300 + 10 and 200 + 361 put the window at (310, 561), still 479 x 10.
  Place(*form, 300, 200, 489, 361);
  EXPECT_EQ(popup->rect, Rect::FromSize(310, 561, 479, 10));
  EXPECT_EQ(popup->updates, 1) << "a move alone keeps the strip";
  EXPECT_TRUE(popup->visible);

  // A new width draws again. The strip is 400 - 20 = 380 wide, so its last column, 379, carries
  // the edge alpha 22.
  Place(*form, 300, 200, 400, 300);
  EXPECT_EQ(popup->updates, 2);
  ExpectUnder(*popup, ws.WindowRect(form->Window()), 10);
  EXPECT_EQ(PixelAt(popup->image, 379, 0).a, 22);

  Place(*form, 300, 200, 400, 250);  // only taller: the strip stays, the window moves down
  EXPECT_EQ(popup->updates, 2);
  // The new bottom is 200 + 250 = 450, and the width 400 - 10 = 390 is unchanged.
  EXPECT_EQ(popup->rect, Rect::FromSize(310, 450, 390, 10));
}

TEST_F(ShadowTest, HidesAndShowsWithTheFormAndComesBackAfterMinimising) {
  ASSERT_NO_FATAL_FAILURE(ShowInstallerForm());

  form->Hide();
  EXPECT_FALSE(popup->visible);
  Place(*form, 150, 100, 489, 361);  // moved while hidden: follows, stays hidden
  EXPECT_FALSE(popup->visible);
  form->Show();
  EXPECT_TRUE(popup->visible);
  ExpectUnder(*popup, ws.WindowRect(form->Window()), 10);

  // Minimised, the form sits far off the screen at another size; restored, the strip is drawn
  // for its own width again and shows under it.
  form->Minimise();
  form->Restore();
  EXPECT_TRUE(popup->visible);
  // The shadow must sit under the form's restored place, not its minimised one.
  ExpectUnder(*popup, Rect::FromSize(150, 100, 489, 361), 10);
  // Edge alpha 22 in column 468 shows that the strip was drawn again for the 489-pixel width.
  EXPECT_EQ(PixelAt(popup->image, 468, 0).a, 22);
}

TEST_F(ShadowTest, AttachedToAShowingFormAppearsAtItsFirstPositionChange) {
  form = MakeFormAt(489, 361);
  form->Show();
  shadow = InstallerShadow();
  ASSERT_TRUE(shadow->Shadow(*form));
  popup = Popup(*shadow);
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->visible);  // nothing drawn yet
  // Any change of position, here a 20-pixel move, draws the strip and shows it.
  Place(*form, 120, 80, 489, 361);
  EXPECT_TRUE(popup->visible);
  ExpectUnder(*popup, Rect::FromSize(120, 80, 489, 361), 10);
}

TEST_F(ShadowTest, FormNoWiderThanTwiceTheDepthShowsNoShadowUntilWidened) {
  ASSERT_NO_FATAL_FAILURE(ShowInstallerForm(20, 100));
  // A width of 20 = 2 x 10 leaves no strip, so nothing is drawn or shown.
  EXPECT_FALSE(popup->visible);
  EXPECT_EQ(popup->updates, 0);
  // A width of 60 leaves a strip 40 wide.
  Place(*form, 100, 80, 60, 100);
  EXPECT_TRUE(popup->visible);
  ExpectUnder(*popup, Rect::FromSize(100, 80, 60, 100), 10);
  // Narrowing below 20 again hides the window.
  Place(*form, 100, 80, 15, 100);
  EXPECT_FALSE(popup->visible);
}

// ---- Properties

TEST_F(ShadowTest, PropertyChangesDrawAgainOnlyWhenTheyChangeSomething) {
  ASSERT_NO_FATAL_FAILURE(ShowInstallerForm());
  const Rect placed = ws.WindowRect(form->Window());
  int32_t updates = popup->updates;

  // A new transparency draws once and changes the constant alpha.
  shadow->SetTransparency(200);
  EXPECT_EQ(popup->updates, ++updates);
  EXPECT_EQ(popup->constantAlpha, 200);
  // Each of these equals the value in force (colour 0 being the current one), so none of them
  // draws.
  shadow->SetTransparency(200);
  shadow->SetDepth(10);
  shadow->SetColor(0);
  EXPECT_EQ(popup->updates, updates) << "unchanged values draw nothing";

  // Depth 5 draws a 5-row strip 489 - 10 = 479 wide, placed 5 in from the form's left.
  shadow->SetDepth(5);
  EXPECT_EQ(popup->updates, ++updates);
  EXPECT_EQ(popup->image.Width(), 479);
  EXPECT_EQ(popup->image.Height(), 5);
  EXPECT_EQ(popup->imagePos, (Point{placed.left + 5, placed.bottom}));
  EXPECT_EQ(PixelAt(popup->image, 200, 0).a, 204);  // 255 x 4 / 5

  // Depths of zero or below are ignored: the depth stays 5 and nothing is drawn.
  for (const int32_t ignored : {0, -1, -100}) {
    shadow->SetDepth(ignored);
    EXPECT_EQ(shadow->Depth(), 5) << ignored;
  }
  EXPECT_EQ(popup->updates, updates);

  shadow->SetColor(0x000000FF);  // red
  EXPECT_EQ(popup->updates, ++updates);
  // Red 255 premultiplied by alpha 204 gives 204, with blue and green at 0.
  EXPECT_EQ(PixelAt(popup->image, 200, 0), (Bgra{0, 0, 204, 204}));
}

TEST_F(ShadowTest, SystemColourIsTakenAtItsValueNow) {
  ASSERT_NO_FATAL_FAILURE(ShowInstallerForm());
  const int32_t desktop = static_cast<int32_t>(0x80000001u);  // the desktop's colour: teal
  const auto teal = static_cast<int32_t>(ws.SystemColor(1));
  ASSERT_EQ(teal, 0x00808000);
  // The system colour is resolved when it is set, so Color reports the teal value rather than what
  // was passed in.
  shadow->SetColor(desktop);
  EXPECT_EQ(shadow->Color(), teal);
  EXPECT_EQ(PixelAt(popup->image, 234, 0), (Bgra{115, 115, 0, 229}));  // 128 x 229 / 255 = 114.9
  const int32_t updates = popup->updates;
  shadow->SetColor(teal);  // the same colour named by its value
  // No draw happens, which shows that the stored colour is the resolved value.
  EXPECT_EQ(popup->updates, updates);
}

TEST_F(ShadowTest, ChangeWhileTheFormIsHiddenIsDrawnWhenItShows) {
  ASSERT_NO_FATAL_FAILURE(ShowInstallerForm());
  form->Hide();
  const int32_t updates = popup->updates;
  shadow->SetDepth(4);
  shadow->SetColor(0x000000FF);
  EXPECT_EQ(popup->updates, updates) << "nothing is drawn for a hidden form";
  // Showing the form draws with both changes that were held while it was hidden.
  form->Show();
  EXPECT_TRUE(popup->visible);
  ExpectUnder(*popup, ws.WindowRect(form->Window()), 4);
  EXPECT_EQ(PixelAt(popup->image, 200, 0), (Bgra{0, 0, 191, 191}));  // 255 x 3 / 4
}

// ---- The system's capabilities

TEST_F(ShadowTest, DisplayChangeDestroysTheShadowAndMakesItAgainAtTheFormsPlace) {
  ASSERT_NO_FATAL_FAILURE(ShowInstallerForm());
  const WindowHandle first = shadow->ShadowWindow();

  ws.SetDisplayBitsPerPixel(8);
  EXPECT_FALSE(shadow->Enabled());
  EXPECT_EQ(shadow->ShadowWindow(), 0u);
  EXPECT_TRUE(ws.Window(first)->destroyed);
  Place(*form, 200, 150, 489, 361);  // followed by nobody
  // A depth set while the shadow is disabled is kept and used when the window is made again.
  shadow->SetDepth(8);
  // This counts only the destroyed first window: neither the move nor the depth change made a new
  // one.
  EXPECT_EQ(LayeredWindows().size(), 1u);

  // 16 bits per pixel enables the shadow again, and it makes a new window at the form's current
  // place.
  ws.SetDisplayBitsPerPixel(16);
  EXPECT_TRUE(shadow->Enabled());
  popup = Popup(*shadow);
  ASSERT_NE(popup, nullptr);
  EXPECT_NE(shadow->ShadowWindow(), first);
  EXPECT_FALSE(popup->destroyed);
  EXPECT_TRUE(popup->visible);
  EXPECT_EQ(popup->owner, form->Window());
  // 200 + 8 and 150 + 361 combine the new depth with the place the form moved to while the shadow
  // was disabled.
  EXPECT_EQ(popup->imagePos, (Point{208, 511}));
  // 489 - 2 x 8 = 473.
  EXPECT_EQ(popup->image.Width(), 473);
  EXPECT_EQ(popup->image.Height(), 8);

  ws.SetDisplayBitsPerPixel(32);  // enabled before and after: the same window
  EXPECT_EQ(Popup(*shadow), popup);
  // The two windows are the destroyed first one and the current one.
  EXPECT_EQ(LayeredWindows().size(), 2u);

  // Regained while the form is hidden: made again, shown with the form.
  ws.SetDisplayBitsPerPixel(15);
  form->Hide();
  ws.SetDisplayBitsPerPixel(24);
  popup = Popup(*shadow);
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(popup->visible);
  form->Show();
  EXPECT_TRUE(popup->visible);
  // The form has stayed at (200, 150), and depth 8 still holds.
  ExpectUnder(*popup, Rect::FromSize(200, 150, 489, 361), 8);
}

// A theme change that finds the shadow no longer possible keeps its window (it only draws
// again); the display change that makes it possible again then replaces that window rather
// than leaving it behind beside a new one.
TEST_F(ShadowTest, CapabilityRegainedAfterAThemeChangeLeavesOneShadowWindow) {
  ASSERT_NO_FATAL_FAILURE(ShowInstallerForm());
  const WindowHandle first = shadow->ShadowWindow();
  ws.SetOsVersion({4, 0});
  ws.SendSystemMessage(form->Window(), window_message::kThemeChanged);
  EXPECT_FALSE(shadow->Enabled());
  EXPECT_EQ(shadow->ShadowWindow(), first);
  ws.SetOsVersion({6, 1});
  ws.SetDisplayBitsPerPixel(32);
  ASSERT_TRUE(shadow->Enabled());
  // Only windows not yet destroyed are counted, since LayeredWindows includes destroyed ones.
  int32_t live = 0;
  for (WindowHandle handle : LayeredWindows()) live += ws.Window(handle)->destroyed ? 0 : 1;
  EXPECT_EQ(live, 1);
  popup = Popup(*shadow);
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->visible);
  // The new window sits at the form's unchanged place with depth 10.
  EXPECT_EQ(popup->imagePos, (Point{110, 441}));
  EXPECT_EQ(popup->image.Width(), 469);
}

TEST_F(ShadowTest, CapabilityFollowsTheSystemVersionAndTheColourDepth) {
  struct Case {
    const char* name;
    OsVersionNumber version;
    int32_t bitsPerPixel;
    bool enabled, redrawsOnThemeChange;
  };
  // In these rows the shadow is enabled from version 5 up with at least 16 bits per pixel. A theme
  // change draws again only in the 5.1 and 6.1 rows.
  const Case cases[] = {
      {"NT 5.1, true colour", {5, 1}, 32, true, true},
      {"NT 6.1, high colour", {6, 1}, 16, true, true},
      {"minor version 0: themes not watched", {6, 0}, 32, true, false},
      {"version 10.0", {10, 0}, 24, true, false},
      {"256 colours", {6, 1}, 8, false, false},
      {"15 bits", {6, 1}, 15, false, false},
      {"before NT 5", {4, 0}, 32, false, false},
      {"version 4.10", {4, 10}, 32, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own headless system, installed in place of the fixture's ws for that row.
    HeadlessWindowSystem system;
    InstallWindowSystem(&system);
    system.SetOsVersion(c.version);
    system.SetDisplayBitsPerPixel(c.bitsPerPixel);
    {
      auto shown = MakeFormAt(489, 361);
      cShadow checked;
      EXPECT_EQ(checked.Enabled(), c.enabled);
      // Shadow succeeds exactly when the shadow is enabled.
      EXPECT_EQ(checked.Shadow(*shown), c.enabled);
      shown->Show();
      bool anyLayered = false;
      for (WindowHandle handle : system.Windows()) anyLayered = anyLayered || system.Window(handle)->layered;
      EXPECT_EQ(anyLayered, c.enabled);
      if (c.enabled) {
        const WindowRecord* made = system.Window(checked.ShadowWindow());
        ASSERT_NE(made, nullptr);
        const int32_t updates = made->updates;
        system.SendSystemMessage(shown->Window(), window_message::kThemeChanged);
        // The message goes to the form's window, and the change in updates shows whether the theme
        // change caused a draw.
        EXPECT_EQ(made->updates - updates, c.redrawsOnThemeChange ? 1 : 0);
      }
      // A disabled shadow refuses without any dialog, in every row.
      EXPECT_TRUE(system.Dialogs().empty());
    }
    InstallWindowSystem(&ws);
  }
}

// ---- Errors

TEST_F(ShadowTest, SecondShadowCallReportsTheErrorAndChangesNothing) {
  form = MakeFormAt(489, 361);
  auto other = MakeFormAt(300, 200, 600, 400);
  shadow = InstallerShadow();
  ASSERT_TRUE(shadow->Shadow(*form));
  // Once a form is attached, both another form and the same form are refused.
  for (Form* second : {other.get(), form.get()}) {
    EXPECT_FALSE(shadow->Shadow(*second));
  }
  ASSERT_EQ(ws.Dialogs().size(), 2u);
  for (const auto& box : ws.Dialogs()) {
    EXPECT_EQ(box.text, "Only a single form per cShadow instance is allowed.");
    EXPECT_EQ(box.caption, "Error in cShadow.Shadow");
    EXPECT_EQ(box.style, message_box::kOk | message_box::kIconExclamation);
  }
  // Each refusal is also logged. The log text starts with the method's name and drops the dialog's
  // closing period.
  ASSERT_EQ(ws.EventLog().size(), 2u);
  EXPECT_EQ(ws.EventLog()[0].type, 1u);
  EXPECT_EQ(ws.EventLog()[0].text, "cShadow.Shadow: Only a single form per cShadow instance is allowed");
  // There is still only the first form's window.
  EXPECT_EQ(LayeredWindows().size(), 1u);

  // Showing the refused form has no effect: the shadow follows the first form only.
  other->Show();
  form->Show();
  popup = Popup(*shadow);
  ASSERT_NE(popup, nullptr);
  ExpectUnder(*popup, ws.WindowRect(form->Window()), 10);
}

TEST_F(ShadowTest, FormWithoutAWindowIsReportedByTheHook) {
  form = MakeFormAt(489, 361);
  // Closing the form first leaves it without a window, so the hook refuses it.
  form->Close();
  shadow = std::make_unique<cShadow>();
  EXPECT_FALSE(shadow->Shadow(*form));
  ASSERT_EQ(ws.Dialogs().size(), 1u);
  EXPECT_EQ(ws.Dialogs()[0].text, "Invalid window handle.");
  // The error comes from the hook's method and carries that method's caption.
  EXPECT_EQ(ws.Dialogs()[0].caption, "Error in cShadow.sc_Subclass");
  ASSERT_EQ(ws.EventLog().size(), 1u);
  EXPECT_EQ(ws.EventLog()[0].text, "cShadow.sc_Subclass: Invalid window handle");
  EXPECT_TRUE(LayeredWindows().empty());

  // Nothing was attached: another form can still have it.
  auto next = MakeFormAt(489, 361);
  // A refused Shadow leaves the instance free for another form.
  EXPECT_TRUE(shadow->Shadow(*next));
}

// One error reported by the hook: the name of the method and its message.
struct HookError {
  std::string method, message;
  friend bool operator==(const HookError&, const HookError&) = default;
};
std::ostream& operator<<(std::ostream& out, const HookError& e) { return out << e.method << ": " << e.message; }

// A hook that records the errors it reports, and a form's window for it, not hooked yet.
class ShadowHookTest : public ShadowTest {
 protected:
  // Members initialise in declaration order. hooked comes before window, which reads it, and
  // errors comes before hook, whose error callback writes into it. hook is destroyed first.
  std::unique_ptr<Form> hooked = MakeFormAt(100, 100);
  const WindowHandle window = hooked->EnsureWindow();
  std::vector<HookError> errors;
  // The message callback ignores every message; only the errors matter in these tests.
  ShadowMessageHook hook{
      ws, [this](const std::string& method, const std::string& message) { errors.push_back({method, message}); },
      [](WindowHandle, const WindowMessage&) {}, nullptr};
};

TEST_F(ShadowHookTest, KeepsItsTableAndReportsEachMisuse) {
  auto other = MakeFormAt(100, 100);
  const WindowHandle otherWindow = other->EnsureWindow();

  // Each misuse must fail and report exactly one error, which is then cleared for the next check.
  // A failed ASSERT only leaves the lambda.
  const auto expectError = [&](bool result, const HookError& expected) {
    EXPECT_FALSE(result);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], expected);
    errors.clear();
  };
  // Before any Subclass there is no table to add to.
  expectError(hook.AddMsg(window, window_message::kSize), {"zMap_hWnd", "Subclassing hasn't been started"});
  expectError(hook.Subclass(0), {"sc_Subclass", "Invalid window handle"});
  ASSERT_TRUE(hook.Subclass(window));
  expectError(hook.Subclass(window), {"sc_Subclass", "Window handle is already subclassed"});
  // otherWindow is a real window of this process that has not been hooked.
  expectError(hook.AddMsg(otherWindow, window_message::kSize), {"zMap_hWnd", "Window handle isn't subclassed"});
  expectError(hook.UnSubclass(otherWindow), {"sc_UnSubclass", "Window handle isn't subclassed"});

  // 32 messages fit (a repeated one takes no room); the 33rd does not.
  for (uint32_t message = 0x400; message < 0x400 + ShadowMessageHook::kMsgEntries; ++message) {
    ASSERT_TRUE(hook.AddMsg(window, message));
    ASSERT_TRUE(hook.AddMsg(window, message));
  }
  // The table is full, so any new message overflows it.
  expectError(hook.AddMsg(window, window_message::kSize),
              {"zAddMsg",
               "Message table overflow. Either increase the value of Const MSG_ENTRIES or use ALL_MESSAGES instead of "
               "specific message values"});
  // Deleting one entry frees a slot, which kSize then takes.
  ASSERT_TRUE(hook.DelMsg(window, 0x401));
  ASSERT_TRUE(hook.AddMsg(window, window_message::kSize));
  // Message values appear in hex after an &H prefix. 0x401 was already deleted, and the other two
  // were never added.
  expectError(hook.DelMsg(window, 0x401), {"zDelMsg", "Message &H401 not found in table"});
  expectError(hook.DelMsg(window, window_message::kThemeChanged), {"zDelMsg", "Message &H31A not found in table"});
  expectError(hook.DelMsg(window, window_message::kWindowPosChanged), {"zDelMsg", "Message &H47 not found in table"});
}

// A window at all, then one of this process, then one not hooked yet: the first check that fails
// names the fault.
TEST_F(ShadowHookTest, RefusesWindowsThatAreNotThereNotOursOrHookedAlready) {
  ASSERT_TRUE(hook.Subclass(window));
  auto closed = MakeFormAt(100, 100);
  const WindowHandle closedWindow = closed->EnsureWindow();
  closed->Close();
  struct Row {
    const char* name;
    WindowHandle window;
    const char* message;
  };
  const Row rows[] = {
      {"no handle", 0, "Invalid window handle"},
      {"a closed form's window", closedWindow, "Invalid window handle"},
      {"another program's window", ws.OtherProgramsWindow(), "Window handle belongs to another process"},
      {"hooked already", window, "Window handle is already subclassed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The list is cleared for each row so that each row is judged on its own single error.
    errors.clear();
    EXPECT_FALSE(hook.Subclass(row.window));
    EXPECT_EQ(errors, (std::vector<HookError>{{"sc_Subclass", row.message}}));
  }
  // The refused calls leave the hooked window still hooked.
  EXPECT_TRUE(hook.Subclassed(window));
}

TEST_F(ShadowTest, HookHandsOnOnlyTheMessagesOfItsTable) {
  std::vector<uint32_t> seen;
  // The error callback fails the test, so every call to the hook here must succeed.
  ShadowMessageHook hook(
      ws, [](const std::string&, const std::string&) { FAIL() << "no error expected"; },
      [&](WindowHandle, const WindowMessage& message) { seen.push_back(message.message); }, nullptr);
  form = MakeFormAt(100, 100);
  const WindowHandle window = form->EnsureWindow();
  ASSERT_TRUE(hook.Subclass(window));
  ASSERT_TRUE(hook.AddMsg(window, window_message::kSize));
  ASSERT_TRUE(hook.AddMsg(window, window_message::kThemeChanged));
  form->Show();                 // position and show messages only
  Place(*form, 0, 0, 120, 90);  // position, move and size
  // Only kSize and kThemeChanged are in the table, so kDisplayChange is dropped and the show and
  // position messages never reach the callback.
  ws.SendSystemMessage(window, window_message::kThemeChanged);
  ws.SendSystemMessage(window, window_message::kDisplayChange);
  EXPECT_EQ(seen, (std::vector<uint32_t>{window_message::kSize, window_message::kThemeChanged}));

  seen.clear();
  // kAllMessages hands on every message.
  ASSERT_TRUE(hook.AddMsg(window, ShadowMessageHook::kAllMessages));
  ws.SendSystemMessage(window, window_message::kDisplayChange);
  // Deleting kAllMessages empties the whole table, so the kSize added earlier is no longer handed
  // on either.
  ASSERT_TRUE(hook.DelMsg(window, ShadowMessageHook::kAllMessages));
  ws.SendSystemMessage(window, window_message::kSize);
  EXPECT_EQ(seen, (std::vector<uint32_t>{window_message::kDisplayChange}));

  // Unhooking stops all delivery even with kSize in the table.
  ASSERT_TRUE(hook.AddMsg(window, window_message::kSize));
  ASSERT_TRUE(hook.UnSubclass(window));
  ws.SendSystemMessage(window, window_message::kSize);
  EXPECT_EQ(seen.size(), 1u);
}

// ---- Release

TEST_F(ShadowTest, EndsWithItsFormAndCallsNothingAfterwards) {
  ASSERT_NO_FATAL_FAILURE(ShowInstallerForm());
  const WindowHandle shadowWindow = shadow->ShadowWindow();
  form->Close();
  EXPECT_TRUE(ws.Window(shadowWindow)->destroyed);
  EXPECT_EQ(shadow->ShadowWindow(), 0u);
  // Setters called after the form is gone must do nothing and report nothing.
  shadow->SetDepth(3);
  shadow->SetTransparency(1);
  // The form is released before the shadow here, the reverse of the fixture's teardown order.
  form.reset();
  shadow.reset();
  EXPECT_TRUE(ws.Dialogs().empty());
}

TEST_F(ShadowTest, ReleasedBeforeItsFormTakesItsWindowAndStopsWatching) {
  ASSERT_NO_FATAL_FAILURE(ShowInstallerForm());
  const WindowHandle shadowWindow = shadow->ShadowWindow();
  // Releasing the shadow while its form lives must destroy its window and stop it watching the
  // form.
  shadow.reset();
  EXPECT_TRUE(ws.Window(shadowWindow)->destroyed);
  // The form's messages reach nobody any more (the sanitizers watch for a late call).
  Place(*form, 10, 10, 300, 200);
  form->Hide();
  form->Show();
  ws.SetDisplayBitsPerPixel(8);
  ws.SetDisplayBitsPerPixel(32);
  ws.SendSystemMessage(form->Window(), window_message::kThemeChanged);
  // Neither the regained display depth nor the other messages made a new layered window.
  EXPECT_EQ(LayeredWindows().size(), 1u);
  EXPECT_TRUE(ws.Dialogs().empty());
}

}  // namespace
}  // namespace tarvix
