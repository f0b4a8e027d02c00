// The headless window system: windows, the virtual clock and its timers, scripted input, dialogs
// and layered popups. Text metrics and drawing are in headless_text.cpp.
//
// Windows are never forgotten: a destroyed one stays in the record, marked, so a test can look
// at it afterwards and a late call with its handle finds it and does nothing. Every call that
// hands control to a window's events or an observer looks the window up again afterwards, since
// the callee may have destroyed it, hidden it or pumped events.
#include "platform/headless/headless_window_system.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvix {
namespace {

constexpr uint32_t kStartTicks = 1000;
constexpr Rect kScreen{0, 0, 1024, 768};
constexpr Rect kWorkArea{0, 0, 1024, 728};  // above the task bar
// What a real message loop would run for before a test is taken to have forgotten to quit it.
constexpr uint32_t kMessageLoopLimitMs = 60 * 60 * 1000;
// The system's double-click time and the size of the rectangle the second press must land in.
constexpr uint64_t kDoubleClickMs = 500;
constexpr int32_t kDoubleClickHalfSize = 2;
// Where the system puts a minimised top-level window, and the size it gives it there.
constexpr Rect kMinimisedPlacement{-32000, -32000, -32000 + 160, -32000 + 28};
constexpr uintptr_t kSizeRestored = 0;
constexpr uintptr_t kSizeMinimised = 1;

// MAKELPARAM of two 16-bit values, as the system packs positions and sizes.
intptr_t PackWords(int32_t low, int32_t high) {
  const uint32_t packed = static_cast<uint32_t>(static_cast<uint16_t>(low)) |
                          (static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16);
  return static_cast<intptr_t>(packed);
}

// The character a key gives in a key-press event, or -1 for keys that give none.
int32_t CharacterOf(int32_t keyCode, int32_t shift) {
  if (keyCode >= 'A' && keyCode <= 'Z') {
    if ((shift & shift_key::kCtrl) != 0) return keyCode - 0x40;  // control characters 1 .. 26
    return (shift & shift_key::kShift) != 0 ? keyCode : keyCode - 'A' + 'a';
  }
  if (keyCode >= '0' && keyCode <= '9') return keyCode;
  switch (keyCode) {
    case 0x08:  // backspace
    case 0x09:  // tab
    case 0x0D:  // return
    case 0x1B:  // escape
    case 0x20:  // space
      return keyCode;
    default:
      return -1;
  }
}

// Gives a window's pixels its client size; a new size starts black, as a window does before
// its first paint. False for a window without pixels.
bool FitScreen(HeadlessWindowSystem::WindowRecord& record) {
  const int32_t width = record.rect.Width(), height = record.rect.Height();
  if (width <= 0 || height <= 0) return false;
  c32bppDIB& screen = record.screen;
  if (screen.Width() == width && screen.Height() == height) return true;
  if (!screen.InitializeDIB(width, height)) return false;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = screen.Row(y);
    for (int32_t x = 0; x < width; ++x) row[x * 4 + 3] = 255;
  }
  return true;
}

}  // namespace

struct HeadlessWindowSystem::State {
  struct WindowData {
    WindowRecord record;
    IWindowEvents* events = nullptr;
    Rect pendingPaint;  // client pixels, the union of what was invalidated since the last paint
    bool destroying = false;
  };
  struct Timer {
    uint32_t interval = 1;
    std::function<void()> callback;
    uint64_t due = 0;  // virtual time
    uint64_t made = 0;  // order of creation, which handles lose once they wrap
    bool running = false;
  };
  struct Observer {
    WindowHandle window = 0;
    std::function<void(const WindowMessage&)> callback;
  };
  struct Press {
    bool valid = false;
    uint64_t time = 0;
    Point where;
    int32_t button = 0;
    WindowHandle window = 0;
  };

  // ---- Windows.
  std::map<WindowHandle, WindowData> windows;  // nodes stay put, so records can be handed out
  WindowHandle nextWindow = 0x100;
  std::vector<WindowHandle> zOrder;  // top-level windows, bottom first
  std::map<ObserverHandle, Observer> observers;
  ObserverHandle nextObserver = 1;

  // ---- Time. `now` counts virtual milliseconds since the system was made and never wraps; the
  // tick count is its low 32 bits shifted by `tickOffset`.
  uint64_t now = 0;
  uint32_t tickOffset = kStartTicks;
  std::map<TimerHandle, std::shared_ptr<Timer>> timers;
  TimerHandle nextTimer = 1;
  uint64_t timersMade = 0;
  bool quitRequested = false;
  int32_t exitCode = 0;

