// The operating-system seam of the form runtime: top-level windows, their events, timers and the
// clock, the pointer, text, dialogs, layered popups and the observation of a window's messages.
// The Win32 backend (platform/win32) puts the real system behind it; the headless backend
// (platform/headless) an in-memory one with a virtual clock and scripted input and answers.
//
// Everything here runs on the one window thread. Handles are opaque: 0 means none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/dib_backend.h"
#include "platform/geometry.h"

namespace tarvix {

class c32bppDIB;

using WindowHandle = std::uintptr_t;
using TimerHandle = std::uint32_t;
using ObserverHandle = std::uint32_t;

// Mouse buttons and shift keys as the form's events report them.
namespace mouse_button {
constexpr int32_t kLeft = 1;
constexpr int32_t kRight = 2;
constexpr int32_t kMiddle = 4;
}  // namespace mouse_button
namespace shift_key {
constexpr int32_t kShift = 1;
constexpr int32_t kCtrl = 2;
constexpr int32_t kAlt = 4;
}  // namespace shift_key

// A font as labels and the system's text drawing know it. Size in points.
struct FontSpec {
  std::string name = "微软雅黑";
  double size = 9.0;
  int32_t charset = 134;  // GB2312
  bool bold = false;
  bool italic = false;
  bool underline = false;
  friend bool operator==(const FontSpec&, const FontSpec&) = default;
};

// Text layout flags for MeasureText and DrawText.
namespace text_format {
constexpr uint32_t kLeft = 0;
constexpr uint32_t kCenter = 1;
constexpr uint32_t kRight = 2;
constexpr uint32_t kWordWrap = 16;
}  // namespace text_format

// A window message as seen by an observer, with the system's own message numbers (also on the
// headless backend, which sends the same messages for the same changes).
struct WindowMessage {
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  // WM_WINDOWPOSCHANGED: the new placement (screen pixels) and the SWP_ flags of the change.
  Rect windowPos;
  uint32_t windowPosFlags = 0;
};

namespace window_message {
constexpr uint32_t kDestroy = 0x0002;
constexpr uint32_t kMove = 0x0003;
constexpr uint32_t kSize = 0x0005;
constexpr uint32_t kShowWindow = 0x0018;
constexpr uint32_t kWindowPosChanged = 0x0047;
constexpr uint32_t kDisplayChange = 0x007E;
constexpr uint32_t kThemeChanged = 0x031A;
}  // namespace window_message

// SWP_ flags carried by WM_WINDOWPOSCHANGED.
namespace window_pos_flag {
constexpr uint32_t kNoSize = 0x0001;
constexpr uint32_t kNoMove = 0x0002;
constexpr uint32_t kNoZOrder = 0x0004;
constexpr uint32_t kShowWindow = 0x0040;
constexpr uint32_t kHideWindow = 0x0080;
}  // namespace window_pos_flag

// Message-box styles and answers: the system's own values.
namespace message_box {
constexpr uint32_t kOk = 0x0;
constexpr uint32_t kOkCancel = 0x1;
constexpr uint32_t kAbortRetryIgnore = 0x2;
constexpr uint32_t kYesNoCancel = 0x3;
constexpr uint32_t kYesNo = 0x4;
constexpr uint32_t kRetryCancel = 0x5;
constexpr uint32_t kIconCritical = 0x10;
constexpr uint32_t kIconQuestion = 0x20;
constexpr uint32_t kIconExclamation = 0x30;
constexpr uint32_t kIconInformation = 0x40;
constexpr int32_t kAnswerOk = 1;
constexpr int32_t kAnswerCancel = 2;
constexpr int32_t kAnswerAbort = 3;
constexpr int32_t kAnswerRetry = 4;
constexpr int32_t kAnswerIgnore = 5;
constexpr int32_t kAnswerYes = 6;
constexpr int32_t kAnswerNo = 7;
}  // namespace message_box

// What a top-level window reports. Coordinates are client pixels.
class IWindowEvents {
 public:
  virtual ~IWindowEvents() = default;
  // The system asks for `area` to be drawn; the runtime answers with Present.
  virtual void OnPaint(const Rect& area) = 0;
  virtual void OnMouseMove(int32_t buttons, int32_t shift, Point p) = 0;
  virtual void OnMouseDown(int32_t button, int32_t shift, Point p) = 0;
  virtual void OnMouseUp(int32_t button, int32_t shift, Point p) = 0;
  virtual void OnDoubleClick(int32_t button, int32_t shift, Point p) = 0;
  // The pointer left the client area (or the window lost the capture).
  virtual void OnMouseLeave() = 0;
  virtual void OnKeyDown(int32_t keyCode, int32_t shift) = 0;
  virtual void OnKeyUp(int32_t keyCode, int32_t shift) = 0;
  virtual void OnKeyPress(int32_t character) = 0;
  // The window's top-left is now at `screen`, whoever moved it: the program, the user through the
  // system menu or a key, a change of the display. Not reported while the window is minimised.
  virtual void OnWindowMoved(Point screen) { (void)screen; }
  // The user asked to close (system menu, Alt+F4). False keeps the window.
  virtual bool OnCloseRequest() = 0;
  // The window is gone; no further events follow.
  virtual void OnDestroyed() = 0;
};

enum class ShowCommand { kHide, kShow, kMinimise, kRestore };

// Whose a window handle is: no window at all, a window of another program, or one of ours.
enum class WindowOwner { kNone, kOtherProcess, kThisProcess };

// The operating system's version number, as its version record gives it.
struct OsVersionNumber {
  uint32_t major = 0;
  uint32_t minor = 0;
};

class IWindowSystem {
 public:
  virtual ~IWindowSystem() = default;

