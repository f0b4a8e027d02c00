// What the Win32 window system keeps between calls, shared by its source files: the records of
// its windows, timers and observers, the fonts it made, and the owners of the handles it holds.
// Internal to platform/win32.
#pragma once

#include "platform/win32/win32_window_system.h"  // before <windows.h>: see below

#include <windows.h>
#include <commctrl.h>

#include "platform/win32/utf16.h"
// The seam's members named like the system's character-set macros are ours, not the macros.
#undef DrawText
#undef MessageBox
#undef ReportEvent

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace tarvix::win32 {

// ---- Owners of system handles.

// A GDI object (font, bitmap, region): deleted with DeleteObject.
template <typename Handle>
class GdiObject {
 public:
  GdiObject() = default;
  explicit GdiObject(Handle handle) : handle_(handle) {}
  ~GdiObject() { Reset(); }
  GdiObject(GdiObject&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  GdiObject& operator=(GdiObject&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  GdiObject(const GdiObject&) = delete;
  GdiObject& operator=(const GdiObject&) = delete;
  Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset() {
    if (handle_ != nullptr) DeleteObject(handle_);
    handle_ = nullptr;
  }

 private:
  Handle handle_ = nullptr;
};

// A memory device context made by CreateCompatibleDC.
class MemoryDC {
 public:
  explicit MemoryDC(HDC compatibleWith = nullptr) : dc_(CreateCompatibleDC(compatibleWith)) {}
  ~MemoryDC() {
    if (dc_ != nullptr) DeleteDC(dc_);
  }
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HDC dc_;
};

// GetDC paired with ReleaseDC (the screen's for a null window).
class WindowDC {
 public:
  explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~WindowDC() {
    if (dc_ != nullptr) ReleaseDC(window_, dc_);
  }
  WindowDC(const WindowDC&) = delete;
  WindowDC& operator=(const WindowDC&) = delete;
  HDC get() const { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// SelectObject undone on leaving the scope.
class Selection {
 public:
  Selection(HDC dc, HGDIOBJ object) : dc_(dc), previous_(object != nullptr ? SelectObject(dc, object) : nullptr) {}
  ~Selection() {
    if (previous_ != nullptr && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

inline HWND ToHwnd(WindowHandle window) { return reinterpret_cast<HWND>(window); }
inline WindowHandle ToHandle(HWND window) { return reinterpret_cast<WindowHandle>(window); }
inline RECT ToRECT(const Rect& r) { return RECT{r.left, r.top, r.right, r.bottom}; }
inline Rect FromRECT(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// ---- The records.

// One top-level window of ours. Its procedure finds the record through GWLP_USERDATA.
struct FormWindow : std::enable_shared_from_this<FormWindow> {
  Win32WindowSystem::State* system = nullptr;
  IWindowEvents* events = nullptr;
  HWND hwnd = nullptr;
  HDC paintDC = nullptr;        // while WM_PAINT is being handled: where Present draws
  bool trackingLeave = false;   // TrackMouseEvent asked for WM_MOUSELEAVE
  bool destroyed = false;       // OnDestroyed was sent
  // Its observers, in the order they came: its procedure runs them, the latest first, before
  // its own handling.
  std::vector<ObserverHandle> observers;
};

// An observer of a window's messages. Our own windows run theirs from their procedure; any other
// window is subclassed for it (the common controls' window subclassing).
struct Observer {
  HWND window = nullptr;
  bool subclassed = false;
  std::function<void(const WindowMessage&)> callback;
};

// The common controls library (comctl32), loaded on first need only: a tool tip, or the
// observation of a window that is not ours. Loading it costs a program megabytes (the library,
// the classes it registers, the theme it opens), which a window that never needs it is spared.
struct CommonControls {
  decltype(&SetWindowSubclass) setWindowSubclass = nullptr;
  decltype(&RemoveWindowSubclass) removeWindowSubclass = nullptr;
  decltype(&DefSubclassProc) defSubclassProc = nullptr;
  decltype(&InitCommonControlsEx) initCommonControlsEx = nullptr;
  bool complete = false;  // all four found
};
const CommonControls& CommonControlsLibrary();

struct Win32WindowSystem::State {
  std::map<HWND, std::shared_ptr<FormWindow>> windows;
  bool releasingCapture = false;  // our own ReleaseCapture: no mouse-leave for it

  // Timers run on a message-only window; the callbacks are shared so that one killed from its
  // own callback lives until that callback returns.
  HWND timerWindow = nullptr;
  std::map<UINT_PTR, std::shared_ptr<std::function<void()>>> timers;
  UINT_PTR nextTimerId = 1;

  // QuitLoop seen by PumpEvents, kept for the next RunMessageLoop.
  bool quitPending = false;
  int32_t exitCode = 0;

  std::map<ObserverHandle, std::shared_ptr<Observer>> observers;
  ObserverHandle nextObserverId = 1;

  // Fonts by face, height in pixels, character set, weight, slant and underline; made once.
  std::map<std::tuple<std::string, int32_t, int32_t, bool, bool, bool>, GdiObject<HFONT>> fonts;
  HWND toolTip = nullptr;

  HFONT Font(const FontSpec& wanted, HDC dc);
  void DestroyToolTip();
};

}  // namespace tarvix::win32
