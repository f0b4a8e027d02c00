// The image control's layout and painting: where the image is drawn and with what, checked by the
// back buffer's pixels against the engine itself drawing with the arguments the control should
// pass; what a partial repaint draws; AutoSize; opacity 0; the shadow's opacity and clipping; the
// render buffer of AutoRedraw; grey scale and lightness at paint time only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "imagecontrol/png_image.h"
#include "png_image_test_support.h"

namespace tarvix {
namespace {

using namespace png_image_test;

constexpr Point kControlAt{10, 10};  // where the scenes put the control on the form
constexpr int32_t kFormSize = 200;

// How the shadow is made: while painting (small images at their own size), once from the image
// as drawn, or, for a rotated image, once from the upright image at its drawn size and turned
// with it when painted. Made either way, the shadow reaches its depth beyond each edge of the
// image and is drawn at its own size.
enum class ShadowKind { kNone, kWhilePainting, kPrebuilt, kRotated };

// A control showing `picture`, and what its paint should draw (control pixels).
struct Scene {
  const char* name;
  Picture picture;
  int32_t width, height, scaleMethod;
  // The image as drawn: Render(dc, x, y, w, h) at full size, or about (x, y) when rotated.
  int32_t x, y, w, h;
  int32_t opacity = 100;
  int32_t grayScale = 0;
  float light = 0;
  int32_t rotation = 0;  // RotateEnabled when not 0
  ShadowKind shadow = ShadowKind::kNone;
  Point shadowAt{};  // kWhilePainting: where the shadow is drawn
  int32_t shadowOpacity = 50;
  Point shadowOffset{2, 2};
  Point userOffset{};
  int32_t hitTest = 0;
};

std::vector<Scene> Scenes() {
  const Picture letter = LetterPicture(50, 20);
  const Picture wide = LetterPicture(130, 20, kRed);
  std::vector<Scene> scenes;
  scenes.push_back({.name = "own size, centred", .picture = letter, .width = 100, .height = 100, .scaleMethod = 3,
                    .x = 25, .y = 40, .w = 50, .h = 20});
  scenes.push_back({.name = "own size in a smaller control: at (0, 0), cut", .picture = letter, .width = 40,
                    .height = 10, .scaleMethod = 3, .x = 0, .y = 0, .w = 50, .h = 20});
  scenes.push_back({.name = "stretched", .picture = letter, .width = 60, .height = 30, .scaleMethod = 1, .x = 0,
                    .y = 0, .w = 60, .h = 30});
  scenes.push_back({.name = "fitted", .picture = letter, .width = 100, .height = 100, .scaleMethod = 0, .x = 0,
                    .y = 30, .w = 100, .h = 40});
  scenes.push_back({.name = "opacity, grey scale and lightness", .picture = letter, .width = 100, .height = 100,
                    .scaleMethod = 3, .x = 25, .y = 40, .w = 50, .h = 20, .opacity = 50, .grayScale = 4,
                    .light = 20});
  scenes.push_back({.name = "rotated about the centre", .picture = letter, .width = 60, .height = 60,
                    .scaleMethod = 3, .x = 30, .y = 30, .w = 50, .h = 20, .rotation = 90});
  scenes.push_back({.name = "rotated, larger than the control", .picture = letter, .width = 40, .height = 40,
                    .scaleMethod = 3, .x = 20, .y = 20, .w = 50, .h = 20, .rotation = -45});
  scenes.push_back({.name = "small shadow drawn while painting, at opacity 50 x 50", .picture = letter, .width = 100,
                    .height = 100, .scaleMethod = 3, .x = 25, .y = 40, .w = 50, .h = 20, .opacity = 50,
                    .shadow = ShadowKind::kWhilePainting, .shadowAt = {25, 40}});
  scenes.push_back({.name = "shadow of a stretched image, prebuilt; the image offset by the user", .picture = letter,
                    .width = 80, .height = 40, .scaleMethod = 1, .x = 5, .y = 7, .w = 80, .h = 40,
                    .shadow = ShadowKind::kPrebuilt, .shadowOffset = {4, -3}, .userOffset = {5, 7}});
  scenes.push_back({.name = "shadow of a rotated image, turned with it", .picture = letter, .width = 60,
                    .height = 60, .scaleMethod = 3, .x = 30, .y = 30, .w = 50, .h = 20, .grayScale = 3,
                    .rotation = 90, .shadow = ShadowKind::kRotated, .shadowOffset = {3, 1}, .hitTest = 3});
  scenes.push_back({.name = "shadow of an image wider than 128, prebuilt", .picture = wide, .width = 150,
                    .height = 40, .scaleMethod = 3, .x = 10, .y = 10, .w = 130, .h = 20,
                    .shadow = ShadowKind::kPrebuilt, .shadowOpacity = 80});
  return scenes;
}

// What the scene's paint should give: the engine drawing the control's image and shadow with the
// arguments of the control's paint, on a white canvas the size of the form.
void DrawExpected(const Scene& scene, Canvas& canvas) {
  c32bppDIB source;
  Bytes file = PngBytes(scene.picture);
  ASSERT_TRUE(source.LoadPicture_Stream(file));
  source.HighQualityInterpolation(true);  // StretchQuality is on for a new control
  const Rect box = Rect::FromSize(kControlAt.x, kControlAt.y, scene.width, scene.height);
  const DeviceContext dc = canvas.At(kControlAt.x, kControlAt.y, box);
  const int32_t shadowOpacity = scene.shadowOpacity * scene.opacity / 100;
  // A shadow image centred on the control, moved by the shadow offset.
  const auto drawCentred = [&](c32bppDIB& shadow) {
    shadow.Render(dc, scene.shadowOffset.x + (scene.width - shadow.Width()) / 2,
                  scene.shadowOffset.y + (scene.height - shadow.Height()) / 2, 0, 0, 0, 0, 0, 0, shadowOpacity, true,
                  false);
  };
  if (scene.shadow == ShadowKind::kWhilePainting) {
    source.RenderDropShadow_JIT(dc, scene.shadowAt.x, scene.shadowAt.y, 2, 0x404040, shadowOpacity);
  } else if (scene.shadow == ShadowKind::kRotated) {
    std::unique_ptr<c32bppDIB> resized;
    source.CopyImageTo(resized, scene.w, scene.h);
    ASSERT_NE(resized, nullptr);
    std::unique_ptr<c32bppDIB> shadow = resized->CreateDropShadow(2, 0x404040);
    ASSERT_NE(shadow, nullptr);
    shadow->Render(dc, scene.shadowOffset.x + scene.width / 2, scene.shadowOffset.y + scene.height / 2,
                   shadow->Width(), shadow->Height(), 0, 0, 0, 0, shadowOpacity, true, true, nullptr,
                   scene.grayScale - 1, 0, static_cast<float>(scene.rotation), true);
  } else if (scene.shadow == ShadowKind::kPrebuilt) {
    // The image as drawn, at full opacity, blurred.
    c32bppDIB drawn;
    ASSERT_TRUE(drawn.InitializeDIB(scene.w, scene.h));
    ASSERT_TRUE(source.Render(0, 0, 0, scene.w, scene.h, 0, 0, 0, 0, 100, true, true, &drawn));
    std::unique_ptr<c32bppDIB> shadow = drawn.CreateDropShadow(2, 0x404040);
    ASSERT_NE(shadow, nullptr);
    drawCentred(*shadow);
  }
  source.Render(dc, scene.x, scene.y, scene.w, scene.h, 0, 0, 0, 0, scene.opacity, true, true, nullptr,
                scene.grayScale - 1, scene.light, static_cast<float>(scene.rotation), scene.rotation != 0);
}

class PngImagePaint : public PngImageTest {
 protected:
  // The scene on a shown form, its control set up before the image is loaded.
  // The control may start at another size (grown by `grow` pixels both ways).
  PngImage& Show(const Scene& scene, bool autoRedraw, int32_t grow = 0) {
    form = MakeForm(kFormSize, kFormSize);
    PngImage& png =
        AddImage(*form, "pngTest", kControlAt.x, kControlAt.y, scene.width + grow, scene.height + grow);
    png.AutoSize(false);
    png.AutoRedraw(autoRedraw);
    png.ScaleMethod(scene.scaleMethod);
    png.Opacity(scene.opacity);
    png.grayScale(scene.grayScale);
    png.IntensityOffset(scene.light);
    if (scene.rotation != 0) {
      png.RotateEnabled(true);
      png.Rotation(scene.rotation);
    }
    png.ShadowOpacity(scene.shadowOpacity);
    png.ShadowEnabled(scene.shadow != ShadowKind::kNone);
    png.HitTest(scene.hitTest);
    Bytes file = PngBytes(scene.picture);
    EXPECT_TRUE(png.LoadImage_FromArray(file));
    int32_t x = scene.userOffset.x, y = scene.userOffset.y;
    int32_t shadowX = scene.shadowOffset.x, shadowY = scene.shadowOffset.y;
    png.OffsetImage(true, x, y, shadowX, shadowY);
    form->Show();
    return png;
  }
};

TEST_F(PngImagePaint, DrawsWithTheEnginesArgumentsForEachLayout) {
  for (bool autoRedraw : {false, true}) {
    for (const Scene& scene : Scenes()) {
      SCOPED_TRACE(std::string(scene.name) + (autoRedraw ? ", through the render buffer" : ""));
      Show(scene, autoRedraw);
      Canvas expected(kFormSize, kFormSize);
      DrawExpected(scene, expected);
      EXPECT_TRUE(SameColors(Painted(), expected.image, {0, 0, kFormSize, kFormSize}));
    }
  }
}

// A new size lays the image out again, remakes what was made from it, and repaints.
TEST_F(PngImagePaint, AResizedControlPaintsAsOneMadeAtItsNewSize) {
  for (bool autoRedraw : {false, true}) {
    for (const Scene& scene : Scenes()) {
      SCOPED_TRACE(std::string(scene.name) + (autoRedraw ? ", through the render buffer" : ""));
      PngImage& png = Show(scene, autoRedraw, 23);
      form->PaintNow();
      Place(png, kControlAt.x, kControlAt.y, scene.width, scene.height);
      Canvas expected(kFormSize, kFormSize);
      DrawExpected(scene, expected);
      EXPECT_TRUE(SameColors(Painted(), expected.image, {0, 0, kFormSize, kFormSize}));
    }
  }
}

// The custom size (scale method 4) comes from the stored set; the image is drawn at it, centred.
TEST_F(PngImagePaint, ACustomSizeFromTheStoredSetIsDrawnCentred) {
  Scene scene{.name = "custom size", .picture = LetterPicture(50, 20), .width = 100, .height = 100,
              .scaleMethod = 4, .x = 35, .y = 44, .w = 30, .h = 12};
  PropertyBag stored;
  stored.Write("Image", PngBytes(scene.picture));
  stored.Write("Scaler", int32_t{4});
  stored.Write("Props", png_props::kStretchQuality);  // AutoSize off
  stored.Write("ScaleCx", int32_t{30});
  stored.Write("ScaleCy", int32_t{12});
  form = StoredForm(ImageRecord("pngTest", kControlAt.x, kControlAt.y, 100, 100, stored), false, kFormSize, kFormSize);
  ASSERT_NE(form, nullptr);
  form->Show();
  Canvas expected(kFormSize, kFormSize);
  DrawExpected(scene, expected);
  EXPECT_TRUE(SameColors(Painted(), expected.image, {0, 0, kFormSize, kFormSize}));
}

// A repaint of part of the control draws the part of the image inside it and nothing more, where
// the image is drawn at its own size or copied from the render buffer; the pixels are those of a
// whole repaint.
TEST_F(PngImagePaint, APartialRepaintDrawsOnlyTheExposedPartOfTheImage) {
  const Picture letter = LetterPicture(50, 20);
  struct Row {
    const char* name;
    bool autoRedraw;
    int32_t scaleMethod;
    Rect dirty;     // form pixels
    Rect expected;  // the area drawn, control pixels
  };
  // The control is 100 x 100 at (10, 10); at its own size the image covers (25, 40) - (75, 60).
  const Row rows[] = {
      {"own size", false, 3, {40, 55, 50, 80}, {30, 45, 40, 60}},
      {"own size, from the render buffer", true, 3, {40, 55, 50, 80}, {30, 45, 40, 60}},
      {"stretched, from the render buffer", true, 1, {40, 55, 50, 80}, {30, 45, 40, 70}},
      {"own size, the dirty area across the image's corner", false, 3, {5, 5, 40, 55}, {25, 40, 30, 45}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Scene scene{.name = row.name, .picture = letter, .width = 100, .height = 100, .scaleMethod = row.scaleMethod,
                .x = 0, .y = 0, .w = 0, .h = 0};
    PngImage& png = Show(scene, row.autoRedraw);
    form->PaintNow();
    const std::vector<uint32_t> whole = Colors(form->BackBuffer());
    form->InvalidateArea(row.dirty);
    form->PaintNow();
    EXPECT_EQ(Colors(form->BackBuffer()), whole);

    // What the control draws, asked directly with the clip box its host gives it.
    Canvas canvas(kFormSize, kFormSize);
    const Rect clip = row.dirty.Intersect(png.PixelRect()).Offset(-kControlAt.x, -kControlAt.y);
    CaptureRecorder recorder;
    png.OnPaint(canvas.At(kControlAt.x, kControlAt.y), clip);
    EXPECT_EQ(recorder.areas, std::vector<Rect>{row.expected});
  }
}

TEST_F(PngImagePaint, AClipBoxMissingTheImageDrawsNeitherImageNorShadow) {
  // A 20 x 10 image at its own size in the middle of a 100 x 100 control, its shadow 30 pixels
  // to the right: (40, 45) - (60, 55) holds the image, (70, 47) - (90, 57) only shadow.
  form = MakeForm(120, 120);
  PngImage& png = AddImage(*form, "pngTest", 0, 0, 100, 100);
  png.AutoSize(false);
  png.ScaleMethod(3);
  png.ShadowEnabled(true);
  png.ShadowOpacity(100);
  png.OffsetShadow(30, 2);
  Bytes file = PngBytes(SolidPicture(20, 10, Opaque(kRed)));
  ASSERT_TRUE(png.LoadImage_FromArray(file));
  form->Show();
  EXPECT_EQ(PixelAt(50, 50), kRed);
  ASSERT_NE(PixelAt(80, 52), kWhite);  // shadow, after a repaint of the whole control

  const Rect shadowOnly{75, 50, 85, 55};
  form->InvalidateArea(shadowOnly);
  form->PaintNow();
  EXPECT_TRUE(AllColor(form->BackBuffer(), shadowOnly, kWhite));
  EXPECT_NE(PixelAt(72, 52), kWhite);  // outside the repainted area the shadow stays

  // Asked directly with that clip box, the control draws nothing at all.
  Canvas canvas(120, 120);
  CaptureRecorder recorder;
  png.OnPaint(canvas.At(0, 0), shadowOnly);
  EXPECT_TRUE(recorder.areas.empty());
  EXPECT_TRUE(AllColor(canvas.image, {0, 0, 120, 120}, kWhite));
}

TEST_F(PngImagePaint, OpacityZeroDrawsNothingYetTheImageStillTakesTheMouse) {
  form = MakeForm(120, 120);
  PngImage& png = AddImage(*form, "pngTest", 10, 10, 100, 100);
  png.AutoSize(false);
  png.ScaleMethod(3);
  png.HitTest(3);  // exactly the image's opaque pixels
  png.ShadowEnabled(true);
  png.Opacity(0);
  int entered = 0;
  png.MouseEnter = [&] { ++entered; };
  Bytes file = PngBytes(LetterPicture(50, 20));
  ASSERT_TRUE(png.LoadImage_FromArray(file));
  form->Show();
  EXPECT_TRUE(AllColor(Painted(), {0, 0, 120, 120}, kWhite));

  ws.MoveMouse({10 + 25 + 1, 10 + 40 + 1});  // outside the letter
  EXPECT_EQ(entered, 0);
  ws.MoveMouse({10 + 25 + 12, 10 + 40 + 5});  // on its stem
  EXPECT_EQ(entered, 1);
}

TEST_F(PngImagePaint, AutoSizeGivesTheControlTheDrawnSize) {
  const Picture letter = LetterPicture(50, 20);
  struct Row {
    const char* name;
    int32_t scaleMethod;
    bool rotate;
    int32_t width, height;
  };
  const Row rows[] = {
      {"own size", 3, false, 50, 20},
      {"fitted into the control first", 0, false, 100, 40},
      {"rotated: the square of the diagonal", 3, true, 54, 54},  // round(sqrt(50^2 + 20^2))
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    form = MakeForm(kFormSize, kFormSize);
    PngImage& png = AddImage(*form, "pngTest", 10, 10, 100, 100);
    ASSERT_TRUE(png.AutoSize());  // a new control sizes itself
    png.ScaleMethod(row.scaleMethod);
    png.RotateEnabled(row.rotate);
    Bytes file = PngBytes(letter);
    ASSERT_TRUE(png.LoadImage_FromArray(file));
    EXPECT_EQ(png.PixelRect(), Rect::FromSize(10, 10, row.width, row.height));
    form->Show();
    if (!row.rotate) {
      // Drawn from the control's top-left: the middle of the letter's stem, and left of it.
      EXPECT_EQ(PixelAt(10 + row.width * 3 / 10, 10 + row.height / 2), kBlue);
      EXPECT_EQ(PixelAt(10 + row.width / 10, 10 + row.height / 2), kWhite);
    }
  }

  // A control shown before it has an image keeps its size (there is nothing to size it to), so
  // an image that arrives later is still fitted into it.
  form = MakeForm(kFormSize, kFormSize);
  PngImage& png = AddImage(*form, "pngTest", 10, 10, 100, 100);
  form->Show();
  EXPECT_EQ(png.PixelRect(), Rect::FromSize(10, 10, 100, 100));
  Bytes file = PngBytes(letter);
  ASSERT_TRUE(png.LoadImage_FromArray(file));
  EXPECT_EQ(png.PixelRect(), Rect::FromSize(10, 10, 100, 40));
}

TEST_F(PngImagePaint, GreyScaleAndLightnessAreAppliedWhenPaintingOnly) {
  const Scene scene{.name = "stretched", .picture = LetterPicture(50, 20), .width = 80, .height = 40,
                    .scaleMethod = 1, .x = 0, .y = 0, .w = 80, .h = 40};
  for (bool autoRedraw : {false, true}) {
    SCOPED_TRACE(autoRedraw ? "through the render buffer" : "direct");
    PngImage& png = Show(scene, autoRedraw);
    const Rect area{0, 0, kFormSize, kFormSize};
    Canvas plain(kFormSize, kFormSize);
    DrawExpected(scene, plain);
    ASSERT_TRUE(SameColors(Painted(), plain.image, area));

    Scene grey = scene;
    grey.grayScale = 2;
    grey.light = -30;
    png.grayScale(grey.grayScale);
    png.IntensityOffset(grey.light);
    Canvas greyed(kFormSize, kFormSize);
    DrawExpected(grey, greyed);
    EXPECT_TRUE(SameColors(Painted(), greyed.image, area));
    EXPECT_EQ(PixelOf(png.SourceImage(), 10, 10), Opaque(kBlue));

    // Back to colour: nothing of the grey was kept in the derived images.
    png.grayScale(0);
    png.IntensityOffset(0);
    EXPECT_TRUE(SameColors(Painted(), plain.image, area));
  }
}

// A setting changed while the image is shown reaches every derived image (render buffer, shadow
// image, layout): the control then paints as one given that setting before its image was loaded.
TEST_F(PngImagePaint, SettingsChangedWhileShownPaintLikeSettingsMadeBeforeLoading) {
  struct Row {
    const char* name;
    std::function<void(PngImage&)> change;
  };
  const Row rows[] = {
      {"Mirror", [](PngImage& p) { p.Mirror(3); }},
      {"InversedImage", [](PngImage& p) { p.InversedImage(true); }},
      {"MaskUsed, top-left", [](PngImage& p) { p.MaskUsed(2); }},
      {"MaskUsed, bottom-right", [](PngImage& p) { p.MaskUsed(5); }},
      {"rotation", [](PngImage& p) { p.RotateEnabled(true); p.Rotation(30); }},
      {"ScaleMethod stretch", [](PngImage& p) { p.ScaleMethod(1); }},
      {"ScaleMethod fit", [](PngImage& p) { p.ScaleMethod(0); }},
      {"stretched without high quality", [](PngImage& p) { p.ScaleMethod(1); p.StretchQuality(false); }},
      {"stretched with a shadow, without high quality", [](PngImage& p) {
         p.ScaleMethod(1);
         p.ShadowEnabled(true);
         p.StretchQuality(false);
       }},
      {"Opacity", [](PngImage& p) { p.Opacity(40); }},
      {"grayScale and IntensityOffset", [](PngImage& p) { p.grayScale(5); p.IntensityOffset(-50); }},
      {"shadow while painting", [](PngImage& p) { p.ShadowEnabled(true); }},
      {"shadow colour, depth and offset", [](PngImage& p) {
         p.ShadowEnabled(true);
         p.ShadowColor(static_cast<int32_t>(kRed));
         p.ShadowDepth(5);
         p.ShadowOffsetX(-4);
       }},
      {"prebuilt shadow of a stretched image", [](PngImage& p) {
         p.ScaleMethod(1);
         p.ShadowEnabled(true);
         p.ShadowColor(static_cast<int32_t>(kBlue));
         p.ShadowDepth(4);
       }},
      {"rotated with a shadow", [](PngImage& p) {
         p.ShadowEnabled(true);
         p.RotateEnabled(true);
         p.Rotation(-45);
       }},
  };
  // Opaque, without alpha, every corner different.
  const Bytes file = PngBytes(CornerPicture(50, 20), false);
  const auto scene = [&](bool autoRedraw, const std::function<void(PngImage&)>& beforeLoading) {
    form = MakeForm(140, 100);
    PngImage& png = AddImage(*form, "pngTest", 10, 10, 100, 60);
    png.AutoSize(false);
    png.ScaleMethod(3);
    png.AutoRedraw(autoRedraw);
    if (beforeLoading) beforeLoading(png);
    Bytes bytes = file;
    EXPECT_TRUE(png.LoadImage_FromArray(bytes));
    form->Show();
    return &png;
  };
  for (bool autoRedraw : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (autoRedraw ? ", through the render buffer" : ""));
      scene(autoRedraw, row.change);
      const std::vector<uint32_t> expected = Colors(Painted());

      PngImage* png = scene(autoRedraw, nullptr);
      const std::vector<uint32_t> before = Colors(Painted());
      row.change(*png);
      const std::vector<uint32_t> after = Colors(Painted());
      EXPECT_NE(after, before);
      EXPECT_EQ(after, expected);
    }
  }
}

// ---- Where the shadow lands

// The box of everything painted other than the white form inside `area`.
Rect InkBox(const c32bppDIB& painted, const Rect& area) {
  Rect box{area.right, area.bottom, area.left, area.top};
  for (int32_t y = area.top; y < area.bottom; ++y) {
    for (int32_t x = area.left; x < area.right; ++x) {
      if (ColorAt(painted, x, y) == kWhite) continue;
      box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1), std::max(box.bottom, y + 1)};
    }
  }
  return box;
}

