#include "platform/win32/gdiplus_keeper.h"

#include <windows.h>

#include <map>
#include <new>
#include <utility>

#include "platform/win32/gdiplus_bridge_win32.h"

namespace tarvix::win32 {
namespace {

constexpr const wchar_t* kKeeperClass = kGdiPlusKeeperClass;
constexpr const wchar_t* kKeeperTitle = kGdiPlusKeeperTitle;
constexpr wchar_t kKeeperProperty[] = L"GdiPlusKeeperState";
constexpr UINT kShutdownDelayMs = 50;

// What a keeper window holds: the session it ends, the extra library reference that keeps
// gdiplus.dll loaded until then, and the procedure it took over.
struct Keeper {
  uint32_t token = 0;
  HMODULE library = nullptr;
  WNDPROC original = nullptr;
  int nesting = 0;
  bool destroyed = false;
};

std::function<void(uint32_t)>& ShutdownHook() {
  static std::function<void(uint32_t)> hook;
  return hook;
}

// Thread timers have no window to find their keeper by: they are looked up by timer id.
std::map<UINT_PTR, Keeper*>& PendingShutdowns() {
  static std::map<UINT_PTR, Keeper*> pending;
  return pending;
}

void CALLBACK ShutDownLater(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  const auto it = PendingShutdowns().find(timer);
  if (it == PendingShutdowns().end()) return;
  Keeper* keeper = it->second;
  PendingShutdowns().erase(it);
  const uint32_t token = keeper->token;
  StartOrStopGdiPlus(keeper->token, true);
  if (keeper->library != nullptr) FreeLibrary(keeper->library);
  delete keeper;
  if (ShutdownHook()) ShutdownHook()(token);
}

// Every message goes on to the window's own procedure. Once the keeper's window-destroy
// notification has been handled and no call of the procedure is still running, the keeper hands
// the window back and asks for the shutdown 50 ms later, when the rest of the window tree has
// been destroyed as well.
LRESULT CALLBACK KeeperProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* keeper = static_cast<Keeper*>(GetPropW(window, kKeeperProperty));
  if (keeper == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  ++keeper->nesting;
  const LRESULT result = CallWindowProcW(keeper->original, window, message, wParam, lParam);
  --keeper->nesting;
  if (message == WM_DESTROY) keeper->destroyed = true;
  if (keeper->destroyed && keeper->nesting == 0) {
    SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(keeper->original));
    RemovePropW(window, kKeeperProperty);
    const UINT_PTR timer = SetTimer(nullptr, 0, kShutdownDelayMs, ShutDownLater);
    if (timer != 0) {
      try {
        PendingShutdowns()[timer] = keeper;
      } catch (const std::bad_alloc&) {
        KillTimer(nullptr, timer);  // the session then stays until the process ends
      }
    }
  }
  return result;
}

// The keeper's class: a hidden window that draws nothing; registered once for the program.
bool RegisterKeeperClass() {
  static const bool registered = [] {
    WNDCLASSEXW keeper{};
    keeper.cbSize = sizeof(keeper);
    keeper.lpfnWndProc = DefWindowProcW;
    keeper.hInstance = GetModuleHandleW(nullptr);
    keeper.lpszClassName = kKeeperClass;
    return RegisterClassExW(&keeper) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

// The top-level window of a tree: up through the parents, then through the owners.
HWND TopLevelOf(HWND window) {
  while ((GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0) {
    const HWND parent = GetParent(window);
    if (parent == nullptr) break;
    window = parent;
  }
  for (HWND owner = GetWindow(window, GW_OWNER); owner != nullptr; owner = GetWindow(window, GW_OWNER)) {
    window = owner;
  }
  return window;
}

}  // namespace

int32_t ManageGdiPlusKeeper(WindowHandle anyWindowOfTheTree) {
  const auto start = reinterpret_cast<HWND>(anyWindowOfTheTree);
  if (start == nullptr || !IsWindow(start)) return 0;
  const HWND topLevel = TopLevelOf(start);
  // Another group of this window started the session already: it is borrowed.
  if (FindWindowExW(topLevel, nullptr, kKeeperClass, kKeeperTitle) != nullptr) return -1;
  uint32_t token = 0;
  if (!StartOrStopGdiPlus(token, false)) return 0;
  const auto session = static_cast<int32_t>(token);

  // The keeper. When it cannot be made, the session simply runs until the process ends.
  if (!RegisterKeeperClass()) return session;
  const HWND window = CreateWindowExW(0, kKeeperClass, kKeeperTitle, WS_CHILD, 0, 0, 0, 0, topLevel, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) return session;
  auto* keeper = new (std::nothrow) Keeper;
  if (keeper == nullptr || !SetPropW(window, kKeeperProperty, keeper)) {
    delete keeper;
    return session;
  }
  keeper->token = token;
  keeper->library = LoadLibraryW(L"gdiplus.dll");
  keeper->original = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&KeeperProcedure)));
  if (keeper->original == nullptr) {
    RemovePropW(window, kKeeperProperty);
    if (keeper->library != nullptr) FreeLibrary(keeper->library);
    delete keeper;
  }
  return session;
}

void SetGdiPlusShutdownHook(std::function<void(uint32_t token)> hook) { ShutdownHook() = std::move(hook); }

}  // namespace tarvix::win32
