// Reading back what a real window shows on the screen, as the user sees it.
#pragma once
#if defined(_WIN32)
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"

namespace tarvix::testing {

// The screen pixels of a window's client area, opaque.
inline bool ReadWindowFromScreen(HWND window, c32bppDIB& picture) {
  RECT client{};
  if (!GetClientRect(window, &client)) return false;
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  if (!picture.InitializeDIB(client.right, client.bottom)) return false;
  const DeviceContext dc = picture.LoadDIBinDC(true);
  HDC screen = GetDC(nullptr);
  const BOOL copied =
      BitBlt(reinterpret_cast<HDC>(dc), 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
  ReleaseDC(nullptr, screen);
  GdiFlush();
  picture.LoadDIBinDC(false);
  for (uint8_t* p = picture.BitsPointer(); p < picture.BitsPointer() + picture.ByteCount(); p += 4) p[3] = 255;
  return copied != FALSE;
}

// Keeps a picture of the screen as a test artefact, artifacts/<name> (PNG, or a bitmap file when no
// PNG encoder is at hand).
inline void KeepScreenPicture(const c32bppDIB& picture, const std::string& name) {
  std::vector<uint8_t> file;
  if (!picture.SaveToStream_PNG(file) && !picture.SaveToStream(file)) return;
  std::filesystem::create_directories("artifacts");
  std::ofstream out(std::filesystem::path("artifacts") / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// Each colour channel (0x00BBGGRR) within `tolerance` of the expected one: the system's blending
// may round differently from ours.
inline ::testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int32_t tolerance = 2) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t a = static_cast<int32_t>((actual >> shift) & 0xFF);
    const int32_t e = static_cast<int32_t>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance) {
      return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace tarvix::testing
#endif
