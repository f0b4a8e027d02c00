/*
 * Checks the simulated window system that tests run against: its virtual clock and timers,
 * painting and presenting into per-window screens, routing of pointer and key input, message
 * observers and nested loops, scripted dialogs, cell-based text, system colours and layered
 * popups. LoggingEvents turns every window callback into a "name: event" line in a log vector that
 * the test shares. The fixture builds two overlapping windows and clears that log, so each test
 * compares only the lines its own calls cause. Time moves only through AdvanceTime, PumpEvents and
 * the run loops, so every expected order and tick count in these tests is exact.
 */
#include "platform/headless/headless_window_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace tarvix {
namespace {

// Formats a point as "(x,y)". The event log and SCOPED_TRACE labels both use this form.
std::string Describe(Point p) { return "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")"; }

// Writes every event of a window, prefixed with its name, into a log shared with the test (and
// with observers, so the order between them shows).
class LoggingEvents : public IWindowEvents {
 public:
  // Keeps a reference to the log, so the vector must outlive this object. The fixture ensures this
  // by declaring log_ before both event objects.
  LoggingEvents(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}

  std::function<void(int32_t button)> onDown;  // run after logging a press
  // Returned as-is by OnCloseRequest. Setting it to false makes RequestClose leave the window
  // alive.
  bool allowClose = true;

  void OnPaint(const Rect& a) override {
    Add("paint " + std::to_string(a.left) + "," + std::to_string(a.top) + "," + std::to_string(a.right) + "," +
        std::to_string(a.bottom));
  }
  // Logs the button mask and point but ignores the second parameter. Tests therefore see "move 0"
  // with no button held and "move 1" while the left button is down.
  void OnMouseMove(int32_t buttons, int32_t, Point p) override { Add("move " + std::to_string(buttons) + Describe(p)); }
  void OnMouseDown(int32_t button, int32_t, Point p) override {
    Add("down " + std::to_string(button) + Describe(p));
    // The hook runs after the line is added, so anything it triggers (capture, destruction)
    // appears in the log after the "down" entry.
    if (onDown) onDown(button);
  }
  void OnMouseUp(int32_t button, int32_t, Point p) override { Add("up " + std::to_string(button) + Describe(p)); }
  void OnDoubleClick(int32_t button, int32_t, Point p) override {
    Add("dblclick " + std::to_string(button) + Describe(p));
  }
  void OnMouseLeave() override { Add("leave"); }
  // Logs the shift state only for key-down. Key-up and character lines carry just one number.
  void OnKeyDown(int32_t key, int32_t shift) override { Add("keydown " + std::to_string(key) + "/" + std::to_string(shift)); }
  void OnKeyUp(int32_t key, int32_t) override { Add("keyup " + std::to_string(key)); }
  void OnKeyPress(int32_t character) override { Add("press " + std::to_string(character)); }
  bool OnCloseRequest() override {
    Add("close?");
    return allowClose;
  }
  void OnDestroyed() override { Add("destroyed"); }

 private:
  void Add(const std::string& what) { log_.push_back(name_ + ": " + what); }
  std::string name_;
  std::vector<std::string>& log_;
};

class HeadlessWindowSystemTest : public ::testing::Test {
 protected:
  // Two shown windows: A at (100,100) 200 x 100, and B over its right half, shown last (on top).
  void MakeTwoWindows() {
    // In screen terms A spans x 100..300 and y 100..200, and B spans x 200..400 and y 120..220. So
    // (250,150) hits both, and (150,150) hits only A.
    a_ = system_.CreateTopLevelWindow("A", Rect::FromSize(100, 100, 200, 100), &eventsA_);
    b_ = system_.CreateTopLevelWindow("B", Rect::FromSize(200, 120, 200, 100), &eventsB_);
    system_.ShowWindow(a_, ShowCommand::kShow);
    system_.ShowWindow(b_, ShowCommand::kShow);
    // Showing queues a full paint. Pumping here delivers it before log_.clear(), so later
    // expectations start from an empty log.
    system_.PumpEvents();  // the first paints
    log_.clear();
  }

