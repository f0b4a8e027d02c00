// The image control's state: its setters' rules (normalisation, ranges, which ones tell the host),
// the Props bits, mirroring, the colour-key mask with and without inversion, ImageType, the byte
// access, the drawn size by scale method, clearing, and the load methods' hints and failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imagecontrol/png_image.h"
#include "png_image_test_support.h"

namespace tarvix {
namespace {

using namespace png_image_test;

// The source image's pixels as straight colour.
Picture SourcePicture(const PngImage& png) {
  const c32bppDIB& image = png.SourceImage();
  Picture picture(image.Width(), image.Height());
  for (int32_t y = 0; y < image.Height(); ++y) {
    for (int32_t x = 0; x < image.Width(); ++x) picture.at(x, y) = PixelOf(image, x, y);
  }
  return picture;
}

Picture Mirrored(const Picture& p, bool leftRight, bool topBottom) {
  Picture out(p.width, p.height);
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      out.at(leftRight ? p.width - 1 - x : x, topBottom ? p.height - 1 - y : y) = p.at(x, y);
    }
  }
  return out;
}

Picture Inverted(const Picture& p) {
  Picture out = p;
  for (Rgba& px : out.pixels) {
    if (px.a == 0) continue;
    px = {static_cast<uint8_t>(255 - px.r), static_cast<uint8_t>(255 - px.g), static_cast<uint8_t>(255 - px.b), px.a};
  }
  return out;
}

// Names the first pixel where two pictures differ.
::testing::AssertionResult SamePicture(const Picture& actual, const Picture& expected) {
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure() << "size " << actual.width << " x " << actual.height << ", expected "
                                         << expected.width << " x " << expected.height;
  }
  for (int32_t y = 0; y < actual.height; ++y) {
    for (int32_t x = 0; x < actual.width; ++x) {
      const Rgba a = actual.at(x, y), e = expected.at(x, y);
      if (a == e) continue;
      return ::testing::AssertionFailure() << "(" << x << ", " << y << ") is " << int{a.r} << "," << int{a.g} << ","
                                           << int{a.b} << "," << int{a.a} << ", expected " << int{e.r} << ","
                                           << int{e.g} << "," << int{e.b} << "," << int{e.a};
    }
  }
  return ::testing::AssertionSuccess();
}

class PngImageState : public PngImageTest {
 protected:
  // A designed form holding one new control "pngTest" of width x height pixels with AutoSize off;
  // its notices mark the form modified.
  PngImage& Designed(int32_t width = 60, int32_t height = 40) {
    form = StoredForm(ImageRecord("pngTest", 0, 0, width, height), true);
    PngImage* png = form != nullptr ? form->FindAs<PngImage>("pngTest") : nullptr;
    if (png == nullptr) throw std::runtime_error("the designed form has no control");
    png->AutoSize(false);
    return *png;
  }

  // Loads a copy of `file`; true when the control took it.
  static bool Load(PngImage& png, const Bytes& file) {
    Bytes bytes = file;
    return png.LoadImage_FromArray(bytes);
  }
};

TEST_F(PngImageState, OpacityIsNormalisedAndEverySetTellsTheHost) {
  const struct {
    int32_t value, stored;
  } rows[] = {{100, 100}, {200, 100}, {250, 50}, {150, 50}, {-40, 40}, {-30, 30}, {0, 0}, {1, 1}, {99, 99}};
  PngImage& png = Designed();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    EXPECT_TRUE(SendsNotice(*form, [&] { png.Opacity(row.value); }));
    EXPECT_EQ(png.Opacity(), row.stored);
  }
}

TEST_F(PngImageState, RotationIsReducedAndTellsTheHostOnlyWhileRotateEnabled) {
  const struct {
    const char* name;
    bool rotateEnabled;
    int32_t value, stored;
    bool notice;
  } steps[] = {
      {"off: stored, no notice", false, 370, 10, false},
      {"off: negative kept", false, -90, -90, false},
      {"on: reduced, notice", true, 725, 5, true},
      {"on: the current value again does nothing", true, 365, 5, false},
      {"on: negative", true, -450, -90, true},
      {"on: a whole turn is 0", true, 720, 0, true},
  };
  PngImage& png = Designed();
  ASSERT_TRUE(Load(png, PngBytes(LetterPicture(20, 10))));
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    png.RotateEnabled(step.rotateEnabled);
    EXPECT_EQ(SendsNotice(*form, [&] { png.Rotation(step.value); }), step.notice);
    EXPECT_EQ(png.Rotation(), step.stored);
  }
  // Turned on twice, rotation stays on.
  png.RotateEnabled(true);
  png.RotateEnabled(true);
  EXPECT_TRUE(png.RotateEnabled());
  EXPECT_NE(png.Props() & png_props::kRotateEnabled, 0);
}

