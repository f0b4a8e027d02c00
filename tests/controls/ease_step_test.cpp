/*
 * Tests EaseStep, which gives the whole-number step taking a current value one divisor-th of the
 * way to a target. The tests cover the full sequence of one slide, with each step added back, and
 * the rounding of ties, zero divisors and quotients that are not finite or overflow. Each of these
 * falls to 0.
 */
#include "controls/ease_step.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace tarvix {
namespace {

TEST(EaseStep, SlidesTheStepBarFromTheFirstLabelToTheSecondInTwentySixTicks) {
  const std::vector<int32_t> expected = {144, 115, 92, 74, 59, 47, 38, 30, 24, 19, 16, 12, 10,
                                         8,   6,   5,  4,  3,  3,  2,  2,  1,  1,  1,  1,  1};
  float left = 360;
  std::vector<int32_t> steps;
  // The loop ends at the first zero step. With 2 twips left, 2 / 5 = 0.4 rounds to 0.
  for (int32_t step = EaseStep(1080, left, 5); step != 0; step = EaseStep(1080, left, 5)) {
    steps.push_back(step);
    left += static_cast<float>(step);
    // Guards against a sequence that never reaches zero, so a broken EaseStep fails the test
    // instead of hanging it.
    ASSERT_LT(steps.size(), 100u);
  }
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(left, 1078.0f);  // stops 2 twips short, as the slide makes no final snap
}

TEST(EaseStep, RoundsTiesToEvenAndFailsToZero) {
  struct Case {
    float target, current;
    int32_t divisor, step;
  };
  const Case cases[] = {
      {2.5f, 0, 5, 0},   {12.5f, 0, 5, 2},  {17.5f, 0, 5, 4},  {-12.5f, 0, 5, -2}, {0, 2.5f, 5, 0},
      {2.6f, 0, 1, 3},   {0, 480, 5, -96},  {10, 10, 5, 0},    {100, 0, 0, 0},
      {std::numeric_limits<float>::infinity(), 0, 5, 0},       {3e30f, 0, 5, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0, 5, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EaseStep(c.target, c.current, c.divisor), c.step) << c.target << " from " << c.current << " / " << c.divisor;
  }
}

}  // namespace
}  // namespace tarvix
