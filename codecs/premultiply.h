// Premultiplied alpha, the rule of the whole engine: stored colour = straight x alpha \ 255
// (integer division, truncating). A pixel with alpha 0 is four zero bytes.
#pragma once

#include <cstdint>

namespace tarvix {

constexpr uint8_t premul(uint8_t c, uint8_t a) { return static_cast<uint8_t>(c * a / 255); }

// The same quotient without a division: exact for every x = c * a (0 .. 65025).
constexpr uint32_t div255(uint32_t x) { return (x + 1 + ((x + 1) >> 8)) >> 8; }

// Back to straight colour, for pixels with alpha neither 0 nor 255 (others are returned as stored).
// A colour byte above its alpha (not a valid premultiplied pixel) comes back as 255.
constexpr uint8_t unpremul(uint8_t c, uint8_t a) {
  if (a == 0 || a == 255) return c;
  const unsigned straight = c * 255u / a;
  return static_cast<uint8_t>(straight > 255 ? 255 : straight);
}

}  // namespace tarvix
