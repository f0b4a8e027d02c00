// Painting of the form runtime: order and clipping, the windowless controls' origin and clip box,
// dirty-rectangle repaints, labels, shapes, twips and pixels, screenshots.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "form_test_support.h"
#include "platform/form.h"

namespace tarvix {
namespace {

using form_test::ColorAt;
using form_test::FormTest;
using form_test::AddProbe;
using form_test::Place;
using form_test::ProbeControl;
using form_test::Px;

// Colour references with red in the low byte, the layout ColorAt returns, so kRed is 0x0000FF and
// kBlue is 0xFF0000.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kRed = 0x0000FF;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kGreen = 0x00FF00;

// Adds a filled panel placed in whole pixels; Place turns each pixel count into twips (15 per
// pixel) before the move.
Panel& AddPanel(Container& parent, const char* name, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t color) {
  auto& panel = parent.Add(std::make_unique<Panel>(name));
  Place(panel, x, y, w, h);
  panel.SetBackColor(static_cast<int32_t>(color));
  return panel;
}

using FormPaint = FormTest;

// The outer panel covers form pixels 10 to 50. The inner one starts 30 pixels into it, at form
// pixel 40, and is 40 wide, so it would reach 80; only 40 to 50 may show blue.
TEST_F(FormPaint, ChildPanelIsClippedToItsParent) {
  auto form = MakeForm(100, 100);
  Panel& outer = AddPanel(*form, "picOuter", 10, 10, 40, 40, kRed);
  AddPanel(outer, "picInner", 30, 30, 40, 40, kBlue);  // reaches 20 pixels past the outer panel
  form->Show();
  const c32bppDIB& buffer = form->BackBuffer();
  EXPECT_EQ(ColorAt(buffer, 45, 45), kBlue);   // inner, inside outer
  EXPECT_EQ(ColorAt(buffer, 35, 35), kRed);    // outer only
  EXPECT_EQ(ColorAt(buffer, 55, 55), kWhite);  // inner's rectangle, outside outer
  EXPECT_EQ(ColorAt(buffer, 75, 75), kWhite);
  EXPECT_EQ(ColorAt(buffer, 5, 5), kWhite);
}

// Pixel (30, 30) lies where both panels overlap (20 to 40), so its colour shows which is on top;
// (10, 10) and (50, 50) each lie under one panel only and must not change.
TEST_F(FormPaint, LaterChildrenAndZOrderDecideWhatIsOnTop) {
  struct Case {
    const char* name;
    int zOrderOfFirst;  // -1: none
    uint32_t expected;
  };
  const Case cases[] = {
      {"added last is in front", -1, kBlue},
      {"first brought to the front", 0, kRed},
      {"second sent to the back equals first in front", 1, kBlue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = MakeForm(60, 60);
    Panel& first = AddPanel(*form, "picA", 0, 0, 40, 40, kRed);
    Panel& second = AddPanel(*form, "picB", 20, 20, 40, 40, kBlue);
    // ZOrder(0) moves the first panel in front of the second, so red wins the overlap; ZOrder(1)
    // leaves blue on top.
    if (c.zOrderOfFirst == 0) first.ZOrder(0);
    if (c.zOrderOfFirst == 1) first.ZOrder(1);
    (void)second;
    form->Show();
    EXPECT_EQ(ColorAt(form->BackBuffer(), 30, 30), c.expected);
    EXPECT_EQ(ColorAt(form->BackBuffer(), 10, 10), kRed);
    EXPECT_EQ(ColorAt(form->BackBuffer(), 50, 50), kBlue);
  }
}

// With BorderStyle 1 the frame is one pixel wide: the 30-pixel panel at 10 has frame pixels at 10
// and 39, and its client area starts at 11.
TEST_F(FormPaint, BorderedPanelDrawsItsFrameAndInsetsItsChildren) {
  auto form = MakeForm(60, 60);
  Panel& panel = AddPanel(*form, "picBox", 10, 10, 30, 30, kRed);
  panel.SetBorderStyle(1);
  // Placed at client (0, 0), this 5-pixel panel lands on form pixels 11 to 15, so 15 is blue and
  // 16 is the outer red.
  AddPanel(panel, "picInside", 0, 0, 5, 5, kBlue);
  form->Show();
  const c32bppDIB& buffer = form->BackBuffer();
  // A value with the high bit set names a system colour by its low bits, here index 6.
  const uint32_t frame = ResolveSystemColor(static_cast<int32_t>(0x80000006));
  EXPECT_EQ(ColorAt(buffer, 10, 10), frame);
  EXPECT_EQ(ColorAt(buffer, 39, 25), frame);
  EXPECT_EQ(ColorAt(buffer, 11, 11), kBlue);  // the client area starts inside the frame
  EXPECT_EQ(ColorAt(buffer, 15, 15), kBlue);
  EXPECT_EQ(ColorAt(buffer, 16, 16), kRed);
  EXPECT_EQ(panel.ClientOriginInForm(), (Point{11, 11}));
}

// The panel spans form pixels 10 to 60; the probe starts at form pixel 40 and is 40 wide, so only
// pixels 40 to 59 of it lie inside the panel.
TEST_F(FormPaint, WindowlessControlDrawsFromItsTopLeftInsideItsClipBox) {
  auto form = MakeForm(100, 100);
  Panel& panel = AddPanel(*form, "picHolder", 10, 10, 50, 50, kRed);
  auto& probe = AddProbe(panel, "pngProbe", 30, 30, 40, 40);  // the panel shows its top-left 20 x 20
  probe.fill = kGreen;
  form->Show();
  ASSERT_EQ(probe.clips.size(), 1u);
  EXPECT_EQ(probe.clips[0], (Rect{0, 0, 20, 20}));  // control pixels
  const c32bppDIB& buffer = form->BackBuffer();
  EXPECT_EQ(ColorAt(buffer, 40, 40), kGreen);  // control (0, 0)
  EXPECT_EQ(ColorAt(buffer, 59, 59), kGreen);
  EXPECT_EQ(ColorAt(buffer, 39, 39), kRed);
  EXPECT_EQ(ColorAt(buffer, 60, 60), kWhite);  // drawn past the panel: clipped away
  EXPECT_EQ(ColorAt(buffer, 65, 45), kWhite);

  // A repaint of part of the control passes that part only.
  probe.clips.clear();
  // Form pixels 45 to 50 and 42 to 48, less the control's form origin (40, 40), give the control
  // rectangle {5, 2, 10, 8}.
  form->InvalidateArea({45, 42, 50, 48});
  form->PaintNow();
  ASSERT_EQ(probe.clips.size(), 1u);
  EXPECT_EQ(probe.clips[0], (Rect{5, 2, 10, 8}));
}

TEST_F(FormPaint, OneControlInvalidatedRepaintsAndPresentsOnlyItsRectangle) {
  auto form = MakeForm(200, 100);
  auto& left = AddProbe(*form, "pngLeft", 10, 10, 30, 30);
  auto& right = AddProbe(*form, "pngRight", 100, 10, 30, 30);
  form->Show();
  ws.PumpEvents();
  HeadlessWindowSystem::WindowRecord* record = ws.Window(form->Window());
  ASSERT_NE(record, nullptr);
  record->presented.clear();
  left.clips.clear();
  right.clips.clear();

  // As a fade tick does: the control asks its host, the system's paint follows.
  left.Host().InvalidateControl();
  ws.PumpEvents();
  ASSERT_EQ(record->presented.size(), 1u);
  EXPECT_EQ(record->presented[0], (Rect{10, 10, 40, 40}));
  EXPECT_EQ(left.clips.size(), 1u);
  EXPECT_TRUE(right.clips.empty());

  // Two controls invalidated before one paint: one box around both, painted once.
  record->presented.clear();
  // Moving by 2 pixels makes both the old rectangle (10 to 40) and the new one (12 to 42) dirty;
  // their union is {10, 10, 42, 40}.
  left.Move(Px(12), Px(10), Px(30), Px(30));
  form->PaintNow();
  ASSERT_EQ(record->presented.size(), 1u);
  EXPECT_EQ(record->presented[0], (Rect{10, 10, 42, 40}));
  record->presented.clear();
  ws.PumpEvents();  // the system's own paint of that area finds nothing dirty left
  // Whatever the later pump presents, it must be the same union, never a second, different area.
  for (const Rect& shown : record->presented) EXPECT_EQ(shown, (Rect{10, 10, 42, 40}));
}

TEST_F(FormPaint, HidingANodeUncoversWhatIsBehindIt) {
  auto form = MakeForm(50, 50);
  Panel& panel = AddPanel(*form, "picCover", 10, 10, 20, 20, kRed);
  form->Show();
  EXPECT_EQ(ColorAt(form->BackBuffer(), 15, 15), kRed);
  // Hiding marks the panel's area dirty, so the next paint shows the form's white there again.
  panel.SetVisible(false);
  form->PaintNow();
  EXPECT_EQ(ColorAt(form->BackBuffer(), 15, 15), kWhite);
  panel.SetVisible(true);
  form->PaintNow();
  EXPECT_EQ(ColorAt(form->BackBuffer(), 15, 15), kRed);
}

// The opaque label fills its 100 by 30 box with white; with BackStyle 0 the clear label leaves the
// form's blue showing through.
TEST_F(FormPaint, LabelsFillOnlyWhenOpaqueAndDrawTheirText) {
  auto form = MakeForm(200, 60);
  form->SetBackColor(static_cast<int32_t>(kBlue));
  auto& opaque = form->Add(std::make_unique<Label>("lblOpaque"));
  Place(opaque, 0, 0, 100, 30);
  opaque.SetBackColor(static_cast<int32_t>(kWhite));
  opaque.SetForeColor(static_cast<int32_t>(kRed));
  opaque.SetCaption("ABC");
  auto& clear = form->Add(std::make_unique<Label>("lblClear"));
  Place(clear, 100, 0, 100, 30);
  clear.SetBackStyle(0);
  clear.SetForeColor(static_cast<int32_t>(kRed));
  clear.SetCaption("ABC");
  form->Show();
  const c32bppDIB& buffer = form->BackBuffer();
  // (99, 29) and (199, 29) are the bottom-right pixels of each label, corners where the caption
  // text does not reach.
  EXPECT_EQ(ColorAt(buffer, 99, 29), kWhite);
  EXPECT_EQ(ColorAt(buffer, 199, 29), kBlue);
  // Counts red pixels in one label's 100 by 30 box; equal counts show the text is drawn the same
  // over either background.
  auto countRed = [&](int32_t x0) {
    int red = 0;
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = x0; x < x0 + 100; ++x) red += ColorAt(buffer, x, y) == kRed ? 1 : 0;
    return red;
  };
  EXPECT_GT(countRed(0), 0);
  EXPECT_EQ(countRed(0), countRed(100));  // the same text either way
}

TEST_F(FormPaint, AutoSizedLabelTakesItsTextSizeAtOnce) {
  auto form = MakeForm(300, 100);
  auto& label = form->Add(std::make_unique<Label>("lblCap"));
  Place(label, 10, 10, 5, 5);
  label.SetAutoSize(true);
  label.SetCaption("安装 Tarvix");
  const Size text = ws.MeasureText(label.Font(), "安装 Tarvix", text_format::kLeft, 0);
  ASSERT_GT(text.width, 0);
  // AutoSize converts the measured pixel size into twips at once, with no paint in between.
  EXPECT_EQ(label.Width(), Px(text.width));
  EXPECT_EQ(label.Height(), Px(text.height));
  label.SetCaption("安装");
  EXPECT_EQ(label.Width(), Px(ws.MeasureText(label.Font(), "安装", text_format::kLeft, 0).width));

  // Wrapping keeps the width and takes the height of the wrapped lines.
  label.SetWordWrap(true);
  Place(label, 10, 10, 20, 5);
  label.SetCaption("安装安装安装安装");
  // The wrapped measurement is taken at the label's 20-pixel width, so its height covers every
  // wrapped line.
  const Size wrapped = ws.MeasureText(label.Font(), "安装安装安装安装", text_format::kWordWrap, 20);
  EXPECT_EQ(label.Width(), Px(20));
  EXPECT_EQ(label.Height(), Px(wrapped.height));
  EXPECT_GT(wrapped.height, text.height);
}

// A 2-pixel border on a shape at 10 to 40 by 10 to 30 colours pixels 10 and 11 on the left and 38
// and 39 on the right, and leaves the inside white.
TEST_F(FormPaint, ShapeDrawsAnOutlineOnly) {
  auto form = MakeForm(60, 60);
  auto& shape = form->Add(std::make_unique<Shape>("shpBox"));
  Place(shape, 10, 10, 30, 20);
  shape.SetBorderColor(static_cast<int32_t>(kRed));
  shape.SetBorderWidth(2);
  form->Show();
  const c32bppDIB& buffer = form->BackBuffer();
  EXPECT_EQ(ColorAt(buffer, 10, 10), kRed);
  EXPECT_EQ(ColorAt(buffer, 11, 11), kRed);
  EXPECT_EQ(ColorAt(buffer, 12, 12), kWhite);
  EXPECT_EQ(ColorAt(buffer, 39, 29), kRed);
  EXPECT_EQ(ColorAt(buffer, 40, 30), kWhite);
  EXPECT_EQ(ColorAt(buffer, 25, 20), kWhite);
}

TEST_F(FormPaint, SystemColoursResolveThroughTheWindowSystem) {
  // Index 15 (0x0F) goes through the window system; a value without the high bit is returned
  // unchanged.
  EXPECT_EQ(ResolveSystemColor(static_cast<int32_t>(0x8000000F)), ws.SystemColor(15));
  EXPECT_EQ(ResolveSystemColor(static_cast<int32_t>(0x80000005)), ws.SystemColor(5));
  EXPECT_EQ(ResolveSystemColor(0x00123456), 0x123456u);
}

// Each edge is divided by 15 and rounded on its own, so a shared twip edge always lands on the
// same pixel.
TEST_F(FormPaint, PixelRectRoundsEachEdgeSoNeighboursTouch) {
  struct Case {
    double left, width;
    int32_t pixelLeft, pixelRight;
  };
  const Case cases[] = {
      {0, 150, 0, 10},
      {7.5, 15, 0, 2},        // 0.5 rounds to even (0), 1.5 to 2
      {22.5, 15, 2, 2},       // 1.5 -> 2, 2.5 -> 2: an empty pixel rectangle
      {-22.5, 30, -2, 0},
      {1000, 1000, 67, 133},  // 66.67 -> 67, 133.33 -> 133
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left);
    Panel panel("picTwips");
    panel.Move(c.left, c.left, c.width, c.width);
    const Rect r = panel.PixelRect();
    EXPECT_EQ(r.left, c.pixelLeft);
    EXPECT_EQ(r.right, c.pixelRight);
    EXPECT_EQ(r.top, c.pixelLeft);
    EXPECT_EQ(r.bottom, c.pixelRight);
  }
  // Neighbours in twips are neighbours in pixels, fractions or not.
  Panel a("picA"), b("picB");
  a.Move(0, 0, 1007, 100);
  b.Move(1007, 0, 500, 100);
  // 1007 / 15 is 67.13 for both a's right edge and b's left edge, so both round to 67.
  EXPECT_EQ(a.PixelRect().right, b.PixelRect().left);
}

TEST_F(FormPaint, ScreenshotIsAnOpaquePngOfTheBackBuffer) {
  auto form = MakeForm(40, 30);
  AddPanel(*form, "picMark", 5, 5, 10, 10, kRed);
  form->Show();
  // What GDI leaves: alpha 0 in the back buffer.
  const c32bppDIB& buffer = form->BackBuffer();
  // Zeroes the alpha byte of each row's first pixel, so pixel (0, 0) checks that the screenshot
  // makes pixels opaque.
  for (int32_t y = 0; y < buffer.Height(); ++y) buffer.Row(y)[3] = 0;
  std::vector<uint8_t> png;
  ASSERT_TRUE(form->Screenshot(png));
  c32bppDIB shot;
  // Decoding the PNG back into a DIB checks the stream as a real image of the same size, not just
  // its bytes.
  ASSERT_TRUE(shot.LoadPicture_Stream(png));
  ASSERT_EQ(shot.Width(), 40);
  ASSERT_EQ(shot.Height(), 30);
  int32_t alpha = 0;
  EXPECT_EQ(static_cast<uint32_t>(shot.GetPixel(7, 7, &alpha)), kRed);
  EXPECT_EQ(alpha, 255);
  EXPECT_EQ(static_cast<uint32_t>(shot.GetPixel(0, 0, &alpha)), kWhite);
  EXPECT_EQ(alpha, 255);
}

}  // namespace
}  // namespace tarvix