  // ---- Input.
  Point cursor;
  int32_t buttons = 0;
  WindowHandle capture = 0;
  WindowHandle hover = 0;  // the window that last had the pointer (for the leave event)
  Press lastPress;
  std::vector<Rect> covers;
  std::set<WindowHandle> otherProgramsWindows;

  // ---- The system.
  int32_t displayBitsPerPixel = 32;
  OsVersionNumber version{6, 1};

  // ---- Scripts.
  std::deque<int32_t> messageBoxAnswers;
  std::deque<std::optional<std::string>> folderAnswers;

  WindowData* Find(WindowHandle window) {
    auto it = windows.find(window);
    return it == windows.end() ? nullptr : &it->second;
  }
  // A window that still takes calls: made by us and not destroyed.
  WindowData* Live(WindowHandle window) {
    WindowData* data = Find(window);
    return data != nullptr && !data->record.destroyed ? data : nullptr;
  }
  IWindowEvents* EventsOf(WindowHandle window) {
    WindowData* data = Live(window);
    return data != nullptr && !data->destroying ? data->events : nullptr;
  }
  bool Shown(const WindowData& data) const {
    return data.record.visible && !data.record.minimised && !data.record.destroyed;
  }

  // The topmost shown top-level window holding the point (popups are click-through).
  WindowHandle WindowUnder(Point screen) {
    for (const Rect& cover : covers) {
      if (cover.Contains(screen)) return 0;
    }
    for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
      WindowData* data = Find(*it);
      if (data != nullptr && Shown(*data) && data->record.rect.Contains(screen)) return *it;
    }
    return 0;
  }
  // The window that takes key strokes: the topmost shown top-level window.
  WindowHandle ActiveWindow() {
    for (auto it = zOrder.rbegin(); it != zOrder.rend(); ++it) {
      WindowData* data = Find(*it);
      if (data != nullptr && Shown(*data)) return *it;
    }
    return 0;
  }
  Point ToClient(WindowHandle window, Point screen) {
    const WindowData* data = Find(window);
    if (data == nullptr) return screen;
    return {screen.x - data->record.rect.left, screen.y - data->record.rect.top};
  }

  // Observers first, in the order they started observing; one that stops observing (itself or
  // another) while the message goes round is skipped from then on.
  void Send(WindowHandle window, const WindowMessage& message) {
    std::vector<ObserverHandle> receivers;
    for (const auto& [handle, observer] : observers) {
      if (observer.window == window) receivers.push_back(handle);
    }
    for (ObserverHandle handle : receivers) {
      auto it = observers.find(handle);
      if (it == observers.end()) continue;
      auto callback = it->second.callback;  // the observer may stop observing from inside
      callback(message);
    }
  }
  void SendPosChanged(WindowHandle window, const Rect& placement, uint32_t flags) {
    WindowMessage message;
    message.message = window_message::kWindowPosChanged;
    message.windowPos = placement;
    message.windowPosFlags = flags;
    Send(window, message);
  }
  void SendPlain(WindowHandle window, uint32_t id, uintptr_t wParam, intptr_t lParam) {
    WindowMessage message;
    message.message = id;
    message.wParam = wParam;
    message.lParam = lParam;
    Send(window, message);
  }
  // What follows a change of placement: WM_MOVE with the new position, WM_SIZE with the new size.
  void SendMoveAndSize(WindowHandle window, const Rect& placement, uint32_t flags, uintptr_t sizeType) {
    if ((flags & window_pos_flag::kNoMove) == 0) {
      SendPlain(window, window_message::kMove, 0, PackWords(placement.left, placement.top));
      // The window's own handling of the move follows its observers'.
      const WindowData* data = Live(window);
      if (data != nullptr && !data->record.minimised) {
        if (IWindowEvents* events = EventsOf(window)) events->OnWindowMoved({placement.left, placement.top});
      }
    }
    if ((flags & window_pos_flag::kNoSize) == 0) {
      SendPlain(window, window_message::kSize, sizeType, PackWords(placement.Width(), placement.Height()));
    }
  }

  void InvalidateAll(WindowHandle window) {
    if (WindowData* data = Live(window)) {
      data->pendingPaint = Rect::FromSize(0, 0, data->record.rect.Width(), data->record.rect.Height());
    }
  }

  // Raises a top-level window to the top; true when the order changed.
  bool Raise(WindowHandle window) {
    auto it = std::find(zOrder.begin(), zOrder.end(), window);
    if (it == zOrder.end() || it + 1 == zOrder.end()) return false;
    zOrder.erase(it);
    zOrder.push_back(window);
    return true;
  }

  // The pointer no longer being over `window` (hidden, destroyed, or lost the capture).
  void Leave(WindowHandle window) {
    if (hover == window) {
      hover = 0;
      if (IWindowEvents* events = EventsOf(window)) events->OnMouseLeave();
    }
  }
  void DropCaptureOf(WindowHandle window) {
    if (capture == window) capture = 0;
  }

  // The timer to fire next at or before `bound`: the earliest due, then the earliest made; a
  // timer whose callback is running (its callback pumps events) is left alone.
  std::shared_ptr<Timer> NextDue(uint64_t bound) const {
    std::shared_ptr<Timer> next;
    for (const auto& entry : timers) {
      const std::shared_ptr<Timer>& timer = entry.second;
      if (timer->running || timer->due > bound) continue;
      if (next == nullptr || timer->due < next->due || (timer->due == next->due && timer->made < next->made)) {
        next = timer;
      }
    }
    return next;
  }

  void FireDueTimers(uint64_t target) {
    for (;;) {
      // A nested pump may have moved the clock past the target: what it skipped is due now.
      // Paints come before timers, as the system hands out its messages.
      DeliverPaints();
      const std::shared_ptr<Timer> timer = NextDue(std::max(target, now));
      if (timer == nullptr) return;
      now = std::max(now, timer->due);
      timer->due += timer->interval;
      timer->running = true;
      struct Running {
        Timer& timer;
        ~Running() { timer.running = false; }
      } running{*timer};
      timer->callback();  // the shared pointer keeps the callback alive if it kills its timer
      // Periods missed while the callback pumped events come as one late tick, as the system
      // coalesces a timer's messages.
      if (timer->due < now) timer->due = now;
    }
  }

  void AdvanceTo(uint64_t target) {
    FireDueTimers(target);  // delivers the paints asked for by the last timer as well
    now = std::max(now, target);
  }

  void DeliverPaints() {
    std::vector<WindowHandle> due;
    for (auto& [handle, data] : windows) {
      if (!data.pendingPaint.Empty() && Shown(data) && !data.destroying && data.events != nullptr) {
        due.push_back(handle);
      }
    }
    for (WindowHandle handle : due) {
      WindowData* data = Live(handle);
      if (data == nullptr || data->pendingPaint.Empty() || !Shown(*data)) continue;
      const Rect area = data->pendingPaint;
      data->pendingPaint = {};
      if (IWindowEvents* events = EventsOf(handle)) events->OnPaint(area);
    }
  }

  bool AnyLiveWindow() const {
    for (const auto& [handle, data] : windows) {
      if (!data.record.destroyed && !data.record.layered) return true;
    }
    return false;
  }
};