// How far the ink reaches beyond the image's own box on each side (left, top, right, bottom).
struct Margins {
  int32_t left, top, right, bottom;
  friend bool operator==(const Margins&, const Margins&) = default;
};
std::ostream& operator<<(std::ostream& out, const Margins& m) {
  return out << m.left << " " << m.top << " " << m.right << " " << m.bottom;
}

class PngImageShadowPlace : public PngImageTest {
 protected:
  // An opaque blue square of `side` pixels at its own size, centred in a 200 x 200 control, with
  // a black shadow of depth 3 at full opacity and no offset; the ink around the image painted.
  Margins ShadowMargins(int32_t side, int32_t rotation = 0, bool rotateEnabled = false) {
    form = MakeForm(220, 220);
    PngImage& png = AddImage(*form, "pngTest", 10, 10, 200, 200);
    png.AutoSize(false);
    png.ScaleMethod(3);
    if (rotateEnabled) {
      png.RotateEnabled(true);
      png.Rotation(rotation);
    }
    png.ShadowColor(0);
    png.ShadowDepth(3);
    png.ShadowOpacity(100);
    png.OffsetShadow(0, 0);
    png.ShadowEnabled(true);
    Bytes file = PngBytes(SolidPicture(side, side, Opaque(kBlue)));
    EXPECT_TRUE(png.LoadImage_FromArray(file));
    form->Show();
    const Rect ink = InkBox(Painted(), {0, 0, 220, 220});
    const int32_t left = 10 + (200 - side) / 2, top = left;
    return {left - ink.left, top - ink.top, ink.right - (left + side), ink.bottom - (top + side)};
  }
};

