// The headless window system: windows, timers and dialogs in memory, for tests and for runs
// without a display.
//
// - Time is virtual: TickCount starts at a fixed value and moves only when a test advances it or
//   the event pump runs (each PumpEvents call advances it by one millisecond), and timers fire,
//   in due order, as it passes their due times. An install sequence with its fixed pauses runs in
//   milliseconds, with the same order of events as on a real system.
// - Input is scripted: the test moves the pointer and presses buttons and keys in screen pixels;
//   the events go at once to the window under the pointer (or the one holding the capture).
// - Dialogs answer from a script (OK, or the first button, when the script is empty), and every
//   one shown is recorded, as are beeps, tool tips and event-log entries.
// - Text has deterministic metrics; glyphs are drawn as filled cells, so layouts show in
//   screenshots.
// - Layered popups keep a copy of the last image they were given, for the window shadow's tests.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "platform/window_system.h"

namespace tarvix {

class HeadlessWindowSystem final : public IWindowSystem {
 public:
  HeadlessWindowSystem();
  ~HeadlessWindowSystem() override;

  // ---- IWindowSystem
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

  // ---- The virtual clock.
  // Moves time forward by `ms`, firing every timer that falls due on the way, in order of due
  // time (then of creation); a timer due several times fires that many times. Pending paints
  // are delivered before each timer and at the end, as the system sends paints before timers.
  void AdvanceTime(uint32_t ms);
  // Sets the clock (to test the tick count's wrap); no timer fires.
  void SetTickCount(uint32_t ticks);
  // What the message loop does without a window: runs until QuitLoop or until no window and no
  // timer is left, advancing time to the next due timer each round; at most `limitMs` of virtual
  // time (then it returns -1).
  int32_t RunUntilIdle(uint32_t limitMs);
  std::size_t LiveTimerCount() const;

  // ---- Scripted input, screen pixels. Each call delivers its events before returning. The
  // pointer stays on the 1024 x 768 screen.
  void MoveMouse(Point screen);
  void PressButton(int32_t button, int32_t shift = 0);
  void ReleaseButton(int32_t button, int32_t shift = 0);
  // Down and up at `screen` (moving there first); a second Click within the double-click time
  // and place gives a double click.
  void Click(Point screen, int32_t button = mouse_button::kLeft);
  void DoubleClick(Point screen, int32_t button = mouse_button::kLeft);
  void PressKey(int32_t keyCode, int32_t shift = 0);  // down, press (for characters), up
  // The user closing a window (system menu, Alt+F4): the window is asked and, when it agrees,
  // destroyed, as the system's default handling does.
  void RequestClose(WindowHandle window);
  // Puts a window of another program over `screenRect` (0 area removes it): WindowFromPoint
  // answers 0 there.
  void CoverScreenArea(const Rect& screenRect);
  // A handle of a window of another program: a window, but never one of ours (it cannot be
  // observed, and it is nowhere on the screen).
  WindowHandle OtherProgramsWindow();

  // ---- Scripted answers, taken in order; an empty script answers OK (or the first button)
  // and an unchanged folder.
  void QueueMessageBoxAnswer(int32_t answer);
  void QueueFolderAnswer(std::optional<std::string> folder);  // nullopt = cancelled

  // ---- Records.
  struct DialogRecord {
    enum class Kind { kMessageBox, kFolderPicker } kind = Kind::kMessageBox;
    WindowHandle owner = 0;
    std::string text;     // message text, or the picker's title
    std::string caption;  // message box title
    uint32_t style = 0;
    int32_t answer = 0;   // the button chosen (message boxes), 1 chosen / 0 cancelled (picker)
    uint32_t tick = 0;    // virtual time when shown
  };
  const std::vector<DialogRecord>& Dialogs() const { return dialogs_; }
  const std::vector<uint32_t>& Beeps() const { return beeps_; }
  struct EventLogEntry {
    uint32_t type = 0;
    std::string text;
  };
  const std::vector<EventLogEntry>& EventLog() const { return eventLog_; }
  const std::string& CurrentToolTip() const { return toolTip_; }

  struct WindowRecord {
    std::string title;
    Rect rect;  // screen pixels
    bool visible = false;
    bool minimised = false;
    bool destroyed = false;
    bool layered = false;
    WindowHandle owner = 0;
    // Layered popups: the last image given, its position and constant alpha.
    c32bppDIB image;
    Point imagePos;
    uint8_t constantAlpha = 255;
    int32_t updates = 0;
    // Top-level windows: the areas presented, in order (cleared by tests at will).
    std::vector<Rect> presented;
    // Top-level windows: what the window shows, client-sized, opaque black until presented.
    c32bppDIB screen;
  };
  // Every window made, destroyed ones included (marked), in order of creation.
  std::vector<WindowHandle> Windows() const;
  WindowRecord* Window(WindowHandle window);
  // What a top-level window shows (its presented content) as an opaque PNG, for a person to
  // look at; false for an unknown or layered window, or when the encoder fails.
  bool ScreenshotPng(WindowHandle window, std::vector<uint8_t>& png);
  // Sends a system message to a window's observers and then to the window (display and theme
  // changes, which nothing else produces headless).
  void SendSystemMessage(WindowHandle window, uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0);

  // ---- The system. The display has 32 bits per pixel and the version is 6.1 unless a test says
  // otherwise. A new colour depth is announced to every top-level window with WM_DISPLAYCHANGE,
  // as the system broadcasts it; layered windows are available above 15 bits per pixel.
  void SetDisplayBitsPerPixel(int32_t bitsPerPixel);
  void SetOsVersion(OsVersionNumber version);

  // The text metrics: a cell per character, `size` points at 96 dpi tall; CJK characters are
  // square, others half as wide.
  static Size CellSize(const FontSpec& font, bool wide);

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::vector<DialogRecord> dialogs_;
  std::vector<uint32_t> beeps_;
  std::vector<EventLogEntry> eventLog_;
  std::string toolTip_;
};

// The process's default window system (used unless a backend installed another).
HeadlessWindowSystem& DefaultHeadlessWindowSystem();

}  // namespace tarvix