HeadlessWindowSystem::HeadlessWindowSystem() : state_(std::make_unique<State>()) {
  // The memory backend holds the pixels of the images the records keep. Making sure it exists
  // before this object does means a static window system (the default one) is destroyed first.
  static_cast<void>(MemoryBackendLiveCounts());
}
HeadlessWindowSystem::~HeadlessWindowSystem() = default;

// ---- Windows

WindowHandle HeadlessWindowSystem::CreateTopLevelWindow(const std::string& title, const Rect& screenRect,
                                                        IWindowEvents* events) {
  const WindowHandle handle = state_->nextWindow++;
  State::WindowData& data = state_->windows[handle];
  data.record.title = title;
  data.record.rect = {screenRect.left, screenRect.top, std::max(screenRect.left, screenRect.right),
                      std::max(screenRect.top, screenRect.bottom)};
  data.events = events;
  state_->zOrder.push_back(handle);
  return handle;
}

void HeadlessWindowSystem::DestroyWindow(WindowHandle window) {
  State& s = *state_;
  State::WindowData* data = s.Live(window);
  if (data == nullptr || data->destroying) return;
  data->destroying = true;
  // Owned windows go first, as the system destroys them before their owner.
  std::vector<WindowHandle> owned;
  for (const auto& [handle, other] : s.windows) {
    if (other.record.owner == window && !other.record.destroyed) owned.push_back(handle);
  }
  for (WindowHandle handle : owned) DestroyWindow(handle);

  if (data->record.visible) {
    data->record.visible = false;
    s.SendPosChanged(window, data->record.rect,
                     window_pos_flag::kHideWindow | window_pos_flag::kNoMove | window_pos_flag::kNoSize |
                         window_pos_flag::kNoZOrder);
  }
  s.DropCaptureOf(window);
  if (s.hover == window) s.hover = 0;
  s.SendPlain(window, window_message::kDestroy, 0, 0);
  IWindowEvents* events = data->events;
  if (events != nullptr) events->OnDestroyed();

  data->record.destroyed = true;
  data->record.visible = false;
  data->pendingPaint = {};
  data->events = nullptr;
  std::erase_if(s.observers, [window](const auto& entry) { return entry.second.window == window; });
  std::erase(s.zOrder, window);
  if (s.lastPress.window == window) s.lastPress = {};
}