// Small images at their own size get their shadow while painting, larger ones a prebuilt shadow
// image; either way the shadow reaches the same distance beyond each edge of the image.
TEST_F(PngImageShadowPlace, TheShadowMadeWhilePaintingSitsWhereThePrebuiltOneDoes) {
  const Margins prebuilt = ShadowMargins(129);
  EXPECT_GT(prebuilt.left, 0);
  EXPECT_EQ(prebuilt.left, prebuilt.right);
  EXPECT_EQ(prebuilt.top, prebuilt.bottom);
  for (const int32_t side : {128, 100, 57}) {
    SCOPED_TRACE(side);
    EXPECT_EQ(ShadowMargins(side), prebuilt);
  }
}

// A rotated image's shadow image is larger than the image by the blur on each side; drawn at that
// size about the same centre, it reaches as far beyond the image as an upright image's shadow
// (turned a quarter, the square may land a pixel aside, its shadow with it).
TEST_F(PngImageShadowPlace, ARotatedImagesShadowIsDrawnAtItsOwnSize) {
  const Margins upright = ShadowMargins(130);
  EXPECT_GT(upright.left, 0);
  for (const int32_t rotation : {0, 90, 180, 270}) {
    SCOPED_TRACE(rotation);
    const Margins turned = ShadowMargins(130, rotation, true);
    EXPECT_EQ(turned.left + turned.right, upright.left + upright.right);
    EXPECT_EQ(turned.top + turned.bottom, upright.top + upright.bottom);
    EXPECT_GE(std::min({turned.left, turned.top, turned.right, turned.bottom}), upright.left - 1);
  }
}

