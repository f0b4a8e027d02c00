// Top-level windows, the message loop, timers, the pointer, layered popups and message observers
// of the Win32 window system. Text and the system's dialogs are in win32_text_dialogs.cpp.
#include "platform/win32/win32_window_system.h"

#include "platform/win32/win32_window_state.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <type_traits>
#include <utility>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "platform/win32/dib_section_backend.h"
#include "platform/win32/gdiplus_keeper.h"

namespace tarvix::win32 {
namespace {

constexpr wchar_t kFormClass[] = L"TarvixForm";
constexpr wchar_t kTimerClass[] = L"TarvixTimers";
// The system's dialog class: what the layered popups of the window shadow are made of.
constexpr wchar_t kDialogClass[] = L"#32770";

HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// ---- Event details from the message parameters.

Point PointOf(LPARAM lParam) {
  // Signed: a captured pointer left or above the window gives negative client coordinates.
  return {static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))};
}

int32_t ButtonsOf(WPARAM wParam) {
  int32_t buttons = 0;
  if ((wParam & MK_LBUTTON) != 0) buttons |= mouse_button::kLeft;
  if ((wParam & MK_RBUTTON) != 0) buttons |= mouse_button::kRight;
  if ((wParam & MK_MBUTTON) != 0) buttons |= mouse_button::kMiddle;
  return buttons;
}

// The shift keys held now (Alt is not in the mouse messages' flags).
int32_t ShiftState() {
  int32_t shift = 0;
  if (GetKeyState(VK_SHIFT) < 0) shift |= shift_key::kShift;
  if (GetKeyState(VK_CONTROL) < 0) shift |= shift_key::kCtrl;
  if (GetKeyState(VK_MENU) < 0) shift |= shift_key::kAlt;
  return shift;
}

// BeginPaint paired with EndPaint.
class PaintScope {
 public:
  explicit PaintScope(HWND window) : window_(window) { dc_ = BeginPaint(window, &paint_); }
  ~PaintScope() { EndPaint(window_, &paint_); }
  PaintScope(const PaintScope&) = delete;
  PaintScope& operator=(const PaintScope&) = delete;
  HDC dc() const { return dc_; }
  const RECT& area() const { return paint_.rcPaint; }

 private:
  HWND window_;
  PAINTSTRUCT paint_{};
  HDC dc_ = nullptr;
};