void HeadlessWindowSystem::ShowWindow(WindowHandle window, ShowCommand command) {
  State& s = *state_;
  State::WindowData* data = s.Live(window);
  if (data == nullptr || data->destroying) return;
  WindowRecord& record = data->record;
  using namespace window_pos_flag;
  switch (command) {
    case ShowCommand::kShow: {
      const bool raised = s.Raise(window);
      if (record.visible && !raised) return;
      const bool wasVisible = record.visible;
      if (!wasVisible) s.SendPlain(window, window_message::kShowWindow, 1, 0);
      if ((data = s.Live(window)) == nullptr) return;
      data->record.visible = true;
      s.SendPosChanged(window, data->record.minimised ? kMinimisedPlacement : data->record.rect,
                       kNoMove | kNoSize | (wasVisible ? 0u : kShowWindow));
      if (!wasVisible) s.InvalidateAll(window);
      return;
    }
    case ShowCommand::kHide: {
      if (!record.visible) return;
      s.SendPlain(window, window_message::kShowWindow, 0, 0);
      if ((data = s.Live(window)) == nullptr) return;
      data->record.visible = false;
      s.DropCaptureOf(window);
      s.SendPosChanged(window, data->record.rect, kHideWindow | kNoMove | kNoSize | kNoZOrder);
      s.Leave(window);
      return;
    }
    case ShowCommand::kMinimise: {
      if (record.minimised && record.visible) return;
      const bool wasVisible = record.visible;
      if (!wasVisible) s.SendPlain(window, window_message::kShowWindow, 1, 0);
      if ((data = s.Live(window)) == nullptr) return;
      data->record.visible = true;
      data->record.minimised = true;
      s.DropCaptureOf(window);
      const uint32_t flags = kNoZOrder | (wasVisible ? 0u : kShowWindow);
      s.SendPosChanged(window, kMinimisedPlacement, flags);
      s.SendMoveAndSize(window, Rect::FromSize(kMinimisedPlacement.left, kMinimisedPlacement.top, 0, 0), flags,
                        kSizeMinimised);
      s.Leave(window);
      return;
    }
    case ShowCommand::kRestore: {
      if (!record.minimised && record.visible) return;
      const bool wasVisible = record.visible;
      if (!wasVisible) s.SendPlain(window, window_message::kShowWindow, 1, 0);
      if ((data = s.Live(window)) == nullptr) return;
      data->record.visible = true;
      const bool wasMinimised = data->record.minimised;
      data->record.minimised = false;
      s.Raise(window);
      const uint32_t flags = (wasVisible ? 0u : kShowWindow) | (wasMinimised ? 0u : kNoMove | kNoSize);
      const Rect placement = data->record.rect;
      s.SendPosChanged(window, placement, flags);
      s.SendMoveAndSize(window, placement, flags, kSizeRestored);
      s.InvalidateAll(window);
      return;
    }
  }
}

void HeadlessWindowSystem::MoveWindow(WindowHandle window, const Rect& screenRect) {
  State& s = *state_;
  State::WindowData* data = s.Live(window);
  if (data == nullptr || data->destroying) return;
  const Rect placement{screenRect.left, screenRect.top, std::max(screenRect.left, screenRect.right),
                       std::max(screenRect.top, screenRect.bottom)};
  const Rect old = data->record.rect;
  if (placement == old) return;
  data->record.rect = placement;
  // A minimised window keeps the new placement for its restore; nothing moves on the screen.
  if (data->record.minimised) return;
  uint32_t flags = window_pos_flag::kNoZOrder;
  if (placement.left == old.left && placement.top == old.top) flags |= window_pos_flag::kNoMove;
  if (placement.Width() == old.Width() && placement.Height() == old.Height()) flags |= window_pos_flag::kNoSize;
  s.SendPosChanged(window, placement, flags);
  s.SendMoveAndSize(window, placement, flags, kSizeRestored);
  if ((flags & window_pos_flag::kNoSize) == 0) s.InvalidateAll(window);
}

Rect HeadlessWindowSystem::WindowRect(WindowHandle window) {
  const State::WindowData* data = state_->Live(window);
  return data != nullptr ? data->record.rect : Rect{};
}

bool HeadlessWindowSystem::IsWindowVisible(WindowHandle window) {
  const State::WindowData* data = state_->Live(window);
  return data != nullptr && data->record.visible;
}

bool HeadlessWindowSystem::IsMinimised(WindowHandle window) {
  const State::WindowData* data = state_->Live(window);
  return data != nullptr && data->record.minimised;
}

void HeadlessWindowSystem::SetWindowTitle(WindowHandle window, const std::string& title) {
  if (State::WindowData* data = state_->Live(window)) data->record.title = title;
}

Rect HeadlessWindowSystem::ScreenWorkArea(WindowHandle) { return kWorkArea; }

