// The grey-scale weights of the formula numbers.
#include "imaging/gray_scale.h"

#include <gtest/gtest.h>

#include <climits>


namespace tarvix {
namespace {

TEST(GrayScaleWeights, EachFormulaAndUnknownNumbersFallBackToFormulaZero) {
  // Each row holds a formula number and its expected red, green and blue weights; -1 expects all
  // ones, while 8, -2 and INT32_MIN expect formula 0's weights.
  struct Row {
    int32_t formula;
    float red, green, blue;
  } rows[] = {
      {-1, 1.0f, 1.0f, 1.0f},     {0, 0.299f, 0.587f, 0.114f}, {1, 0.213f, 0.715f, 0.072f},
      {2, 0.333f, 0.334f, 0.333f}, {3, 0.8f, 0.1f, 0.1f},       {4, 0.1f, 0.8f, 0.1f},
      {5, 0.1f, 0.1f, 0.8f},       {6, 0.45f, 0.45f, 0.1f},     {7, 0.1f, 0.45f, 0.45f},
      {8, 0.299f, 0.587f, 0.114f}, {-2, 0.299f, 0.587f, 0.114f}, {INT32_MIN, 0.299f, 0.587f, 0.114f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.formula);
    // Starting at -9 makes any weight the call leaves unwritten fail its comparison.
    float red = -9, green = -9, blue = -9;
    GrayScaleWeights(row.formula, red, green, blue);
    // Exact float equality, so each weight must equal its literal, not just come close.
    EXPECT_EQ(red, row.red);
    EXPECT_EQ(green, row.green);
    EXPECT_EQ(blue, row.blue);
  }
}

}  // namespace
}  // namespace tarvix