TEST_F(PngImageState, RangedSettersIgnoreValuesOutsideTheirRangeAndTheCurrentValue) {
  struct Row {
    const char* name;
    std::function<void(PngImage&, int32_t)> set;
    std::function<int32_t(const PngImage&)> get;
    int32_t below, above, valid;
  };
  const Row rows[] = {
      {"HitTest", [](PngImage& p, int32_t v) { p.HitTest(v); }, [](const PngImage& p) { return p.HitTest(); }, -1, 4, 3},
      {"ShadowDepth", [](PngImage& p, int32_t v) { p.ShadowDepth(v); }, [](const PngImage& p) { return p.ShadowDepth(); },
       -1, 11, 10},
      {"ShadowOpacity", [](PngImage& p, int32_t v) { p.ShadowOpacity(v); },
       [](const PngImage& p) { return p.ShadowOpacity(); }, -1, 101, 0},
      {"grayScale", [](PngImage& p, int32_t v) { p.grayScale(v); }, [](const PngImage& p) { return p.grayScale(); }, -1,
       9, 8},
      {"IntensityOffset", [](PngImage& p, int32_t v) { p.IntensityOffset(static_cast<float>(v)); },
       [](const PngImage& p) { return static_cast<int32_t>(p.IntensityOffset()); }, -101, 101, -100},
      {"Mirror", [](PngImage& p, int32_t v) { p.Mirror(v); }, [](const PngImage& p) { return p.Mirror(); }, -1, 4, 3},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PngImage& png = Designed();
    ASSERT_TRUE(Load(png, PngBytes(LetterPicture(20, 10))));
    const int32_t before = row.get(png);
    EXPECT_FALSE(SendsNotice(*form, [&] { row.set(png, row.below); }));
    EXPECT_FALSE(SendsNotice(*form, [&] { row.set(png, row.above); }));
    EXPECT_EQ(row.get(png), before);
    EXPECT_TRUE(SendsNotice(*form, [&] { row.set(png, row.valid); }));
    EXPECT_EQ(row.get(png), row.valid);
    if (std::string(row.name) != "Mirror") {  // Mirror has no rule for its current value
      EXPECT_FALSE(SendsNotice(*form, [&] { row.set(png, row.valid); }));
    }
  }
}

TEST_F(PngImageState, EachFlagPropertyHasItsOwnPropsBit) {
  struct Row {
    const char* name;
    std::function<void(PngImage&, bool)> set;
    std::function<bool(const PngImage&)> get;
    int32_t bit;
  };
  const Row rows[] = {
      {"StretchQuality", [](PngImage& p, bool v) { p.StretchQuality(v); },
       [](const PngImage& p) { return p.StretchQuality(); }, png_props::kStretchQuality},
      {"AutoSize", [](PngImage& p, bool v) { p.AutoSize(v); }, [](const PngImage& p) { return p.AutoSize(); },
       png_props::kAutoSize},
      {"AutoRedraw", [](PngImage& p, bool v) { p.AutoRedraw(v); }, [](const PngImage& p) { return p.AutoRedraw(); },
       png_props::kAutoRedraw},
      {"KeepOriginalFormat", [](PngImage& p, bool v) { p.KeepOriginalFormat(v); },
       [](const PngImage& p) { return p.KeepOriginalFormat(); }, png_props::kKeepOriginalFormat},
      {"InversedImage", [](PngImage& p, bool v) { p.InversedImage(v); },
       [](const PngImage& p) { return p.InversedImage(); }, png_props::kInversedImage},
      {"ShadowEnabled", [](PngImage& p, bool v) { p.ShadowEnabled(v); },
       [](const PngImage& p) { return p.ShadowEnabled(); }, png_props::kShadowEnabled},
      {"RotateEnabled", [](PngImage& p, bool v) { p.RotateEnabled(v); },
       [](const PngImage& p) { return p.RotateEnabled(); }, png_props::kRotateEnabled},
  };
  for (bool designMode : {true, false}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (designMode ? " designed" : " running"));
      form = StoredForm(ImageRecord("pngTest", 0, 0, 30, 20), designMode);
      ASSERT_NE(form, nullptr);
      PngImage& png = *form->FindAs<PngImage>("pngTest");
      ASSERT_EQ(png.Props(), png_props::kNewControl);
      const bool initially = row.get(png);
      // The buffer-active bit goes with AutoRedraw, in run mode only.
      const int32_t extra = row.bit == png_props::kAutoRedraw && !designMode ? png_props::kBufferActive : 0;
      const bool noticed = SendsNotice(*form, [&] { row.set(png, !initially); });
      if (designMode) {
        EXPECT_TRUE(noticed);
      }
      EXPECT_EQ(row.get(png), !initially);
      EXPECT_EQ(png.Props(), png_props::kNewControl ^ row.bit ^ extra);
      row.set(png, initially);
      EXPECT_EQ(png.Props(), png_props::kNewControl);
    }
  }
  // StretchQuality is also the source image's resampling.
  PngImage& png = Designed();
  EXPECT_TRUE(png.SourceImage().HighQualityInterpolation());
  png.StretchQuality(false);
  EXPECT_FALSE(png.SourceImage().HighQualityInterpolation());
}