// Tells the form's events about a message. `form` is kept alive by the caller: a handler may
// destroy the window (a click that closes the form), which drops the system's record of it.
LRESULT HandleFormMessage(FormWindow& form, UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND hwnd = form.hwnd;
  IWindowEvents* events = form.destroyed ? nullptr : form.events;
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the back buffer covers every pixel: no flicker from an erase first
    case WM_PAINT: {
      PaintScope paint(hwnd);
      if (events != nullptr && !IsRectEmpty(&paint.area())) {
        form.paintDC = paint.dc();
        events->OnPaint(FromRECT(paint.area()));
        form.paintDC = nullptr;
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (!form.trackingLeave) {
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, hwnd, 0};
        form.trackingLeave = TrackMouseEvent(&track) != FALSE;
      }
      if (events != nullptr) events->OnMouseMove(ButtonsOf(wParam), ShiftState(), PointOf(lParam));
      return 0;
    case WM_MOUSELEAVE:
      form.trackingLeave = false;
      if (events != nullptr) events->OnMouseLeave();
      return 0;
    case WM_CAPTURECHANGED:
      if (events != nullptr && !form.system->releasingCapture && reinterpret_cast<HWND>(lParam) != hwnd) {
        events->OnMouseLeave();
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
    case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDBLCLK: {
      if (events == nullptr) return 0;
      const int32_t button = message == WM_LBUTTONDOWN || message == WM_LBUTTONUP || message == WM_LBUTTONDBLCLK
                                 ? mouse_button::kLeft
                             : message == WM_RBUTTONDOWN || message == WM_RBUTTONUP || message == WM_RBUTTONDBLCLK
                                 ? mouse_button::kRight
                                 : mouse_button::kMiddle;
      const Point p = PointOf(lParam);
      const int32_t shift = ShiftState();
      if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
        events->OnMouseDown(button, shift, p);
      } else if (message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP) {
        events->OnMouseUp(button, shift, p);
      } else {
        events->OnDoubleClick(button, shift, p);
      }
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (events != nullptr) events->OnKeyDown(static_cast<int32_t>(wParam), ShiftState());
      // Alt+F4 and the system menu keys still reach the default handling.
      return message == WM_SYSKEYDOWN ? DefWindowProcW(hwnd, message, wParam, lParam) : 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (events != nullptr) events->OnKeyUp(static_cast<int32_t>(wParam), ShiftState());
      return message == WM_SYSKEYUP ? DefWindowProcW(hwnd, message, wParam, lParam) : 0;
    case WM_CHAR:
      if (events != nullptr) events->OnKeyPress(static_cast<int32_t>(wParam));
      return 0;
    case WM_MOVE:
      // Every move, the system's own included (the system menu's Move, Win+Shift+Arrow, a
      // display change); a minimised window's parking place is not a place of the window.
      if (events != nullptr && IsIconic(hwnd) == FALSE) {
        RECT placed{};
        GetWindowRect(hwnd, &placed);
        events->OnWindowMoved({placed.left, placed.top});
      }
      return 0;
    case WM_CLOSE:
      if (events == nullptr || events->OnCloseRequest()) ::DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      if (!form.destroyed) {
        form.destroyed = true;
        if (events != nullptr) events->OnDestroyed();
      }
      return 0;
    case WM_NCDESTROY:
      form.destroyed = true;
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      form.system->windows.erase(hwnd);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

// A message as an observer sees it.
WindowMessage SeenMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowMessage seen;
  seen.message = message;
  seen.wParam = static_cast<uintptr_t>(wParam);
  seen.lParam = static_cast<intptr_t>(lParam);
  if (message == WM_WINDOWPOSCHANGED && lParam != 0) {
    // Screen pixels whatever the flags say: the record's own coordinates are the parent's
    // and are not filled in for a change without a move or a resize.
    RECT placed{};
    GetWindowRect(hwnd, &placed);
    seen.windowPos = FromRECT(placed);
    seen.windowPosFlags = reinterpret_cast<const WINDOWPOS*>(lParam)->flags;
  }
  return seen;
}

// Runs the observers of one of our windows, the latest first; an observer stopped meanwhile (by
// another, or by itself) is skipped. The window's end ends them.
void RunFormObservers(FormWindow& form, UINT message, WPARAM wParam, LPARAM lParam) {
  if (form.observers.empty()) return;
  Win32WindowSystem::State& state = *form.system;
  const std::vector<ObserverHandle> order(form.observers.rbegin(), form.observers.rend());
  for (const ObserverHandle handle : order) {
    const auto found = state.observers.find(handle);
    if (found == state.observers.end()) continue;
    const std::shared_ptr<Observer> observer = found->second;
    observer->callback(SeenMessage(form.hwnd, message, wParam, lParam));
  }
  if (message == WM_NCDESTROY) {
    for (const ObserverHandle handle : form.observers) state.observers.erase(handle);
    form.observers.clear();
  }
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* form = static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    form->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  auto* form = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (form == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  const std::shared_ptr<FormWindow> keep = form->shared_from_this();
  RunFormObservers(*form, message, wParam, lParam);
  return HandleFormMessage(*form, message, wParam, lParam);
}

LRESULT CALLBACK TimerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* state = reinterpret_cast<Win32WindowSystem::State*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message != WM_TIMER || state == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  const auto found = state->timers.find(static_cast<UINT_PTR>(wParam));
  if (found == state->timers.end()) return 0;  // killed after this tick was queued
  // A copy: the callback may kill its own timer, or the others.
  const std::shared_ptr<std::function<void()>> callback = found->second;
  (*callback)();
  return 0;
}

// Runs an observer first, then the window's own procedure with the unchanged message: the
// subclass procedure of a window that is not ours.
LRESULT CALLBACK ObserverProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR refData) {
  auto* state = reinterpret_cast<Win32WindowSystem::State*>(refData);
  const auto handle = static_cast<ObserverHandle>(id);
  const auto found = state->observers.find(handle);
  if (found != state->observers.end()) {
    const std::shared_ptr<Observer> observer = found->second;
    observer->callback(SeenMessage(hwnd, message, wParam, lParam));
  }
  if (message == WM_NCDESTROY) {
    // The window's end ends its observers.
    CommonControlsLibrary().removeWindowSubclass(hwnd, ObserverProc, id);
    state->observers.erase(handle);
  }
  return CommonControlsLibrary().defSubclassProc(hwnd, message, wParam, lParam);
}

bool RegisterClasses() {
  static const bool registered = [] {
    WNDCLASSEXW form{};
    form.cbSize = sizeof(form);
    form.style = CS_DBLCLKS;
    form.lpfnWndProc = FormProc;
    form.hInstance = Instance();
    form.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    form.lpszClassName = kFormClass;
    WNDCLASSEXW timers{};
    timers.cbSize = sizeof(timers);
    timers.lpfnWndProc = TimerProc;
    timers.hInstance = Instance();
    timers.lpszClassName = kTimerClass;
    return RegisterClassExW(&form) != 0 && RegisterClassExW(&timers) != 0;
  }();
  return registered;
}

bool EnsureTimerWindow(Win32WindowSystem::State& state) {
  if (state.timerWindow != nullptr) return true;
  if (!RegisterClasses()) return false;
  state.timerWindow = CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, Instance(), nullptr);
  if (state.timerWindow == nullptr) return false;
  SetWindowLongPtrW(state.timerWindow, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&state));
  return true;
}

}  // namespace

