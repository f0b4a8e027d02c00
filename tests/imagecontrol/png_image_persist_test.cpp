// The image control's persisted set: what a new control saves, the state restored from the
// installer's own stored sets, a design-mode restore and save giving back the same bytes, the
// reset after an image that does not decode, the mask keys, the run-time bit that is never
// saved, the keys' order and kinds, and bitmaps saved decodably with and without zlib.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "imagecontrol/png_image.h"
#include "platform/form_data.h"
#include "png_image_test_support.h"

namespace tarvix {
namespace {

using png_image_test::Bytes;
using png_image_test::ColorAt;
using png_image_test::ColorRefOf;
using png_image_test::CornerPicture;
using png_image_test::CorpusFile;
using png_image_test::FormRecord;
using png_image_test::ImageRecord;
using png_image_test::kBlue;
using png_image_test::kGreen;
using png_image_test::kRed;
using png_image_test::kWhite;
using png_image_test::kYellow;
using png_image_test::Opaque;
using png_image_test::Picture;
using png_image_test::PixelOf;
using png_image_test::PngBytes;
using png_image_test::PngImageTest;
using png_image_test::BmpBytes;
using png_image_test::Rgba;

using Strings = std::vector<std::string>;

// A stored set: the entries in the order given, each stored whatever its value.
PropertyBag Bag(std::initializer_list<PropertyBag::Entry> entries) {
  PropertyBag bag;
  for (const auto& entry : entries) bag.Write(entry.key, entry.value);
  return bag;
}

// Writes the entries of `more` after those of `bag`.
void Append(PropertyBag& bag, const PropertyBag& more) {
  for (const auto& entry : more.Entries()) bag.Write(entry.key, entry.value);
}

Strings Keys(const PropertyBag& bag) {
  Strings keys;
  for (const auto& entry : bag.Entries()) keys.push_back(entry.key);
  return keys;
}

PropertyBag Saved(const PngImage& png) {
  PropertyBag bag;
  png.WriteProperties(bag);
  return bag;
}

// The 19 x 41 shadow strip of the switch: black, its alpha rising to the right and downwards, so
// a mirrored copy differs from it everywhere but the middle column.
Picture ShadowPicture() {
  Picture picture(19, 41);
  for (int32_t y = 0; y < picture.height; ++y) {
    for (int32_t x = 0; x < picture.width; ++x) picture.at(x, y) = Rgba{0, 0, 0, static_cast<uint8_t>(10 + x * 10 + y)};
  }
  return picture;
}

// The installer's stored image controls: the logo, the two title-bar highlights, the three faces
// of a skinned button and the two shadows of a switch. Every one stores "OLEdrop" 1.
struct StoredControl {
  const char* name;
  int32_t index;
  Bytes image;
  int32_t width, height;  // pixels, as placed on the form
  PropertyBag set;
  // The state it restores to.
  int32_t scaler, opacity, mirror, props;
  int32_t imageType;
};

std::vector<StoredControl> InstallerControls() {
  const Bytes logo = CorpusFile("extra/rgba256_softalpha.png");
  const Bytes highlight = CorpusFile("gifsuite/static_transparent.gif");
  const Bytes face = CorpusFile("gifsuite/static_nontransparent.gif");
  const Bytes shadow = PngBytes(ShadowPicture());
  const int16_t drop = 1;
  return {
      {"pngLogo", -1, logo, 256, 256,
       Bag({{"Image", logo}, {"OLEdrop", drop}, {"Props", int32_t{5}}}), 0, 100, 0, 5, 10},
      {"pngCtrl", 0, highlight, 49, 49,
       Bag({{"Image", highlight}, {"Opacity", int32_t{0}}, {"OLEdrop", drop}, {"Props", int32_t{5}}}), 0, 0, 0, 5, 9},
      {"pngCtrl", 1, highlight, 49, 49,
       Bag({{"Image", highlight}, {"Opacity", int32_t{0}}, {"OLEdrop", drop}, {"Props", int32_t{5}}}), 0, 0, 0, 5, 9},
      {"pngMs", -1, face, 139, 56,
       Bag({{"Image", face}, {"Scaler", int32_t{1}}, {"Opacity", int32_t{0}}, {"OLEdrop", drop}, {"Props", int32_t{4}}}),
       1, 0, 0, 4, 9},
      {"pngBtn", -1, face, 139, 56,
       Bag({{"Image", face}, {"Scaler", int32_t{1}}, {"OLEdrop", drop}, {"Props", int32_t{4}}}), 1, 100, 0, 4, 9},
      {"pngBg", -1, face, 139, 56,
       Bag({{"Image", face}, {"Scaler", int32_t{1}}, {"OLEdrop", drop}, {"Props", int32_t{5}}}), 1, 100, 0, 5, 9},
      {"pngShdw", 1, shadow, 19, 41,
       Bag({{"Image", shadow}, {"Mirror", int32_t{1}}, {"OLEdrop", drop}, {"Props", int32_t{5}}}), 0, 100, 1, 5, 10},
      {"pngShdw", 0, shadow, 19, 41, Bag({{"Image", shadow}, {"OLEdrop", drop}, {"Props", int32_t{5}}}), 0, 100, 0, 5,
       10},
  };
}

// The installer's form: its image controls side by side, each at its own size.
ControlRecord InstallerForm(const std::vector<StoredControl>& controls) {
  ControlRecord record = FormRecord(840, 300);
  int32_t x = 0;
  for (const StoredControl& c : controls) {
    record.children.push_back(ImageRecord(c.name, x, 0, c.width, c.height, c.set, c.index));
    x += c.width;
  }
  return record;
}

using PngImagePersist = PngImageTest;

// ---- New controls

TEST_F(PngImagePersist, ANewControlSavesOnlyItsEmptyImageAndProps5) {
  // Made in code, and made by a form from stored data without a set.
  form = MakeForm(100, 100);
  PngImage& made = AddImage(*form, "pngMade", 0, 0, 40, 40);
  auto built = StoredForm(ImageRecord("pngBuilt", 0, 0, 40, 40), false);
  ASSERT_NE(built, nullptr);
  auto* restored = built->FindAs<PngImage>("pngBuilt");
  ASSERT_NE(restored, nullptr);
  for (const PngImage* png : std::initializer_list<const PngImage*>{&made, restored}) {
    SCOPED_TRACE(png->Name());
    EXPECT_EQ(Saved(*png), Bag({{"Image", Bytes{}}, {"Props", int32_t{5}}}));
    EXPECT_TRUE(png->SourceImage().HighQualityInterpolation());
    EXPECT_EQ(png->ImageType(), 0);
  }
}

// ---- Restoring the installer's stored sets

TEST_F(PngImagePersist, TheInstallersStoredSetsRestoreTheirState) {
  const std::vector<StoredControl> controls = InstallerControls();
  form = Form::FromFormData(InstallerForm(controls), false);
  ASSERT_NE(form, nullptr);
  for (const StoredControl& c : controls) {
    SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.index) + ")");
    auto* png = form->FindAs<PngImage>(c.name, c.index);
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->ScaleMethod(), c.scaler);
    EXPECT_EQ(png->Opacity(), c.opacity);
    EXPECT_EQ(png->Mirror(), c.mirror);
    EXPECT_EQ(png->Props(), c.props);
    EXPECT_EQ(png->AutoSize(), true);
    EXPECT_EQ(png->StretchQuality(), (c.props & 1) != 0);
    EXPECT_EQ(png->SourceImage().HighQualityInterpolation(), (c.props & 1) != 0);
    EXPECT_EQ(png->OLEDropMode(), 1);
    EXPECT_EQ(png->SourceImage().ImageType(), c.imageType);
    EXPECT_TRUE(png->Enabled());
    // AutoSize keeps each control at its drawn size: these were placed at it.
    EXPECT_EQ(png->PixelRect().Width(), c.width);
    EXPECT_EQ(png->PixelRect().Height(), c.height);
    // Every image control of the window joined the first one's group.
    EXPECT_EQ(png->CrossTalkClass(), form->FindAs<PngImage>("pngLogo")->CrossTalkClass());
  }

  // The two shadows hold the same picture, the second shown mirrored left to right.
  const c32bppDIB& plain = form->FindAs<PngImage>("pngShdw", 0)->SourceImage();
  const c32bppDIB& mirrored = form->FindAs<PngImage>("pngShdw", 1)->SourceImage();
  const Picture shadow = ShadowPicture();
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{3, 7}, std::pair{18, 40}}) {
    SCOPED_TRACE(::testing::Message() << x << "," << y);
    EXPECT_EQ(PixelOf(plain, x, y).a, shadow.at(x, y).a);
    EXPECT_EQ(PixelOf(mirrored, x, y).a, shadow.at(18 - x, y).a);
  }

  // The title-bar highlights and the pressed face draw nothing until their opacity rises; the
  // logo and the other faces show.
  form->Show();
  const c32bppDIB& painted = form->BackBuffer();
  for (const StoredControl& c : controls) {
    SCOPED_TRACE(std::string(c.name) + "(" + std::to_string(c.index) + ")");
    const Rect box = form->FindAs<PngImage>(c.name, c.index)->FormPixelRect();
    bool untouched = true;
    for (int32_t y = box.top; y < box.bottom && untouched; ++y) {
      for (int32_t x = box.left; x < box.right; ++x) untouched = untouched && ColorAt(painted, x, y) == kWhite;
    }
    EXPECT_EQ(untouched, c.opacity == 0);
  }
  // Raised, the highlight shows.
  PngImage* highlight = form->FindAs<PngImage>("pngCtrl", 0);
  highlight->Opacity(100);
  form->PaintNow();
  const Rect box = highlight->FormPixelRect();
  bool shows = false;
  for (int32_t y = box.top; y < box.bottom; ++y) {
    for (int32_t x = box.left; x < box.right; ++x) shows = shows || ColorAt(painted, x, y) != kWhite;
  }
  EXPECT_TRUE(shows);
}