TEST_F(PngImageState, SettersOfPersistedPropertiesTellTheHost) {
  struct Row {
    const char* name;
    std::function<void(PngImage&)> change;
    bool notice;
  };
  int32_t x = 0, y = 0, sx = 0, sy = 0;
  const Row rows[] = {
      {"BackColor", [](PngImage& p) { p.BackColor(0x123456); }, true},
      {"ScaleMethod", [](PngImage& p) { p.ScaleMethod(1); }, true},
      {"ShadowColor", [](PngImage& p) { p.ShadowColor(0x102030); }, true},
      {"ShadowOffsetX", [](PngImage& p) { p.ShadowOffsetX(5); }, true},
      {"ShadowOffsetY", [](PngImage& p) { p.ShadowOffsetY(-3); }, true},
      {"MousePointer", [](PngImage& p) { p.MousePointer(2); }, true},
      {"OLEDropMode", [](PngImage& p) { p.OLEDropMode(1); }, true},
      {"MaskColor", [](PngImage& p) { p.MaskColor(0x0000FF); }, true},
      {"Enabled", [](PngImage& p) { p.SetEnabled(false); }, true},
      {"OffsetShadow sends none", [](PngImage& p) { p.OffsetShadow(7, 8); }, false},
      {"OffsetImage sends none", [&](PngImage& p) { x = 3, y = 4; p.OffsetImage(true, x, y, sx, sy); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PngImage& png = Designed();
    ASSERT_TRUE(Load(png, PngBytes(LetterPicture(20, 10))));
    EXPECT_EQ(SendsNotice(*form, [&] { row.change(png); }), row.notice);
  }
  // The values the notices were about are kept.
  PngImage& png = Designed();
  png.OffsetShadow(7, -8);
  EXPECT_EQ(png.ShadowOffsetX(), 7);
  EXPECT_EQ(png.ShadowOffsetY(), -8);
  png.SetEnabled(false);
  EXPECT_FALSE(png.Enabled());
}

TEST_F(PngImageState, OffsetImageGivesBackAndSetsTheUserAndShadowOffsets) {
  PngImage& png = Designed();
  int32_t x = 5, y = 6, shadowX = 0, shadowY = 9;  // a shadow offset of 0 is left as it is
  png.OffsetImage(true, x, y, shadowX, shadowY);
  EXPECT_EQ(png.ShadowOffsetX(), 2);
  EXPECT_EQ(png.ShadowOffsetY(), 9);
  int32_t gx = 0, gy = 0, gsx = 0, gsy = 0;
  png.OffsetImage(false, gx, gy, gsx, gsy);
  EXPECT_EQ(gx, 5);
  EXPECT_EQ(gy, 6);
  EXPECT_EQ(gsx, 2);
  EXPECT_EQ(gsy, 9);
}

TEST_F(PngImageState, MirrorFlipsTheSourceFromItsCurrentStateAndAppliesToLaterLoads) {
  const Picture letter = LetterPicture(20, 12);
  PngImage& png = Designed();
  ASSERT_TRUE(Load(png, PngBytes(letter)));
  const struct {
    int32_t mirror;
    bool leftRight, topBottom;
  } steps[] = {{1, true, false}, {3, true, true}, {2, false, true}, {0, false, false}, {2, false, true}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mirror);
    png.Mirror(step.mirror);
    EXPECT_TRUE(SamePicture(SourcePicture(png), Mirrored(letter, step.leftRight, step.topBottom)));
  }
  // A new image is shown with the current mirroring.
  const Picture other = LetterPicture(16, 16, kRed);
  ASSERT_TRUE(Load(png, PngBytes(other)));
  EXPECT_TRUE(SamePicture(SourcePicture(png), Mirrored(other, false, true)));
}

TEST_F(PngImageState, ColourKeyMaskBySourceWithAndWithoutInversion) {
  const Picture corners = CornerPicture(8, 6);
  const Bytes file = PngBytes(corners, false);  // RGB: no alpha channel
  struct Row {
    int32_t maskUsed;
    uint32_t key;  // the colour keyed out, before any inversion
  };
  const Row rows[] = {{1, kYellow}, {2, kRed}, {3, kGreen}, {4, kYellow}, {5, kBlack}};
  for (bool inversed : {false, true}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(inversed ? "inversed, " : "") + "MaskUsed " + std::to_string(row.maskUsed));
      PngImage& png = Designed();
      ASSERT_TRUE(Load(png, file));
      ASSERT_FALSE(png.SourceImage().Alpha());
      png.MaskColor(static_cast<int32_t>(kYellow));
      png.InversedImage(inversed);
      const Picture shown = inversed ? Inverted(corners) : corners;
      EXPECT_TRUE(SendsNotice(*form, [&] { png.MaskUsed(row.maskUsed); }));
      EXPECT_EQ(png.MaskUsed(), row.maskUsed);

      // Exactly the pixels of the keyed colour become transparent.
      Picture masked = shown;
      for (int32_t i = 0; i < static_cast<int32_t>(masked.pixels.size()); ++i) {
        if (ColorRefOf(corners.pixels[static_cast<std::size_t>(i)]) == row.key) {
          masked.pixels[static_cast<std::size_t>(i)] = kClear;
        }
      }
      EXPECT_TRUE(SamePicture(SourcePicture(png), masked));

      // The stored mask colour is the colour before inversion.
      PropertyBag saved;
      png.WriteProperties(saved);
      EXPECT_TRUE(saved.ReadBool("MaskUsed", false));
      EXPECT_EQ(static_cast<uint32_t>(saved.ReadInt32("Mask", -1)), row.key);

      // No mask: the keyed pixels come back opaque in their colour.
      png.MaskUsed(0);
      EXPECT_EQ(png.MaskUsed(), 0);
      EXPECT_TRUE(SamePicture(SourcePicture(png), shown));
      png.InversedImage(false);
      EXPECT_TRUE(SamePicture(SourcePicture(png), corners));
    }
  }
}

// Inverting a masked image keeps its keyed pixels transparent; taking the mask off then gives
// them back in the inverted colour, as the rest of the image.
TEST_F(PngImageState, InvertingAMaskedImageKeepsTheMask) {
  const Picture corners = CornerPicture(8, 6);
  PngImage& png = Designed();
  ASSERT_TRUE(Load(png, PngBytes(corners, false)));
  png.MaskUsed(2);  // red
  png.InversedImage(true);
  Picture expected = Inverted(corners);
  for (int32_t i = 0; i < static_cast<int32_t>(expected.pixels.size()); ++i) {
    if (ColorRefOf(corners.pixels[static_cast<std::size_t>(i)]) == kRed) {
      expected.pixels[static_cast<std::size_t>(i)] = kClear;
    }
  }
  EXPECT_TRUE(SamePicture(SourcePicture(png), expected));
  png.MaskUsed(0);
  EXPECT_TRUE(SamePicture(SourcePicture(png), Inverted(corners)));
  png.InversedImage(false);
  EXPECT_TRUE(SamePicture(SourcePicture(png), corners));
}

