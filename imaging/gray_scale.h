// The weights of the grey-scale formulas that drawing in grey uses.
#pragma once

#include <cstdint>

namespace tarvix {

// Grey-scale weights of a formula number (-1 .. 7; unknown numbers give formula 0).
void GrayScaleWeights(int32_t formula, float& red, float& green, float& blue);

}  // namespace tarvix
