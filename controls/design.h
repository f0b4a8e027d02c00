// The parts of a composite control come from its design: stored form data compiled from
// resources/controls at build time.
#pragma once

#include <cstdint>
#include <span>

#include "platform/form.h"

namespace tarvix {

// Builds `control`'s parts from a design once: on the first call, when the control is on its
// container (the host initialises or restores a control after adding it). False when the design
// cannot be read or a part cannot be made; a later call does not try again.
bool BuildDesignOnce(UserControl& control, std::span<const uint8_t> design, bool& built);

}  // namespace tarvix
