// PngImage: state, properties, loading and byte access.
#include "imagecontrol/png_image.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "imagecontrol/png_image_geometry.h"

namespace tarvix {

namespace {

// XOR mask over the 24 colour bits. It maps a colour between the inverted pixels and the image's
// own colour and back, e.g. 0x00FF00 ^ 0xFFFFFF = 0xFF00FF.
constexpr uint32_t kInvertColor = 0xFFFFFF;

// These are the types without real picture content: none, a blank, or the design-time
// checkerboard. ImageType reports all of them as blank, and GetImageBytes refuses them.
bool NoImage(int32_t imageType) {
  return imageType == image_type::kNone || imageType == image_type::kBlank || imageType == image_type::kCheckerBoard;
}

}  // namespace

uint32_t ResolveColor(int32_t colorRef) { return ResolveSystemColor(colorRef); }

PngImage::PngImage(std::string name, int32_t index) : WindowlessControl(std::move(name), index) {}

// The host sends the destroy notice first; a control destroyed without one (never placed, or
// going with its container) only leaves its group. Its timers die with its liveness token.
PngImage::~PngImage() {
  if (!terminated_) LeaveService();
}

// ---- Small helpers of the host.

bool PngImage::UserMode() const { return Host().UserMode(); }
double PngImage::InnerWidth() const { return Host().ControlWidth(); }
double PngImage::InnerHeight() const { return Host().ControlHeight(); }
void PngImage::Repaint() { Host().InvalidateControl(); }
void PngImage::Notice(const char* name) { Host().PropertyChanged(name); }

// ---- Properties.

void PngImage::AutoRedraw(bool value) {
  // The props bit is flipped rather than set, so the early return for an unchanged value is what
  // keeps it equal to `value`.
  if (value == AutoRedraw()) return;
  props_ ^= png_props::kAutoRedraw;
  // The buffer bit flips together with AutoRedraw only at run time; a design-time change leaves it
  // as it was. Clearing the bit frees the render buffer at once.
  if (UserMode()) {
    props_ ^= png_props::kBufferActive;
    if ((props_ & png_props::kBufferActive) == 0) renderBuffer_.reset();
  }
  Notice("AutoRedraw");
}

void PngImage::HitTest(int32_t value) {
  // Only 0 to 3 are accepted. A change rebuilds the hit area, since that area depends on the
  // hit-test mode.
  if (value < 0 || value > 3 || value == hitTest_) return;
  hitTest_ = value;
  RebuildHitArea();
  Notice("HitTest");
}

void PngImage::MaskColor(int32_t colorRef) {
  // While the image is keyed by MaskColor (source 1), the pixels keyed with the old colour are
  // first made opaque again in that colour, and then the new colour is keyed. Otherwise only the
  // stored value changes, and the next MaskUsed(1) uses it.
  if (maskActive_ && maskUsed_ == 1) {
    RemoveMask();
    source_.MakeTransparent(MaskPixelColor(colorRef), false);
    maskKeyColor_ = colorRef;
    RefreshDerivedImages();
  }
  maskColor_ = colorRef;
  Notice("MaskColor");
}

void PngImage::MaskUsed(int32_t source) {
  // Source 0 removes the mask, 1 keys MaskColor, and 2 to 5 key the colour of one corner. The
  // design-time checkerboard is never keyed.
  if (source < 0 || source > 5 || source == maskUsed_ || source_.ImageType() == image_type::kCheckerBoard) return;
  // Only an image without an alpha channel of its own can be keyed.
  if (!maskActive_ && source_.Alpha()) return;
  // An active mask is undone before any new keying. Without this, the old key's pixels would stay
  // transparent under the new mask.
  if (maskActive_) RemoveMask();
  if (source == 0) {
    maskActive_ = false;
  } else {
    uint32_t keyed;
    if (source == 1) {
      maskKeyColor_ = maskColor_;
      keyed = MaskPixelColor(maskColor_);
    } else {
      // The sample is taken from the pixels as they are (inverted with the image); the stored
      // mask colour is the image's own colour.
      keyed = CornerColor(source);
      // Example: with the image inverted, a corner that reads 0x00FF00 is keyed as 0x00FF00 but
      // stored as 0xFF00FF. ApplyLoadedImage later keys the stored value before inverting the
      // image.
      maskKeyColor_ = static_cast<int32_t>(InversedImage() ? keyed ^ kInvertColor : keyed);
    }
    maskActive_ = true;
    source_.MakeTransparent(keyed, false);
  }
  RefreshDerivedImages();
  maskUsed_ = source;
  Notice("MaskUsed");
}

void PngImage::InversedImage(bool value) {
  if (value == InversedImage()) return;
  props_ ^= png_props::kInversedImage;
  // What MakeImageInverse returns decides whether the render buffer is rebuilt by force.
  const bool inverted = source_.MakeImageInverse();
  Notice("InversedImage");
  RebuildRenderBuffer(inverted, false);
  Repaint();
}

void PngImage::AutoSize(bool value) {
  if (value == AutoSize()) return;
  props_ ^= png_props::kAutoSize;
  UpdateLayout();
  Notice("AutoSize");
}

void PngImage::BackColor(int32_t colorRef) {
  backColor_ = colorRef;
  Host().SetHostBackColor(colorRef);
  Notice("BackColor");
}

void PngImage::ScaleMethod(int32_t method) {
  if (method == scaleMethod_) return;
  scaleMethod_ = method;
  UpdateLayout();
  Notice("Stretch");
}

void PngImage::StretchQuality(bool value) {
  if (value == StretchQuality()) return;
  props_ ^= png_props::kStretchQuality;
  source_.HighQualityInterpolation(value);
  // The render buffer and the shadow image hold the image already resampled: make them anew.
  RefreshDerivedImages();
  Notice("StretchQuality");
}

void PngImage::Opacity(int32_t value) {
  opacity_ = NormalisedOpacity(value);
  Notice("Opacity");
  Repaint();
}

void PngImage::Mirror(int32_t value) {
  if (value < 0 || value > 3) return;
  // ApplyMirror gets the old and the new setting and flips only the axes that differ.
  ApplyMirror(mirror_, value);
  mirror_ = value;
  RefreshDerivedImages();
  Notice("Mirror");
}

void PngImage::KeepOriginalFormat(bool value) {
  if (value == KeepOriginalFormat()) return;
  props_ ^= png_props::kKeepOriginalFormat;
  Notice("KeepOriginalFormat");
}

void PngImage::grayScale(int32_t value) {
  if (value < 0 || value > 8 || value == grayScale()) return;
  // The public range 0 to 8 is stored one lower. The default code -1 therefore reads back as 0,
  // and a value of 3 is stored as 2.
  grayScaleCode_ = value - 1;
  Repaint();
  Notice("GrayScale");
}

void PngImage::RotateEnabled(bool value) {
  if (value == RotateEnabled()) return;
  props_ ^= png_props::kRotateEnabled;
  UpdateLayout();
  Notice("RotateEnabled");
}

void PngImage::Rotation(int32_t degrees) {
  const int32_t reduced = ReducedRotation(degrees);
  if (reduced == rotation_) return;
  // The reduced angle is kept even while rotation is disabled. In that case the images are not
  // refreshed and no change notice is sent.
  rotation_ = reduced;
  if (!RotateEnabled()) return;
  RefreshDerivedImages();
  Notice("Rotation");
}

void PngImage::ShadowEnabled(bool value) {
  if (value == ShadowEnabled()) return;
  props_ ^= png_props::kShadowEnabled;
  RebuildShadow();
  Notice("ShadowEnabled");
  Repaint();
}

void PngImage::ShadowColor(int32_t colorRef) {
  if (colorRef == shadowColor_) return;
  shadowColor_ = colorRef;
  RebuildShadow();
  Notice("ShadowColor");
  Repaint();
}

void PngImage::ShadowOffsetX(int32_t pixels) {
  if (pixels == shadowOffsetX_) return;
  shadowOffsetX_ = pixels;
  if (ShadowEnabled()) Repaint();
  Notice("ShadowOffsetX");
}

void PngImage::ShadowOffsetY(int32_t pixels) {
  if (pixels == shadowOffsetY_) return;
  shadowOffsetY_ = pixels;
  if (ShadowEnabled()) Repaint();
  Notice("ShadowOffsetY");
}

void PngImage::ShadowDepth(int32_t depth) {
  if (depth < 0 || depth > kMaxShadowDepth || depth == shadowDepth_) return;
  shadowDepth_ = depth;
  RebuildShadow();
  Notice("ShadowDepth");
  Repaint();
}

void PngImage::ShadowOpacity(int32_t percent) {
  if (percent < 0 || percent > 100 || percent == shadowOpacity_) return;
  shadowOpacity_ = percent;
  if (ShadowEnabled()) Repaint();
  Notice("ShadowOpacity");
}

void PngImage::MousePointer(int32_t pointer) {
  mousePointer_ = pointer;
  Notice("MousePointer");
}

void PngImage::OLEDropMode(int32_t mode) {
  oleDropMode_ = mode;
  Notice("OLEDropMode");
}

void PngImage::IntensityOffset(float value) {
  // The negated range test also rejects NaN, because every comparison with NaN is false.
  if (value == intensity_ || !(value >= -100 && value <= 100)) return;
  intensity_ = value;
  Notice("Intensity");
  Repaint();
}

int32_t PngImage::ImageType() const {
  const int32_t type = source_.ImageType();
  // Each no-image type reports blank, whatever the source holds.
  if (NoImage(type)) return image_type::kBlank;
  if (KeepOriginalFormat()) return type;
  // The format a save would store.
  if (source_.isGDIplusEnabled() || source_.isZlibEnabled()) return image_type::kPng;
  return source_.Alpha() ? image_type::kBitmapPremultipliedAlpha : image_type::kBitmap;
}

// A token of -1 also counts as initialized: that session was started by another group of the same
// top-level window.
bool PngImage::GDIplusInitialized() const { return service_ != nullptr && service_->gdiToken() != 0; }

// ---- Methods.

void PngImage::ClearImage() {
  // The render buffer is freed only while it is in use, i.e. at run time with AutoRedraw set.
  if ((props_ & png_props::kBufferActive) != 0) renderBuffer_.reset();
  source_.DestroyDIB();
  shadowImage_.reset();
  if (UserMode()) {
    Repaint();
    return;
  }
  // At design time an empty control shows a checkerboard of its drawn size.
  if (source_.InitializeDIB(drawnWidth_, drawnHeight_)) source_.CreateCheckerBoard(12, 0xFFFFFF, 0xC0C0C0);
  UpdateLayout();
}

void PngImage::Refresh() {
  ReadParentScaleUnit();
  Repaint();
}

int32_t PngImage::HintWidth(int32_t hint) const { return hint > 0 ? hint : RoundHalfEven(InnerWidth()); }
int32_t PngImage::HintHeight(int32_t hint) const { return hint > 0 ? hint : RoundHalfEven(InnerHeight()); }

namespace {
// A missing or non-positive bit depth hint asks for 32 bits.
int32_t DepthHint(int32_t hint) { return hint > 0 ? hint : 32; }
}  // namespace

// A load that has no file bytes of its own keeps a bitmap file of the new image when the original
// format is to be kept.
bool PngImage::FinishLoad(bool loaded, bool keepEncodedCopy) {
  // A failed load leaves the derived state alone and returns false.
  if (!loaded) return false;
  // Only the picture-object, clipboard and handle loads pass true. The image is saved through
  // SaveToStream, and those bytes become the original-format copy that GetImageBytes and
  // LoadImage_FromOrignalBytes later use.
  if (keepEncodedCopy && KeepOriginalFormat()) {
    std::vector<uint8_t> bytes;
    if (source_.SaveToStream(bytes)) source_.SetOriginalFormat(std::move(bytes));
  }
  ApplyLoadedImage();
  return true;
}

bool PngImage::LoadImage_FromArray(std::vector<uint8_t>& inStream, int32_t desiredIconWidth,
                                   int32_t desiredIconHeight, int32_t desiredIconBitDepth) {
  bool loaded = false;
  try {
    loaded = source_.LoadPicture_Stream(inStream, HintWidth(desiredIconWidth), HintHeight(desiredIconHeight), 0, 0,
                                        KeepOriginalFormat(), DepthHint(desiredIconBitDepth));
  } catch (const std::exception&) {
    loaded = false;  // a decoder's run-time fault is a failed load here
  }
  return FinishLoad(loaded, false);
}

bool PngImage::LoadImage_FromFile(const std::string& FileName, int32_t desiredIconWidth, int32_t desiredIconHeight,
                                  int32_t desiredIconBitDepth) {
  return FinishLoad(source_.LoadPicture_File(FileName, HintWidth(desiredIconWidth), HintHeight(desiredIconHeight),
                                             KeepOriginalFormat(), DepthHint(desiredIconBitDepth)),
                    false);
}

bool PngImage::LoadImage_FromResource(const std::string& ResSection, int32_t ResID, int32_t desiredIconWidth,
                                      int32_t desiredIconHeight, int32_t desiredIconBitDepth) {
  return FinishLoad(source_.LoadPicture_Resource(ResID, ResSection, HintWidth(desiredIconWidth),
                                                 HintHeight(desiredIconHeight), 0, 0, DepthHint(desiredIconBitDepth)),
                    false);
}

bool PngImage::LoadImage_FromResource(int32_t ResSection, int32_t ResID) {
  return FinishLoad(source_.LoadPicture_Resource(ResID, ResSection), false);
}

bool PngImage::LoadImage_FromOrignalBytes(int32_t desiredIconWidth, int32_t desiredIconHeight,
                                          int32_t desiredIconBitDepth) {
  bool loaded = false;
  try {
    loaded = source_.LoadPicture_FromOrignalFormat(HintWidth(desiredIconWidth), HintHeight(desiredIconHeight),
                                                   DepthHint(desiredIconBitDepth));
  } catch (const std::exception&) {
    loaded = false;
  }
  return FinishLoad(loaded, false);
}

bool PngImage::LoadImage_FromStdPicture(uintptr_t stdPic) { return FinishLoad(source_.LoadPicture_StdPicture(stdPic), true); }
bool PngImage::LoadImage_FromClipboard() { return FinishLoad(source_.LoadPicture_ClipBoard(), true); }
bool PngImage::LoadImage_FromHandle(uintptr_t Handle) { return FinishLoad(source_.LoadPicture_ByHandle(Handle), true); }

void PngImage::ApplyLoadedImage() {
  // A freshly loaded image is unmirrored, so the whole current setting is applied, going from 0 to
  // mirror_.
  ApplyMirror(0, mirror_);
  if (maskActive_) {
    if (source_.Alpha()) {
      // An image with an alpha channel of its own is never keyed.
      maskActive_ = false;
      maskUsed_ = 0;
      Notice("MaskUsed");
    } else {
      // A corner key is sampled again from the new image, because its corners differ. A MaskColor
      // key (source 1) keeps its stored colour.
      if (maskUsed_ >= 2) maskKeyColor_ = static_cast<int32_t>(CornerColor(maskUsed_));
      // Keying happens before the inversion below, so the image's own colour is keyed without XOR.
      source_.MakeTransparent(ResolveColor(maskKeyColor_), false);
    }
  }
  // Inversion comes last, so that the mask is applied to the uninverted colours.
  if (InversedImage()) source_.MakeImageInverse();
  UpdateLayout();
}

void PngImage::ApplyMirror(int32_t from, int32_t to) {
  // Bit 1 of the difference drives the first flag of MirrorImage, bit 2 the second. Going from 1
  // to 2 gives 3, so both flags are set; going from 3 to 3 gives 0, so nothing changes.
  const int32_t change = from ^ to;
  if (change == 0) return;
  source_.MirrorImage((change & 1) != 0, (change & 2) != 0);
}

// Corner 2 is the top-left pixel, 3 the top-right, 4 the bottom-left, 5 the bottom-right; the
// colour is read without alpha and not premultiplied.
uint32_t PngImage::CornerColor(int32_t corner) const {
  // Corners 3 and 5 take the last column and corners 4 and 5 the last row. Any other corner value
  // falls back to the top-left pixel.
  const int32_t x = (corner == 3 || corner == 5) ? source_.Width() - 1 : 0;
  const int32_t y = (corner == 4 || corner == 5) ? source_.Height() - 1 : 0;
  const int32_t color = source_.GetPixel(x, y, nullptr, false);
  // A negative result from GetPixel is read as black.
  return color < 0 ? 0 : static_cast<uint32_t>(color);
}

uint32_t PngImage::MaskPixelColor(int32_t colorRef) const {
  const uint32_t color = ResolveColor(colorRef);
  // Example: a resolved mask colour of 0x000000 on an inverted image is keyed in the pixels as
  // 0xFFFFFF.
  return InversedImage() ? color ^ kInvertColor : color;
}

void FillTransparentPixels(c32bppDIB& image, uint32_t color) {
  ByteBlock block;
  // If the bits cannot be read, the image is left as it was.
  if (!image.GetDIBbits(block, false, true, true, true, true, 0, 0, 0, 0, true)) return;
  // The colour's bytes are written high byte first, with an alpha of 255, into each pixel whose
  // fourth byte (its alpha) is zero.
  const uint8_t opaque[4] = {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8),
                             static_cast<uint8_t>(color), 255};
  // The step of 4 and the `i + 4 <= size` guard skip a trailing partial pixel.
  for (std::size_t i = 0; i + 4 <= block.bytes.size(); i += 4) {
    if (block.bytes[i + 3] == 0) std::copy(opaque, opaque + 4, block.bytes.begin() + static_cast<std::ptrdiff_t>(i));
  }
  image.SetDIBbits(block.bytes, true, true, true, true);
}

