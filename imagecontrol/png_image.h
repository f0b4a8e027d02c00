// PngImage: the windowless alpha image control that shows every skin graphic of the installer.
// It holds one image (a c32bppDIB, after mirroring, masking and inversion), draws it with opacity,
// scaling, rotation, grey scale, lightness and a drop shadow, decides mouse hits by the image's
// alpha, raises MouseEnter / MouseExit from the host's hit-test questions and a 100 ms leave poll,
// fades its opacity on a timer, and keeps its settings in a persisted property set.
//
// The control works in pixels; W and H are its inner size as the host reports it, and every
// rounding to whole pixels is to the nearest, ties to even.
//
// The behaviour lives in png_image.cpp (state, properties, loading, byte access),
// png_image_paint.cpp (layout, derived images, painting), png_image_mouse.cpp (the shared service,
// hit testing, mouse tracking, fading, lifecycle) and png_image_persist.cpp (the persisted set).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imagecontrol/cross_comm.h"
#include "imaging/c32bppDIB.h"
#include "imaging/region.h"
#include "platform/form.h"

namespace tarvix {

// Bits of the Props word (persisted as one number, without kBufferActive).
namespace png_props {
constexpr int32_t kStretchQuality = 1;
constexpr int32_t kAutoSize = 4;
constexpr int32_t kAutoRedraw = 8;
constexpr int32_t kKeepOriginalFormat = 16;
constexpr int32_t kBufferActive = 32;  // run time only
constexpr int32_t kInversedImage = 64;
constexpr int32_t kShadowEnabled = 128;
constexpr int32_t kRotateEnabled = 256;
constexpr int32_t kNewControl = kStretchQuality | kAutoSize;  // 5
constexpr int32_t kStoredDefault = kStretchQuality;           // 1, the persisted default
}  // namespace png_props

// Resolves a colour reference through the system colour table (top bit set) or returns it.
uint32_t ResolveColor(int32_t colorRef);

class PngImage final : public WindowlessControl, public ICrossComm {
 public:
  PngImage(std::string name, int32_t index = -1);
  ~PngImage() override;
  const char* ClassName() const override { return "PngImage"; }

  // ---- Events (X, Y in the parent's scale unit).
  std::function<void(int16_t button)> Click, DblClick;
  std::function<void()> MouseExit, MouseEnter;
  std::function<void(int16_t button, int16_t shift, float x, float y)> MouseUp, MouseMove, MouseDown;
  std::function<void(int16_t keyCode, int16_t shift)> KeyDown, KeyUp;
  std::function<void(int16_t keyAscii)> KeyPress;
  // Drag and drop (a host with drag-and-drop calls OnOLEDragDrop and OnOLEDragOver): the data
  // object with its dropped files, the effect (the handler may change it), buttons, shift, X, Y,
  // and for a drag over its state.
  std::function<void(DroppedFiles& data, int32_t& effect, int16_t button, int16_t shift, float x, float y)>
      OLEDragDrop;
  std::function<void(DroppedFiles& data, int32_t& effect, int16_t button, int16_t shift, float x, float y,
                     int16_t state)>
      OLEDragOver;
  std::function<void(int32_t currentOpacity)> FadeTerminated;

  // ---- Properties. Setters ignore out-of-range values and keep the old one.
  bool AutoRedraw() const { return (props_ & png_props::kAutoRedraw) != 0; }
  void AutoRedraw(bool value);
  int32_t HitTest() const { return hitTest_; }
  void HitTest(int32_t value);
  int32_t MaskColor() const { return maskColor_; }
  void MaskColor(int32_t colorRef);
  int32_t MaskUsed() const { return maskUsed_; }
  void MaskUsed(int32_t source);
  bool InversedImage() const { return (props_ & png_props::kInversedImage) != 0; }
  void InversedImage(bool value);
  bool AutoSize() const { return (props_ & png_props::kAutoSize) != 0; }
  void AutoSize(bool value);
  int32_t BackColor() const { return backColor_; }
  void BackColor(int32_t colorRef);
  int32_t ScaleMethod() const { return scaleMethod_; }
  void ScaleMethod(int32_t method);
  bool StretchQuality() const { return (props_ & png_props::kStretchQuality) != 0; }
  void StretchQuality(bool value);
  int32_t Opacity() const { return opacity_; }
  void Opacity(int32_t value);
  int32_t Mirror() const { return mirror_; }
  void Mirror(int32_t value);
  bool KeepOriginalFormat() const { return (props_ & png_props::kKeepOriginalFormat) != 0; }
  void KeepOriginalFormat(bool value);
  int32_t grayScale() const { return grayScaleCode_ + 1; }
  void grayScale(int32_t value);
  bool RotateEnabled() const { return (props_ & png_props::kRotateEnabled) != 0; }
  void RotateEnabled(bool value);
  int32_t Rotation() const { return rotation_; }
  void Rotation(int32_t degrees);
  void SetEnabled(bool enabled) override;
  bool ShadowEnabled() const { return (props_ & png_props::kShadowEnabled) != 0; }
  void ShadowEnabled(bool value);
  int32_t ShadowColor() const { return shadowColor_; }
  void ShadowColor(int32_t colorRef);
  int32_t ShadowOffsetX() const { return shadowOffsetX_; }
  void ShadowOffsetX(int32_t pixels);
  int32_t ShadowOffsetY() const { return shadowOffsetY_; }
  void ShadowOffsetY(int32_t pixels);
  int32_t ShadowDepth() const { return shadowDepth_; }
  void ShadowDepth(int32_t depth);
  int32_t ShadowOpacity() const { return shadowOpacity_; }
  void ShadowOpacity(int32_t percent);
  int32_t MousePointer() const { return mousePointer_; }
  void MousePointer(int32_t pointer);
  int32_t OLEDropMode() const { return oleDropMode_; }
  void OLEDropMode(int32_t mode);
  float IntensityOffset() const { return intensity_; }
  void IntensityOffset(float value);
  int32_t ImageType() const;
  bool GDIplusInitialized() const;
  bool GDIplusEnabled() const { return source_.isGDIplusEnabled(); }
  int32_t Props() const { return props_; }