TEST_F(PngImagePersist, StoredKeysAreReadWithoutRegardToCase) {
  const Bytes face = CorpusFile("gifsuite/static_nontransparent.gif");
  auto restored = StoredForm(ImageRecord("pngMs", 0, 0, 139, 56,
                                         Bag({{"image", face},
                                              {"scaler", int32_t{1}},
                                              {"opacity", int32_t{0}},
                                              {"oledrop", int16_t{1}},
                                              {"props", int32_t{4}}})),
                             false);
  ASSERT_NE(restored, nullptr);
  const auto* png = restored->FindAs<PngImage>("pngMs");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->SourceImage().ImageType(), 9);
  EXPECT_EQ(png->ScaleMethod(), 1);
  EXPECT_EQ(png->Opacity(), 0);
  EXPECT_EQ(png->OLEDropMode(), 1);
  EXPECT_EQ(png->Props(), 4);
}

// A stored set without "Props" means high-quality resampling only, not a new control's 5.
TEST_F(PngImagePersist, AMissingPropsReadsAsTheStoredDefault) {
  const PropertyBag set = Bag({{"Image", PngBytes(ShadowPicture())}});
  auto designed = StoredForm(ImageRecord("pngPlain", 0, 0, 40, 60, set), true);
  ASSERT_NE(designed, nullptr);
  const auto* png = designed->FindAs<PngImage>("pngPlain");
  ASSERT_NE(png, nullptr);
  EXPECT_EQ(png->Props(), 1);
  EXPECT_FALSE(png->AutoSize());
  EXPECT_EQ(png->PixelRect().Width(), 40);  // not resized to the drawn image
  EXPECT_EQ(png->PixelRect().Height(), 60);
  EXPECT_EQ(Saved(*png), set);
}