const CommonControls& CommonControlsLibrary() {
  static const CommonControls library = [] {
    const auto resolve = [](HMODULE module, auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    };
    CommonControls loaded;
    // The version the program's manifest names (6 for the installer).
    const HMODULE module = LoadLibraryW(L"comctl32.dll");
    if (module == nullptr) return loaded;
    resolve(module, loaded.setWindowSubclass, "SetWindowSubclass");
    resolve(module, loaded.removeWindowSubclass, "RemoveWindowSubclass");
    resolve(module, loaded.defSubclassProc, "DefSubclassProc");
    resolve(module, loaded.initCommonControlsEx, "InitCommonControlsEx");
    loaded.complete = loaded.setWindowSubclass != nullptr && loaded.removeWindowSubclass != nullptr &&
                      loaded.defSubclassProc != nullptr && loaded.initCommonControlsEx != nullptr;
    return loaded;
  }();
  return library;
}

Win32WindowSystem::Win32WindowSystem() : state_(std::make_unique<State>()) {}

Win32WindowSystem::~Win32WindowSystem() {
  State& state = *state_;
  for (const auto& [handle, observer] : state.observers) {
    if (observer->subclassed) CommonControlsLibrary().removeWindowSubclass(observer->window, ObserverProc, handle);
  }
  state.observers.clear();
  std::vector<HWND> open;
  for (const auto& entry : state.windows) open.push_back(entry.first);
  for (HWND hwnd : open) ::DestroyWindow(hwnd);
  state.DestroyToolTip();
  if (state.timerWindow != nullptr) {
    for (const auto& entry : state.timers) ::KillTimer(state.timerWindow, entry.first);
    ::DestroyWindow(state.timerWindow);
  }
}

// ---- Top-level windows.

WindowHandle Win32WindowSystem::CreateTopLevelWindow(const std::string& title, const Rect& screenRect,
                                                     IWindowEvents* events) {
  if (!RegisterClasses()) return 0;
  auto form = std::make_shared<FormWindow>();
  form->system = state_.get();
  form->events = events;
  // Borderless: the client area is the whole window. The system menu and minimise box let the
  // taskbar minimise and restore it.
  const HWND hwnd = CreateWindowExW(WS_EX_APPWINDOW, kFormClass, WideFromUtf8(title).c_str(),
                                    WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, screenRect.left,
                                    screenRect.top, std::max(0, screenRect.Width()), std::max(0, screenRect.Height()),
                                    nullptr, nullptr, Instance(), form.get());
  if (hwnd == nullptr) return 0;
  state_->windows[hwnd] = std::move(form);
  return ToHandle(hwnd);
}

