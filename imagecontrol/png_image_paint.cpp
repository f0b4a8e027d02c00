// PngImage: layout, the derived images (render buffer and shadow image) and painting.
#include <algorithm>
#include <memory>

#include "imagecontrol/png_image.h"
#include "imagecontrol/png_image_geometry.h"

namespace tarvix {

void PngImage::UpdateLayout() {
  layoutWidth_ = RoundHalfEven(InnerWidth());
  layoutHeight_ = RoundHalfEven(InnerHeight());
  Layout();
  // A size change of AutoSize has the host repaint anyway.
  if (RoundHalfEven(InnerWidth()) == layoutWidth_ && RoundHalfEven(InnerHeight()) == layoutHeight_) Repaint();
}

void PngImage::OnResize() {
  // Moves come through here too; only a new size lays the image out again.
  const double width = InnerWidth(), height = InnerHeight();
  if (width == reportedWidth_ && height == reportedHeight_) return;
  reportedWidth_ = width;
  reportedHeight_ = height;
  Layout();
}

void PngImage::Layout() {
  if (drawnWidth_ < 0 || autoSizing_) return;
  const double width = InnerWidth(), height = InnerHeight();
  if (!UserMode() && source_.Handle() == 0) {
    if (source_.InitializeDIB(RoundHalfEven(width), RoundHalfEven(height))) {
      source_.CreateCheckerBoard(12, 0xFFFFFF, 0xC0C0C0);
    }
  }
  // Without an image the drawn size stays as it was.
  GetImageScales(drawnWidth_, drawnHeight_, scaleMethod_, RoundHalfEven(width), RoundHalfEven(height),
                 RotateEnabled());
  const ImagePlacement place = PlaceImage(width, height, drawnWidth_, drawnHeight_, RotateEnabled(), scaleMethod_,
                                          source_.Width(), source_.Height());
  offsetX_ = place.offsetX;
  offsetY_ = place.offsetY;
  if (RotateEnabled()) diagonal_ = place.diagonal;
  nativeSize_ = place.nativeSize;

  // A control without an image keeps its size until one arrives.
  if (AutoSize() && source_.Handle() != 0) {
    const int32_t targetWidth = RotateEnabled() ? diagonal_ : drawnWidth_;
    const int32_t targetHeight = RotateEnabled() ? diagonal_ : drawnHeight_;
    // The nested resize notice must not lay out again: the drawn width is held negated (and a
    // flag covers a drawn width of 0) until the control has its new size.
    struct Resizing {
      PngImage& png;
      explicit Resizing(PngImage& image) : png(image) {
        png.drawnWidth_ = -png.drawnWidth_;
        png.autoSizing_ = true;
      }
      // Also when the resize fails: the control must not stay unable to lay out and paint.
      ~Resizing() {
        png.autoSizing_ = false;
        png.drawnWidth_ = -png.drawnWidth_;
      }
    };
    {
      const Resizing resizing(*this);
      offsetX_ = offsetY_ = 0;
      Host().ResizeControl(targetWidth, targetHeight);
    }
    reportedWidth_ = InnerWidth();
    reportedHeight_ = InnerHeight();
  }
  if (!RebuildRenderBuffer(true, true)) RebuildHitArea();
}

bool PngImage::RebuildRenderBuffer(bool force, bool rebuildHitArea) {
  bool result = false;
  if ((props_ & png_props::kBufferActive) != 0) {
    const int32_t width = RoundHalfEven(InnerWidth()), height = RoundHalfEven(InnerHeight());
    if (!force && renderBuffer_ != nullptr) {
      renderBuffer_->EraseDIB();
    } else {
      if (renderBuffer_ == nullptr) {
        renderBuffer_ = std::make_unique<c32bppDIB>();
        renderBuffer_->gdiToken(source_.gdiToken());
        renderBuffer_->ManageOwnDC(true);
      }
      if (drawnWidth_ == 0) return false;
      if (renderBuffer_->Width() == width && renderBuffer_->Height() == height) {
        renderBuffer_->EraseDIB();
      } else if (!renderBuffer_->InitializeDIB(width, height)) {
        renderBuffer_->DestroyDIB();  // a control of no size: nothing to compose
      }
    }
    const DeviceContext dc = renderBuffer_->Handle() != 0 ? renderBuffer_->LoadDIBinDC(true) : 0;
    if (dc != 0) {
      c32bppDIB& buffer = *renderBuffer_;
      if (RotateEnabled()) {
        buffer.SetAlpha(true);
        source_.Render(dc, buffer.Width() / 2, buffer.Height() / 2, drawnWidth_, drawnHeight_, 0, 0, 0, 0, 100, true,
                       true, &buffer, -1, 0, static_cast<float>(rotation_), true);
      } else {
        buffer.SetAlpha(source_.Alpha());
        source_.Render(dc, offsetX_, offsetY_, drawnWidth_, drawnHeight_, 0, 0, 0, 0, 100, true, false, &buffer, -1,
                       0, 0, false);
      }
    }
    if (rebuildHitArea) RebuildHitArea();
    result = true;
  }
  if (ShadowEnabled()) RebuildShadow();
  return result;
}

void PngImage::RebuildShadow() {
  if (!ShadowEnabled()) {
    shadowImage_.reset();
    return;
  }
  // Small images drawn at their own size get their shadow while painting.
  const bool needed = !(nativeSize_ && !RotateEnabled() && source_.Width() <= 128 && source_.Height() <= 128);
  shadowImage_.reset();
  if (needed) {
    const uint32_t color = ResolveColor(shadowColor_);
    // A rotated image's shadow is made upright, like the image, and turned with it when painted;
    // one made from a render buffer (AutoRedraw's, or the moment's one of the hit area) would
    // hold the image turned already, and be turned twice.
    if (RotateEnabled()) {
      std::unique_ptr<c32bppDIB> resized;
      source_.CopyImageTo(resized, drawnWidth_, drawnHeight_);
      if (resized != nullptr) shadowImage_ = resized->CreateDropShadow(shadowDepth_, color);
    } else if (renderBuffer_ != nullptr) {
      shadowImage_ = renderBuffer_->CreateDropShadow(shadowDepth_, color);
    } else {
      c32bppDIB drawn;
      if (drawnWidth_ > 0 && drawnHeight_ > 0 && drawn.InitializeDIB(drawnWidth_, drawnHeight_)) {
        source_.Render(0, 0, 0, drawnWidth_, drawnHeight_, 0, 0, 0, 0, 100, true, true, &drawn, -1, 0, 0, false);
        shadowImage_ = drawn.CreateDropShadow(shadowDepth_, color);
      }
    }
  }
  if (shadowImage_ != nullptr) shadowImage_->gdiToken(source_.gdiToken());
}

void PngImage::OnPaint(DeviceContext dc, const Rect& clip) {
  if (drawnWidth_ < 0) return;
  const double width = InnerWidth(), height = InnerHeight();
  const int32_t roundWidth = RoundHalfEven(width), roundHeight = RoundHalfEven(height);
  const Rect imageRect = RotateEnabled() ? Rect::FromSize(offsetX_, offsetY_, diagonal_, diagonal_)
                                         : Rect::FromSize(offsetX_, offsetY_, drawnWidth_, drawnHeight_);
  const Rect exposed = clip.Intersect(imageRect);
  if (exposed.Empty()) return;

  if (ShadowEnabled()) {
    const int32_t shadowOpacity = ShadowDrawOpacity(shadowOpacity_, opacity_);
    if (shadowImage_ == nullptr) {
      // Made now, the shadow sits where the prebuilt one of the same image would: centred on the
      // control, its blur reaching the shadow's depth beyond each edge of the image, so nothing
      // jumps when an image grows past the size whose shadow is prebuilt.
      const double blur = 2.0 * std::clamp(shadowDepth_, 0, kMaxShadowDepth);
      source_.RenderDropShadow_JIT(
          dc, OffsetPosition(shadowOffsetX_, RoundHalfEven(width - (source_.Width() + blur)) / 2),
          OffsetPosition(shadowOffsetY_, RoundHalfEven(height - (source_.Height() + blur)) / 2), shadowDepth_,
          ResolveColor(shadowColor_), shadowOpacity);
    } else if (RotateEnabled()) {
      // Turned about the control's centre at its own size: the blur makes it larger than the image.
      shadowImage_->Render(dc, OffsetPosition(shadowOffsetX_, roundWidth / 2),
                           OffsetPosition(shadowOffsetY_, roundHeight / 2), shadowImage_->Width(),
                           shadowImage_->Height(), 0, 0, 0, 0, shadowOpacity, true, true, nullptr, grayScaleCode_, 0,
                           static_cast<float>(rotation_), true);
    } else {
      shadowImage_->Render(dc, OffsetPosition(shadowOffsetX_, RoundHalfEven(width - shadowImage_->Width()) / 2),
                           OffsetPosition(shadowOffsetY_, RoundHalfEven(height - shadowImage_->Height()) / 2), 0, 0,
                           0, 0, 0, 0, shadowOpacity, true, false, nullptr, -1, 0, 0, false);
    }
  }

  const int32_t x = exposed.left, y = exposed.top, w = exposed.Width(), h = exposed.Height();
  if (renderBuffer_ != nullptr) {
    // Only the exposed part of the composed image.
    renderBuffer_->Render(dc, x + userOffsetX_, y + userOffsetY_, w, h, x, y, w, h, opacity_, true, true, nullptr,
                          grayScaleCode_, intensity_, 0, false);
  } else if (RotateEnabled()) {
    source_.Render(dc, userOffsetX_ + roundWidth / 2, userOffsetY_ + roundHeight / 2, drawnWidth_, drawnHeight_, 0, 0,
                   0, 0, opacity_, true, true, nullptr, grayScaleCode_, intensity_, static_cast<float>(rotation_),
                   true);
  } else if (nativeSize_) {
    source_.Render(dc, x + userOffsetX_, y + userOffsetY_, w, h, x - offsetX_, y - offsetY_, w, h, opacity_, true,
                   true, nullptr, grayScaleCode_, intensity_, 0, false);
  } else {
    source_.Render(dc, offsetX_ + userOffsetX_, offsetY_ + userOffsetY_, drawnWidth_, drawnHeight_, 0, 0, 0, 0,
                   opacity_, true, true, nullptr, grayScaleCode_, intensity_, 0, false);
  }
}

}  // namespace tarvix
