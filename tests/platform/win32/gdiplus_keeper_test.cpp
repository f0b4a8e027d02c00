// The keeper of a top-level window's GDI+ session: the first group starts the session and leaves
// the keeper; later groups borrow it; the session ends 50 ms after the window tree is destroyed,
// after every window of it has handled its destroy notification.
#if defined(_WIN32)
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/win32/gdiplus_bridge_win32.h"
#include "platform/win32/gdiplus_keeper.h"

namespace tarvix::win32 {
namespace {

std::vector<std::string>* g_log = nullptr;

LRESULT CALLBACK RecordingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY && g_log != nullptr) {
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    std::string name;
    for (const wchar_t* c = title; *c != 0; ++c) name += static_cast<char>(*c);
    g_log->push_back("destroy " + name);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A window tree: a top-level window with a child, and a popup it owns that has a child of its own.
class KeeperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log = &log_;
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingProcedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"KeeperTestWindow";
    RegisterClassW(&windowClass);
    main_ = Make(L"main", WS_POPUP, nullptr);
    child_ = Make(L"child", WS_CHILD | WS_VISIBLE, main_);
    popup_ = Make(L"popup", WS_POPUP, main_);
    popupChild_ = Make(L"popup child", WS_CHILD, popup_);
    SetGdiPlusShutdownHook([this](uint32_t token) {
      log_.push_back("shutdown");
      endedToken_ = token;
    });
  }
  void TearDown() override {
    SetGdiPlusShutdownHook({});
    if (IsWindow(main_)) DestroyWindow(main_);
    Pump(std::chrono::milliseconds(100));
    g_log = nullptr;
  }
  static HWND Make(const wchar_t* title, DWORD style, HWND parent) {
    const HWND window = CreateWindowExW(0, L"KeeperTestWindow", title, style, 10, 10, 100, 80, parent, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(window, nullptr);
    return window;
  }
  // Handles the thread's messages (its timers too) for `span`, or until `until` holds.
  template <typename Until = bool (*)()>
  static void Pump(std::chrono::milliseconds span, Until until = [] { return false; }) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end && !until()) {
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
      }
      Sleep(1);
    }
  }
  static WindowHandle Handle(HWND window) { return reinterpret_cast<WindowHandle>(window); }

  std::vector<std::string> log_;
  uint32_t endedToken_ = 0;
  HWND main_ = nullptr, child_ = nullptr, popup_ = nullptr, popupChild_ = nullptr;
};

TEST_F(KeeperTest, TheFirstGroupStartsTheSessionAndLaterOnesBorrowIt) {
  const int32_t token = ManageGdiPlusKeeper(Handle(child_));
  ASSERT_NE(token, 0);
  ASSERT_NE(token, -1);
  const HWND keeper = FindWindowExW(main_, nullptr, kGdiPlusKeeperClass, kGdiPlusKeeperTitle);
  ASSERT_NE(keeper, nullptr);
  EXPECT_FALSE(IsWindowVisible(keeper));

  // Every window of the tree finds the same top-level window: through parents, then owners.
  for (HWND window : {main_, child_, popup_, popupChild_}) EXPECT_EQ(ManageGdiPlusKeeper(Handle(window)), -1);
  EXPECT_EQ(FindWindowExW(main_, keeper, kGdiPlusKeeperClass, kGdiPlusKeeperTitle), nullptr);
}

TEST_F(KeeperTest, SessionEndsFiftyMillisecondsAfterTheWholeTreeIsDestroyed) {
  const int32_t token = ManageGdiPlusKeeper(Handle(popupChild_));
  ASSERT_GT(static_cast<uint32_t>(token), 0u);

  const auto destroyedAt = std::chrono::steady_clock::now();
  DestroyWindow(main_);
  EXPECT_EQ(log_.size(), 4u);  // every window of the tree has handled its destroy notification
  EXPECT_TRUE(std::find(log_.begin(), log_.end(), "shutdown") == log_.end());

  // Not before the delay, whatever is pumped meanwhile...
  Pump(std::chrono::milliseconds(35));
  EXPECT_TRUE(std::find(log_.begin(), log_.end(), "shutdown") == log_.end());
  // ...then once, as the last event of the tree.
  Pump(std::chrono::milliseconds(2000), [this] { return !log_.empty() && log_.back() == "shutdown"; });
  const auto elapsed = std::chrono::steady_clock::now() - destroyedAt;
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "shutdown");
  EXPECT_EQ(std::count(log_.begin(), log_.end(), "shutdown"), 1);
  EXPECT_GE(elapsed, std::chrono::milliseconds(45));  // the system timer's own granularity aside
  EXPECT_EQ(endedToken_, static_cast<uint32_t>(token));

  // The session is gone: ending it again finds nothing.
  uint32_t ended = static_cast<uint32_t>(token);
  EXPECT_FALSE(StartOrStopGdiPlus(ended, true));
}

TEST_F(KeeperTest, NoWindowGetsNoSession) {
  EXPECT_EQ(ManageGdiPlusKeeper(0), 0);
  const HWND gone = Make(L"gone", WS_POPUP, nullptr);
  DestroyWindow(gone);
  EXPECT_EQ(ManageGdiPlusKeeper(Handle(gone)), 0);
  EXPECT_TRUE(std::find(log_.begin(), log_.end(), "shutdown") == log_.end());
}

}  // namespace
}  // namespace tarvix::win32
#endif