void HeadlessWindowSystem::Present(WindowHandle window, DeviceContext backBuffer, const Rect& area) {
  State::WindowData* data = state_->Live(window);
  if (data == nullptr || data->record.layered) return;
  WindowRecord& record = data->record;
  record.presented.push_back(area);
  if (!FitScreen(record)) return;
  const Rect copied = area.Intersect(Rect::FromSize(0, 0, record.rect.Width(), record.rect.Height()));
  if (copied.Empty()) return;
  IDibBackend& backend = DibBackend();
  // A back buffer the backend lets us read straight: the colour bytes of its pixels, black where
  // the area leaves it (what its 24-bit capture reads).
  Surface32 surface;
  if (backend.DirectSurface32(backBuffer, copied.left, copied.top, copied.Width(), copied.Height(), surface)) {
    const auto surfaceWidth = static_cast<int64_t>(surface.stride / 4);
    const int64_t width = copied.Width();
    // Columns first .. last of the area lie on the surface.
    const int64_t first = std::clamp<int64_t>(-surface.areaX, 0, width);
    const int64_t last = std::clamp<int64_t>(surfaceWidth - surface.areaX, first, width);
    constexpr uint32_t kOpaque = 0xFF000000u;
    const auto fillBlack = [](uint8_t* to, int64_t count) {
      const uint32_t black = 0xFF000000u;
      for (int64_t x = 0; x < count; ++x) std::memcpy(to + x * 4, &black, 4);
    };
    for (int32_t y = copied.top; y < copied.bottom; ++y) {
      uint8_t* to = record.screen.Row(y) + static_cast<std::size_t>(copied.left) * 4;
      const int64_t sy = surface.areaY + (y - copied.top);
      if (sy < 0 || sy >= surface.height || first == last) {
        fillBlack(to, width);
        continue;
      }
      const uint8_t* from = surface.bits + static_cast<std::size_t>(surface.height - 1 - sy) * surface.stride +
                            static_cast<std::size_t>(surface.areaX + first) * 4;
      fillBlack(to, first);
      int64_t x = first;
#if defined(__SSE2__)
      const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(kOpaque));
      for (; x + 4 <= last; x += 4, from += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + x * 4),
                         _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), opaque));
      }
#endif
      for (; x < last; ++x, from += 4) {
        uint32_t pixel;
        std::memcpy(&pixel, from, 4);
        pixel |= kOpaque;
        std::memcpy(to + x * 4, &pixel, 4);
      }
      fillBlack(to + last * 4, width - last);
    }
    return;
  }
  Capture24 capture = backend.CaptureArea24(backBuffer, copied.left, copied.top, copied.Width(), copied.Height());
  if (capture.bits == nullptr) return;
  for (int32_t y = copied.top; y < copied.bottom; ++y) {
    const uint8_t* from = capture.bits + static_cast<std::size_t>(copied.bottom - 1 - y) * capture.stride;  // bottom-up
    uint8_t* to = record.screen.Row(y) + static_cast<std::size_t>(copied.left) * 4;
    for (int32_t x = 0; x < copied.Width(); ++x, from += 3, to += 4) {
      std::memcpy(to, from, 3);
      to[3] = 255;
    }
  }
  backend.ReleaseCapture24(capture);
}

void HeadlessWindowSystem::InvalidateWindow(WindowHandle window, const Rect& area) {
  State::WindowData* data = state_->Live(window);
  if (data == nullptr) return;
  const Rect client = Rect::FromSize(0, 0, data->record.rect.Width(), data->record.rect.Height());
  data->pendingPaint = data->pendingPaint.Union(area.Intersect(client));
}

void HeadlessWindowSystem::SetMouseCapture(WindowHandle window) {
  State& s = *state_;
  if (s.Live(window) == nullptr || s.capture == window) return;
  const WindowHandle previous = s.capture;
  s.capture = window;
  // The window that loses the capture to another hears that the pointer is no longer its own.
  if (previous != 0) {
    if (IWindowEvents* events = s.EventsOf(previous)) events->OnMouseLeave();
    if (s.hover == previous) s.hover = 0;
  }
}

void HeadlessWindowSystem::ReleaseMouseCapture() {
  State& s = *state_;
  const WindowHandle holder = s.capture;
  if (holder == 0) return;
  s.capture = 0;
  // The pointer may have left the holder while it held the capture: that leave is due now.
  const WindowHandle under = s.WindowUnder(s.cursor);
  if (under != holder) {
    if (IWindowEvents* events = s.EventsOf(holder)) events->OnMouseLeave();
    s.hover = under;
  } else {
    s.hover = holder;
  }
}

// ---- Time and the event loop