void Win32WindowSystem::DestroyWindow(WindowHandle window) {
  if (window != 0) ::DestroyWindow(ToHwnd(window));
}

void Win32WindowSystem::ShowWindow(WindowHandle window, ShowCommand command) {
  const HWND hwnd = ToHwnd(window);
  if (!IsWindow(hwnd)) return;
  // Popups that are not forms (the layered ones) never take the activation from their form.
  // Showing a form activates it, as the form's Show does.
  const bool form = state_->windows.count(hwnd) != 0;
  switch (command) {
    case ShowCommand::kHide: ::ShowWindow(hwnd, SW_HIDE); break;
    case ShowCommand::kShow: ::ShowWindow(hwnd, form ? SW_SHOW : SW_SHOWNOACTIVATE); break;
    case ShowCommand::kMinimise: ::ShowWindow(hwnd, form ? SW_MINIMIZE : SW_HIDE); break;
    case ShowCommand::kRestore: ::ShowWindow(hwnd, form ? SW_RESTORE : SW_SHOWNOACTIVATE); break;
  }
}

void Win32WindowSystem::MoveWindow(WindowHandle window, const Rect& screenRect) {
  if (window == 0) return;
  ::MoveWindow(ToHwnd(window), screenRect.left, screenRect.top, std::max(0, screenRect.Width()),
               std::max(0, screenRect.Height()), TRUE);
}

Rect Win32WindowSystem::WindowRect(WindowHandle window) {
  RECT r{};
  if (window == 0 || !GetWindowRect(ToHwnd(window), &r)) return {};
  return FromRECT(r);
}

bool Win32WindowSystem::IsWindowVisible(WindowHandle window) {
  return window != 0 && ::IsWindowVisible(ToHwnd(window)) != FALSE;
}

bool Win32WindowSystem::IsMinimised(WindowHandle window) { return window != 0 && IsIconic(ToHwnd(window)) != FALSE; }

void Win32WindowSystem::SetWindowTitle(WindowHandle window, const std::string& title) {
  if (window != 0) SetWindowTextW(ToHwnd(window), WideFromUtf8(title).c_str());
}

Rect Win32WindowSystem::ScreenWorkArea(WindowHandle window) {
  if (window != 0) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    const HMONITOR monitor = MonitorFromWindow(ToHwnd(window), MONITOR_DEFAULTTONEAREST);
    if (monitor != nullptr && GetMonitorInfoW(monitor, &info)) return FromRECT(info.rcWork);
  }
  RECT work{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) return FromRECT(work);
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

void Win32WindowSystem::Present(WindowHandle window, DeviceContext backBuffer, const Rect& area) {
  const HWND hwnd = ToHwnd(window);
  if (window == 0 || backBuffer == 0 || area.Empty()) return;
  const auto found = state_->windows.find(hwnd);
  const HDC paintDC = found != state_->windows.end() ? found->second->paintDC : nullptr;
  const auto blit = [&](HDC target) {
    BitBlt(target, area.left, area.top, area.Width(), area.Height(), reinterpret_cast<HDC>(backBuffer), area.left,
           area.top, SRCCOPY);
  };
  if (paintDC != nullptr) {
    blit(paintDC);
  } else {
    const WindowDC dc(hwnd);
    if (dc.get() != nullptr) blit(dc.get());
  }
}

void Win32WindowSystem::InvalidateWindow(WindowHandle window, const Rect& area) {
  if (window == 0 || area.Empty()) return;
  const RECT r = ToRECT(area);
  InvalidateRect(ToHwnd(window), &r, FALSE);
}

