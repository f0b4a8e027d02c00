// The easing step shared by the sliding parts of the installer window (the step bar and the knob
// of the toggle switch): each tick covers one divisor-th of the remaining distance.
#pragma once

#include <cstdint>

namespace tarvix {

// (target - current) / divisor in single precision, rounded to the nearest integer with ties to
// even; 0 when the step cannot be computed (a divisor of 0, a result outside the 32-bit range).
int32_t EaseStep(float target, float current, int32_t divisor);

}  // namespace tarvix