  HeadlessWindowSystem system_;
  // Declared before eventsA_ and eventsB_ because they bind a reference to it during member
  // initialisation.
  std::vector<std::string> log_;
  LoggingEvents eventsA_{"A", log_};
  LoggingEvents eventsB_{"B", log_};
  // Zero means "no window". WindowFromPoint and CreateLayeredPopup use the same value to report
  // nothing found.
  WindowHandle a_ = 0, b_ = 0;
};

using Log = std::vector<std::string>;

// ---- The virtual clock and its timers

TEST_F(HeadlessWindowSystemTest, TimersFireInOrderOfDueTimeThenCreationAsOftenAsDue) {
  // Timer callbacks log the elapsed ticks from this start, so the expectations do not depend on
  // the clock's initial value.
  const uint32_t start = system_.TickCount();
  const auto timer = [&](const char* name, uint32_t interval) {
    return system_.SetTimer(interval, [this, name, start] {
      log_.push_back(std::string(name) + "@" + std::to_string(system_.TickCount() - start));
    });
  };
  timer("A", 30);
  timer("B", 20);
  timer("C", 30);
  timer("D", 70);
  system_.AdvanceTime(70);
  // Due times are B 20/40/60, A 30/60, C 30/60 and D 70. At 30 A fires before C, and at 60 the
  // order is A, B, C, which is creation order among timers due at the same tick.
  EXPECT_EQ(log_, (Log{"B@20", "A@30", "C@30", "B@40", "A@60", "B@60", "C@60", "D@70"}));
  EXPECT_EQ(system_.TickCount() - start, 70u);
}

TEST_F(HeadlessWindowSystemTest, TimersKilledFromCallbacksStopAtOnce) {
  int selfKilling = 0, victim = 0;
  TimerHandle self = 0, other = 0;
  self = system_.SetTimer(10, [&] {
    // Killing itself on its third run (tick 30) stops it for good, while the advance continues to
    // tick 100.
    if (++selfKilling == 3) system_.KillTimer(self);
  });
  // Due at the same times as `self` but made later, so it would fire right after it.
  other = system_.SetTimer(10, [&] { ++victim; });
  // This timer has period 25 and is never killed. It is the one live timer counted at the end,
  // after self and other are both gone.
  system_.SetTimer(25, [&] { system_.KillTimer(other); });
  system_.AdvanceTime(100);
  EXPECT_EQ(selfKilling, 3);
  EXPECT_EQ(victim, 2);  // at 10 and 20; killed at 25
  EXPECT_EQ(system_.LiveTimerCount(), 1u);
}

TEST_F(HeadlessWindowSystemTest, TimerSetFromCallbackStartsCountingFromThatTick) {
  std::vector<uint32_t> fired;
  const uint32_t start = system_.TickCount();
  system_.SetTimer(5, [&] {
    // The nested timer is set at tick 5 with interval 1, so it fires at 6 and 7. The outer timer's
    // next run at 10 lies beyond the 7-tick advance.
    if (fired.empty()) system_.SetTimer(1, [&] { fired.push_back(system_.TickCount() - start); });
  });
  system_.AdvanceTime(7);
  EXPECT_EQ(fired, (std::vector<uint32_t>{6, 7}));
}

TEST_F(HeadlessWindowSystemTest, PumpingFromATimerCallbackNeverReentersThatTimer) {
  int depth = 0, maxDepth = 0, slowTicks = 0, fastTicks = 0;
  system_.SetTimer(10, [&] {
    ++slowTicks;
    maxDepth = std::max(maxDepth, ++depth);
    if (slowTicks == 1) {
      // Over these 30 pumps the clock runs from tick 10 to 40, one tick per pump. The slow timer
      // is still inside its own callback the whole time.
      for (int i = 0; i < 30; ++i) system_.PumpEvents();  // a pause inside a handler
    }
    --depth;
  });
  system_.SetTimer(5, [&] { ++fastTicks; });
  const uint32_t start = system_.TickCount();
  system_.AdvanceTime(10);
  // A depth of 1 shows that the slow timer was never called again while its callback was still
  // running.
  EXPECT_EQ(maxDepth, 1);
  // The pause ran the clock from 10 to 40: the other timer kept firing (5 then 6 times in all),
  // and the periods the slow one missed came as one late tick.
  EXPECT_EQ(fastTicks, 8);
  EXPECT_EQ(slowTicks, 2);
  EXPECT_EQ(system_.TickCount() - start, 40u);
  // After the late tick the slow timer is back on its 10-tick period, so one more period gives its
  // third run.
  system_.AdvanceTime(10);
  EXPECT_EQ(slowTicks, 3);
}

TEST_F(HeadlessWindowSystemTest, TickCountWrapsAndTimersKeepTheirPeriod) {
  // Sixteen ticks before the unsigned counter wraps.
  system_.SetTickCount(0xFFFFFFF0u);
  std::vector<uint32_t> ticks;
  system_.SetTimer(20, [&] { ticks.push_back(system_.TickCount()); });
  system_.AdvanceTime(45);
  // The first due time is 0xFFFFFFF0 + 20, which wraps to 4, and the next is 24. Advancing 45 ends
  // at 0xFFFFFFF0 + 45 = 29.
  EXPECT_EQ(ticks, (std::vector<uint32_t>{4, 24}));
  EXPECT_EQ(system_.TickCount(), 29u);
}

TEST_F(HeadlessWindowSystemTest, RunUntilIdleEndsOnQuitOnIdleAndAtItsLimit) {
  system_.SetTimer(100, [this] { system_.QuitLoop(7); });
  // The run ends with the code passed to QuitLoop when the timer fires at tick 100, well inside
  // the 1000-tick limit.
  EXPECT_EQ(system_.RunUntilIdle(1000), 7);

  HeadlessWindowSystem idle;
  EXPECT_EQ(idle.RunUntilIdle(1000), 0);  // no window and no timer: nothing can happen

  HeadlessWindowSystem busy;
  busy.SetTimer(10, [] {});
  const uint32_t start = busy.TickCount();
  // A periodic timer always has work pending, so the run only stops at its limit. It returns -1
  // after exactly 1000 ticks.
  EXPECT_EQ(busy.RunUntilIdle(1000), -1);
  EXPECT_EQ(busy.TickCount() - start, 1000u);
}

// ---- Painting

TEST_F(HeadlessWindowSystemTest, InvalidatedAreasArePaintedOnceAsTheirUnionOnTheNextPump) {
  MakeTwoWindows();
  system_.InvalidateWindow(a_, Rect::FromSize(10, 10, 5, 5));
  system_.InvalidateWindow(a_, Rect::FromSize(30, 20, 10, 10));
  // The area 190..240 × 90..140 is cut to the 200 × 100 client as 190..200 × 90..100. The union
  // with 10..15 × 10..15 and 30..40 × 20..30 is 10..200 × 10..100.
  system_.InvalidateWindow(a_, Rect::FromSize(190, 90, 50, 50));  // clipped to the client area
  EXPECT_TRUE(log_.empty());
  system_.PumpEvents();
  // A second pump finds nothing left to paint, so the union is painted once.
  system_.PumpEvents();
  EXPECT_EQ(log_, (Log{"A: paint 10,10,200,100"}));

  // A hidden window is painted when it is shown again, all of it.
  log_.clear();
  system_.ShowWindow(b_, ShowCommand::kHide);
  // Invalidating a hidden window paints nothing. On the next show the whole client area is painted
  // instead.
  system_.InvalidateWindow(b_, Rect::FromSize(0, 0, 5, 5));
  system_.PumpEvents();
  EXPECT_TRUE(log_.empty());
  system_.ShowWindow(b_, ShowCommand::kShow);
  system_.PumpEvents();
  EXPECT_EQ(log_, (Log{"B: paint 0,0,200,100"}));

  // A timer's invalidation is painted before the next timer fires, and at the end of the advance.
  log_.clear();
  int ticks = 0;
  system_.SetTimer(10, [&] {
    log_.push_back("tick " + std::to_string(++ticks));
    // Each tick invalidates the single pixel at (ticks,0), which the log shows as the rect
    // ticks,0,ticks+1,1.
    system_.InvalidateWindow(a_, Rect::FromSize(ticks, 0, 1, 1));
  });
  system_.AdvanceTime(20);
  EXPECT_EQ(log_, (Log{"tick 1", "A: paint 1,0,2,1", "tick 2", "A: paint 2,0,3,1"}));
}

TEST_F(HeadlessWindowSystemTest, PresentCopiesTheAreaOfTheBackBufferToWhatTheScreenshotShows) {
  a_ = system_.CreateTopLevelWindow("A", Rect::FromSize(10, 10, 8, 4), &eventsA_);
  c32bppDIB back;
  ASSERT_TRUE(back.InitializeDIB(8, 4));
  // Each pixel's first two bytes encode its position, so any shift in where Present copies from
  // would show up as a byte mismatch.
  const auto colour = [](int32_t x, int32_t y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 10), static_cast<uint8_t>(y * 20), 77, 255};
  };
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) std::copy_n(colour(x, y).begin(), 4, back.Row(y) + x * 4);
  }
  // The buffer is attached to a DC only for the Present call. The matching LoadDIBinDC(false)
  // follows it.
  const DeviceContext dc = back.LoadDIBinDC(true);
  system_.Present(a_, dc, Rect::FromSize(2, 1, 4, 2));
  back.LoadDIBinDC(false);
  // Each Present is recorded with the area it copied, in client coordinates.
  EXPECT_EQ(system_.Window(a_)->presented, (std::vector<Rect>{Rect::FromSize(2, 1, 4, 2)}));

  std::vector<uint8_t> png;
  ASSERT_TRUE(system_.ScreenshotPng(a_, png));
  c32bppDIB shot;
  ASSERT_TRUE(shot.LoadPicture_Stream(png));
  ASSERT_EQ(shot.Width(), 8);
  ASSERT_EQ(shot.Height(), 4);
  for (int32_t y = 0; y < 4; ++y) {
    for (int32_t x = 0; x < 8; ++x) {
      SCOPED_TRACE(Describe({x, y}));
      // The presented area covers x 2..5 and y 1..2. Every pixel outside it stays opaque black,
      // the screen's starting state.
      const bool presented = Rect::FromSize(2, 1, 4, 2).Contains({x, y});
      const std::array<uint8_t, 4> expected = presented ? colour(x, y) : std::array<uint8_t, 4>{0, 0, 0, 255};
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), shot.Row(y) + x * 4));
    }
  }
}