TEST_F(PngImageState, MaskSwitchesFromOneSourceToAnother) {
  const Picture corners = CornerPicture(8, 6);
  PngImage& png = Designed();
  ASSERT_TRUE(Load(png, PngBytes(corners, false)));
  png.MaskUsed(2);  // red
  png.MaskUsed(3);  // green: the red pixels are opaque again
  Picture expected = corners;
  expected.at(7, 0) = kClear;
  EXPECT_TRUE(SamePicture(SourcePicture(png), expected));
  // The current value again changes nothing and tells nobody.
  EXPECT_FALSE(SendsNotice(*form, [&] { png.MaskUsed(3); }));
  EXPECT_FALSE(SendsNotice(*form, [&] { png.MaskUsed(6); }));
  EXPECT_FALSE(SendsNotice(*form, [&] { png.MaskUsed(-1); }));
  EXPECT_EQ(png.MaskUsed(), 3);
  EXPECT_TRUE(SamePicture(SourcePicture(png), expected));
}

TEST_F(PngImageState, MaskColorRekeysOnlyWhileTheMaskUsesIt) {
  // Blue, with a few pixels of the system's button face and one red pixel.
  const uint32_t buttonFace = ResolveSystemColor(static_cast<int32_t>(0x8000000F));
  ASSERT_NE(buttonFace, kBlue);
  Picture picture = SolidPicture(6, 4, Opaque(kBlue));
  picture.at(1, 1) = picture.at(4, 2) = Opaque(buttonFace);
  picture.at(5, 3) = Opaque(kRed);
  PngImage& png = Designed();
  ASSERT_TRUE(Load(png, PngBytes(picture, false)));

  // The default MaskColor is the button face, a system colour resolved through the table.
  EXPECT_EQ(static_cast<uint32_t>(png.MaskColor()), 0x8000000Fu);
  png.MaskUsed(1);
  Picture expected = picture;
  expected.at(1, 1) = expected.at(4, 2) = kClear;
  EXPECT_TRUE(SamePicture(SourcePicture(png), expected));

  // While the mask uses MaskColor, a new colour rekeys the image.
  EXPECT_TRUE(SendsNotice(*form, [&] { png.MaskColor(static_cast<int32_t>(kRed)); }));
  expected = picture;
  expected.at(5, 3) = kClear;
  EXPECT_TRUE(SamePicture(SourcePicture(png), expected));

  // While it uses a corner, MaskColor is only remembered.
  png.MaskUsed(2);  // top-left: blue
  const Picture blueKeyed = [&] {
    Picture p = picture;
    for (Rgba& px : p.pixels) {
      if (ColorRefOf(px) == kBlue) px = kClear;
    }
    return p;
  }();
  EXPECT_TRUE(SamePicture(SourcePicture(png), blueKeyed));
  EXPECT_TRUE(SendsNotice(*form, [&] { png.MaskColor(static_cast<int32_t>(0x8000000F)); }));
  EXPECT_TRUE(SamePicture(SourcePicture(png), blueKeyed));
  EXPECT_EQ(static_cast<uint32_t>(png.MaskColor()), 0x8000000Fu);
}

TEST_F(PngImageState, MaskUsedIsIgnoredOnImagesWithAlphaAndOnTheDesignCheckerboard) {
  const Picture letter = LetterPicture(20, 10);
  PngImage& png = Designed();
  ASSERT_TRUE(Load(png, PngBytes(letter)));
  EXPECT_FALSE(SendsNotice(*form, [&] { png.MaskUsed(2); }));
  EXPECT_EQ(png.MaskUsed(), 0);
  EXPECT_TRUE(SamePicture(SourcePicture(png), letter));

  // The checkerboard a designed control shows without an image is opaque, yet never masked.
  png.ClearImage();
  ASSERT_EQ(png.SourceImage().ImageType(), image_type::kCheckerBoard);
  const Picture board = SourcePicture(png);
  EXPECT_FALSE(SendsNotice(*form, [&] { png.MaskUsed(2); }));
  EXPECT_EQ(png.MaskUsed(), 0);
  EXPECT_TRUE(SamePicture(SourcePicture(png), board));
}

TEST_F(PngImageState, LoadingWhileMaskedKeysTheNewImageOrTurnsTheMaskOff) {
  PngImage& png = Designed();
  ASSERT_TRUE(Load(png, PngBytes(CornerPicture(8, 6), false)));
  png.MaskUsed(3);  // top-right: green

  // An image without alpha: its own top-right colour is keyed.
  Picture second = SolidPicture(5, 5, Opaque(kGreen));
  second.at(4, 0) = second.at(2, 2) = Opaque(kRed);
  ASSERT_TRUE(Load(png, PngBytes(second, false)));
  EXPECT_EQ(png.MaskUsed(), 3);
  Picture expected = second;
  expected.at(4, 0) = expected.at(2, 2) = kClear;
  EXPECT_TRUE(SamePicture(SourcePicture(png), expected));

  // An image with alpha: the mask goes off, and the host hears of it.
  const Picture letter = LetterPicture(20, 10);
  bool loaded = false;
  EXPECT_TRUE(SendsNotice(*form, [&] { loaded = Load(png, PngBytes(letter)); }));
  ASSERT_TRUE(loaded);
  EXPECT_EQ(png.MaskUsed(), 0);
  EXPECT_TRUE(SamePicture(SourcePicture(png), letter));
  PropertyBag saved;
  png.WriteProperties(saved);
  EXPECT_FALSE(saved.ReadBool("MaskUsed", false));
  EXPECT_FALSE(saved.Contains("Mask"));
}

