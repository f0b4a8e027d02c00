// What the fourth byte of 32-bit pixels means (no alpha, straight or premultiplied alpha), as
// bitmaps, icons and picture objects of the system leave it.
#pragma once

#include <cstdint>

#include "codecs/image_kind.h"

namespace tarvix {

// Alpha classification codes.
constexpr int32_t kAlphaNone = image_type::kBitmap;  // no usable alpha
constexpr int32_t kAlphaStraight = image_type::kBitmapStraightAlpha;  // straight (not premultiplied) alpha
constexpr int32_t kAlphaPremultiplied = image_type::kBitmapPremultipliedAlpha;  // premultiplied alpha

// Classifies the alpha of `rows` rows of `widthPixels` B,G,R,A pixels (contiguous, no padding).
// A code of -1 passed in skips the scan (no usable alpha). With `normalize`, an image without
// usable alpha becomes opaque and straight alpha is premultiplied.
void ClassifyAlpha(uint8_t* pixels, int32_t widthPixels, int32_t rows, bool normalize, bool& hasAlpha,
                   int32_t& code);

}  // namespace tarvix