// Reading a 32-bit back buffer straight (the memory backend) shows what its 24-bit capture shows:
// colour bytes, any alpha made opaque, black where the area leaves the back buffer (smaller than
// the window here, and shifted by a drawing origin).
TEST_F(HeadlessWindowSystemTest, PresentReadsTheBackBufferStraightAsItsCaptureWould) {
  // Overrides nothing. Installing it only switches Present from reading the buffer's memory
  // directly to the backend path, so the two runs of the loop can be compared.
  class CaptureOnly final : public ForwardingDibBackend {};
  std::vector<uint8_t> screens[2];
  for (int way = 0; way < 2; ++way) {
    CaptureOnly captureOnly;
    // Pass 0 uses the default backend. Pass 1 routes the same drawing through the installed
    // forwarding backend.
    if (way == 1) InstallDibBackend(&captureOnly);
    const WindowHandle window =
        system_.CreateTopLevelWindow("W" + std::to_string(way), Rect::FromSize(0, 0, 23, 9), &eventsA_);
    c32bppDIB back;
    // 17 × 7 is smaller than the 23 × 9 window, so part of each presented area falls outside the
    // buffer and must come out black.
    ASSERT_TRUE(back.InitializeDIB(17, 7));
    for (std::size_t i = 0; i < static_cast<std::size_t>(back.ByteCount()); ++i) {
      // The repeating byte pattern also fills the alpha bytes with varying values. Both paths must
      // make those bytes opaque in the same way.
      back.BitsPointer()[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    const DeviceContext dc = back.LoadDIBinDC(true);
    DibBackend().SetDrawingOrigin(dc, -2, 1);
    system_.Present(window, dc, Rect::FromSize(0, 0, 23, 9));
    // A second, overlapping Present over part of the first checks that a later copy overwrites the
    // screen the same way on both paths.
    system_.Present(window, dc, Rect::FromSize(5, 2, 3, 3));
    DibBackend().SetDrawingOrigin(dc, 0, 0);
    back.LoadDIBinDC(false);
    const c32bppDIB& screen = system_.Window(window)->screen;
    ASSERT_NE(screen.BitsPointer(), nullptr);
    screens[way].assign(screen.BitsPointer(), screen.BitsPointer() + screen.ByteCount());
    // Uninstalling before the next pass, and before the test ends, ensures that pass 0 of the loop
    // and later tests use the default backend.
    InstallDibBackend(nullptr);
  }
  EXPECT_EQ(screens[0], screens[1]);
}

// ---- Input

TEST_F(HeadlessWindowSystemTest, InputGoesToTheTopmostWindowUnderThePointerInClientPixels) {
  MakeTwoWindows();
  system_.MoveMouse({150, 150});  // A only
  // Moving from A into the part B covers sends A a leave before B's first move. Client coordinates
  // are relative to B's origin (200,120).
  system_.MoveMouse({250, 150});  // both: B is on top
  system_.Click({250, 150});
  // Leaving every window sends only B a leave.
  system_.MoveMouse({50, 50});  // nowhere
  EXPECT_EQ(log_, (Log{"A: move 0(50,50)", "A: leave", "B: move 0(50,30)", "B: down 1(50,30)", "B: up 1(50,30)",
                       "B: leave"}));
  EXPECT_EQ(system_.CursorPosition(), (Point{50, 50}));
  system_.MoveMouse({-40, 5000});
  // Each coordinate is clamped on its own: x to 0 and y to 767.
  EXPECT_EQ(system_.CursorPosition(), (Point{0, 767}));  // the pointer stays on the screen
}

TEST_F(HeadlessWindowSystemTest, WindowDestroyedByItsOwnHandlerGetsNoFurtherEvents) {
  MakeTwoWindows();
  eventsA_.onDown = [this](int32_t) {
    system_.SetMouseCapture(a_);
    // Destroying A inside its own press handler means it gets no "up". The capture it had just
    // taken is dropped with it, since the later move goes to B.
    system_.DestroyWindow(a_);
  };
  system_.Click({150, 150});
  // 'X' gives key 88 down and up and character 120, the lower-case letter, because no shift is
  // held.
  system_.PressKey('X');  // to B, the only window left
  system_.MoveMouse({250, 150});
  EXPECT_EQ(log_, (Log{"A: move 0(50,50)", "A: down 1(50,50)", "A: destroyed", "B: keydown 88/0", "B: press 120",
                       "B: keyup 88", "B: move 0(50,30)"}));
  EXPECT_EQ(system_.WindowRect(a_), Rect{});
  // Observing a destroyed window is refused with handle 0.
  EXPECT_EQ(system_.ObserveMessages(a_, [](const WindowMessage&) {}), 0u);
}

TEST_F(HeadlessWindowSystemTest, CaptureHolderGetsMovesAndReleaseOutsideAndThenLeaves) {
  MakeTwoWindows();
  eventsA_.onDown = [this](int32_t) { system_.SetMouseCapture(a_); };
  system_.MoveMouse({150, 150});
  system_.PressButton(mouse_button::kLeft);
  // While A holds capture, the move over B still goes to A, in A's client pixels (250,50), with
  // button mask 1.
  system_.MoveMouse({350, 150});  // over B now, still A's
  system_.ReleaseButton(mouse_button::kLeft);
  // Releasing capture with the pointer outside A sends A its leave. The next move then reaches B
  // at client (151,30).
  system_.ReleaseMouseCapture();
  system_.MoveMouse({351, 150});
  EXPECT_EQ(log_, (Log{"A: move 0(50,50)", "A: down 1(50,50)", "A: move 1(250,50)", "A: up 1(250,50)", "A: leave",
                       "B: move 0(151,30)"}));
}

TEST_F(HeadlessWindowSystemTest, SecondClickSoonAndCloseIsADoubleClick) {
  MakeTwoWindows();
  system_.Click({150, 150});
  system_.Click({151, 149});  // within the double-click rectangle
  // The third press is close and quick enough, but because the pair before it already formed a
  // double click it logs a plain "down".
  system_.Click({151, 149});  // a third press starts over
  // Advancing 600 ticks pushes the next click past the double-click time, so it also starts over.
  system_.AdvanceTime(600);
  system_.Click({151, 149});  // the next one came too late for a double click
  // This click is 9 pixels to the right of the previous one. It falls outside the double-click
  // rectangle even though it is in time.
  system_.Click({160, 149});  // too far from the one before
  const Log expected{"A: move 0(50,50)",     "A: down 1(50,50)", "A: up 1(50,50)",   "A: move 0(51,49)",
                     "A: dblclick 1(51,49)", "A: up 1(51,49)",   "A: down 1(51,49)", "A: up 1(51,49)",
                     "A: down 1(51,49)",     "A: up 1(51,49)",   "A: move 0(60,49)", "A: down 1(60,49)",
                     "A: up 1(60,49)"};
  EXPECT_EQ(log_, expected);
}

TEST_F(HeadlessWindowSystemTest, KeysGoToTheActiveWindowWithTheirCharacters) {
  MakeTwoWindows();
  // Key events go to B, the window shown last, whatever the pointer is over. The shift flag logs
  // as /1, and the character is the upper-case code 65.
  system_.PressKey('A', shift_key::kShift);
  system_.PressKey(0x25);  // left arrow: no character
  EXPECT_EQ(log_, (Log{"B: keydown 65/1", "B: press 65", "B: keyup 65", "B: keydown 37/0", "B: keyup 37"}));
}

TEST_F(HeadlessWindowSystemTest, WindowFromPointAnswersOnlyForShownWindowsOfOursOutsideCoveredAreas) {
  MakeTwoWindows();
  const WindowHandle popup = system_.CreateLayeredPopup(a_);
  c32bppDIB image;
  ASSERT_TRUE(image.InitializeDIB(50, 50));
  // The popup's rect becomes 120..170 × 110..160, which overlaps both the cover and A.
  ASSERT_TRUE(system_.UpdateLayeredPopup(popup, image, {120, 110}, 255));
  system_.ShowWindow(popup, ShowCommand::kShow);
  // Marks screen area 0..130 × 0..130 as covered by a window not owned by this system. No window
  // of ours is reported there.
  system_.CoverScreenArea(Rect::FromSize(0, 0, 130, 130));
  struct Row {
    const char* name;
    Point point;
    WindowHandle expected;
  };
  const Row rows[] = {
      {"under the other program's window", {120, 120}, 0},
      {"A beside the cover, through the click-through popup", {140, 140}, a_},
      {"B over A", {250, 150}, b_},
      {"outside every window", {600, 600}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(system_.WindowFromPoint(row.point), row.expected);
  }
  system_.CoverScreenArea({});
  // With the cover removed, (120,120) lies under the popup, but the click-through popup passes the
  // point to A.
  EXPECT_EQ(system_.WindowFromPoint({120, 120}), a_);
  system_.ShowWindow(b_, ShowCommand::kMinimise);
  // A minimised window no longer answers, so the point falls to A beneath it.
  EXPECT_EQ(system_.WindowFromPoint({250, 150}), a_);
}

// ---- Messages

TEST_F(HeadlessWindowSystemTest, ObserversSeeTheSystemsMessagesBeforeTheWindow) {
  a_ = system_.CreateTopLevelWindow("A", Rect::FromSize(100, 100, 200, 100), &eventsA_);
  system_.ObserveMessages(a_, [this](const WindowMessage& m) {
    std::string line = "observer: " + std::to_string(m.message) + " w" + std::to_string(m.wParam) + " l" +
                       std::to_string(m.lParam);
    if (m.message == window_message::kWindowPosChanged) {
      line += " " + Describe({m.windowPos.left, m.windowPos.top}) + Describe({m.windowPos.Width(), m.windowPos.Height()}) +
              " f" + std::to_string(m.windowPosFlags);
    }
    log_.push_back(line);
  });
  struct Row {
    const char* name;
    std::function<void()> action;
    Log expected;
  };
  // Two 16-bit words in one parameter, low first.
  const auto words = [](int32_t low, int32_t high) {
    // Each half is cut to 16 bits before packing. For example, words(110,90) is 110 + 90 × 65536 =
    // 5898350, and −32000 becomes 33536 in its word.
    return std::to_string(static_cast<uint16_t>(low) | (uint32_t{static_cast<uint16_t>(high)} << 16));
  };
  // Each row clears the log, runs one action and compares every message the observer sees, in
  // order. The rows form a chain, and each row starts from the state the previous one left.
  const Row rows[] = {
      {"show", [&] { system_.ShowWindow(a_, ShowCommand::kShow); },
       {"observer: 24 w1 l0", "observer: 71 w0 l0 (100,100)(200,100) f67"}},
      {"move and resize", [&] { system_.MoveWindow(a_, Rect::FromSize(110, 90, 220, 100)); },
       {"observer: 71 w0 l0 (110,90)(220,100) f4", "observer: 3 w0 l" + words(110, 90),
        "observer: 5 w0 l" + words(220, 100)}},
      {"move only", [&] { system_.MoveWindow(a_, Rect::FromSize(120, 90, 220, 100)); },
       {"observer: 71 w0 l0 (120,90)(220,100) f5", "observer: 3 w0 l" + words(120, 90)}},
      {"minimise", [&] { system_.ShowWindow(a_, ShowCommand::kMinimise); },
       {"observer: 71 w0 l0 (-32000,-32000)(160,28) f4", "observer: 3 w0 l" + words(-32000, -32000),
        "observer: 5 w1 l0"}},
      {"restore", [&] { system_.ShowWindow(a_, ShowCommand::kRestore); },
       {"observer: 71 w0 l0 (120,90)(220,100) f0", "observer: 3 w0 l" + words(120, 90),
        "observer: 5 w0 l" + words(220, 100)}},
      {"hide", [&] { system_.ShowWindow(a_, ShowCommand::kHide); },
       {"observer: 24 w0 l0", "observer: 71 w0 l0 (120,90)(220,100) f135"}},
      {"theme change", [&] { system_.SendSystemMessage(a_, window_message::kThemeChanged); }, {"observer: 794 w0 l0"}},
      {"destroy", [&] { system_.DestroyWindow(a_); }, {"observer: 2 w0 l0", "A: destroyed"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    log_.clear();
    row.action();
    EXPECT_EQ(log_, row.expected);
  }
  // The record of a destroyed window is still there for inspection and is flagged as destroyed.
  ASSERT_NE(system_.Window(a_), nullptr);
  EXPECT_TRUE(system_.Window(a_)->destroyed);
  log_.clear();
  system_.ShowWindow(a_, ShowCommand::kShow);  // a late call with a dead handle does nothing
  EXPECT_TRUE(log_.empty());
}

TEST_F(HeadlessWindowSystemTest, ObserverThatStopsAnotherMidMessageSkipsIt) {
  MakeTwoWindows();
  ObserverHandle second = 0;
  system_.ObserveMessages(b_, [&](const WindowMessage& m) {
    log_.push_back("first " + std::to_string(m.message));
    // Stopping the second observer during the first one's callback takes effect for the message
    // already being delivered, so "second" never appears.
    system_.StopObserving(second);
  });
  second = system_.ObserveMessages(b_, [&](const WindowMessage& m) { log_.push_back("second " + std::to_string(m.message)); });
  system_.SendSystemMessage(b_, window_message::kDisplayChange, 32, 0);
  // A has no observers, so this message adds nothing to the log.
  system_.SendSystemMessage(a_, window_message::kDisplayChange, 32, 0);  // nobody observes A
  EXPECT_EQ(log_, (Log{"first 126"}));
}

TEST_F(HeadlessWindowSystemTest, MessageLoopRunsTimersUntilQuitEvenFromANestedLoop) {
  MakeTwoWindows();
  std::vector<int32_t> codes;
  system_.SetTimer(50, [&] {
    if (codes.empty()) {
      // A modal loop inside a handler, ended by another timer.
      const TimerHandle quit = system_.SetTimer(20, [&] { system_.QuitLoop(2); });
      codes.push_back(system_.RunMessageLoop());
      // The quit timer is killed before the outer quit is queued, so it cannot end a later loop.
      // Code 1 then ends the outer RunMessageLoop at tick 70.
      system_.KillTimer(quit);
      system_.QuitLoop(1);
    }
  });
  const uint32_t start = system_.TickCount();
  codes.push_back(system_.RunMessageLoop());
  EXPECT_EQ(codes, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(system_.TickCount() - start, 70u);
}

TEST_F(HeadlessWindowSystemTest, ClosingAsksTheWindowAndDestroysItOnlyWhenItAgrees) {
  MakeTwoWindows();
  eventsA_.allowClose = false;
  // A refused request leaves the window shown and alive. The only trace is the "close?" line.
  system_.RequestClose(a_);
  EXPECT_TRUE(system_.IsWindowVisible(a_));
  eventsA_.allowClose = true;
  system_.RequestClose(a_);
  system_.RequestClose(a_);  // gone: nobody is asked
  EXPECT_EQ(log_, (Log{"A: close?", "A: close?", "A: destroyed"}));
  EXPECT_TRUE(system_.Window(a_)->destroyed);
}

// ---- Dialogs

TEST_F(HeadlessWindowSystemTest, DialogsAnswerFromTheScriptThenTheFirstButtonAndAreRecorded) {
  system_.QueueMessageBoxAnswer(message_box::kAnswerNo);
  system_.QueueFolderAnswer("D:\\Apps");
  system_.QueueFolderAnswer(std::nullopt);
  // A queued answer is used before any default, regardless of the style. Answers are used in the
  // order they were queued.
  EXPECT_EQ(system_.MessageBox(0, "Replace?", "Setup", message_box::kYesNo | message_box::kIconQuestion),
            message_box::kAnswerNo);
  struct Row {
    uint32_t style;
    int32_t answer;
  };
  // With the script empty, each message box returns its first button's answer. Icon flags do not
  // change that answer.
  const Row defaults[] = {
      {message_box::kOk, message_box::kAnswerOk},
      {message_box::kOkCancel | message_box::kIconExclamation, message_box::kAnswerOk},
      {message_box::kAbortRetryIgnore, message_box::kAnswerAbort},
      {message_box::kYesNoCancel, message_box::kAnswerYes},
      {message_box::kYesNo, message_box::kAnswerYes},
      {message_box::kRetryCancel | message_box::kIconCritical, message_box::kAnswerRetry},
  };
  for (const Row& row : defaults) {
    SCOPED_TRACE(row.style);
    EXPECT_EQ(system_.MessageBox(0, "text", "caption", row.style), row.answer);
  }
  system_.AdvanceTime(5);
  std::string path = "C:\\Program Files";
  // The first queued folder answer returns true and replaces the path.
  EXPECT_TRUE(system_.BrowseForFolder(0, "Choose", path));
  EXPECT_EQ(path, "D:\\Apps");
  EXPECT_FALSE(system_.BrowseForFolder(0, "Choose", path));  // cancelled
  // The queue is empty now. A false result leaves the path unchanged, as does the cancelled
  // answer.
  EXPECT_FALSE(system_.BrowseForFolder(0, "Choose", path));  // nobody there
  EXPECT_EQ(path, "D:\\Apps");

  const auto& dialogs = system_.Dialogs();
  // One scripted and six default message boxes, plus three folder pickers, are each recorded in
  // call order.
  ASSERT_EQ(dialogs.size(), 10u);
  EXPECT_EQ(dialogs[0].text, "Replace?");
  EXPECT_EQ(dialogs[0].caption, "Setup");
  EXPECT_EQ(dialogs[0].answer, message_box::kAnswerNo);
  EXPECT_EQ(dialogs[7].kind, HeadlessWindowSystem::DialogRecord::Kind::kFolderPicker);
  EXPECT_EQ(dialogs[7].text, "Choose");
  // The record carries the tick of the call, so the AdvanceTime(5) between the two dialogs shows
  // as a difference of 5.
  EXPECT_EQ(dialogs[7].tick, dialogs[0].tick + 5);
  // A folder record stores 1 when a path was returned and 0 when the picker was cancelled.
  EXPECT_EQ(dialogs[7].answer, 1);
  EXPECT_EQ(dialogs[8].answer, 0);
}

// ---- Text

TEST(HeadlessText, MetricsAreCellsOfTheFontsPixelHeight) {
  FontSpec font;  // 9 points: 12 pixels
  struct Row {
    const char* name;
    std::string text;
    uint32_t format;
    int32_t wrapWidth;
    Size expected;
  };
  // Narrow cells are half the pixel height (6), and wide cells are the full height (12). For
  // example, "安装 v1" is two wide cells plus three narrow ones, 24 + 18 = 42. A line break gives
  // another 12-pixel row, and empty text still has one row.
  const Row rows[] = {
      {"narrow", "ab", text_format::kLeft, 0, {12, 12}},
      {"wide", "中文", text_format::kLeft, 0, {24, 12}},
      {"mixed with a space", "安装 v1", text_format::kLeft, 0, {2 * 12 + 3 * 6, 12}},
      {"line breaks", "ab\r\ncde\nf", text_format::kLeft, 0, {18, 36}},
      {"empty", "", text_format::kLeft, 0, {0, 12}},
      {"wrap between words", "ab cd ef", text_format::kWordWrap, 33, {30, 24}},
      {"wrap beside wide characters", "中文字体", text_format::kWordWrap, 40, {36, 24}},
      {"a long word keeps its line", "abcdefgh ij", text_format::kWordWrap, 20, {48, 24}},
      {"no wrap without the flag", "ab cd ef", text_format::kLeft, 20, {48, 12}},
      {"malformed bytes are narrow characters", "\xE4\xB8", text_format::kLeft, 0, {12, 12}},
  };
  HeadlessWindowSystem system;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(system.MeasureText(font, row.text, row.format, row.wrapWidth), row.expected);
  }
  font.size = 10.5;  // 14 pixels: narrow cells of 7
  // Both fonts in this test fit pixel height = points × 4/3 (9 → 12 and 10.5 → 14). A narrow cell
  // is half of that.
  EXPECT_EQ(HeadlessWindowSystem::CellSize(font, true), (Size{14, 14}));
  EXPECT_EQ(HeadlessWindowSystem::CellSize(font, false), (Size{7, 14}));
  font.size = -3;
  // A non-positive size is clamped up to a 1 × 1 cell rather than producing an empty or negative
  // one.
  EXPECT_EQ(HeadlessWindowSystem::CellSize(font, false), (Size{1, 1}));
}

TEST(HeadlessText, DrawTextFillsInsetCellsShiftedByTheOriginAndClipped) {
  c32bppDIB surface;
  ASSERT_TRUE(surface.InitializeDIB(40, 20));
  const DeviceContext dc = surface.LoadDIBinDC(true);
  ASSERT_NE(dc, 0u);
  DibBackend().SetDrawingOrigin(dc, 5, 2);
  // The clip is set in surface pixels, so after the origin shift it cuts the cell at surface x =
  // 12.
  DibBackend().SetClipRect(dc, 0, 0, 12, 20);
  HeadlessWindowSystem system;
  system.DrawText(dc, FontSpec{}, "中", Rect::FromSize(0, 0, 30, 16), 0x000000FF, text_format::kLeft);
  // The cell is surface (5,2)-(17,14); its inside (6,3)-(16,13); the clip ends at x = 12.
  const auto isRed = [&](int32_t x, int32_t y) { return (surface.GetPixel(x, y) & 0xFFFFFF) == 0x0000FF; };
  struct Row {
    const char* name;
    Point p;
    bool red;
  };
  const Row rows[] = {
      {"first pixel inside", {6, 3}, true},      {"last row, last column before the clip", {11, 12}, true},
      {"the cell's border", {5, 3}, false},      {"below the cell", {6, 13}, false},
      {"clipped away", {12, 5}, false},          {"where the text would be without origin", {1, 1}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(isRed(row.p.x, row.p.y), row.red);
  }
  DibBackend().ClearClipRect(dc);
  DibBackend().SetDrawingOrigin(dc, 0, 0);
  // Right alignment in a 40-pixel box: the two narrow cells end at the box's right edge.
  surface.EraseDIB();
  // "ab" is two narrow cells, 12 pixels wide, so they occupy x 28..40. Their insides are 29..33
  // and 35..39, which leaves x 27 and x 39 unpainted.
  system.DrawText(dc, FontSpec{}, "ab", Rect::FromSize(0, 0, 40, 20), 0x000000FF, text_format::kRight);
  EXPECT_TRUE(isRed(29, 5));
  EXPECT_TRUE(isRed(38, 5));
  EXPECT_FALSE(isRed(39, 5));
  EXPECT_FALSE(isRed(27, 5));
  // Detaches the surface from the DC created at the start of the test.
  surface.LoadDIBinDC(false);
}

TEST(HeadlessText, SystemColoursAreTheClassicScheme) {
  HeadlessWindowSystem system;
  EXPECT_EQ(system.SystemColor(15), 0x00C0C0C0u);  // button face
  EXPECT_EQ(system.SystemColor(8), 0x00000000u);   // window text
  EXPECT_EQ(system.SystemColor(5), 0x00FFFFFFu);   // window
  EXPECT_EQ(system.SystemColor(18), 0x00000000u);  // button text
  EXPECT_EQ(system.SystemColor(2), 0x00800000u);   // active caption, navy
  // An index outside the table yields 0 rather than an error. Both a negative index and one past
  // the end do this.
  EXPECT_EQ(system.SystemColor(-1), 0u);
  EXPECT_EQ(system.SystemColor(31), 0u);
}

// ---- Layered popups

TEST_F(HeadlessWindowSystemTest, LayeredPopupsKeepACopyOfTheirLastImage) {
  MakeTwoWindows();
  // An owner handle that names no window makes creation fail with 0.
  EXPECT_EQ(system_.CreateLayeredPopup(0x7777), 0u);  // no such owner
  const WindowHandle popup = system_.CreateLayeredPopup(a_);
  ASSERT_NE(popup, 0u);
  c32bppDIB image;
  ASSERT_TRUE(image.InitializeDIB(3, 2));
  image.Row(0)[0] = 0x40;
  ASSERT_TRUE(system_.UpdateLayeredPopup(popup, image, {90, 95}, 200));
  // The popup stored a copy of the image, so changing the caller's buffer afterwards does not
  // change what it shows.
  image.Row(0)[0] = 0x80;  // the popup keeps what it was given
  ASSERT_TRUE(system_.UpdateLayeredPopup(popup, image, {91, 96}, 180));
  image.Row(0)[0] = 0x00;

  // The same record pointer is read again after ShowWindow, which shows that showing updates the
  // record in place.
  const HeadlessWindowSystem::WindowRecord* record = system_.Window(popup);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->layered);
  EXPECT_FALSE(record->visible);  // updating a popup does not show it
  system_.ShowWindow(popup, ShowCommand::kShow);
  EXPECT_TRUE(record->visible);
  EXPECT_EQ(record->owner, a_);
  EXPECT_EQ(record->updates, 2);
  EXPECT_EQ(record->imagePos, (Point{91, 96}));
  // The popup's rect is always its last image position plus the image size: (91,96) with 3 × 2.
  EXPECT_EQ(record->rect, Rect::FromSize(91, 96, 3, 2));
  EXPECT_EQ(record->constantAlpha, 180);
  ASSERT_EQ(record->image.Width(), 3);
  EXPECT_EQ(record->image.Row(0)[0], 0x80);
  // Only windows created as layered popups accept an image. For A the call returns false.
  EXPECT_FALSE(system_.UpdateLayeredPopup(a_, image, {0, 0}, 255));  // not a popup

  // The owner takes its popups with it.
  system_.DestroyWindow(a_);
  // Destroying the owner also destroys the popup. Later updates to the popup then fail.
  EXPECT_TRUE(system_.Window(popup)->destroyed);
  EXPECT_FALSE(system_.UpdateLayeredPopup(popup, image, {0, 0}, 255));
}

}  // namespace
}  // namespace tarvix