// A new image is keyed as it comes from its file, then inverted with the control's setting; the
// mask colour kept is the new image's own.
TEST_F(PngImageState, LoadingWhileMaskedAndInversedKeysTheNewImageBeforeInvertingIt) {
  PngImage& png = Designed();
  png.InversedImage(true);
  ASSERT_TRUE(Load(png, PngBytes(CornerPicture(8, 6), false)));
  png.MaskUsed(2);
  Picture second = SolidPicture(5, 4, Opaque(kGreen));
  second.at(0, 0) = second.at(3, 2) = Opaque(kYellow);
  ASSERT_TRUE(Load(png, PngBytes(second, false)));
  Picture expected = Inverted(second);
  expected.at(0, 0) = expected.at(3, 2) = kClear;
  EXPECT_TRUE(SamePicture(SourcePicture(png), expected));
  PropertyBag saved;
  png.WriteProperties(saved);
  EXPECT_EQ(static_cast<uint32_t>(saved.ReadInt32("Mask", -1)), kYellow);
  // Taking the mask off gives back the inverted yellow.
  png.MaskUsed(0);
  EXPECT_TRUE(SamePicture(SourcePicture(png), Inverted(second)));
}

TEST_F(PngImageState, ADesignedControlWithoutAnImageShowsACheckerboardOfItsSize) {
  form = StoredForm(ImageRecord("pngTest", 0, 0, 30, 26), true);
  ASSERT_NE(form, nullptr);
  const PngImage& png = *form->FindAs<PngImage>("pngTest");
  const c32bppDIB& source = png.SourceImage();
  EXPECT_EQ(source.ImageType(), image_type::kCheckerBoard);
  ASSERT_EQ(source.Width(), 30);
  ASSERT_EQ(source.Height(), 26);
  c32bppDIB board;
  ASSERT_TRUE(board.InitializeDIB(30, 26));
  ASSERT_TRUE(board.CreateCheckerBoard(12, 0xFFFFFF, 0xC0C0C0));
  EXPECT_TRUE(SameColors(source, board, {0, 0, 30, 26}));
  EXPECT_EQ(png.ImageType(), 0);

  // The same control running has no image at all.
  form = StoredForm(ImageRecord("pngTest", 0, 0, 30, 26), false);
  ASSERT_NE(form, nullptr);
  const PngImage& running = *form->FindAs<PngImage>("pngTest");
  EXPECT_EQ(running.SourceImage().Handle(), 0u);
  EXPECT_EQ(running.ImageType(), 0);
}

// OffsetImage moves the hit area so that its bounding box starts at the given point.
TEST_F(PngImageState, OffsetImageMovesTheHitArea) {
  // The letter at its own size in the middle of a 100 x 100 control: its opaque pixels span
  // (10, 3) - (40, 17) of the image, (35, 43) - (65, 57) of the control.
  form = MakeForm(120, 120);
  PngImage& png = AddImage(*form, "pngTest", 0, 0, 100, 100);
  png.AutoSize(false);
  png.ScaleMethod(3);
  Bytes file = PngBytes(LetterPicture(50, 20));
  ASSERT_TRUE(png.LoadImage_FromArray(file));
  form->Show();
  const struct {
    int32_t hitTest;
    Point inside, outside;  // before the move
  } rows[] = {{1, {36, 44}, {34, 44}}, {3, {36, 44}, {64, 56}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.hitTest);
    png.HitTest(0);
    png.HitTest(row.hitTest);  // made anew where the image is drawn
    EXPECT_EQ(png.OnHitTest(row.inside.x, row.inside.y, 0), 3);
    EXPECT_EQ(png.OnHitTest(row.outside.x, row.outside.y, 0), 0);
    // Moved by (-35, -43): the same pixels of the letter now answer at the new place.
    int32_t x = 0, y = 0, shadowX = 0, shadowY = 0;
    png.OffsetImage(true, x, y, shadowX, shadowY);
    EXPECT_EQ(png.OnHitTest(row.inside.x - 35, row.inside.y - 43, 0), 3);
    EXPECT_EQ(png.OnHitTest(row.inside.x, row.inside.y, 0), 0);
    EXPECT_EQ(png.OnHitTest(row.outside.x - 35, row.outside.y - 43, 0), 0);
  }
}

TEST_F(PngImageState, ImageTypeFollowsKeepOriginalFormatAndTheAvailableEncoders) {
  const Bytes png = PngBytes(LetterPicture(20, 10));
  const Bytes bmp = BmpBytes(CornerPicture(8, 6));
  const Bytes gif = CorpusFile("gifsuite/static_transparent.gif");
  const Bytes opaqueGif = CorpusFile("gifsuite/static_nontransparent.gif");
  const bool zlibHere = testing::ZlibProbeFinds();
  struct Row {
    const char* name;
    const Bytes* file;  // null: no image
    bool keep, zlib;
    int32_t expected;
  };
  const Row rows[] = {
      {"no image", nullptr, true, true, 0},
      {"no image, nothing kept", nullptr, false, false, 0},
      {"kept PNG", &png, true, true, image_type::kPng},
      {"kept GIF", &gif, true, true, image_type::kGif},
      {"kept bitmap", &bmp, true, false, image_type::kBitmap},
      {"stored as PNG through zlib", &bmp, false, true, image_type::kPng},
      {"GIF stored as PNG through zlib", &gif, false, true, image_type::kPng},
      {"without zlib, alpha", &png, false, false, image_type::kBitmapPremultipliedAlpha},
      {"without zlib, transparent GIF", &gif, false, false, image_type::kBitmapPremultipliedAlpha},
      {"without zlib, opaque GIF", &opaqueGif, false, false, image_type::kBitmap},
      {"without zlib, no alpha", &bmp, false, false, image_type::kBitmap},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.zlib && !zlibHere) continue;
    std::unique_ptr<testing::WithoutZlib> noZlib;
    if (!row.zlib) noZlib = std::make_unique<testing::WithoutZlib>();
    PngImage& image = Designed();
    image.KeepOriginalFormat(row.keep);
    if (row.file != nullptr) {
      ASSERT_TRUE(Load(image, *row.file));
    }
    EXPECT_EQ(image.ImageType(), row.expected);
  }
}

