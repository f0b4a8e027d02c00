#include "controls/shadow.h"

namespace tarvix {
namespace {

constexpr const char* kClassName = "cShadow";
// Event-log entry type of an error.
constexpr uint32_t kEventError = 1;
// WM_SIZE's size type of a window restored (neither minimised nor maximised).
constexpr uintptr_t kSizeRestored = 0;

}  // namespace

bool DrawShadowStrip(c32bppDIB& strip, int32_t formWidth, int32_t depth, uint32_t colorRef) {
  const int64_t width = int64_t{formWidth} - 2 * int64_t{depth};
  if (depth <= 0 || width <= 0 || !strip.InitializeDIB(static_cast<int32_t>(width), depth)) {
    strip.DestroyDIB();
    return false;
  }
  const auto w = static_cast<int32_t>(width), h = depth;
  const uint32_t blue = (colorRef >> 16) & 0xFF, green = (colorRef >> 8) & 0xFF, red = colorRef & 0xFF;
  for (int32_t c = 0; c < w; ++c) {
    // The horizontal fade: in over the first `depth` columns, out over the last.
    int64_t ramp = 255;
    if (c < h) {
      ramp = int64_t{c} * 255 / h;
    } else if (c >= w - h) {
      ramp = int64_t{w - c} * 255 / h;
    }
    // Stored row s counts from the bottom; the top row (s = h - 1) touches the form.
    for (int32_t s = 0; s < h; ++s) {
      const auto alpha = static_cast<uint32_t>(static_cast<uint8_t>(ramp * s / h));
      uint8_t* pixel = strip.Row(h - 1 - s) + static_cast<std::size_t>(c) * 4;
      pixel[0] = static_cast<uint8_t>((blue * alpha + 127) / 255);  // rounded to the nearest
      pixel[1] = static_cast<uint8_t>((green * alpha + 127) / 255);
      pixel[2] = static_cast<uint8_t>((red * alpha + 127) / 255);
      pixel[3] = static_cast<uint8_t>(alpha);
    }
  }
  strip.SetAlpha(true);
  return true;
}

cShadow::cShadow()
    : system_(WindowSystem()),
      hook_(
          system_, [this](const std::string& method, const std::string& message) { ReportError(method, message); },
          [this](WindowHandle, const WindowMessage& message) { OnMessage(message); },
          [this](WindowHandle) { OnFormEnded(); }) {
  CheckCapability();
}

cShadow::~cShadow() {
  hook_.Terminate();
  DestroyShadowWindow();
}

void cShadow::SetColor(int32_t colorRef) {
  int32_t color = colorRef;
  if (colorRef < 0) {
    color = static_cast<int32_t>(system_.SystemColor(static_cast<int32_t>(static_cast<uint32_t>(colorRef) & 0x7FFFFFFF)));
  }
  if (color == color_) return;
  color_ = color;
  Redraw();
}

void cShadow::SetDepth(int32_t pixels) {
  if (pixels < 1 || pixels == depth_) return;
  depth_ = pixels;
  Redraw();
}

void cShadow::SetTransparency(uint8_t opacity) {
  if (opacity == transparency_) return;
  transparency_ = opacity;
  Redraw();
}

bool cShadow::Shadow(Form& form) {
  if (attached_ != 0) {
    ReportError("Shadow", "Only a single form per cShadow instance is allowed");
    return false;
  }
  if (!enabled_) return false;
  // A form made in code gets its window here, as asking a form for its window makes one.
  const WindowHandle window = form.EnsureWindow();
  if (!hook_.Subclass(window)) return false;
  attached_ = window;
  for (const uint32_t message : {window_message::kWindowPosChanged, window_message::kSize, window_message::kDisplayChange}) {
    hook_.AddMsg(attached_, message);
  }
  if (watchThemeChanges_) hook_.AddMsg(attached_, window_message::kThemeChanged);
  if (!CreateShadowWindow()) {
    // Not attached after all: another form may still have the shadow.
    hook_.UnSubclass(attached_);
    attached_ = 0;
    return false;
  }
  return true;
}

// Layered windows need NT 5 or later; the theme messages are watched on the systems whose minor
// version is above 0.
void cShadow::CheckCapability() {
  enabled_ = false;
  const OsVersionNumber version = system_.OsVersion();
  if (version.major < 5) return;
  if (version.minor > 0) watchThemeChanges_ = true;
  enabled_ = system_.LayeredWindowsAvailable();
}

void cShadow::OnMessage(const WindowMessage& message) {
  switch (message.message) {
    case window_message::kWindowPosChanged:
      Reposition(message.windowPos, message.windowPosFlags);
      break;
    case window_message::kSize:
      if (message.wParam == kSizeRestored && system_.IsWindowVisible(attached_)) ShowShadow(true);
      break;
    case window_message::kDisplayChange: {
      const bool wasEnabled = enabled_;
      CheckCapability();
      if (wasEnabled && !enabled_) {
        DestroyShadowWindow();
      } else if (!wasEnabled && enabled_) {
        if (!CreateShadowWindow()) return;
        Redraw();
        if (system_.IsWindowVisible(attached_)) ShowShadow(true, true);
      }
      break;
    }
    case window_message::kThemeChanged:
      CheckCapability();
      Redraw();
      break;
    default:
      break;
  }
}

// The form's window is gone and its owned shadow window with it.
void cShadow::OnFormEnded() {
  shadowWindow_ = 0;
  visible_ = false;
  hasStrip_ = false;
}

void cShadow::Reposition(const Rect& placement, uint32_t flags) {
  lastPlacement_ = placement;
  // 1. Hidden with the form.
  if ((flags & window_pos_flag::kHideWindow) != 0) {
    ShowShadow(false);
    return;
  }
  // 2. A new width needs a new strip; a move alone does not.
  if (placement.Width() != lastWidth_) {
    lastWidth_ = placement.Width();
    DrawStrip();
  }
  // 3. Under the form, `Depth` in from its left edge. The window is `Depth` wider than the strip;
  // that part stays empty.
  if (shadowWindow_ != 0) {
    system_.MoveWindow(shadowWindow_, Rect::FromSize(placement.left + depth_, placement.bottom,
                                                     placement.Width() - depth_, depth_));
  }
  // 4. Shown with the form.
  if ((flags & window_pos_flag::kShowWindow) != 0) ShowShadow(true);
}

void cShadow::Redraw() {
  if (!enabled_ || attached_ == 0) return;
  if (!system_.IsWindowVisible(attached_)) {
    // Drawn when the form shows again, whatever its width then.
    lastWidth_ = 0;
    return;
  }
  DrawStrip();
}

void cShadow::DrawStrip() {
  if (shadowWindow_ == 0) return;
  const bool hadStrip = hasStrip_;
  c32bppDIB strip;
  hasStrip_ = DrawShadowStrip(strip, lastPlacement_.Width(), depth_, static_cast<uint32_t>(color_)) &&
              system_.UpdateLayeredPopup(shadowWindow_, strip, {lastPlacement_.left + depth_, lastPlacement_.bottom},
                                         transparency_);
  if (!hasStrip_) {
    // A form no wider than twice the depth has no shadow.
    ShowShadow(false);
  } else if (!hadStrip && system_.IsWindowVisible(attached_)) {
    // The first strip of a form that is showing already.
    ShowShadow(true);
  }
}

// A request that matches the current visibility is ignored unless forced.
void cShadow::ShowShadow(bool show, bool forced) {
  if (shadowWindow_ == 0 || (show && !hasStrip_)) return;
  if (show == visible_ && !forced) return;
  visible_ = show;
  system_.ShowWindow(shadowWindow_, show ? ShowCommand::kShow : ShowCommand::kHide);
}

bool cShadow::CreateShadowWindow() {
  DestroyShadowWindow();
  shadowWindow_ = system_.CreateLayeredPopup(attached_);
  return shadowWindow_ != 0;
}

void cShadow::DestroyShadowWindow() {
  const WindowHandle window = shadowWindow_;
  shadowWindow_ = 0;
  visible_ = false;
  hasStrip_ = false;
  if (window != 0) system_.DestroyWindow(window);
}

void cShadow::ReportError(const std::string& method, const std::string& message) {
  const std::string where = std::string(kClassName) + "." + method;
  system_.ReportEvent(kEventError, where + ": " + message);
  system_.MessageBox(attached_, message + ".", "Error in " + where, message_box::kOk | message_box::kIconExclamation);
}

}  // namespace tarvix