// The pixels are restored in the current key colour, so this must run before maskKeyColor_
// changes.
void PngImage::RemoveMask() { FillTransparentPixels(source_, MaskPixelColor(maskKeyColor_)); }

void PngImage::RefreshDerivedImages() {
  // The render buffer is rebuilt by force. When that rebuild reports false, the hit area is
  // rebuilt here instead, so that it still follows the new pixels.
  if (!RebuildRenderBuffer(true, true)) RebuildHitArea();
  if (ShadowEnabled()) RebuildShadow();
  Repaint();
}

bool PngImage::GetImageBytes(std::vector<uint8_t>& imgBytes, int32_t& scanWidth, bool asArray2D, bool asBGRformat,
                             bool asBottomUp, bool asPreMultiplied, bool asFileFormat) const {
  // Every no-image type is refused, and the output arguments are left as they were.
  if (NoImage(source_.ImageType())) return false;
  if (asFileFormat) {
    imgBytes.clear();
    // Stored original bytes are preferred. Without them the image is saved as PNG when a codec is
    // available, otherwise in SaveToStream's format. On this path scanWidth is not touched.
    if (source_.GetOrginalFormat(imgBytes) && !imgBytes.empty()) return true;
    if (source_.isZlibEnabled() || source_.isGDIplusEnabled()) return source_.SaveToStream_PNG(imgBytes);
    return source_.SaveToStream(imgBytes);
  }
  // The scan width is reported before the fetch, so it is set even when the fetch fails.
  scanWidth = source_.scanWidth();
  ByteBlock block;
  const bool ok =
      source_.GetDIBbits(block, asArray2D, asBGRformat, true, true, asBottomUp, 0, 0, 0, 0, asPreMultiplied);
  imgBytes = std::move(block.bytes);
  return ok;
}