TEST_F(PngImageState, GetImageScalesByMethodUprightAndRotated) {
  struct Row {
    const char* name;
    int32_t method, desiredWidth, desiredHeight;
    bool rotated;
    int32_t width, height;
  };
  // A 100 x 50 image in a 400 x 300 control; its diagonal is round(111.8) = 112.
  const Row rows[] = {
      {"shrink only keeps a smaller image", 2, 400, 400, false, 100, 50},
      {"fit enlarges", 0, 400, 400, false, 400, 200},
      {"stretch", 1, 400, 400, false, 400, 400},
      {"actual size", 3, 400, 400, false, 100, 50},
      {"shrink only shrinks", 2, 60, 60, false, 60, 30},
      {"fit by the smaller ratio", 0, 101, 400, false, 101, 50},
      {"a desired size of 0 or less is the control's", 1, 0, -5, false, 400, 300},
      {"fit in the control", 0, 0, 0, false, 400, 200},
      {"a negative method is the control's (stretch)", -1, 0, 0, false, 400, 300},
      {"rotated stretch", 1, 400, 400, true, 357, 179},
      {"rotated fit uses the smaller side", 0, 400, 224, true, 200, 100},
      {"rotated shrink only keeps a smaller image", 2, 400, 400, true, 100, 50},
      {"rotated shrink only shrinks", 2, 56, 400, true, 50, 25},
      {"rotated actual size", 3, 400, 400, true, 100, 50},
  };
  form = MakeForm(420, 320);
  PngImage& png = AddImage(*form, "pngTest", 0, 0, 400, 300);
  png.AutoSize(false);
  png.ScaleMethod(1);

  // Without an image nothing is written.
  int32_t width = -7, height = -9;
  png.GetImageScales(width, height, 0, 10, 10);
  EXPECT_EQ(width, -7);
  EXPECT_EQ(height, -9);

  Bytes bytes = PngBytes(SolidPicture(100, 50, Opaque(kRed)));
  ASSERT_TRUE(png.LoadImage_FromArray(bytes));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    width = height = -1;
    png.GetImageScales(width, height, row.method, row.desiredWidth, row.desiredHeight, row.rotated);
    EXPECT_EQ(width, row.width);
    EXPECT_EQ(height, row.height);
  }
  // Method 4, and any method above it, is the size the control draws at now (stretched: 400 x 300).
  for (int32_t method : {4, 9}) {
    width = height = -1;
    png.GetImageScales(width, height, method, 10, 10);
    EXPECT_EQ(width, 400);
    EXPECT_EQ(height, 300);
  }
}

TEST_F(PngImageState, FractionalControlSizesRoundToEven) {
  const struct {
    double widthTwips;
    int32_t expected;
  } rows[] = {{Px(156) + 7.5, 156}, {Px(157) + 7.5, 158}, {Px(50) + 8, 51}, {Px(50) + 7, 50}};
  form = MakeForm(200, 100);
  PngImage& png = AddImage(*form, "pngTest", 0, 0, 10, 10);
  png.AutoSize(false);
  Bytes bytes = PngBytes(SolidPicture(10, 10, Opaque(kRed)));
  ASSERT_TRUE(png.LoadImage_FromArray(bytes));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.widthTwips);
    png.Move(0, 0, row.widthTwips, Px(20));
    int32_t width = 0, height = 0;
    png.GetImageScales(width, height, 1);
    EXPECT_EQ(width, row.expected);
    EXPECT_EQ(height, 20);
  }
}