TEST_F(PngImagePersist, ADesignModeRestoreAndSaveWritesTheSameBytes) {
  const ControlRecord stored = InstallerForm(InstallerControls());
  auto designed = Form::FromFormData(stored, true);
  ASSERT_NE(designed, nullptr);
  const ControlRecord saved = designed->SaveFormData();
  ASSERT_EQ(saved.children.size(), stored.children.size());
  for (std::size_t i = 0; i < stored.children.size(); ++i) {
    SCOPED_TRACE(stored.children[i].name + "(" + std::to_string(stored.children[i].index) + ")");
    EXPECT_EQ(Keys(saved.children[i].persisted), Keys(stored.children[i].persisted));
    EXPECT_EQ(saved.children[i].persisted, stored.children[i].persisted);
  }
  EXPECT_EQ(EncodeFormData(saved), EncodeFormData(stored));

  // And again from the saved bytes.
  ControlRecord decoded;
  const Bytes data = EncodeFormData(saved);
  ASSERT_TRUE(DecodeFormData(data.data(), data.size(), decoded));
  auto again = Form::FromFormData(decoded, true);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(EncodeFormData(again->SaveFormData()), data);
}

TEST_F(PngImagePersist, ARestoredControlHitTestsByItsImageAtOnce) {
  // An "F": stem x 4..7, y 4..19; top bar x 4..15, y 4..7.
  const Bytes letter = PngBytes(png_image_test::LetterPicture(20, 24));
  struct Case {
    const char* name;
    int32_t props;
  };
  for (const Case& c : {Case{"drawn directly", 5}, Case{"kept in a render buffer", 5 | 8}}) {
    SCOPED_TRACE(c.name);
    auto restored = StoredForm(
        ImageRecord("pngLetter", 0, 0, 20, 24, Bag({{"Image", letter}, {"HitTest", int32_t{3}}, {"Props", c.props}})),
        false);
    ASSERT_NE(restored, nullptr);
    auto* png = restored->FindAs<PngImage>("pngLetter");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->OnHitTest(5, 10, hit_result::kTransparent), hit_result::kHit);
    EXPECT_EQ(png->OnHitTest(12, 14, hit_result::kTransparent), hit_result::kTransparent);
  }
}

