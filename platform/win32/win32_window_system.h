// The window system on Win32: borderless top-level windows of one registered class, the message
// loop, timers on a hidden message-only window, GDI text, the system's dialogs, layered popups and
// the observation of a window's messages (by our windows' own procedure, or by subclassing a
// window that is not ours). The common controls library is loaded only when a tool tip or the
// observation of another window needs it.
//
// Handles at the seam are the system's own (a WindowHandle is the HWND), so the image engine and
// the window shadow can hand them to the system directly. Texts are UTF-8 at the seam and UTF-16
// towards the system.
//
// Include this header before <windows.h>, whose DrawText, MessageBox and ReportEvent macros would
// otherwise rename those members in the including file.
#pragma once

#include <memory>
#include <string>

#include "platform/window_system.h"

namespace tarvix::win32 {

class Win32WindowSystem final : public IWindowSystem {
 public:
  Win32WindowSystem();
  ~Win32WindowSystem() override;
  Win32WindowSystem(const Win32WindowSystem&) = delete;
  Win32WindowSystem& operator=(const Win32WindowSystem&) = delete;

  WindowHandle CreateTopLevelWindow(const std::string& title, const Rect& screenRect, IWindowEvents* events) override;
  void DestroyWindow(WindowHandle window) override;
  void ShowWindow(WindowHandle window, ShowCommand command) override;
  void MoveWindow(WindowHandle window, const Rect& screenRect) override;
  Rect WindowRect(WindowHandle window) override;
  bool IsWindowVisible(WindowHandle window) override;
  bool IsMinimised(WindowHandle window) override;
  void SetWindowTitle(WindowHandle window, const std::string& title) override;
  Rect ScreenWorkArea(WindowHandle window) override;
  void Present(WindowHandle window, DeviceContext backBuffer, const Rect& area) override;
  void InvalidateWindow(WindowHandle window, const Rect& area) override;
  void SetMouseCapture(WindowHandle window) override;
  void ReleaseMouseCapture() override;

  uint32_t TickCount() override;
  TimerHandle SetTimer(uint32_t intervalMs, std::function<void()> callback) override;
  void KillTimer(TimerHandle timer) override;
  void PumpEvents() override;
  int32_t RunMessageLoop() override;
  void QuitLoop(int32_t exitCode) override;

  Point CursorPosition() override;
  WindowHandle WindowFromPoint(Point screen) override;

  Size MeasureText(const FontSpec& font, const std::string& utf8, uint32_t format, int32_t wrapWidth) override;
  void DrawText(DeviceContext dc, const FontSpec& font, const std::string& utf8, const Rect& box, uint32_t colorRef,
                uint32_t format) override;
  uint32_t SystemColor(int32_t index) override;

  int32_t MessageBox(WindowHandle owner, const std::string& text, const std::string& caption, uint32_t style) override;
  void Beep(uint32_t type) override;
  bool BrowseForFolder(WindowHandle owner, const std::string& title, std::string& path) override;
  void ShowToolTip(WindowHandle window, Point screen, const std::string& text) override;
  void HideToolTip() override;
  void ReportEvent(uint32_t type, const std::string& text) override;

  WindowHandle CreateLayeredPopup(WindowHandle owner) override;
  bool UpdateLayeredPopup(WindowHandle popup, const c32bppDIB& image, Point screenPos, uint8_t constantAlpha) override;
  bool LayeredWindowsAvailable() override;
  OsVersionNumber OsVersion() override;

  ObserverHandle ObserveMessages(WindowHandle window, std::function<void(const WindowMessage&)> observer) override;
  void StopObserving(ObserverHandle observer) override;
  WindowOwner OwnerOfWindow(WindowHandle window) override;

  int32_t StartWindowGdiPlusSession(WindowHandle topLevel) override;

  // How many timers and observers are alive (for tests of their clean-up).
  std::size_t LiveTimerCount() const;
  std::size_t LiveObserverCount() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace tarvix::win32