TEST_F(PngImageState, GetImageBytesGivesThePixelsInTheLayoutAskedFor) {
  const Picture letter = LetterPicture(10, 6);
  PngImage& png = Designed();
  std::vector<uint8_t> bytes;
  int32_t scanWidth = -1;
  EXPECT_FALSE(png.GetImageBytes(bytes, scanWidth));  // the designed control shows its checkerboard
  ASSERT_TRUE(Load(png, PngBytes(letter)));

  struct Row {
    const char* name;
    bool asArray2D, bgr, bottomUp, premultiplied;
  };
  const Row rows[] = {
      {"defaults: BGR, top-down, straight", false, true, false, false},
      {"RGB", false, false, false, false},
      {"bottom-up", false, true, true, false},
      {"premultiplied", false, true, false, true},
      {"two-dimensional, all at once", true, false, true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> expected;
    for (int32_t r = 0; r < letter.height; ++r) {
      const int32_t y = row.bottomUp ? letter.height - 1 - r : r;
      for (int32_t x = 0; x < letter.width; ++x) {
        const Rgba p = letter.at(x, y);
        const uint8_t red = row.premultiplied ? premul(p.r, p.a) : p.r;
        const uint8_t green = row.premultiplied ? premul(p.g, p.a) : p.g;
        const uint8_t blue = row.premultiplied ? premul(p.b, p.a) : p.b;
        if (row.bgr) {
          expected.insert(expected.end(), {blue, green, red, p.a});
        } else {
          expected.insert(expected.end(), {red, green, blue, p.a});
        }
      }
    }
    ASSERT_TRUE(png.GetImageBytes(bytes, scanWidth, row.asArray2D, row.bgr, row.bottomUp, row.premultiplied));
    EXPECT_EQ(scanWidth, letter.width * 4);
    EXPECT_EQ(bytes, expected);
  }
}

TEST_F(PngImageState, GetImageBytesAsAFileGivesTheKeptFileOrAnEncodingOfThePixels) {
  const Bytes gif = CorpusFile("gifsuite/static_transparent.gif");
  ASSERT_FALSE(gif.empty());
  std::vector<uint8_t> bytes;
  int32_t scanWidth = 0;

  // Kept: the GIF exactly as loaded.
  PngImage& png = Designed();
  png.KeepOriginalFormat(true);
  ASSERT_TRUE(Load(png, gif));
  ASSERT_TRUE(png.GetImageBytes(bytes, scanWidth, false, true, false, false, true));
  EXPECT_EQ(bytes, gif);

  // Not kept: a PNG through zlib, else a bitmap file; either decodes to the same pixels.
  const Picture letter = LetterPicture(12, 8);
  for (bool zlib : {true, false}) {
    SCOPED_TRACE(zlib ? "with zlib" : "without zlib");
    if (zlib && !testing::ZlibProbeFinds()) continue;
    std::unique_ptr<testing::WithoutZlib> noZlib;
    if (!zlib) noZlib = std::make_unique<testing::WithoutZlib>();
    PngImage& other = Designed();
    ASSERT_TRUE(Load(other, PngBytes(letter)));
    ASSERT_TRUE(other.GetImageBytes(bytes, scanWidth, false, true, false, false, true));
    ASSERT_GE(bytes.size(), 8u);
    if (zlib) {
      EXPECT_EQ(bytes[1], 'P');
      EXPECT_EQ(bytes[2], 'N');
    } else {
      EXPECT_EQ(bytes[0], 'B');
      EXPECT_EQ(bytes[1], 'M');
    }
    ASSERT_TRUE(Load(other, bytes));
    EXPECT_TRUE(SamePicture(SourcePicture(other), letter));
  }
}

TEST_F(PngImageState, SetImageBytesReplacesThePixelsOfTheSourceImage) {
  const Picture letter = LetterPicture(10, 6);
  form = MakeForm(100, 100);
  PngImage& png = AddImage(*form, "pngTest", 10, 10, 40, 40);
  png.AutoSize(false);
  png.ScaleMethod(3);
  std::vector<uint8_t> pixels(static_cast<std::size_t>(letter.width) * letter.height * 4, 0);
  EXPECT_FALSE(png.SetImageBytes(pixels));  // no image yet

  Bytes file = PngBytes(letter);
  ASSERT_TRUE(png.LoadImage_FromArray(file));
  form->Show();
  // Opaque green, top-down BGR (the defaults), except the top row red.
  for (std::size_t i = 0; i < pixels.size(); i += 4) {
    const bool top = i < static_cast<std::size_t>(letter.width) * 4;
    pixels[i] = 0;
    pixels[i + 1] = top ? 0 : 255;
    pixels[i + 2] = top ? 255 : 0;
    pixels[i + 3] = 255;
  }
  std::vector<uint8_t> tooShort(pixels.begin(), pixels.end() - 4);
  EXPECT_FALSE(png.SetImageBytes(tooShort));
  EXPECT_TRUE(SamePicture(SourcePicture(png), letter));

  ASSERT_TRUE(png.SetImageBytes(pixels));
  Picture expected = SolidPicture(letter.width, letter.height, Opaque(kGreen));
  expected.Fill(0, 0, letter.width, 1, Opaque(kRed));
  EXPECT_TRUE(SamePicture(SourcePicture(png), expected));
  // Shown at once: the image sits centred, at (25, 27) of the form.
  EXPECT_EQ(PixelAt(25, 27), kRed);
  EXPECT_EQ(PixelAt(34, 32), kGreen);
  EXPECT_EQ(PixelAt(24, 32), kWhite);
}

// Neither the image nor what was made from it (render buffer, shadow image) is drawn again.
TEST_F(PngImageState, ClearImageLeavesNoImageInRunMode) {
  for (bool autoRedraw : {false, true}) {
    SCOPED_TRACE(autoRedraw ? "with AutoRedraw" : "without AutoRedraw");
    // Fitted into 60 x 40, the image is drawn 60 x 30 at (0, 5): scaled, so its shadow is made
    // once into an image of its own, and shows below it.
    PngImage& png = ShowImage({}, 10, 10, 60, 40, 80, 60);
    png.AutoRedraw(autoRedraw);
    png.ShadowEnabled(true);
    ASSERT_TRUE(Load(png, PngBytes(SolidPicture(20, 10, Opaque(kRed)))));
    ASSERT_EQ(PixelAt(40, 30), kRed);
    ASSERT_NE(PixelAt(40, 47), kWhite);
    png.ClearImage();
    EXPECT_EQ(png.SourceImage().ImageType(), image_type::kNone);
    EXPECT_EQ(png.ImageType(), 0);
    std::vector<uint8_t> bytes;
    int32_t scanWidth = 0;
    EXPECT_FALSE(png.GetImageBytes(bytes, scanWidth));
    EXPECT_TRUE(AllColor(Painted(), {0, 0, 80, 60}, kWhite));
  }
}

TEST_F(PngImageState, ClearImageShowsTheCheckerboardInDesignMode) {
  PngImage& png = Designed(60, 40);
  ASSERT_TRUE(Load(png, PngBytes(SolidPicture(30, 20, Opaque(kRed)))));
  png.ScaleMethod(3);
  png.ClearImage();
  // A checkerboard of 12-pixel squares, white first, at the drawn size of the image it replaced.
  c32bppDIB board;
  ASSERT_TRUE(board.InitializeDIB(30, 20));
  ASSERT_TRUE(board.CreateCheckerBoard(12, 0xFFFFFF, 0xC0C0C0));
  const c32bppDIB& source = png.SourceImage();
  EXPECT_EQ(source.ImageType(), image_type::kCheckerBoard);
  ASSERT_EQ(source.Width(), 30);
  ASSERT_EQ(source.Height(), 20);
  EXPECT_TRUE(SameColors(source, board, {0, 0, 30, 20}));
  EXPECT_EQ(ColorAt(source, 0, 0), kWhite);
  EXPECT_EQ(ColorAt(source, 12, 0), 0xC0C0C0u);
  EXPECT_EQ(ColorAt(source, 12, 12), kWhite);
  // It is no image to store or hand out.
  EXPECT_EQ(png.ImageType(), 0);
  std::vector<uint8_t> bytes;
  int32_t scanWidth = 0;
  EXPECT_FALSE(png.GetImageBytes(bytes, scanWidth));
}

// A load refused by its early checks leaves the image as it was; one that got as far as decoding
// has emptied the image first, as the engine's loaders do. Either way the control does nothing
// more: no layout, no repaint, and its settings stay.
TEST_F(PngImageState, AFailedLoadReturnsFalseAndRunsNothingElse) {
  Bytes garbage(200, 0xAB);
  Bytes tooShort = PngBytes(SolidPicture(2, 2, Opaque(kRed)));
  tooShort.resize(56);
  struct Row {
    const char* name;
    std::function<bool(PngImage&)> load;
    bool keepsImage;
  };
  const Row rows[] = {
      {"56 bytes or fewer", [&](PngImage& p) { return p.LoadImage_FromArray(tooShort); }, true},
      {"missing file", [](PngImage& p) { return p.LoadImage_FromFile("/nonexistent/folder/logo.png"); }, true},
      {"no kept bytes to decode again", [](PngImage& p) { return p.LoadImage_FromOrignalBytes(); }, true},
      {"clipboard without a platform source", [](PngImage& p) { return p.LoadImage_FromClipboard(); }, true},
      {"resource without a platform source", [](PngImage& p) { return p.LoadImage_FromResource("CUSTOM", 4242); },
       true},
      {"undecodable bytes", [&](PngImage& p) { return p.LoadImage_FromArray(garbage); }, false},
      {"null handle", [](PngImage& p) { return p.LoadImage_FromHandle(0); }, false},
      {"null picture", [](PngImage& p) { return p.LoadImage_FromStdPicture(0); }, false},
  };
  const Picture letter = LetterPicture(20, 10);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PngImage& png = ShowImage(PngBytes(letter), 10, 10, 30, 20, 60, 40);
    png.Mirror(1);
    const Picture shown = SourcePicture(png);
    const int32_t props = png.Props();
    const Rect box = png.PixelRect();
    const std::vector<uint32_t> screen = Colors(Painted());
    EXPECT_FALSE(row.load(png));
    if (row.keepsImage) {
      EXPECT_TRUE(SamePicture(SourcePicture(png), shown));
    } else {
      EXPECT_EQ(png.SourceImage().ImageType(), image_type::kNone);
      EXPECT_EQ(png.ImageType(), 0);
    }
    EXPECT_EQ(png.Props(), props);
    EXPECT_EQ(png.PixelRect(), box);
    EXPECT_EQ(png.Mirror(), 1);
    EXPECT_EQ(Colors(Painted()), screen);  // nothing asked for a repaint
  }
}