// ---- Images that do not decode

TEST_F(PngImagePersist, AStoredImageThatDoesNotDecodeRestoresTheResetValues) {
  Bytes truncated = PngBytes(ShadowPicture());
  truncated.resize(40);
  struct Case {
    const char* name;
    bool hasImage;
    Bytes image;
  };
  const Case cases[] = {
      {"no image key", false, {}},
      {"an empty image", true, {}},
      {"bytes of no format", true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a PNG cut short", true, truncated},
  };
  // Every bit of the word but the run-time one and the unused one.
  constexpr int32_t kAllBits = 1 | 4 | 8 | 16 | 64 | 128 | 256;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyBag set;
    if (c.hasImage) set.Write("Image", c.image);
    Append(set, Bag({{"Scaler", int32_t{4}},
                     {"Opacity", int32_t{0}},
                     {"Mirror", int32_t{3}},
                     {"Angle", int32_t{90}},
                     {"HitTest", int32_t{2}},
                     {"Props", kAllBits},
                     {"ShadowDepth", int32_t{5}},
                     {"ScaleCx", int32_t{30}},
                     {"ScaleCy", int32_t{20}}}));

    // Run mode: no image at all.
    auto running = StoredForm(ImageRecord("pngBroken", 10, 10, 40, 40, set), false);
    ASSERT_NE(running, nullptr);
    const auto* png = running->FindAs<PngImage>("pngBroken");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->ScaleMethod(), 0);
    EXPECT_EQ(png->Props(), kAllBits & 17);
    EXPECT_EQ(png->Rotation(), 0);
    EXPECT_EQ(png->Opacity(), 100);
    EXPECT_EQ(png->Mirror(), 0);
    EXPECT_EQ(png->HitTest(), 2);      // not reset
    EXPECT_EQ(png->ShadowDepth(), 5);  // not reset
    EXPECT_EQ(png->SourceImage().ImageType(), -1);
    EXPECT_EQ(png->ImageType(), 0);
    running->Show();  // and it paints and hit-tests without an image
    EXPECT_EQ(ColorAt(running->BackBuffer(), 20, 20), kWhite);

    // Design mode: the checkerboard, saved as an empty image with the reset values.
    auto designed = StoredForm(ImageRecord("pngBroken", 10, 10, 40, 40, set), true);
    ASSERT_NE(designed, nullptr);
    const auto* shown = designed->FindAs<PngImage>("pngBroken");
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->SourceImage().ImageType(), 64);
    EXPECT_EQ(Saved(*shown), Bag({{"Image", Bytes{}},
                                  {"HitTest", int32_t{2}},
                                  {"Props", kAllBits & 17},
                                  {"ShadowDepth", int32_t{5}}}));
  }
}

