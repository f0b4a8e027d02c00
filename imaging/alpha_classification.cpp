// The classification of a 32-bit bitmap's fourth byte, and its normalisation.
#include "imaging/alpha_classification.h"

#include <cstddef>
#include <limits>

#include "codecs/premultiply.h"

namespace tarvix {

namespace {

enum class AlphaKind { None, Straight, Premultiplied };

// The scan of ClassifyAlpha. An alpha-0 pixel with colour is what a straight-alpha image leaves
// behind; it is only held against the image once a visible pixel follows it.
AlphaKind ScanAlpha(const uint8_t* pixels, std::size_t count) {
  enum class State { Undecided, StraightSeen, Straight };
  State state = State::Undecided;
  std::size_t transparent = 0, opaque = 0;
  bool completed = true;
  for (std::size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + i * 4;
    const uint8_t alpha = p[3];
    if (alpha == 0) {
      ++transparent;
      if (state == State::Undecided && (p[0] | p[1] | p[2]) != 0) state = State::StraightSeen;
      continue;
    }
    if (state == State::StraightSeen) {
      state = State::Straight;
      completed = false;
      break;
    }
    if (alpha == 255) {
      ++opaque;
      continue;
    }
    if (p[0] > alpha || p[1] > alpha || p[2] > alpha) {
      state = State::Straight;
      completed = false;
      break;
    }
  }
  if (completed && (transparent == count || opaque == count)) return AlphaKind::None;
  return state == State::Undecided ? AlphaKind::Premultiplied : AlphaKind::Straight;
}

}  // namespace

// ---- Alpha classification -------------------------------------------------------------------

// Its scans are the hot loops of every 32-bit bitmap load: aligned to a cache line, so that their
// speed does not depend on where the linker happens to place them.
[[gnu::aligned(64)]] void ClassifyAlpha(uint8_t* pixels, int32_t widthPixels, int32_t rows, bool normalize,
                                        bool& hasAlpha, int32_t& code) {
  std::size_t count = 0;
  if (pixels != nullptr && widthPixels > 0 && rows > 0) {
    const uint64_t total = static_cast<uint64_t>(widthPixels) * static_cast<uint64_t>(rows);
    if (total <= std::numeric_limits<std::size_t>::max() / 4) count = static_cast<std::size_t>(total);
  }
  const AlphaKind kind = code == -1 ? AlphaKind::None : ScanAlpha(pixels, count);

  switch (kind) {
    case AlphaKind::None:
      // A bitmap that left its fourth byte unused becomes opaque, not invisible.
      code = kAlphaNone;
      hasAlpha = false;
      if (normalize) {
        for (std::size_t i = 0; i < count; ++i) pixels[i * 4 + 3] = 255;
      }
      break;
    case AlphaKind::Straight:
      code = kAlphaStraight;
      hasAlpha = true;
      if (normalize) {
        for (std::size_t i = 0; i < count; ++i) {
          uint8_t* p = pixels + i * 4;
          const uint8_t alpha = p[3];
          if (alpha == 255) continue;
          for (int c = 0; c < 3; ++c) p[c] = premul(p[c], alpha);  // alpha 0 gives four zero bytes
        }
      }
      break;
    case AlphaKind::Premultiplied:
      code = kAlphaPremultiplied;
      hasAlpha = true;
      break;
  }
}

}  // namespace tarvix