TEST_F(PngImageState, IconHintsDefaultToTheControlsSize) {
  // Entries of 256, 48, 32 and 16 pixels.
  const Bytes icon = CorpusFile("ico/generated/im_multi_16_32_48_256.ico");
  ASSERT_FALSE(icon.empty());
  const struct {
    int32_t control, hint, expected;
  } rows[] = {{16, 0, 16}, {48, 0, 48}, {32, -4, 32}, {48, 32, 32}, {16, 256, 256}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.control) + " hint " + std::to_string(row.hint));
    form = MakeForm(300, 300);
    PngImage& png = AddImage(*form, "pngTest", 0, 0, row.control, row.control);
    png.AutoSize(false);
    Bytes bytes = icon;
    ASSERT_TRUE(png.LoadImage_FromArray(bytes, row.hint, row.hint));
    EXPECT_EQ(png.SourceImage().Width(), row.expected);
    EXPECT_EQ(png.SourceImage().Height(), row.expected);
  }
}

TEST_F(PngImageState, KeptBytesDecodeAgainAndFilesLoadInPlace) {
  const std::string path = (std::filesystem::path(TARVIX_TESTDATA) / "gifsuite/static_transparent.gif").string();
  PngImage& png = Designed();
  png.KeepOriginalFormat(true);
  ASSERT_TRUE(png.LoadImage_FromFile(path));
  EXPECT_EQ(png.SourceImage().ImageType(), image_type::kGif);
  const Picture original = SourcePicture(png);

  // Pixels changed by hand, then decoded again from the kept file.
  std::vector<uint8_t> pixels(static_cast<std::size_t>(original.width) * original.height * 4, 255);
  ASSERT_TRUE(png.SetImageBytes(pixels));
  ASSERT_FALSE(SamePicture(SourcePicture(png), original));
  ASSERT_TRUE(png.LoadImage_FromOrignalBytes());
  EXPECT_TRUE(SamePicture(SourcePicture(png), original));

  // Without KeepOriginalFormat nothing is kept to decode again.
  PngImage& plain = Designed();
  ASSERT_TRUE(plain.LoadImage_FromFile(path));
  EXPECT_FALSE(plain.LoadImage_FromOrignalBytes());
}

TEST_F(PngImageState, ResolveColorLooksSystemColoursUpInTheTable) {
  const struct {
    uint32_t reference, expected;
  } rows[] = {
      {0x00123456, 0x00123456},
      {0x00000000, 0x00000000},
      {0x8000000F, ResolveSystemColor(static_cast<int32_t>(0x8000000F))},
      {0x80000005, ResolveSystemColor(static_cast<int32_t>(0x80000005))},
      {0x80000012, ResolveSystemColor(static_cast<int32_t>(0x80000012))},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reference);
    EXPECT_EQ(ResolveColor(static_cast<int32_t>(row.reference)), row.expected);
  }
  // The classic table natively: button face is light grey, window white.
  EXPECT_EQ(ResolveColor(static_cast<int32_t>(0x8000000F)), 0xC0C0C0u);
  EXPECT_EQ(ResolveColor(static_cast<int32_t>(0x80000005)), 0xFFFFFFu);
}

}  // namespace
}  // namespace tarvix
