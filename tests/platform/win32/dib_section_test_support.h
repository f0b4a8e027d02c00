// Helpers for the tests of the Win32 image backend: a fixture that makes every new image a DIB
// section, and a known pattern to fill images with.
#pragma once
#if defined(_WIN32)

#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "imaging/c32bppDIB.h"
#include "platform/win32/dib_section_backend.h"

namespace tarvix::win32 {

class DibSections : public ::testing::Test {
 protected:
  void SetUp() override { InstallDibSectionBackend(); }
  void TearDown() override { InstallDibBackend(nullptr); }
};

// An opaque pixel whose bytes differ from those of every other pixel of a small image.
inline std::array<uint8_t, 4> PatternPixel(int32_t x, int32_t y) {
  return {static_cast<uint8_t>(10 + x * 7), static_cast<uint8_t>(20 + y * 11), static_cast<uint8_t>(x * 13 + y * 17),
          255};
}

inline void FillWithPattern(c32bppDIB& dib) {
  for (int32_t y = 0; y < dib.Height(); ++y) {
    for (int32_t x = 0; x < dib.Width(); ++x) {
      const auto pixel = PatternPixel(x, y);
      std::copy(pixel.begin(), pixel.end(), dib.Row(y) + x * 4);
    }
  }
}

inline std::array<uint8_t, 4> PixelAt(const c32bppDIB& dib, int32_t x, int32_t y) {
  const uint8_t* p = dib.Row(y) + x * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Source over with constant alpha ca, as the system's AlphaBlend defines it: every channel
// (alpha included) becomes S x ca / 255 + D x (1 - A x ca / 255 / 255), A being the source alpha
// (255 without per-pixel alpha).
inline uint8_t SourceOver(uint8_t source, uint8_t destination, uint8_t sourceAlpha, uint8_t constantAlpha) {
  const double ca = constantAlpha / 255.0;
  return static_cast<uint8_t>(source * ca + destination * (1.0 - sourceAlpha * ca / 255.0) + 0.5);
}

}  // namespace tarvix::win32
#endif
