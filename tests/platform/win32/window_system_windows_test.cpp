// Top-level windows of the Win32 window system: placement, showing and hiding, the observation
// of their messages, presenting a back buffer, the window under a point, input and closing.
#if defined(_WIN32)
#include "tests/platform/win32/window_system_test_support.h"

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "imaging/gdiplus_bridge.h"
#include "imaging/picture_sources.h"
#include "platform/form.h"
#include "platform/win32/picture_sources_win32.h"
#include "platform/win32/win32_platform.h"

namespace tarvix::win32 {
namespace {

constexpr Rect kPlace = Rect{120, 90, 120 + 489, 90 + 361};

TEST_F(Win32Windows, WindowIsBorderlessAtTheAskedRectAndHiddenUntilShown) {
  RecordingEvents events;
  const WindowHandle window = system.CreateTopLevelWindow("安装向导", kPlace, &events);
  ASSERT_NE(window, 0u);
  const HWND hwnd = reinterpret_cast<HWND>(window);
  EXPECT_EQ(system.WindowRect(window), kPlace);
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, kPlace.Width());
  EXPECT_EQ(client.bottom, kPlace.Height());
  EXPECT_FALSE(system.IsWindowVisible(window));
  wchar_t title[32] = {};
  GetWindowTextW(hwnd, title, 32);
  EXPECT_EQ(std::wstring(title), L"安装向导");
  EXPECT_NE(GetClassLongW(hwnd, GCL_STYLE) & CS_DBLCLKS, 0u);