uint32_t HeadlessWindowSystem::TickCount() {
  return static_cast<uint32_t>(state_->now) + state_->tickOffset;  // wraps like the system's
}

void HeadlessWindowSystem::SetTickCount(uint32_t ticks) {
  state_->tickOffset = ticks - static_cast<uint32_t>(state_->now);
}

TimerHandle HeadlessWindowSystem::SetTimer(uint32_t intervalMs, std::function<void()> callback) {
  State& s = *state_;
  if (!callback) return 0;
  while (s.nextTimer == 0 || s.timers.count(s.nextTimer) != 0) ++s.nextTimer;
  const TimerHandle handle = s.nextTimer++;
  auto timer = std::make_shared<State::Timer>();
  timer->interval = std::max<uint32_t>(intervalMs, 1);
  timer->callback = std::move(callback);
  timer->due = s.now + timer->interval;
  timer->made = s.timersMade++;
  s.timers.emplace(handle, std::move(timer));
  return handle;
}

void HeadlessWindowSystem::KillTimer(TimerHandle timer) { state_->timers.erase(timer); }

std::size_t HeadlessWindowSystem::LiveTimerCount() const { return state_->timers.size(); }

void HeadlessWindowSystem::AdvanceTime(uint32_t ms) { state_->AdvanceTo(state_->now + ms); }

void HeadlessWindowSystem::PumpEvents() { AdvanceTime(1); }

int32_t HeadlessWindowSystem::RunUntilIdle(uint32_t limitMs) {
  State& s = *state_;
  const uint64_t end = s.now + limitMs;
  for (;;) {
    s.DeliverPaints();
    if (s.quitRequested) {
      s.quitRequested = false;
      return s.exitCode;
    }
    if (!s.AnyLiveWindow() && s.timers.empty()) return 0;
    const auto next = s.NextDue(std::numeric_limits<uint64_t>::max());
    if (next == nullptr || next->due > end) {
      s.now = std::max(s.now, end);
      return -1;
    }
    s.AdvanceTo(std::max(s.now, next->due));
  }
}

int32_t HeadlessWindowSystem::RunMessageLoop() { return RunUntilIdle(kMessageLoopLimitMs); }

void HeadlessWindowSystem::QuitLoop(int32_t exitCode) {
  state_->quitRequested = true;
  state_->exitCode = exitCode;
}

// ---- The pointer and scripted input

Point HeadlessWindowSystem::CursorPosition() { return state_->cursor; }

WindowHandle HeadlessWindowSystem::WindowFromPoint(Point screen) { return state_->WindowUnder(screen); }

void HeadlessWindowSystem::CoverScreenArea(const Rect& screenRect) {
  if (screenRect.Empty()) {
    state_->covers.clear();
  } else {
    state_->covers.push_back(screenRect);
  }
}

void HeadlessWindowSystem::MoveMouse(Point screen) {
  State& s = *state_;
  // The pointer stays on the screen, however far the script moves it.
  screen = {std::clamp(screen.x, kScreen.left, kScreen.right - 1), std::clamp(screen.y, kScreen.top, kScreen.bottom - 1)};
  s.cursor = screen;
  if (s.capture != 0) {
    if (IWindowEvents* events = s.EventsOf(s.capture)) {
      events->OnMouseMove(s.buttons, 0, s.ToClient(s.capture, screen));
    }
    return;
  }
  const WindowHandle under = s.WindowUnder(screen);
  if (s.hover != 0 && s.hover != under) s.Leave(s.hover);
  s.hover = under;
  if (IWindowEvents* events = s.EventsOf(under)) events->OnMouseMove(s.buttons, 0, s.ToClient(under, screen));
}

void HeadlessWindowSystem::PressButton(int32_t button, int32_t shift) {
  State& s = *state_;
  s.buttons |= button;
  const WindowHandle target = s.capture != 0 ? s.capture : s.WindowUnder(s.cursor);
  if (target == 0) {
    s.lastPress = {};
    return;
  }
  // A press activates its window, bringing it to the top.
  if (s.capture == 0 && s.Raise(target)) {
    if (State::WindowData* data = s.Live(target)) {
      s.SendPosChanged(target, data->record.rect, window_pos_flag::kNoMove | window_pos_flag::kNoSize);
    }
  }
  // The second press of the same button on the same window, soon and close enough, is a
  // double click; the press after that starts over.
  const State::Press& last = s.lastPress;
  const bool isDouble = last.valid && last.button == button && last.window == target &&
                        s.now - last.time <= kDoubleClickMs &&
                        std::abs(s.cursor.x - last.where.x) <= kDoubleClickHalfSize &&
                        std::abs(s.cursor.y - last.where.y) <= kDoubleClickHalfSize;
  if (isDouble) {
    s.lastPress = {};
  } else {
    s.lastPress = {true, s.now, s.cursor, button, target};
  }
  IWindowEvents* events = s.EventsOf(target);
  if (events == nullptr) return;
  const Point p = s.ToClient(target, s.cursor);
  if (isDouble) {
    events->OnDoubleClick(button, shift, p);
  } else {
    events->OnMouseDown(button, shift, p);
  }
}