  // ---- Methods.
  void ClearImage();
  void Refresh();
  bool LoadImage_FromArray(std::vector<uint8_t>& inStream, int32_t desiredIconWidth = 0, int32_t desiredIconHeight = 0,
                           int32_t desiredIconBitDepth = 0);
  bool LoadImage_FromFile(const std::string& FileName, int32_t desiredIconWidth = 0, int32_t desiredIconHeight = 0,
                          int32_t desiredIconBitDepth = 0);
  // A resource of a custom type (ResSection names it) holding an image file, or of a standard
  // picture kind (ResSection one of resource_kind: bitmap, icon, cursor), loaded as a picture
  // object at the size the resource gives. The original bytes are never kept.
  bool LoadImage_FromResource(const std::string& ResSection, int32_t ResID, int32_t desiredIconWidth = 0,
                              int32_t desiredIconHeight = 0, int32_t desiredIconBitDepth = 0);
  bool LoadImage_FromResource(int32_t ResSection, int32_t ResID);
  bool LoadImage_FromOrignalBytes(int32_t desiredIconWidth = 0, int32_t desiredIconHeight = 0,
                                  int32_t desiredIconBitDepth = 0);
  bool LoadImage_FromStdPicture(uintptr_t stdPic);
  bool LoadImage_FromClipboard();
  bool LoadImage_FromHandle(uintptr_t Handle);
  bool GetImageBytes(std::vector<uint8_t>& imgBytes, int32_t& scanWidth, bool asArray2D = false,
                     bool asBGRformat = true, bool asBottomUp = false, bool asPreMultiplied = false,
                     bool asFileFormat = false) const;
  bool SetImageBytes(const std::vector<uint8_t>& imgBytes, bool isBGRformat = true, bool isBottomUp = false);
  void GetImageScales(int32_t& Width, int32_t& Height, int32_t ScaleMethod = -1, int32_t desiredWidth = 0,
                      int32_t desiredHeight = 0, bool asRotatedImage = false) const;
  void OffsetShadow(int32_t x, int32_t y);
  void OffsetImage(bool SetOffsets, int32_t& x, int32_t& y, int32_t& ShadowX, int32_t& ShadowY);
  bool isMouseOver() const;
  void FadeInOut(int32_t FinalOpacity, int32_t FadeStepPercent = 10, int32_t FadeDelayInterval = 30);

  // Layout and derived images.
  void UpdateLayout();
  bool RebuildRenderBuffer(bool force, bool rebuildHitArea);
  void RebuildShadow();

  // The source image, for tests and for the controls built on this one.
  const c32bppDIB& SourceImage() const { return source_; }

  // ---- ICrossComm
  std::shared_ptr<cCrossComm> CrossTalkClass() const override { return service_; }
  void ReleaseMouseCapture() override;

