// PngImage: the persisted property set (new control, restore, save) and the class registration.
#include <algorithm>
#include <exception>
#include <memory>

#include "imagecontrol/png_image.h"
#include "imagecontrol/png_image_geometry.h"

namespace tarvix {

namespace {

constexpr int32_t kDefaultBackColor = 0xFFFFFF;
constexpr int32_t kDefaultMaskColor = static_cast<int32_t>(0x8000000F);  // the button face
constexpr int32_t kDefaultShadowColor = 0x404040;

// A copy of the pixels with what saving looks at: the alpha flag, the format and the GDI+ state.
std::unique_ptr<c32bppDIB> ExactCopy(const c32bppDIB& image) {
  auto copy = std::make_unique<c32bppDIB>();
  if (!copy->InitializeDIB(image.Width(), image.Height())) return nullptr;
  std::copy(image.BitsPointer(), image.BitsPointer() + image.ByteCount(), copy->BitsPointer());
  copy->SetAlpha(image.Alpha());
  copy->SetImageType(image.ImageType());
  copy->isGDIplusEnabled(image.isGDIplusEnabled());
  copy->gdiToken(image.gdiToken());
  return copy;
}

// A step of the restore whose failure (an allocation refused, say) is ignored: the steps after it
// still run, and the form is built all the same.
template <typename Step>
void Attempt(Step&& step) {
  try {
    step();
  } catch (const std::exception&) {
  }
}

// The stored pixels carry none of the control's effects: they are applied again on restore.
void UndoEffects(c32bppDIB& image, int32_t mirror, bool masked, uint32_t maskPixel, bool inverted) {
  if (mirror != 0) image.MirrorImage((mirror & 1) != 0, (mirror & 2) != 0);
  if (masked) FillTransparentPixels(image, maskPixel);
  if (inverted) image.MakeImageInverse();
}

}  // namespace

void PngImage::InitProperties() {
  JoinService();
  opacity_ = 100;
  grayScaleCode_ = -1;
  scaleMethod_ = 0;
  maskColor_ = kDefaultMaskColor;
  props_ = png_props::kNewControl;
  shadowColor_ = kDefaultShadowColor;
  shadowDepth_ = 2;
  shadowOffsetX_ = shadowOffsetY_ = 2;
  shadowOpacity_ = 50;
  source_.HighQualityInterpolation(true);
  ReadParentScaleUnit();
}

void PngImage::ReadProperties(const PropertyBag& bag) {
  JoinService();
  // Every value as stored, without range checks.
  backColor_ = bag.ReadInt32("BackColor", kDefaultBackColor);
  Host().SetHostBackColor(backColor_);
  std::vector<uint8_t> image = bag.ReadBytes("Image").value_or(std::vector<uint8_t>{});
  scaleMethod_ = bag.ReadInt32("Scaler", 0);
  opacity_ = bag.ReadInt32("Opacity", 100);
  mirror_ = bag.ReadInt32("Mirror", 0);
  rotation_ = bag.ReadInt32("Angle", 0);
  grayScaleCode_ = bag.ReadInt32("GrayScale", -1);
  hitTest_ = bag.ReadInt32("HitTest", 0);
  props_ = bag.ReadInt32("Props", png_props::kStoredDefault);
  maskActive_ = bag.ReadBool("MaskUsed", false);
  maskColor_ = bag.ReadInt32("MaskColor", kDefaultMaskColor);
  maskUsed_ = bag.ReadInt32("MaskSource", 0);
  if (maskActive_) maskKeyColor_ = bag.ReadInt32("Mask", kDefaultMaskColor);
  Host().SetHostEnabled(bag.ReadBool("Enabled", true));
  mousePointer_ = bag.ReadInt16("MPointer", 0);
  oleDropMode_ = bag.ReadInt16("OLEdrop", 0);
  shadowColor_ = bag.ReadInt32("ShadowColor", kDefaultShadowColor);
  shadowDepth_ = bag.ReadInt32("ShadowDepth", 2);
  shadowOffsetX_ = bag.ReadInt32("ShadowX", 2);
  shadowOffsetY_ = bag.ReadInt32("ShadowY", 2);
  shadowOpacity_ = bag.ReadInt32("ShadowOpacity", 50);
  intensity_ = bag.ReadFloat("Intensity", 0);
  if (scaleMethod_ == 4) {
    drawnWidth_ = bag.ReadInt32("ScaleCx", 0);
    drawnHeight_ = bag.ReadInt32("ScaleCy", 0);
  }
  ReadParentScaleUnit();
  source_.HighQualityInterpolation((props_ & png_props::kStretchQuality) != 0);

  // At design time the file bytes are always kept, so that a save writes them back unchanged.
  const bool keepBytes = !UserMode() || KeepOriginalFormat();
  bool decoded = false;
  try {
    decoded = !image.empty() && source_.LoadPicture_Stream(image, RoundHalfEven(InnerWidth()),
                                                           RoundHalfEven(InnerHeight()), 0, 0, keepBytes, 32);
  } catch (const std::exception&) {
    decoded = false;
  }
  if (!decoded) {
    // No image: the values that only make sense with one go back to their defaults.
    source_.DestroyDIB();
    if (scaleMethod_ == 4) scaleMethod_ = 0;
    props_ &= png_props::kStretchQuality | png_props::kKeepOriginalFormat;
    rotation_ = 0;
    opacity_ = 100;
    mirror_ = 0;
    drawnWidth_ = drawnHeight_ = 0;
  } else {
    // Each of the effects, the render buffer and the shadow on its own: one that fails leaves
    // the others to run.
    Attempt([&] { ApplyMirror(0, mirror_); });
    if (maskActive_) Attempt([&] { source_.MakeTransparent(ResolveColor(maskKeyColor_), false); });
    if (InversedImage()) Attempt([&] { source_.MakeImageInverse(); });
    if (AutoRedraw() && UserMode()) {
      props_ |= png_props::kBufferActive;
      Attempt([&] {
        if (!RebuildRenderBuffer(true, true)) RebuildHitArea();
      });
    }
    if (ShadowEnabled()) Attempt([&] { RebuildShadow(); });
  }
  Attempt([&] { Layout(); });
}

std::vector<uint8_t> PngImage::ImageBytesForSave() const {
  std::vector<uint8_t> bytes;
  switch (source_.ImageType()) {
    case image_type::kCheckerBoard:
    case image_type::kNone:
    case image_type::kBlank:
      break;
    case image_type::kBitmap:
    case image_type::kBitmapStraightAlpha:
    case image_type::kBitmapPremultipliedAlpha: {
      // Bitmaps are stored as PNG, without the effects, on a copy: the displayed image keeps them.
      const std::unique_ptr<c32bppDIB> copy = ExactCopy(source_);
      if (copy == nullptr) break;
      UndoEffects(*copy, mirror_, maskActive_, MaskPixelColor(maskKeyColor_), InversedImage());
      if ((copy->isZlibEnabled() || copy->isGDIplusEnabled()) && copy->SaveToStream_PNG(bytes)) break;
      // Without a PNG encoder the image is still stored decodably: its own file, or a bitmap file.
      bytes.clear();
      if (source_.GetOrginalFormat(bytes) && !bytes.empty()) break;
      bytes.clear();
      copy->SaveToStream(bytes);
      break;
    }
    default:
      source_.GetOrginalFormat(bytes);
      break;
  }
  return bytes;
}

void PngImage::WriteProperties(PropertyBag& bag) const {
  bag.Write("BackColor", backColor_, kDefaultBackColor);
  bag.Write("Image", ImageBytesForSave());
  bag.Write("Scaler", scaleMethod_, int32_t{0});
  bag.Write("Opacity", opacity_, int32_t{100});
  bag.Write("Mirror", mirror_, int32_t{0});
  bag.Write("Angle", rotation_, int32_t{0});
  bag.Write("Enabled", Enabled(), true);
  bag.Write("MPointer", static_cast<int16_t>(mousePointer_), int16_t{0});
  bag.Write("OLEdrop", static_cast<int16_t>(oleDropMode_), int16_t{0});
  bag.Write("GrayScale", grayScaleCode_, int32_t{-1});
  bag.Write("HitTest", hitTest_, int32_t{0});
  bag.Write("Props", props_ & ~png_props::kBufferActive, png_props::kStoredDefault);
  bag.Write("MaskUsed", maskActive_, false);
  bag.Write("MaskColor", maskColor_, kDefaultMaskColor);
  bag.Write("MaskSource", maskUsed_, int32_t{0});
  if (maskActive_) bag.Write("Mask", maskKeyColor_, kDefaultMaskColor);
  bag.Write("ShadowColor", shadowColor_, kDefaultShadowColor);
  bag.Write("ShadowDepth", shadowDepth_, int32_t{2});
  bag.Write("ShadowX", shadowOffsetX_, int32_t{2});
  bag.Write("ShadowY", shadowOffsetY_, int32_t{2});
  bag.Write("ShadowOpacity", shadowOpacity_, int32_t{50});
  bag.Write("Intensity", intensity_, 0.0f);
  if (scaleMethod_ == 4) {
    bag.Write("ScaleCx", drawnWidth_, int32_t{0});
    bag.Write("ScaleCy", drawnHeight_, int32_t{0});
  }
}

void RegisterPngImageClass() {
  RegisterControlClass("PngImage", [](const std::string& name, int32_t index) -> std::unique_ptr<Node> {
    return std::make_unique<PngImage>(name, index);
  });
}

}  // namespace tarvix
