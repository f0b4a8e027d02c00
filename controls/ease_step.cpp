#include "controls/ease_step.h"

#include <cmath>

namespace tarvix {

int32_t EaseStep(float target, float current, int32_t divisor) {
  if (divisor == 0) return 0;
  const float q = (target - current) / static_cast<float>(divisor);
  if (!std::isfinite(q)) return 0;
  // nearbyint rounds by the current mode, which is to nearest with ties to even.
  const float rounded = std::nearbyint(q);
  if (rounded < -2147483648.0f || rounded >= 2147483648.0f) return 0;
  return static_cast<int32_t>(rounded);
}

}  // namespace tarvix