  // ---- The host's callbacks.
  void OnPaint(DeviceContext dc, const Rect& clip) override;
  int32_t OnHitTest(double x, double y, int32_t proposed) override;
  void OnMouseDown(int32_t button, int32_t shift, double x, double y) override;
  void OnMouseMove(int32_t button, int32_t shift, double x, double y) override;
  void OnMouseUp(int32_t button, int32_t shift, double x, double y) override;
  void OnClick() override;
  void OnDblClick() override;
  void OnKeyDown(int32_t keyCode, int32_t shift) override;
  void OnKeyUp(int32_t keyCode, int32_t shift) override;
  void OnKeyPress(int32_t character) override;
  // A drop on the control (control pixels): the data's file list is first rewritten with the
  // dropped files' full names, then OLEDragDrop is raised.
  void OnOLEDragDrop(DroppedFiles& data, int32_t& effect, int32_t button, int32_t shift, double x, double y);
  void OnOLEDragOver(DroppedFiles& data, int32_t& effect, int32_t button, int32_t shift, double x, double y,
                     int32_t state);
  void OnResize() override;
  void OnShow() override;
  void OnHide() override;
  void OnTerminate() override;

  // ---- The persisted set.
  void InitProperties() override;
  void ReadProperties(const PropertyBag& bag) override;
  void WriteProperties(PropertyBag& bag) const override;

 private:
  bool FinishLoad(bool loaded, bool keepEncodedCopy);
  void ApplyLoadedImage();
  int32_t HintWidth(int32_t hint) const;
  int32_t HintHeight(int32_t hint) const;
  uint32_t CornerColor(int32_t corner) const;
  // The colour keyed out of (or put back into) the pixels: the mask colour, inverted with the image.
  uint32_t MaskPixelColor(int32_t colorRef) const;
  std::vector<uint8_t> ImageBytesForSave() const;
  double ToParentUnits(double pixels) const;
  void RaiseMouse(const std::function<void(int16_t, int16_t, float, float)>& handler, int32_t button,
                  int32_t shift, double x, double y);
  void ApplyMirror(int32_t from, int32_t to);
  void RemoveMask();
  void RefreshDerivedImages();
  void RebuildHitArea();
  void Layout();
  void ReadParentScaleUnit();
  void JoinService();
  void LeaveService();
  void ArmLeavePoll(Container& container);
  void StopLeavePoll();
  void LeavePollTick();
  void FadeTick();
  void StopFade();
  void Repaint();
  void Notice(const char* name);
  bool UserMode() const;
  double InnerWidth() const;
  double InnerHeight() const;

  c32bppDIB source_;
  std::unique_ptr<c32bppDIB> renderBuffer_;
  std::unique_ptr<c32bppDIB> shadowImage_;
  std::shared_ptr<cCrossComm> service_;

  int32_t props_ = png_props::kNewControl;
  int32_t scaleMethod_ = 0;
  int32_t opacity_ = 100;
  int32_t mirror_ = 0;
  int32_t rotation_ = 0;
  int32_t grayScaleCode_ = -1;
  float intensity_ = 0;
  int32_t hitTest_ = 0;
  int32_t maskColor_ = static_cast<int32_t>(0x8000000F);
  int32_t maskUsed_ = 0;
  bool maskActive_ = false;
  int32_t maskKeyColor_ = static_cast<int32_t>(0x8000000F);
  int32_t backColor_ = 0xFFFFFF;
  int32_t shadowColor_ = 0x404040;
  int32_t shadowOffsetX_ = 2, shadowOffsetY_ = 2;
  int32_t shadowDepth_ = 2, shadowOpacity_ = 50;
  int32_t mousePointer_ = 0, oleDropMode_ = 0;

  // Layout: drawn size (negative width while AutoSize resizes the control), image offset, rotation
  // diagonal, native-size flag, user offset.
  int32_t drawnWidth_ = 0, drawnHeight_ = 0;
  int32_t offsetX_ = 0, offsetY_ = 0;
  int32_t diagonal_ = 0;
  bool nativeSize_ = false;
  int32_t userOffsetX_ = 0, userOffsetY_ = 0;
  int32_t layoutWidth_ = 0, layoutHeight_ = 0;  // remembered by UpdateLayout
  bool autoSizing_ = false;                     // the control resizes itself for AutoSize
  double reportedWidth_ = -1, reportedHeight_ = -1;  // the size of the last resize notice

  // Mouse and fading.
  RegionHandle hitRegion_;
  Rect hitRect_;
  Point controlOrigin_;
  bool pollRunning_ = false;
  uint16_t buttonState_ = 0;
  int32_t fadeStep_ = 0, fadeInterval_ = 30, fadeTarget_ = 100;
  int32_t parentScaleUnit_ = scale_mode::kPixels;
  bool terminated_ = false;
};

// Puts an opaque colour back into every transparent pixel: the keyed pixels of a masked image.
void FillTransparentPixels(c32bppDIB& image, uint32_t color);

// Registers the class with the form runtime, so that stored forms can hold it.
void RegisterPngImageClass();

}  // namespace tarvix
