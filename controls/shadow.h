// cShadow: a soft shadow under the bottom edge of a borderless form. The shadow is a click-through
// layered popup owned by the form, holding a premultiplied strip that is darkest along the form's
// edge and fades out downwards and at both ends. It follows the form by watching the form's
// messages before the form handles them: position changes move it (and draw the strip again when
// the width changed), hiding the form hides it, display and theme changes check again whether the
// system can show it.
//
// Faults are reported to the user: an error entry in the application event log and a message box
// ("Error in cShadow.<method>"), after which the failed call has no effect.
#pragma once

#include <cstdint>
#include <string>

#include "controls/shadow_hook.h"
#include "imaging/c32bppDIB.h"
#include "platform/form.h"
#include "platform/window_system.h"

namespace tarvix {

// The strip for a form `formWidth` pixels wide: (formWidth - 2 x depth) x depth pixels, alpha
// ramping in over `depth` columns at both ends and falling from the top row (along the form's
// edge) to nothing at the bottom row, in `colorRef` (0x00BBGGRR) premultiplied. False, with the
// image emptied, when that leaves no pixels.
bool DrawShadowStrip(c32bppDIB& strip, int32_t formWidth, int32_t depth, uint32_t colorRef);

class cShadow {
 public:
  // Works with the window system in use now, for its whole life.
  cShadow();
  // Stops watching the form and destroys the shadow window.
  ~cShadow();
  cShadow(const cShadow&) = delete;
  cShadow& operator=(const cShadow&) = delete;

  // The shadow's colour, 0x00BBGGRR. A negative value names a system colour (its index in the
  // bits below the top one) and is stored as that colour's value now.
  int32_t Color() const { return color_; }
  void SetColor(int32_t colorRef);
  // The strip's height in pixels, which is also the length of its fades at both ends. Values
  // below 1 are ignored (a strip without rows has nothing to fade over).
  int32_t Depth() const { return depth_; }
  void SetDepth(int32_t pixels);
  // The opacity of the whole shadow window: 0 invisible, 255 as the strip's own alpha says.
  uint8_t Transparency() const { return transparency_; }
  void SetTransparency(uint8_t opacity);

  // Attaches the shadow to a form (making the form's window if it has none yet). Once per object:
  // a second call reports an error. False as well when the system cannot show the shadow or the
  // form's window cannot be watched. Nothing shows before the form's next position change.
  bool Shadow(Form& form);

  // Whether the system can show the shadow (layered windows on a display of more than 15 bits
  // per pixel); checked when made and again on display and theme changes.
  bool Enabled() const { return enabled_; }
  // The layered popup, 0 before Shadow, while disabled and after the form ended.
  WindowHandle ShadowWindow() const { return shadowWindow_; }

 private:
  void CheckCapability();
  void OnMessage(const WindowMessage& message);
  void OnFormEnded();
  void Reposition(const Rect& placement, uint32_t flags);
  void Redraw();
  void DrawStrip();
  void ShowShadow(bool show, bool forced = false);
  bool CreateShadowWindow();
  void DestroyShadowWindow();
  void ReportError(const std::string& method, const std::string& message);

  IWindowSystem& system_;
  int32_t color_ = 0;
  int32_t depth_ = 7;
  uint8_t transparency_ = 140;
  bool enabled_ = false;
  bool watchThemeChanges_ = false;
  WindowHandle attached_ = 0;
  WindowHandle shadowWindow_ = 0;
  bool visible_ = false;
  // The form width the strip was drawn for (0: draw at the next position change), whether that
  // drawing left any pixels, and the form's last reported placement.
  int32_t lastWidth_ = 0;
  bool hasStrip_ = false;
  Rect lastPlacement_;
  ShadowMessageHook hook_;
};

}  // namespace tarvix
