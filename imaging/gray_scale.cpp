// The grey-scale weights of the formula numbers.
#include "imaging/gray_scale.h"

namespace tarvix {

void GrayScaleWeights(int32_t formula, float& red, float& green, float& blue) {
  struct Weights {
    float red, green, blue;
  };
  static constexpr Weights kFormulas[] = {
      {1.0f, 1.0f, 1.0f},         // -1: plain sum
      {0.299f, 0.587f, 0.114f},   // 0: the default, also for unknown numbers
      {0.213f, 0.715f, 0.072f},   // 1
      {0.333f, 0.334f, 0.333f},   // 2
      {0.8f, 0.1f, 0.1f},         // 3
      {0.1f, 0.8f, 0.1f},         // 4
      {0.1f, 0.1f, 0.8f},         // 5
      {0.45f, 0.45f, 0.1f},       // 6
      {0.1f, 0.45f, 0.45f},       // 7
  };
  const int32_t index = (formula >= -1 && formula <= 7) ? formula + 1 : 1;
  const Weights& w = kFormulas[index];
  red = w.red;
  green = w.green;
  blue = w.blue;
}

}  // namespace tarvix