void Win32WindowSystem::SetMouseCapture(WindowHandle window) {
  if (window != 0) SetCapture(ToHwnd(window));
}

void Win32WindowSystem::ReleaseMouseCapture() {
  state_->releasingCapture = true;
  ReleaseCapture();
  state_->releasingCapture = false;
}

// ---- Time and the event loop.

uint32_t Win32WindowSystem::TickCount() { return GetTickCount(); }

TimerHandle Win32WindowSystem::SetTimer(uint32_t intervalMs, std::function<void()> callback) {
  State& state = *state_;
  if (!callback || !EnsureTimerWindow(state)) return 0;
  // Handles are small positive numbers, never reused while their timer lives.
  UINT_PTR id = state.nextTimerId;
  while (state.timers.count(id) != 0) id = id >= 0x7FFFFFFF ? 1 : id + 1;
  state.nextTimerId = id >= 0x7FFFFFFF ? 1 : id + 1;
  if (::SetTimer(state.timerWindow, id, std::max<uint32_t>(1, intervalMs), nullptr) == 0) return 0;
  state.timers[id] = std::make_shared<std::function<void()>>(std::move(callback));
  return static_cast<TimerHandle>(id);
}

void Win32WindowSystem::KillTimer(TimerHandle timer) {
  State& state = *state_;
  const auto found = state.timers.find(timer);
  if (found == state.timers.end()) return;
  ::KillTimer(state.timerWindow, found->first);
  state.timers.erase(found);  // a tick already in the queue finds no callback
}

void Win32WindowSystem::PumpEvents() {
  State& state = *state_;
  std::set<WPARAM> ticked;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Kept for the loop that is running (or the next one).
      state.quitPending = true;
      state.exitCode = static_cast<int32_t>(msg.wParam);
      return;
    }
    // A timer due again within one pump has a callback slower than its interval: stop here
    // rather than chase it forever.
    if (msg.message == WM_TIMER && msg.hwnd == state.timerWindow && !ticked.insert(msg.wParam).second) return;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

int32_t Win32WindowSystem::RunMessageLoop() {
  State& state = *state_;
  while (!state.quitPending) {
    MSG msg;
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) return static_cast<int32_t>(msg.wParam);
    if (got < 0) return -1;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  state.quitPending = false;
  return state.exitCode;
}

void Win32WindowSystem::QuitLoop(int32_t exitCode) { PostQuitMessage(exitCode); }

// ---- The pointer.