bool PngImage::SetImageBytes(const std::vector<uint8_t>& imgBytes, bool isBGRformat, bool isBottomUp) {
  // Only a kNone image is refused, so a blank or checkerboard DIB can still be overwritten here.
  if (source_.ImageType() == image_type::kNone) return false;
  if (!source_.SetDIBbits(imgBytes, isBGRformat, true, true, isBottomUp)) return false;
  RefreshDerivedImages();
  return true;
}

void PngImage::GetImageScales(int32_t& Width, int32_t& Height, int32_t method, int32_t desiredWidth,
                              int32_t desiredHeight, bool asRotatedImage) const {
  // Without a DIB handle, Width and Height keep their previous values.
  if (source_.Handle() == 0) return;
  // A negative method means the control's own ScaleMethod; non-positive sizes mean the inner size,
  // rounded half to even.
  if (method < 0) method = scaleMethod_;
  if (desiredWidth <= 0) desiredWidth = RoundHalfEven(InnerWidth());
  if (desiredHeight <= 0) desiredHeight = RoundHalfEven(InnerHeight());
  const DrawnSize size = ImageScales(source_.Width(), source_.Height(), method, desiredWidth, desiredHeight,
                                     asRotatedImage, {drawnWidth_, drawnHeight_});
  Width = size.width;
  Height = size.height;
}