void HeadlessWindowSystem::ReleaseButton(int32_t button, int32_t shift) {
  State& s = *state_;
  s.buttons &= ~button;
  const WindowHandle target = s.capture != 0 ? s.capture : s.WindowUnder(s.cursor);
  if (IWindowEvents* events = s.EventsOf(target)) events->OnMouseUp(button, shift, s.ToClient(target, s.cursor));
}

void HeadlessWindowSystem::Click(Point screen, int32_t button) {
  if (!(state_->cursor == screen)) MoveMouse(screen);  // no move event where the pointer already is
  PressButton(button);
  ReleaseButton(button);
}

void HeadlessWindowSystem::DoubleClick(Point screen, int32_t button) {
  state_->lastPress = {};
  Click(screen, button);
  Click(screen, button);
}

void HeadlessWindowSystem::PressKey(int32_t keyCode, int32_t shift) {
  State& s = *state_;
  const WindowHandle target = s.ActiveWindow();
  if (IWindowEvents* events = s.EventsOf(target)) events->OnKeyDown(keyCode, shift);
  if (const int32_t character = CharacterOf(keyCode, shift); character >= 0) {
    if (IWindowEvents* events = s.EventsOf(target)) events->OnKeyPress(character);
  }
  if (IWindowEvents* events = s.EventsOf(target)) events->OnKeyUp(keyCode, shift);
}

void HeadlessWindowSystem::RequestClose(WindowHandle window) {
  IWindowEvents* events = state_->EventsOf(window);
  if (events != nullptr && !events->OnCloseRequest()) return;
  DestroyWindow(window);  // does nothing when the window went during its own answer
}

// ---- Dialogs and sounds

void HeadlessWindowSystem::QueueMessageBoxAnswer(int32_t answer) { state_->messageBoxAnswers.push_back(answer); }

void HeadlessWindowSystem::QueueFolderAnswer(std::optional<std::string> folder) {
  state_->folderAnswers.push_back(std::move(folder));
}

int32_t HeadlessWindowSystem::MessageBox(WindowHandle owner, const std::string& text, const std::string& caption,
                                         uint32_t style) {
  State& s = *state_;
  int32_t answer = message_box::kAnswerOk;
  if (!s.messageBoxAnswers.empty()) {
    answer = s.messageBoxAnswers.front();
    s.messageBoxAnswers.pop_front();
  } else {
    // Nobody there to choose: the first button, which the system also makes the default.
    switch (style & 0xF) {
      case message_box::kAbortRetryIgnore:
        answer = message_box::kAnswerAbort;
        break;
      case message_box::kYesNoCancel:
      case message_box::kYesNo:
        answer = message_box::kAnswerYes;
        break;
      case message_box::kRetryCancel:
        answer = message_box::kAnswerRetry;
        break;
      case 6:  // Cancel, Try Again, Continue
        answer = message_box::kAnswerCancel;
        break;
      default:
        answer = message_box::kAnswerOk;
        break;
    }
  }
  dialogs_.push_back({DialogRecord::Kind::kMessageBox, owner, text, caption, style, answer, TickCount()});
  return answer;
}

void HeadlessWindowSystem::Beep(uint32_t type) { beeps_.push_back(type); }

bool HeadlessWindowSystem::BrowseForFolder(WindowHandle owner, const std::string& title, std::string& path) {
  State& s = *state_;
  std::optional<std::string> chosen;
  if (!s.folderAnswers.empty()) {
    chosen = std::move(s.folderAnswers.front());
    s.folderAnswers.pop_front();
  }
  dialogs_.push_back({DialogRecord::Kind::kFolderPicker, owner, title, std::string(), 0, chosen ? 1 : 0, TickCount()});
  if (!chosen) return false;
  path = std::move(*chosen);
  return true;
}

void HeadlessWindowSystem::ShowToolTip(WindowHandle, Point, const std::string& text) { toolTip_ = text; }

void HeadlessWindowSystem::HideToolTip() { toolTip_.clear(); }

void HeadlessWindowSystem::ReportEvent(uint32_t type, const std::string& text) { eventLog_.push_back({type, text}); }

// ---- Layered popups

WindowHandle HeadlessWindowSystem::CreateLayeredPopup(WindowHandle owner) {
  State& s = *state_;
  if (owner != 0 && s.Live(owner) == nullptr) return 0;
  const WindowHandle handle = s.nextWindow++;
  State::WindowData& data = s.windows[handle];
  data.record.layered = true;
  data.record.owner = owner;
  return handle;
}