  // ---- Top-level windows (borderless, screen pixels).
  virtual WindowHandle CreateTopLevelWindow(const std::string& title, const Rect& screenRect, IWindowEvents* events) = 0;
  virtual void DestroyWindow(WindowHandle window) = 0;
  virtual void ShowWindow(WindowHandle window, ShowCommand command) = 0;
  virtual void MoveWindow(WindowHandle window, const Rect& screenRect) = 0;
  virtual Rect WindowRect(WindowHandle window) = 0;
  virtual bool IsWindowVisible(WindowHandle window) = 0;
  virtual bool IsMinimised(WindowHandle window) = 0;
  virtual void SetWindowTitle(WindowHandle window, const std::string& title) = 0;
  // The work area of the screen that holds most of `window` (or the primary one for 0).
  virtual Rect ScreenWorkArea(WindowHandle window) = 0;
  // Copies `area` of the back buffer (a device context the size of the client area) to the window.
  virtual void Present(WindowHandle window, DeviceContext backBuffer, const Rect& area) = 0;
  // Asks for an OnPaint of `area` soon (coalesced by the system).
  virtual void InvalidateWindow(WindowHandle window, const Rect& area) = 0;
  // The system's mouse capture: moves and the release come to `window` until released.
  virtual void SetMouseCapture(WindowHandle window) = 0;
  virtual void ReleaseMouseCapture() = 0;

  // ---- Time and the event loop.
  virtual uint32_t TickCount() = 0;
  // A repeating timer; the callback runs on the window thread every `intervalMs` (at least 1)
  // until killed. Killing a timer from its own callback is allowed.
  virtual TimerHandle SetTimer(uint32_t intervalMs, std::function<void()> callback) = 0;
  virtual void KillTimer(TimerHandle timer) = 0;
  // Handles the events that are pending now (timers due, input, paints) and returns.
  // The headless backend advances its virtual clock by at least one millisecond per call.
  virtual void PumpEvents() = 0;
  // Runs the loop until QuitLoop; returns its exit code.
  virtual int32_t RunMessageLoop() = 0;
  virtual void QuitLoop(int32_t exitCode) = 0;

  // ---- The pointer, in screen pixels.
  virtual Point CursorPosition() = 0;
  // The top-level window of ours under the point, or 0 for anything else.
  virtual WindowHandle WindowFromPoint(Point screen) = 0;

  // ---- Text.
  virtual Size MeasureText(const FontSpec& font, const std::string& utf8, uint32_t format, int32_t wrapWidth) = 0;
  // Draws text in `colorRef` (0x00BBGGRR) into `box` of `dc`, clipped to the dc's clip.
  virtual void DrawText(DeviceContext dc, const FontSpec& font, const std::string& utf8, const Rect& box,
                        uint32_t colorRef, uint32_t format) = 0;
  // A system colour by its index (the low byte of a colour with the top bit set).
  virtual uint32_t SystemColor(int32_t index) = 0;

  // ---- Dialogs and sounds.
  virtual int32_t MessageBox(WindowHandle owner, const std::string& text, const std::string& caption, uint32_t style) = 0;
  virtual void Beep(uint32_t type) = 0;
  // The folder picker; true with the chosen folder (no trailing backslash added) in `path`.
  virtual bool BrowseForFolder(WindowHandle owner, const std::string& title, std::string& path) = 0;
  virtual void ShowToolTip(WindowHandle window, Point screen, const std::string& text) = 0;
  virtual void HideToolTip() = 0;
  // An entry in the application event log (type 1 = error).
  virtual void ReportEvent(uint32_t type, const std::string& text) = 0;

  // ---- Layered popup windows (click-through, per-pixel alpha), owned by a top-level window.
  virtual WindowHandle CreateLayeredPopup(WindowHandle owner) = 0;
  // Gives the popup `image` (premultiplied) at `screenPos`, with a constant alpha on top of its own.
  // It does not show the popup: ShowWindow does (the system keeps an owned popup above its owner).
  virtual bool UpdateLayeredPopup(WindowHandle popup, const c32bppDIB& image, Point screenPos, uint8_t constantAlpha) = 0;
  // Whether the system can show layered windows here (and the display has more than 15 bits).
  virtual bool LayeredWindowsAvailable() = 0;
  // The operating system's version; 0.0 from a window system that cannot tell.
  virtual OsVersionNumber OsVersion() { return {}; }

  // ---- Seeing a window's messages before its own handling. The observer runs first; the window's
  // own handling follows with the unchanged message. 0 when the window cannot be observed.
  virtual ObserverHandle ObserveMessages(WindowHandle window, std::function<void(const WindowMessage&)> observer) = 0;
  virtual void StopObserving(ObserverHandle observer) = 0;
  // Whether a handle names a window, and whether that window belongs to this process.
  virtual WindowOwner OwnerOfWindow(WindowHandle window) = 0;

  // ---- The shared GDI+ session of a top-level window: -1 when a session was already started
  // for this window, 0 when GDI+ is unavailable, else the token of the session started now, which
  // ends 50 ms after the window is destroyed.
  virtual int32_t StartWindowGdiPlusSession(WindowHandle topLevel) = 0;
};

// The window system in use: the headless one unless a backend installed another.
IWindowSystem& WindowSystem();
// Installs a window system for the process (nullptr restores the default). The caller keeps
// ownership.
void InstallWindowSystem(IWindowSystem* system);

}  // namespace tarvix
