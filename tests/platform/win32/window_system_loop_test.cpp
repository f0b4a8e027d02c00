// Timers, the event pump and the message loop of the Win32 window system.
#if defined(_WIN32)
#include "tests/platform/win32/window_system_test_support.h"

#include <vector>

namespace tarvix::win32 {
namespace {

TEST_F(Win32Windows, TimersRepeatUntilKilledEvenFromTheirOwnCallback) {
  int ticksA = 0, ticksB = 0;
  TimerHandle a = 0;
  a = system.SetTimer(1, [&] {
    if (++ticksA == 3) system.KillTimer(a);
  });
  const TimerHandle b = system.SetTimer(5, [&] { ++ticksB; });
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  ASSERT_NE(a, b);
  EXPECT_EQ(system.LiveTimerCount(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return ticksA == 3 && ticksB >= 3; }));
  EXPECT_EQ(system.LiveTimerCount(), 1u);
  system.KillTimer(b);
  const int killedAt = ticksB;
  Sleep(40);
  system.PumpEvents();
  EXPECT_EQ(ticksA, 3);
  EXPECT_EQ(ticksB, killedAt);
  EXPECT_EQ(system.LiveTimerCount(), 0u);
  system.KillTimer(b);  // twice: nothing happens
  system.KillTimer(0);
  EXPECT_EQ(system.SetTimer(10, nullptr), 0u);
}

// A timer killed by another's callback, in the same pump, never runs again: not even a tick
// already waiting in the queue.
TEST_F(Win32Windows, CallbackNeverRunsAfterKillTimer) {
  int victimTicks = 0;
  const TimerHandle victim = system.SetTimer(1, [&] { ++victimTicks; });
  bool killed = false;
  const TimerHandle killer = system.SetTimer(1, [&] {
    if (!killed) system.KillTimer(victim);
    killed = true;
  });
  Sleep(30);  // both due
  int afterKill = -1;
  ASSERT_TRUE(PumpUntil([&] {
    if (killed && afterKill < 0) afterKill = victimTicks;
    return killed;
  }));
  Sleep(30);
  system.PumpEvents();
  EXPECT_EQ(victimTicks, afterKill);
  system.KillTimer(killer);
}

TEST_F(Win32Windows, PumpRunsDueTimersAndReturnsWhenIdle) {
  int ticks = 0;
  const TimerHandle timer = system.SetTimer(5, [&] { ++ticks; });
  Sleep(40);
  system.PumpEvents();
  EXPECT_EQ(ticks, 1);  // one tick for a timer overdue several times, as the system coalesces them
  // A callback slower than its interval cannot keep one pump going for ever.
  int slowTicks = 0;
  const TimerHandle slow = system.SetTimer(1, [&] {
    ++slowTicks;
    Sleep(15);
  });
  Sleep(5);
  const DWORD start = GetTickCount();
  system.PumpEvents();
  EXPECT_LT(GetTickCount() - start, 1000u);
  EXPECT_LE(slowTicks, 2);
  system.KillTimer(timer);
  system.KillTimer(slow);
}

TEST_F(Win32Windows, MessageLoopEndsWithTheCodeGivenToQuitLoop) {
  struct Case {
    const char* name;
    bool quitInsideAPump;  // a nested pump (a wait in a click handler) sees the quit first
    int32_t code;
  } cases[] = {{"from a timer", false, 7}, {"seen by a nested pump", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ticks = 0;
    TimerHandle timer = 0;
    timer = system.SetTimer(1, [&] {
      if (++ticks < 3) return;
      system.KillTimer(timer);
      system.QuitLoop(c.code);
      if (c.quitInsideAPump) system.PumpEvents();
    });
    const DWORD start = GetTickCount();
    EXPECT_EQ(system.RunMessageLoop(), c.code);
    EXPECT_EQ(ticks, 3);
    EXPECT_LT(GetTickCount() - start, 2000u);
  }
  const uint32_t before = system.TickCount();
  Sleep(50);
  EXPECT_GE(system.TickCount() - before, 30u);  // the tick may move in steps of 16 ms
}

}  // namespace
}  // namespace tarvix::win32
#endif
