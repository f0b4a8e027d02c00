// Fading of the image control on the virtual clock: the opacity of every tick and when it comes,
// FadeTerminated at the end, the first step inside the call, the tick interval, fades that do
// nothing, a fade replaced by another, one started from FadeTerminated, a fade stopped by hiding,
// and the repaint a tick asks for.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "imagecontrol/png_image.h"
#include "png_image_test_support.h"

namespace tarvix {
namespace {

using png_image_test::Bytes;
using png_image_test::kBlue;
using png_image_test::Opaque;
using png_image_test::PngBytes;
using png_image_test::PngImageTest;
using png_image_test::SolidPicture;

// An opacity and the milliseconds since the fade began when it was reached.
struct Step {
  uint32_t at;
  int32_t opacity;
  friend bool operator==(const Step&, const Step&) = default;
};
using Steps = std::vector<Step>;

void PrintTo(const Step& step, std::ostream* os) { *os << step.opacity << " at " << step.at; }

class PngImageFade : public PngImageTest {
 protected:
  // A shown control at `opacity`, its FadeTerminated events noted in `ends` (then `onEnd` runs).
  PngImage& Show(int32_t opacity) {
    PngImage& png = ShowImage(PngBytes(SolidPicture(8, 8, Opaque(kBlue))), 20, 30, 40, 40);
    png.Opacity(opacity);
    png.FadeTerminated = [this, &png](int32_t current) {
      ends.push_back({Now(), current});
      if (onEnd) onEnd(png);
    };
    return png;
  }

  // Starts the clock of a trace: times are measured from here.
  void StartClock() { start = ws.TickCount(); }
  uint32_t Now() { return ws.TickCount() - start; }

  // Runs the clock a millisecond at a time for `ms`, noting every change of the opacity.
  void Follow(PngImage& png, uint32_t ms) {
    for (uint32_t i = 0; i < ms; ++i) {
      ws.AdvanceTime(1);
      if (png.Opacity() != steps.back().opacity) steps.push_back({Now(), png.Opacity()});
    }
  }

  // Starts a fade and notes the opacity that its first step, inside the call, leaves.
  void Launch(PngImage& png, int32_t finalOpacity, int32_t stepPercent = 10, int32_t delay = 30) {
    png.FadeInOut(finalOpacity, stepPercent, delay);
    steps.push_back({Now(), png.Opacity()});
  }