// ---- Stored values out of range

// A restored set is not range-checked: its opacities and shadow offsets may be any 32-bit value.
// The shadow's opacity (ShadowOpacity x Opacity \ 100) and its place are worked out without
// overflowing, and paint as the plain arithmetic says: an opacity that is a whole multiple of 100
// draws at 100 %, the shadow's too.
TEST_F(PngImagePaint, StoredOpacitiesAndShadowOffsetsOfAnySizePaintWithoutOverflow) {
  const Bytes file = PngBytes(LetterPicture(50, 20));
  const auto paint = [&](int32_t opacity, int32_t shadowOpacity, int32_t shadowX, int32_t shadowY) {
    const int32_t props = png_props::kStretchQuality | png_props::kShadowEnabled;
    form = StoredForm(ImageRecord("pngStored", 10, 10, 100, 100,
                                  [&] {
                                    PropertyBag bag;
                                    bag.Write("Image", file);
                                    bag.Write("Scaler", int32_t{3});
                                    bag.Write("Opacity", opacity);
                                    bag.Write("Props", props);
                                    bag.Write("ShadowX", shadowX);
                                    bag.Write("ShadowY", shadowY);
                                    bag.Write("ShadowOpacity", shadowOpacity);
                                    return bag;
                                  }()),
                      false);
    EXPECT_NE(form, nullptr);
    form->Show();
    return Colors(Painted());
  };
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  const std::vector<uint32_t> plain = paint(100, 100, 2, 2);
  // 2147483600 is a whole multiple of 100; the shadow's 100 x 2147483600 \ 100 as well.
  EXPECT_EQ(paint(2147483600, 100, 2, 2), plain);
  EXPECT_EQ(paint(100, 2147483600, 2, 2), plain);
  // Offsets at the ends of the range put the shadow far off the control: the image alone shows.
  const std::vector<uint32_t> unshadowed = paint(100, 0, 2, 2);
  ASSERT_NE(unshadowed, plain);
  for (const auto& [x, y] : {std::pair{kMax, kMax}, std::pair{kMin, kMin}, std::pair{kMax, kMin}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_EQ(paint(100, 100, x, y), unshadowed);
    EXPECT_EQ(paint(kMax, kMax, x, y), paint(kMax, 0, 2, 2));
  }
}

}  // namespace
}  // namespace tarvix