// ---- Failures while restoring

// Refuses the n-th allocation of pixels or of a device context from now on, as a system out of
// memory does; counts them all.
class RefusingBackend final : public ForwardingDibBackend {
 public:
  int refuseAt = 0;  // 1-based; 0 refuses none
  int made = 0;
  DibSection CreateDibSection(int32_t width, int32_t height) override {
    Count();
    return inner_.CreateDibSection(width, height);
  }
  DeviceContext CreateScreenCompatibleDC() override {
    Count();
    return inner_.CreateScreenCompatibleDC();
  }

 private:
  void Count() {
    if (++made == refuseAt) throw std::bad_alloc();
  }
};

// A failure in one step after the decoding leaves the others to run: refused at each allocation
// of the restore in turn (the render buffer, the hit region's, the shadow's, the layout's), the
// form is still built and the control still takes its laid-out size.
TEST_F(PngImagePersist, AFailureAfterTheDecodingIsIgnoredAndTheNextStepsStillRun) {
  Picture picture(150, 100, Opaque(kRed));
  picture.Fill(0, 0, 30, 30, png_image_test::kClear);
  const int32_t props = png_props::kStretchQuality | png_props::kAutoSize | png_props::kAutoRedraw |
                        png_props::kInversedImage | png_props::kShadowEnabled;
  const ControlRecord stored = ImageRecord(
      "pngRefused", 10, 10, 40, 40,
      Bag({{"Image", PngBytes(picture)}, {"Scaler", int32_t{3}}, {"Mirror", int32_t{1}}, {"HitTest", int32_t{3}},
           {"Props", props}}));
  RefusingBackend backend;
  struct Installed {
    explicit Installed(IDibBackend& b) { InstallDibBackend(&b); }
    ~Installed() { InstallDibBackend(nullptr); }
  } installed(backend);
  // How many allocations a restore makes when none is refused.
  auto whole = StoredForm(stored, false);
  ASSERT_NE(whole, nullptr);
  ASSERT_EQ(whole->FindAs<PngImage>("pngRefused")->PixelRect().Width(), 150);  // AutoSize, the image's own size
  whole.reset();
  const int allocations = backend.made;
  ASSERT_GE(allocations, 3);
  int decodedRuns = 0;
  for (int refused = 1; refused <= allocations; ++refused) {
    SCOPED_TRACE("allocation " + std::to_string(refused) + " of " + std::to_string(allocations) + " refused");
    backend.made = 0;
    backend.refuseAt = refused;
    std::unique_ptr<Form> built;
    EXPECT_NO_THROW(built = StoredForm(stored, false));
    ASSERT_NE(built, nullptr);
    const auto* png = built->FindAs<PngImage>("pngRefused");
    ASSERT_NE(png, nullptr);
    backend.refuseAt = 0;
    if (png->SourceImage().Handle() == 0) continue;  // the decoding itself was refused
    ++decodedRuns;
    EXPECT_EQ(png->Mirror(), 1);
    EXPECT_EQ(png->PixelRect().Width(), 150);
    EXPECT_EQ(png->PixelRect().Height(), 100);
    EXPECT_NO_THROW(built->Show());
    built.reset();
  }
  EXPECT_GE(decodedRuns, allocations - 1);
}

// ---- The custom size