void PngImage::OffsetShadow(int32_t x, int32_t y) {
  shadowOffsetX_ = x;
  shadowOffsetY_ = y;
  if (ShadowEnabled()) Repaint();
}

void PngImage::OffsetImage(bool SetOffsets, int32_t& x, int32_t& y, int32_t& ShadowX, int32_t& ShadowY) {
  if (!SetOffsets) {
    x = userOffsetX_;
    y = userOffsetY_;
    ShadowX = shadowOffsetX_;
    ShadowY = shadowOffsetY_;
    return;
  }
  userOffsetX_ = x;
  userOffsetY_ = y;
  // A zero shadow offset keeps the current one, so a shadow offset cannot be set back to zero
  // through this method.
  if (ShadowX != 0) shadowOffsetX_ = ShadowX;
  if (ShadowY != 0) shadowOffsetY_ = ShadowY;
  // The hit area moves so that the top-left corner of its bounding box lands on (x, y).
  if (hitRegion_ != nullptr) {
    // The box of the region's rectangles themselves: the bounds the region builder stores span
    // the composed image's whole width.
    const std::vector<RegionRect>& rects = hitRegion_->Rects();
    if (!rects.empty()) {
      int32_t left = rects.front().left, top = rects.front().top;
      for (const RegionRect& rect : rects) {
        left = std::min(left, rect.left);
        top = std::min(top, rect.top);
      }
      // Example: rectangles whose smallest left is 5 and smallest top is 3, with x = y = 10, are
      // moved by (5, 7).
      hitRegion_->Offset(x - left, y - top);
    }
  } else {
    // Without a region, the hit rectangle is moved so that its top-left corner lands on (x, y).
    hitRect_ = hitRect_.Offset(x - hitRect_.left, y - hitRect_.top);
  }
  Repaint();
}

}  // namespace tarvix
