// Reading back what a real window shows on the screen, as the user sees it.
#pragma once
#if defined(_WIN32)
#include <windows.h>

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

}  // namespace tarvix::testing
#endif