  system.SetWindowTitle(window, "Setup");
  GetWindowTextW(hwnd, title, 32);
  EXPECT_EQ(std::wstring(title), L"Setup");
  const Rect work = system.ScreenWorkArea(window);
  EXPECT_FALSE(work.Empty());
  EXPECT_EQ(work, system.ScreenWorkArea(0));  // one screen here
  system.DestroyWindow(window);
}

// The form's place is where its window is, also after the system moved the window itself (the
// system menu's Move or Win+Shift+Arrow end in the same placement change): a one-pixel drag, as
// the installer drags its window by its left, then moves it one pixel from there.
TEST_F(Win32Windows, FormsPlaceFollowsTheSystemsMovesOfItsWindow) {
  InstallWindowSystem(&system);
  {
    Form form("frmMoved");
    form.Move(PixelsToTwips(kPlace.left), PixelsToTwips(kPlace.top), PixelsToTwips(kPlace.Width()),
              PixelsToTwips(kPlace.Height()));
    form.Show();
    const HWND hwnd = reinterpret_cast<HWND>(form.Window());
    ASSERT_NE(hwnd, nullptr);
    SetWindowPos(hwnd, nullptr, 300, 240, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    system.PumpEvents();
    form.SetLeft(form.Left() + PixelsToTwips(1));
    EXPECT_EQ(system.WindowRect(form.Window()), Rect::FromSize(301, 240, kPlace.Width(), kPlace.Height()));
    EXPECT_DOUBLE_EQ(form.Top(), PixelsToTwips(240));
    form.Close();
  }
  InstallWindowSystem(nullptr);
}

// Each change of placement reaches the observers as WM_WINDOWPOSCHANGED, with the new place and
// the change's flags, before the window's own handling (which sends WM_MOVE and WM_SHOWWINDOW's
// follow-ups only after it).
TEST_F(Win32Windows, ObserversSeePlacementChangesBeforeTheWindowsOwnHandling) {
  RecordingEvents events;
  const WindowHandle window = system.CreateTopLevelWindow("observed", kPlace, &events);
  ASSERT_NE(window, 0u);
  std::vector<WindowMessage> seen;
  std::vector<std::string> order;
  const ObserverHandle first = system.ObserveMessages(window, [&](const WindowMessage& m) {
    seen.push_back(m);
    order.push_back("first " + std::to_string(m.message));
  });
  const ObserverHandle second = system.ObserveMessages(
      window, [&](const WindowMessage& m) { order.push_back("second " + std::to_string(m.message)); });
  ASSERT_NE(first, 0u);
  ASSERT_NE(second, 0u);
  ASSERT_NE(first, second);

  const Rect moved = Rect::FromSize(200, 150, 300, 200);
  struct Step {
    const char* name;
    std::function<void()> act;
    uint32_t flagsSet;    // SWP_ flags the change must carry
    bool visible, minimised;
    Rect place;           // expected placement afterwards (empty: not checked)
  } steps[] = {
      {"show", [&] { system.ShowWindow(window, ShowCommand::kShow); }, window_pos_flag::kShowWindow, true, false, kPlace},
      {"move", [&] { system.MoveWindow(window, moved); }, 0, true, false, moved},
      {"minimise", [&] { system.ShowWindow(window, ShowCommand::kMinimise); }, 0, true, true, {}},
      {"restore", [&] { system.ShowWindow(window, ShowCommand::kRestore); }, 0, true, false, moved},
      {"hide", [&] { system.ShowWindow(window, ShowCommand::kHide); }, window_pos_flag::kHideWindow, false, false, moved},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    seen.clear();
    order.clear();
    step.act();
    system.PumpEvents();
    EXPECT_EQ(system.IsWindowVisible(window), step.visible);
    EXPECT_EQ(system.IsMinimised(window), step.minimised);
    const auto changed = std::find_if(seen.begin(), seen.end(), [](const WindowMessage& m) {
      return m.message == window_message::kWindowPosChanged;
    });
    ASSERT_NE(changed, seen.end());
    EXPECT_EQ(changed->windowPosFlags & step.flagsSet, step.flagsSet);
    if (!step.place.Empty()) {
      EXPECT_EQ(system.WindowRect(window), step.place);
      // The last change carries where the window ended up.
      const auto last = std::find_if(seen.rbegin(), seen.rend(), [](const WindowMessage& m) {
        return m.message == window_message::kWindowPosChanged;
      });
      EXPECT_EQ(last->windowPos, step.place);
    }
    // Observed before the window's own handling: the later observer runs first, and both see
    // WM_WINDOWPOSCHANGED before the WM_MOVE its default handling sends.
    const auto at = [&](const std::string& line) { return std::find(order.begin(), order.end(), line) - order.begin(); };
    const std::string changedLine = std::to_string(window_message::kWindowPosChanged);
    EXPECT_LT(at("second " + changedLine), at("first " + changedLine));
    if (std::string(step.name) == "move") {
      EXPECT_LT(at("first " + changedLine), at("first " + std::to_string(window_message::kMove)));
    }
  }

  // A stopped observer sees nothing more; the window's end ends the other.
  system.StopObserving(first);
  seen.clear();
  system.MoveWindow(window, kPlace);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(system.LiveObserverCount(), 1u);
  system.DestroyWindow(window);
  EXPECT_EQ(system.LiveObserverCount(), 0u);
  EXPECT_EQ(order.back(), "second " + std::to_string(WM_NCDESTROY));
  system.StopObserving(second);  // already ended: nothing happens
}

TEST_F(Win32Windows, ObserverMayStopItselfAndObservationNeedsAWindow) {
  RecordingEvents events;
  const WindowHandle window = system.CreateTopLevelWindow("observed", kPlace, &events);
  int calls = 0;
  ObserverHandle self = 0;
  self = system.ObserveMessages(window, [&](const WindowMessage&) {
    ++calls;
    system.StopObserving(self);
  });
  ASSERT_NE(self, 0u);
  system.MoveWindow(window, Rect::FromSize(10, 10, 100, 100));
  system.MoveWindow(window, Rect::FromSize(20, 20, 100, 100));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(system.LiveObserverCount(), 0u);

  EXPECT_EQ(system.ObserveMessages(0, [](const WindowMessage&) {}), 0u);
  system.DestroyWindow(window);
  EXPECT_EQ(system.ObserveMessages(window, [](const WindowMessage&) {}), 0u);
}

// A window that is not ours is observed by subclassing it: the observer sees its messages before
// its own procedure does, and the window's end ends the observation.
TEST_F(Win32Windows, AWindowThatIsNotOursIsObservedThroughItsSubclass) {
  const HWND other = CreateWindowExW(0, L"#32770", L"other", WS_POPUP, 10, 10, 50, 50, nullptr, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  std::vector<uint32_t> seen;
  const ObserverHandle observer =
      system.ObserveMessages(reinterpret_cast<WindowHandle>(other), [&](const WindowMessage& m) { seen.push_back(m.message); });
  ASSERT_NE(observer, 0u);
  MoveWindow(other, 20, 20, 60, 60, TRUE);
  EXPECT_NE(std::find(seen.begin(), seen.end(), window_message::kWindowPosChanged), seen.end());
  EXPECT_EQ(system.LiveObserverCount(), 1u);
  DestroyWindow(other);
  EXPECT_EQ(seen.back(), static_cast<uint32_t>(WM_NCDESTROY));
  EXPECT_EQ(system.LiveObserverCount(), 0u);
}

// The common controls library stays unloaded while nothing needs it: our windows and their
// observers do without it (it costs a program megabytes); the first tool tip loads it.
TEST_F(Win32Windows, TheCommonControlsLoadOnlyForATooltip) {
  // ctest runs each test in a program of its own; run with others, an earlier one may have loaded it.
  if (GetModuleHandleW(L"comctl32.dll") != nullptr) GTEST_SKIP() << "an earlier test of this program loaded comctl32";
  RecordingEvents events;
  const WindowHandle window = system.CreateTopLevelWindow("observed", kPlace, &events);
  ASSERT_NE(window, 0u);
  int32_t calls = 0;
  ASSERT_NE(system.ObserveMessages(window, [&](const WindowMessage&) { ++calls; }), 0u);
  system.ShowWindow(window, ShowCommand::kShow);
  system.MoveWindow(window, Rect::FromSize(30, 30, 200, 100));
  system.PumpEvents();
  EXPECT_GT(calls, 0);
  EXPECT_EQ(GetModuleHandleW(L"comctl32.dll"), nullptr);
  system.ShowToolTip(window, {60, 60}, "tip");
  EXPECT_NE(GetModuleHandleW(L"comctl32.dll"), nullptr);
  system.HideToolTip();
  system.DestroyWindow(window);
}

// The runtime answers OnPaint with Present from its back buffer; the screen then shows it.
TEST_F(Win32Windows, PresentedBackBufferAppearsInTheWindow) {
  const Rect place = Rect::FromSize(40, 30, 64, 48);
  c32bppDIB backBuffer;
  ASSERT_TRUE(backBuffer.InitializeDIB(place.Width(), place.Height()));
  for (int32_t y = 0; y < backBuffer.Height(); ++y) {
    for (int32_t x = 0; x < backBuffer.Width(); ++x) {
      uint8_t* p = backBuffer.Row(y) + x * 4;
      p[0] = x < 32 ? 200 : 10;   // blue on the left
      p[1] = y < 24 ? 150 : 60;   // more green on the top
      p[2] = 40;
      p[3] = 255;
    }
  }
  const DeviceContext dc = backBuffer.LoadDIBinDC(true);
  ASSERT_NE(dc, 0u);
  RecordingEvents events;
  WindowHandle window = 0;
  Rect painted;
  events.onPaint = [&](const Rect& area) {
    painted = painted.Union(area);
    system.Present(window, dc, area);
  };
  window = system.CreateTopLevelWindow("presented", place, &events);
  system.ShowWindow(window, ShowCommand::kShow);
  KeepOnTop(window);
  ASSERT_TRUE(PumpUntil([&] { return painted == Rect::FromSize(0, 0, 64, 48); }));

  const auto pixels = ScreenPixels(place);
  for (int32_t y = 0; y < place.Height(); y += 7) {
    for (int32_t x = 0; x < place.Width(); x += 5) {
      SCOPED_TRACE(::testing::Message() << x << "," << y);
      const auto& got = pixels[static_cast<std::size_t>(y * place.Width() + x)];
      const uint8_t* want = backBuffer.Row(y) + x * 4;
      EXPECT_EQ(got[0], want[0]);
      EXPECT_EQ(got[1], want[1]);
      EXPECT_EQ(got[2], want[2]);
    }
  }

  // An invalidated area comes back as a paint of just that area.
  painted = {};
  const std::size_t paints = events.Count("paint");
  system.InvalidateWindow(window, Rect::FromSize(8, 4, 10, 6));
  ASSERT_TRUE(PumpUntil([&] { return events.Count("paint") > paints; }));
  EXPECT_EQ(painted, Rect::FromSize(8, 4, 10, 6));
  system.DestroyWindow(window);
  backBuffer.LoadDIBinDC(false);
}

TEST_F(Win32Windows, WindowFromPointAnswersOnlyForOurWindows) {
  RecordingEvents events;
  const WindowHandle window = system.CreateTopLevelWindow("ours", Rect::FromSize(300, 300, 200, 100), &events);
  system.ShowWindow(window, ShowCommand::kShow);
  KeepOnTop(window);
  // Another program's kind of window over the right half of ours (not a static control, which
  // the system looks through).
  const HWND other = CreateWindowExW(WS_EX_TOPMOST, L"EDIT", L"other", WS_POPUP | WS_VISIBLE, 450, 300, 50, 100,
                                     nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(other, nullptr);
  system.PumpEvents();
  struct Case {
    const char* name;
    Point screen;
    bool ours;
  } cases[] = {
      {"inside", {310, 350}, true},     {"last pixel", {449, 399}, true}, {"under the other", {460, 350}, false},
      {"beside", {290, 350}, false},    {"below", {310, 400}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(system.WindowFromPoint(c.screen), c.ours ? window : 0u);
  }
  ::DestroyWindow(other);
  system.ShowWindow(window, ShowCommand::kHide);
  EXPECT_EQ(system.WindowFromPoint({310, 350}), 0u);
  system.DestroyWindow(window);
}

// Mouse and key messages become the form's events, in client pixels with the buttons and
// shift keys of the message.
TEST_F(Win32Windows, InputMessagesBecomeEvents) {
  RecordingEvents events;
  const WindowHandle window = system.CreateTopLevelWindow("input", kPlace, &events);
  const HWND hwnd = reinterpret_cast<HWND>(window);
  const auto at = [](int16_t x, int16_t y) {
    return static_cast<LPARAM>(MAKELONG(static_cast<WORD>(x), static_cast<WORD>(y)));
  };
  struct Case {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const char* expected;
  } cases[] = {
      {"left down", WM_LBUTTONDOWN, MK_LBUTTON, at(10, 20), "down 1 0 10,20"},
      {"left up", WM_LBUTTONUP, 0, at(11, 21), "up 1 0 11,21"},
      {"right down", WM_RBUTTONDOWN, MK_RBUTTON, at(5, 6), "down 2 0 5,6"},
      {"middle up", WM_MBUTTONUP, 0, at(5, 6), "up 4 0 5,6"},
      {"double click", WM_LBUTTONDBLCLK, MK_LBUTTON, at(7, 8), "dblclick 1 0 7,8"},
      {"right double click", WM_RBUTTONDBLCLK, MK_RBUTTON, at(7, 8), "dblclick 2 0 7,8"},
      {"move with two buttons", WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, at(30, 40), "move 3 0 30,40"},
      {"captured move left of the window", WM_MOUSEMOVE, MK_LBUTTON, at(-5, -12), "move 1 0 -5,-12"},
      {"key down", WM_KEYDOWN, VK_RETURN, 0, "keydown 13 0"},
      {"key up", WM_KEYUP, 'A', 0, "keyup 65 0"},
      {"character", WM_CHAR, 0x5B89, 0, "keypress 23433"},
      {"leave", WM_MOUSELEAVE, 0, 0, "leave"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.log.clear();
    SendMessageW(hwnd, c.message, c.wParam, c.lParam);
    ASSERT_EQ(events.log.size(), 1u);
    EXPECT_EQ(events.log[0], c.expected);
  }
  system.DestroyWindow(window);
}

// The system's own pointer: moves over the window arrive in client pixels, a move off it ends
// in one leave, and a click is a press and a release where the pointer is.
TEST_F(Win32Windows, PointerInputArrivesWithALeaveWhenItGoesOff) {
  RecordingEvents events;
  const Rect place = Rect::FromSize(300, 200, 120, 80);
  const WindowHandle window = system.CreateTopLevelWindow("pointer", place, &events);
  system.ShowWindow(window, ShowCommand::kShow);
  KeepOnTop(window);
  system.PumpEvents();
  const auto moveTo = [&](int32_t x, int32_t y) {
    SetCursorPos(x, y);
    PumpUntil([&] { return system.CursorPosition() == Point{x, y}; }, 500);
    PumpUntil([] { return false; }, 60);
  };
  moveTo(310, 215);
  moveTo(330, 240);
  EXPECT_GE(events.Count("move 0 0 30,40"), 1u);
  EXPECT_EQ(system.CursorPosition(), (Point{330, 240}));

  INPUT clicks[2] = {};
  clicks[0].type = clicks[1].type = INPUT_MOUSE;
  clicks[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  clicks[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, clicks, sizeof(INPUT));
  EXPECT_TRUE(PumpUntil([&] { return events.Count("up 1 0 30,40") == 1; }, 1000));
  EXPECT_EQ(events.Count("down 1 0 30,40"), 1u);

  EXPECT_EQ(events.Count("leave"), 0u);
  moveTo(600, 500);
  EXPECT_TRUE(PumpUntil([&] { return events.Count("leave") == 1; }, 1000));
  system.DestroyWindow(window);
}

// Releasing the capture after a button's release is no leave; losing it to another window is.
TEST_F(Win32Windows, CaptureLostToAnotherWindowIsALeaveButReleasingItIsNot) {
  RecordingEvents events, otherEvents;
  const WindowHandle window = system.CreateTopLevelWindow("capturing", kPlace, &events);
  const WindowHandle other = system.CreateTopLevelWindow("other", kPlace, &otherEvents);
  system.SetMouseCapture(window);
  EXPECT_EQ(GetCapture(), reinterpret_cast<HWND>(window));
  system.ReleaseMouseCapture();
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(events.Count("leave"), 0u);

  system.SetMouseCapture(window);
  system.SetMouseCapture(other);
  EXPECT_EQ(events.Count("leave"), 1u);
  EXPECT_EQ(otherEvents.Count("leave"), 0u);
  system.ReleaseMouseCapture();
  EXPECT_EQ(otherEvents.Count("leave"), 0u);
  system.DestroyWindow(window);
  system.DestroyWindow(other);
}

TEST_F(Win32Windows, CloseRequestMayKeepTheWindowAndDestructionIsReportedOnce) {
  RecordingEvents events;
  const WindowHandle window = system.CreateTopLevelWindow("closing", kPlace, &events);
  const HWND hwnd = reinterpret_cast<HWND>(window);
  events.allowClose = false;
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(hwnd));
  events.allowClose = true;
  SendMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(events.log, (std::vector<std::string>{"close?", "close?", "destroyed"}));

  // A click handler that closes its form: the window goes away inside its own handling.
  struct ClosingOnClick : RecordingEvents {
    Win32WindowSystem* windows = nullptr;
    WindowHandle self = 0;
    void OnMouseUp(int32_t button, int32_t shift, Point p) override {
      RecordingEvents::OnMouseUp(button, shift, p);
      windows->DestroyWindow(self);
    }
  } closing;
  closing.windows = &system;
  closing.self = system.CreateTopLevelWindow("closing from a click", kPlace, &closing);
  const HWND closingHwnd = reinterpret_cast<HWND>(closing.self);
  SendMessageW(closingHwnd, WM_LBUTTONUP, 0, 0);
  EXPECT_FALSE(IsWindow(closingHwnd));
  EXPECT_EQ(closing.log, (std::vector<std::string>{"up 1 0 0,0", "destroyed"}));
}

// The image controls of one form share one GDI+ session, started by the first of them.
TEST_F(Win32Windows, GdiPlusSessionStartsOncePerTopLevelWindow) {
  RecordingEvents events;
  const WindowHandle form = system.CreateTopLevelWindow("session", kPlace, &events);
  const int32_t token = system.StartWindowGdiPlusSession(form);  // any number but 0 and -1
  EXPECT_NE(token, 0);
  EXPECT_NE(token, -1);
  EXPECT_EQ(system.StartWindowGdiPlusSession(form), -1);
  EXPECT_EQ(system.StartWindowGdiPlusSession(0), 0);
  system.DestroyWindow(form);
  PumpUntil([] { return false; }, 100);  // the session ends 50 ms after the window
}

TEST(Win32Platform, InstallsTheWin32WindowSystemAndImageBackend) {
  InstallWin32Platform();
  EXPECT_NE(dynamic_cast<Win32WindowSystem*>(&WindowSystem()), nullptr);
  EXPECT_NE(dynamic_cast<DibSectionBackend*>(&DibBackend()), nullptr);
  EXPECT_NE(dynamic_cast<Win32PictureSources*>(&PictureSources()), nullptr);
  InstallPictureSources(nullptr);
  InstallWindowSystem(nullptr);
  InstallDibBackend(nullptr);
  InstallGdiPlusBridge(nullptr);
}

}  // namespace
}  // namespace tarvix::win32
#endif