  uint32_t start = 0;
  Steps steps;
  Steps ends;  // FadeTerminated: the opacity reported
  std::function<void(PngImage&)> onEnd;
};

TEST_F(PngImageFade, StepsComeAtTheirIntervalsAndEndWithFadeTerminated) {
  struct Case {
    const char* name;
    int32_t from, finalOpacity, stepPercent, delay;
    Steps steps;  // the first inside the call
    Step end;
  };
  const Case cases[] = {
      {"in by the default tens", 0, 100, 10, 30,
       {{0, 10}, {30, 20}, {60, 30}, {90, 40}, {120, 50}, {150, 60}, {180, 70}, {210, 80}, {240, 90}, {270, 100}},
       {270, 100}},
      {"out by thirties", 100, 0, 30, 30, {{0, 70}, {30, 40}, {60, 10}, {90, 0}}, {90, 0}},
      {"the sign of the step is ignored", 80, 50, -5, 30,
       {{0, 75}, {30, 70}, {60, 65}, {90, 60}, {120, 55}, {150, 50}}, {150, 50}},
      {"a delay of 0 ticks every 10 ms", 0, 100, 25, 0, {{0, 25}, {10, 50}, {20, 75}, {30, 100}}, {30, 100}},
      {"a delay of 9 ticks every 10 ms", 0, 30, 10, 9, {{0, 10}, {10, 20}, {20, 30}}, {20, 30}},
      {"a delay of 10 is kept", 0, 30, 10, 10, {{0, 10}, {10, 20}, {20, 30}}, {20, 30}},
      {"a longer delay is kept", 0, 20, 10, 45, {{0, 10}, {45, 20}}, {45, 20}},
      {"a target above 100 is 100", 50, 150, 30, 30, {{0, 80}, {30, 100}}, {30, 100}},
      {"a target below 0 is 0", 50, -20, 30, 30, {{0, 20}, {30, 0}}, {30, 0}},
      {"a first step past the target ends inside the call", 95, 100, 10, 30, {{0, 100}}, {0, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    steps.clear();
    ends.clear();
    PngImage& png = Show(c.from);
    StartClock();
    Launch(png, c.finalOpacity, c.stepPercent, c.delay);
    Follow(png, 1000);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(ends, Steps{c.end});
    form.reset();
  }
}

TEST_F(PngImageFade, TheDefaultsStepByTenEveryThirtyMilliseconds) {
  PngImage& png = Show(0);
  StartClock();
  png.FadeInOut(100);  // the defaults
  steps.push_back({Now(), png.Opacity()});
  Follow(png, 100);
  EXPECT_EQ(steps, (Steps{{0, 10}, {30, 20}, {60, 30}, {90, 40}}));
}

TEST_F(PngImageFade, AFadeThatHasNothingToDoRaisesNothingAndSetsNoTimer) {
  struct Case {
    const char* name;
    int32_t from, finalOpacity, stepPercent;
  };
  const Case cases[] = {
      {"to the current opacity", 60, 60, 10},
      {"a step of 0", 40, 100, 0},
      {"above 100 from 100", 100, 150, 10},
      {"below 0 from 0", 0, -5, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ends.clear();
    PngImage& png = Show(c.from);
    const std::size_t timers = ws.LiveTimerCount();
    png.FadeInOut(c.finalOpacity, c.stepPercent);
    EXPECT_EQ(ws.LiveTimerCount(), timers);
    EXPECT_FALSE(form->HasTimer(-static_cast<int64_t>(png.Identity())));
    ws.AdvanceTime(500);
    EXPECT_EQ(png.Opacity(), c.from);
    EXPECT_TRUE(ends.empty());
    form.reset();
  }
}

TEST_F(PngImageFade, ANewFadeReplacesTheRunningOneWithoutAnEventForIt) {
  PngImage& png = Show(0);
  StartClock();
  Launch(png, 100);
  Follow(png, 45);
  Launch(png, 0);
  Follow(png, 1000);
  EXPECT_EQ(steps, (Steps{{0, 10}, {30, 20}, {45, 10}, {75, 0}}));
  EXPECT_EQ(ends, (Steps{{75, 0}}));
}

TEST_F(PngImageFade, AFadeStartedFromFadeTerminatedRuns) {
  PngImage& png = Show(70);
  onEnd = [](PngImage& control) {
    if (control.Opacity() == 100) control.FadeInOut(0, 50);
  };
  StartClock();
  Launch(png, 100, 15);
  Follow(png, 1000);
  // The second fade's first step happens inside the first one's last tick, so 100 is reported but
  // 50 is what the tick leaves.
  EXPECT_EQ(steps, (Steps{{0, 85}, {30, 50}, {60, 0}}));
  EXPECT_EQ(ends, (Steps{{30, 100}, {60, 0}}));
}

TEST_F(PngImageFade, HidingStopsAFadeForGood) {
  PngImage& png = Show(0);
  StartClock();
  Launch(png, 100);
  Follow(png, 60);
  png.SetVisible(false);
  Follow(png, 500);
  png.SetVisible(true);
  Follow(png, 500);
  EXPECT_EQ(steps, (Steps{{0, 10}, {30, 20}, {60, 30}}));
  EXPECT_TRUE(ends.empty());
  EXPECT_FALSE(form->HasTimer(-static_cast<int64_t>(png.Identity())));
}

TEST_F(PngImageFade, EachTickRepaintsOnlyTheControlsRectangle) {
  PngImage& png = Show(0);
  ws.PumpEvents();
  HeadlessWindowSystem::WindowRecord* record = ws.Window(form->Window());
  ASSERT_NE(record, nullptr);
  record->presented.clear();
  png.FadeInOut(100);
  ws.AdvanceTime(1000);
  ASSERT_EQ(ends.size(), 1u);
  const Rect box = png.FormPixelRect();
  ASSERT_FALSE(record->presented.empty());
  for (const Rect& area : record->presented) {
    SCOPED_TRACE(::testing::Message() << area.left << "," << area.top << " - " << area.right << "," << area.bottom);
    EXPECT_EQ(area.Intersect(box), area);
  }
  // One repaint per step at the most: ten steps.
  EXPECT_LE(record->presented.size(), 10u);
}

}  // namespace
}  // namespace tarvix