Point Win32WindowSystem::CursorPosition() {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

WindowHandle Win32WindowSystem::WindowFromPoint(Point screen) {
  const HWND under = ::WindowFromPoint(POINT{screen.x, screen.y});
  if (under == nullptr) return 0;
  const HWND root = GetAncestor(under, GA_ROOT);
  return state_->windows.count(root) != 0 ? ToHandle(root) : 0;
}

// ---- Layered popups.

WindowHandle Win32WindowSystem::CreateLayeredPopup(WindowHandle owner) {
  const HWND popup = CreateWindowExW(WS_EX_LAYERED | WS_EX_TRANSPARENT | WS_EX_NOPARENTNOTIFY, kDialogClass, L"",
                                     WS_POPUP, 0, 0, 0, 0, ToHwnd(owner), nullptr, Instance(), nullptr);
  return ToHandle(popup);
}

bool Win32WindowSystem::UpdateLayeredPopup(WindowHandle popup, const c32bppDIB& image, Point screenPos,
                                           uint8_t constantAlpha) {
  const HWND hwnd = ToHwnd(popup);
  const int32_t width = image.Width(), height = image.Height();
  if (popup == 0 || !IsWindow(hwnd) || width <= 0 || height <= 0 || image.Row(0) == nullptr) return false;

  // A top-down 32-bit section holding a copy of the (premultiplied) pixels.
  const WindowDC screen(nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const GdiObject<HBITMAP> section(CreateDIBSection(screen.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!section || bits == nullptr) return false;
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(static_cast<uint8_t*>(bits) + static_cast<std::size_t>(y) * rowBytes, image.Row(y), rowBytes);
  }

  const MemoryDC memory(screen.get());
  const Selection selected(memory.get(), section.get());
  POINT position{screenPos.x, screenPos.y};
  SIZE size{width, height};
  POINT origin{0, 0};
  BLENDFUNCTION blend{AC_SRC_OVER, 0, constantAlpha, AC_SRC_ALPHA};
  if (!UpdateLayeredWindow(hwnd, screen.get(), &position, &size, memory.get(), &origin, 0, &blend, ULW_ALPHA)) {
    return false;
  }
  // Next to the form that owns it in the z-order (the system keeps an owned window above its
  // owner, so this is just above it): no other window comes between the form and its shadow.
  if (const HWND owner = GetWindow(hwnd, GW_OWNER); owner != nullptr) {
    SetWindowPos(hwnd, owner, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
  return true;
}

bool Win32WindowSystem::LayeredWindowsAvailable() {
  const WindowDC screen(nullptr);
  return screen.get() != nullptr && GetDeviceCaps(screen.get(), BITSPIXEL) > 15;
}

OsVersionNumber Win32WindowSystem::OsVersion() {
  const VersionRecord version = SystemVersion();
  return {version.major, version.minor};
}

// ---- Message observers.

ObserverHandle Win32WindowSystem::ObserveMessages(WindowHandle window,
                                                  std::function<void(const WindowMessage&)> observer) {
  State& state = *state_;
  const HWND hwnd = ToHwnd(window);
  if (window == 0 || !observer || !IsWindow(hwnd)) return 0;
  // Only the window's own thread can subclass it.
  if (GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId()) return 0;
  const auto ours = state.windows.find(hwnd);
  if (ours == state.windows.end() && !CommonControlsLibrary().complete) return 0;
  ObserverHandle id = state.nextObserverId;
  while (id == 0 || state.observers.count(id) != 0) ++id;
  state.nextObserverId = id + 1;
  auto record = std::make_shared<Observer>();
  record->window = hwnd;
  record->callback = std::move(observer);
  if (ours != state.windows.end()) {
    // Our own window's procedure runs it: nothing to subclass.
    if (ours->second->destroyed) return 0;
    state.observers[id] = record;
    ours->second->observers.push_back(id);
    return id;
  }
  record->subclassed = true;
  state.observers[id] = record;
  if (!CommonControlsLibrary().setWindowSubclass(hwnd, ObserverProc, id, reinterpret_cast<DWORD_PTR>(&state))) {
    state.observers.erase(id);
    return 0;
  }
  return id;
}

WindowOwner Win32WindowSystem::OwnerOfWindow(WindowHandle window) {
  const HWND hwnd = ToHwnd(window);
  if (window == 0 || IsWindow(hwnd) == FALSE) return WindowOwner::kNone;
  DWORD process = 0;
  GetWindowThreadProcessId(hwnd, &process);
  return process == GetCurrentProcessId() ? WindowOwner::kThisProcess : WindowOwner::kOtherProcess;
}

void Win32WindowSystem::StopObserving(ObserverHandle observer) {
  State& state = *state_;
  const auto found = state.observers.find(observer);
  if (found == state.observers.end()) return;
  const std::shared_ptr<Observer> record = found->second;
  state.observers.erase(found);
  if (record->subclassed) {
    CommonControlsLibrary().removeWindowSubclass(record->window, ObserverProc, observer);
  } else if (const auto form = state.windows.find(record->window); form != state.windows.end()) {
    std::vector<ObserverHandle>& list = form->second->observers;
    list.erase(std::remove(list.begin(), list.end(), observer), list.end());
  }
}

int32_t Win32WindowSystem::StartWindowGdiPlusSession(WindowHandle topLevel) { return ManageGdiPlusKeeper(topLevel); }

std::size_t Win32WindowSystem::LiveTimerCount() const { return state_->timers.size(); }

std::size_t Win32WindowSystem::LiveObserverCount() const { return state_->observers.size(); }

}  // namespace tarvix::win32