TEST_F(PngImagePersist, TheCustomSizeIsReadAndWrittenOnlyWithScaler4) {
  const Bytes image = PngBytes(ShadowPicture());
  struct Case {
    const char* name;
    int32_t scaler;
    int32_t width, height;  // of the control after restoring (AutoSize on)
  };
  const Case cases[] = {
      {"custom size", 4, 30, 20},
      {"fit: the stored size is ignored", 0, 19, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PropertyBag set = Bag({{"Image", image},
                                 {"Scaler", c.scaler},
                                 {"Props", int32_t{5}},
                                 {"ScaleCx", int32_t{30}},
                                 {"ScaleCy", int32_t{20}}});
    auto designed = StoredForm(ImageRecord("pngSized", 0, 0, 19, 41, set), true);
    ASSERT_NE(designed, nullptr);
    const auto* png = designed->FindAs<PngImage>("pngSized");
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->PixelRect().Width(), c.width);
    EXPECT_EQ(png->PixelRect().Height(), c.height);
    int32_t width = -1, height = -1;
    png->GetImageScales(width, height, 4);
    if (c.scaler == 4) {
      EXPECT_EQ(width, 30);
      EXPECT_EQ(height, 20);
    }
    PropertyBag expected = set;
    if (c.scaler == 0) {
      expected.Remove("Scaler");
      expected.Remove("ScaleCx");
      expected.Remove("ScaleCy");
    }
    EXPECT_EQ(Saved(*png), expected);
  }
}

// ---- The colour-key mask