bool HeadlessWindowSystem::UpdateLayeredPopup(WindowHandle popup, const c32bppDIB& image, Point screenPos,
                                              uint8_t constantAlpha) {
  State::WindowData* data = state_->Live(popup);
  if (data == nullptr || !data->record.layered || image.Width() <= 0 || image.Height() <= 0 ||
      image.BitsPointer() == nullptr) {
    return false;
  }
  WindowRecord& record = data->record;
  if (record.image.Width() != image.Width() || record.image.Height() != image.Height()) {
    if (!record.image.InitializeDIB(image.Width(), image.Height())) return false;
  }
  std::memcpy(record.image.BitsPointer(), image.BitsPointer(), image.ByteCount());
  record.image.SetAlpha(image.Alpha());
  record.imagePos = screenPos;
  record.rect = Rect::FromSize(screenPos.x, screenPos.y, image.Width(), image.Height());
  record.constantAlpha = constantAlpha;
  ++record.updates;  // as on the real system, showing the popup is a separate ShowWindow
  return true;
}

bool HeadlessWindowSystem::LayeredWindowsAvailable() { return state_->displayBitsPerPixel > 15; }

OsVersionNumber HeadlessWindowSystem::OsVersion() { return state_->version; }

void HeadlessWindowSystem::SetOsVersion(OsVersionNumber version) { state_->version = version; }

void HeadlessWindowSystem::SetDisplayBitsPerPixel(int32_t bitsPerPixel) {
  State& s = *state_;
  s.displayBitsPerPixel = bitsPerPixel;
  // The broadcast: wParam the new depth, lParam the screen's size.
  std::vector<WindowHandle> receivers;
  for (const auto& [handle, data] : s.windows) {
    if (!data.record.destroyed && !data.record.layered) receivers.push_back(handle);
  }
  for (WindowHandle handle : receivers) {
    if (s.Live(handle) == nullptr) continue;
    s.SendPlain(handle, window_message::kDisplayChange, static_cast<uintptr_t>(bitsPerPixel),
                PackWords(kScreen.Width(), kScreen.Height()));
  }
}

// ---- Messages

ObserverHandle HeadlessWindowSystem::ObserveMessages(WindowHandle window,
                                                     std::function<void(const WindowMessage&)> observer) {
  State& s = *state_;
  State::WindowData* data = s.Live(window);
  if (data == nullptr || data->destroying || !observer) return 0;
  while (s.nextObserver == 0 || s.observers.count(s.nextObserver) != 0) ++s.nextObserver;
  const ObserverHandle handle = s.nextObserver++;
  s.observers.emplace(handle, State::Observer{window, std::move(observer)});
  return handle;
}

void HeadlessWindowSystem::StopObserving(ObserverHandle observer) { state_->observers.erase(observer); }

WindowOwner HeadlessWindowSystem::OwnerOfWindow(WindowHandle window) {
  if (state_->Live(window) != nullptr) return WindowOwner::kThisProcess;
  return state_->otherProgramsWindows.count(window) != 0 ? WindowOwner::kOtherProcess : WindowOwner::kNone;
}

WindowHandle HeadlessWindowSystem::OtherProgramsWindow() {
  const WindowHandle handle = state_->nextWindow++;
  state_->otherProgramsWindows.insert(handle);
  return handle;
}

void HeadlessWindowSystem::SendSystemMessage(WindowHandle window, uint32_t message, uintptr_t wParam,
                                             intptr_t lParam) {
  if (state_->Live(window) == nullptr) return;
  state_->SendPlain(window, message, wParam, lParam);
}

int32_t HeadlessWindowSystem::StartWindowGdiPlusSession(WindowHandle) { return 0; }

// ---- Records

std::vector<WindowHandle> HeadlessWindowSystem::Windows() const {
  std::vector<WindowHandle> handles;
  handles.reserve(state_->windows.size());
  for (const auto& [handle, data] : state_->windows) handles.push_back(handle);
  return handles;
}

HeadlessWindowSystem::WindowRecord* HeadlessWindowSystem::Window(WindowHandle window) {
  State::WindowData* data = state_->Find(window);
  return data != nullptr ? &data->record : nullptr;
}

bool HeadlessWindowSystem::ScreenshotPng(WindowHandle window, std::vector<uint8_t>& png) {
  State::WindowData* data = state_->Find(window);
  if (data == nullptr || data->record.layered) return false;
  return FitScreen(data->record) && data->record.screen.SaveToStream_PNG(png);
}

HeadlessWindowSystem& DefaultHeadlessWindowSystem() {
  static HeadlessWindowSystem system;
  return system;
}

}  // namespace tarvix