TEST_F(PngImagePersist, TheStoredMaskColourIsAppliedOnlyWhenTheMaskWasOn) {
  // An image without alpha: blue, a red column in the middle, a red top-left and a green
  // top-right corner.
  const Bytes image = PngBytes(CornerPicture(8, 8), false);
  const Rgba opaqueBlue = Opaque(kBlue);
  struct Case {
    const char* name;
    PropertyBag mask;
    bool redKeyed;
    uint32_t blueShownAs;
    bool maskSaved;
  };
  const Case cases[] = {
      {"\"Mask\" without \"MaskUsed\"", Bag({{"Mask", int32_t{kRed}}}), false, kBlue, false},
      {"\"MaskUsed\" False", Bag({{"MaskUsed", false}, {"MaskSource", int32_t{2}}, {"Mask", int32_t{kRed}}}), false,
       kBlue, false},
      {"the top-left corner", Bag({{"MaskUsed", true}, {"MaskSource", int32_t{2}}, {"Mask", int32_t{kRed}}}), true,
       kBlue, true},
      {"the stored colour, not the corner sampled again",
       Bag({{"MaskUsed", true}, {"MaskSource", int32_t{3}}, {"Mask", int32_t{kRed}}}), true, kBlue, true},
      {"the stored colour, not MaskColor",
       Bag({{"MaskUsed", true}, {"MaskColor", int32_t{kGreen}}, {"MaskSource", int32_t{1}}, {"Mask", int32_t{kRed}}}),
       true, kBlue, true},
      {"keyed before the inversion",
       Bag({{"Props", int32_t{5 | 64}}, {"MaskUsed", true}, {"MaskSource", int32_t{2}}, {"Mask", int32_t{kRed}}}), true,
       kYellow, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PropertyBag set = Bag({{"Image", image}, {"Props", int32_t{5}}});
    Append(set, c.mask);
    auto designed = StoredForm(ImageRecord("pngKeyed", 0, 0, 8, 8, set), true);
    ASSERT_NE(designed, nullptr);
    const auto* png = designed->FindAs<PngImage>("pngKeyed");
    ASSERT_NE(png, nullptr);
    const c32bppDIB& source = png->SourceImage();
    EXPECT_EQ(PixelOf(source, 0, 0).a, c.redKeyed ? 0 : 255);      // red corner
    EXPECT_EQ(PixelOf(source, 4, 3).a, c.redKeyed ? 0 : 255);      // red column
    EXPECT_EQ(PixelOf(source, 7, 0).a, 255);                       // green corner
    EXPECT_EQ(PixelOf(source, 1, 1).a, opaqueBlue.a);
    EXPECT_EQ(ColorRefOf(PixelOf(source, 1, 1)), c.blueShownAs);
    const PropertyBag saved = Saved(*png);
    EXPECT_EQ(saved.Contains("Mask"), c.maskSaved);
    if (c.maskSaved) {
      EXPECT_EQ(saved.ReadInt32("Mask", 0), static_cast<int32_t>(kRed));
      EXPECT_EQ(saved.ReadBool("MaskUsed", false), true);
    }
  }
}

// ---- The run-time bit

TEST_F(PngImagePersist, TheBufferActiveBitIsNeverSaved) {
  const Bytes image = PngBytes(ShadowPicture());
  struct Case {
    const char* name;
    int32_t storedProps;
    bool designMode;
    int32_t savedProps;
  };
  const Case cases[] = {
      {"AutoRedraw at run time", 5 | 8, false, 5 | 8},
      {"stored with the bit, restored at design time", 5 | 32, true, 5},
      {"stored with the bit, restored at run time", 5 | 32, false, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto restored = StoredForm(
        ImageRecord("pngBuffered", 0, 0, 19, 41, Bag({{"Image", image}, {"Props", c.storedProps}})), c.designMode);
    ASSERT_NE(restored, nullptr);
    const auto* png = restored->FindAs<PngImage>("pngBuffered");
    ASSERT_NE(png, nullptr);
    if ((c.storedProps & png_props::kAutoRedraw) != 0) {
      EXPECT_NE(png->Props() & png_props::kBufferActive, 0);
    }
    EXPECT_EQ(Saved(*png).ReadInt32("Props", -1), c.savedProps);
  }

  // Switched on in code.
  form = MakeForm(100, 100);
  PngImage& png = AddImage(*form, "pngMade", 0, 0, 19, 41);
  Bytes bytes = image;
  ASSERT_TRUE(png.LoadImage_FromArray(bytes));
  png.AutoRedraw(true);
  ASSERT_NE(png.Props() & png_props::kBufferActive, 0);
  EXPECT_EQ(Saved(png).ReadInt32("Props", -1), 5 | 8);
}

// ---- Saving every key

TEST_F(PngImagePersist, ASaveWritesEveryChangedKeyInItsOrderAndKind) {
  form = MakeForm(200, 200);
  PngImage& png = AddImage(*form, "pngAll", 10, 10, 40, 40);
  png.KeepOriginalFormat(true);
  const Bytes image = PngBytes(CornerPicture(8, 8), false);
  Bytes bytes = image;
  ASSERT_TRUE(png.LoadImage_FromArray(bytes));
  png.MaskUsed(2);  // red, from the top-left corner
  png.BackColor(0x123456);
  png.ScaleMethod(4);
  png.Opacity(40);
  png.Mirror(2);
  png.Rotation(30);
  png.SetEnabled(false);
  png.MousePointer(2);
  png.OLEDropMode(1);
  png.grayScale(3);
  png.HitTest(1);
  png.StretchQuality(false);
  png.AutoSize(false);
  png.InversedImage(true);
  png.ShadowEnabled(true);
  png.RotateEnabled(true);
  png.MaskColor(0x00FF00);
  png.ShadowColor(0x0000FF);
  png.ShadowDepth(5);
  png.ShadowOffsetX(-3);
  png.ShadowOffsetY(4);
  png.ShadowOpacity(70);
  png.IntensityOffset(12.5f);
  int32_t customWidth = 0, customHeight = 0;
  png.GetImageScales(customWidth, customHeight, 4);

  const PropertyBag saved = Saved(png);
  EXPECT_EQ(Keys(saved), (Strings{"BackColor", "Image", "Scaler", "Opacity", "Mirror", "Angle", "Enabled", "MPointer",
                                  "OLEdrop", "GrayScale", "HitTest", "Props", "MaskUsed", "MaskColor", "MaskSource",
                                  "Mask", "ShadowColor", "ShadowDepth", "ShadowX", "ShadowY", "ShadowOpacity",
                                  "Intensity", "ScaleCx", "ScaleCy"}));
  const PropertyBag expected = Bag({{"BackColor", int32_t{0x123456}},
                                    {"Image", image},
                                    {"Scaler", int32_t{4}},
                                    {"Opacity", int32_t{40}},
                                    {"Mirror", int32_t{2}},
                                    {"Angle", int32_t{30}},
                                    {"Enabled", false},
                                    {"MPointer", int16_t{2}},
                                    {"OLEdrop", int16_t{1}},
                                    {"GrayScale", int32_t{2}},
                                    {"HitTest", int32_t{1}},
                                    {"Props", int32_t{16 | 64 | 128 | 256}},
                                    {"MaskUsed", true},
                                    {"MaskColor", int32_t{0x00FF00}},
                                    {"MaskSource", int32_t{2}},
                                    {"Mask", int32_t{kRed}},
                                    {"ShadowColor", int32_t{0x0000FF}},
                                    {"ShadowDepth", int32_t{5}},
                                    {"ShadowX", int32_t{-3}},
                                    {"ShadowY", int32_t{4}},
                                    {"ShadowOpacity", int32_t{70}},
                                    {"Intensity", 12.5f},
                                    {"ScaleCx", customWidth},
                                    {"ScaleCy", customHeight}});
  EXPECT_EQ(saved, expected);

  // Restored at run time and saved again, the set comes back unchanged.
  auto restored = StoredForm(ImageRecord("pngAll", 10, 10, 40, 40, saved), false);
  ASSERT_NE(restored, nullptr);
  const auto* again = restored->FindAs<PngImage>("pngAll");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Saved(*again), saved);
}

// ---- Bitmaps

TEST_F(PngImagePersist, ABitmapIsSavedDecodablyWithoutItsEffectsWithOrWithoutZlib) {
  for (const bool zlib : {true, false}) {
    SCOPED_TRACE(zlib ? "with zlib" : "without zlib");
    // Without a zlib library on the machine there is only the second case.
    if (zlib && !testing::ZlibProbeFinds()) continue;
    std::unique_ptr<testing::WithoutZlib> noZlib;
    if (!zlib) noZlib = std::make_unique<testing::WithoutZlib>();

    form = MakeForm(100, 100);
    PngImage& png = AddImage(*form, "pngBitmap", 0, 0, 6, 5);
    Bytes bytes = BmpBytes(CornerPicture(6, 5));
    ASSERT_TRUE(png.LoadImage_FromArray(bytes));
    ASSERT_EQ(png.SourceImage().ImageType(), 1);
    png.Mirror(1);
    png.MaskUsed(3);  // the top-right corner: red, once mirrored
    png.InversedImage(true);
    const c32bppDIB& shown = png.SourceImage();
    const Bytes pixels(shown.BitsPointer(), shown.BitsPointer() + shown.ByteCount());

    const PropertyBag saved = Saved(png);
    const auto stored = saved.ReadBytes("Image");
    ASSERT_TRUE(stored.has_value());
    ASSERT_FALSE(stored->empty());
    if (zlib) {
      ASSERT_GE(stored->size(), 8u);
      EXPECT_EQ(Bytes(stored->begin(), stored->begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
    }

    // The stored pixels carry none of the effects: restored, they are applied once again.
    auto restored = StoredForm(ImageRecord("pngBitmap", 0, 0, 6, 5, saved), false);
    ASSERT_NE(restored, nullptr);
    const auto* again = restored->FindAs<PngImage>("pngBitmap");
    ASSERT_NE(again, nullptr);
    const c32bppDIB& back = again->SourceImage();
    ASSERT_EQ(back.Width(), 6);
    ASSERT_EQ(back.Height(), 5);
    EXPECT_EQ(Bytes(back.BitsPointer(), back.BitsPointer() + back.ByteCount()), pixels);
    form.reset();
  }
}

}  // namespace
}  // namespace tarvix
