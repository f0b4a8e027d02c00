// Helpers for the tests of the Win32 window system: a window system per test, a record of the
// events a window reports, pumping until something happened, and reading a window's pixels.
#pragma once
#if defined(_WIN32)

// The window system's header first: its members named DrawText, MessageBox and ReportEvent must
// not meet the system's character-set macros.
#include "platform/win32/win32_window_system.h"

#include <windows.h>
#undef DrawText
#undef MessageBox
#undef ReportEvent
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/dib_section_backend.h"

namespace tarvix::win32 {

// What a window reported, one line per event ("down 1 0 10,20").
class RecordingEvents : public IWindowEvents {
 public:
  std::vector<std::string> log;
  std::function<void(const Rect&)> onPaint;
  bool allowClose = true;

  void OnPaint(const Rect& area) override {
    log.push_back("paint");
    if (onPaint) onPaint(area);
  }
  void OnMouseMove(int32_t buttons, int32_t shift, Point p) override { Add("move", buttons, shift, p); }
  void OnMouseDown(int32_t button, int32_t shift, Point p) override { Add("down", button, shift, p); }
  void OnMouseUp(int32_t button, int32_t shift, Point p) override { Add("up", button, shift, p); }
  void OnDoubleClick(int32_t button, int32_t shift, Point p) override { Add("dblclick", button, shift, p); }
  void OnMouseLeave() override { log.push_back("leave"); }
  void OnKeyDown(int32_t keyCode, int32_t shift) override {
    log.push_back("keydown " + std::to_string(keyCode) + " " + std::to_string(shift));
  }
  void OnKeyUp(int32_t keyCode, int32_t shift) override {
    log.push_back("keyup " + std::to_string(keyCode) + " " + std::to_string(shift));
  }
  void OnKeyPress(int32_t character) override { log.push_back("keypress " + std::to_string(character)); }
  bool OnCloseRequest() override {
    log.push_back("close?");
    return allowClose;
  }
  void OnDestroyed() override { log.push_back("destroyed"); }

  std::size_t Count(const std::string& line) const {
    std::size_t n = 0;
    for (const std::string& entry : log) n += entry == line ? 1 : 0;
    return n;
  }

 private:
  void Add(const char* what, int32_t button, int32_t shift, Point p) {
    log.push_back(std::string(what) + " " + std::to_string(button) + " " + std::to_string(shift) + " " +
                  std::to_string(p.x) + "," + std::to_string(p.y));
  }
};

// A window system and images in DIB sections for one test; windows left open are destroyed
// with the system.
class Win32Windows : public ::testing::Test {
 protected:
  void SetUp() override { InstallDibSectionBackend(); }
  void TearDown() override { InstallDibBackend(nullptr); }

  // Pumps the system's events until `done` holds or `limitMs` have passed; whether it held.
  bool PumpUntil(const std::function<bool()>& done, uint32_t limitMs = 2000) {
    const DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > limitMs) return false;
      system.PumpEvents();
      Sleep(1);
    }
    return true;
  }

  Win32WindowSystem system;
};

// Keeps a test's window above the windows of tests running beside it on the same display.
inline void KeepOnTop(WindowHandle window) {
  SetWindowPos(reinterpret_cast<HWND>(window), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

// The BGRA pixels of a screen area as the display shows them (top-down rows).
inline std::vector<std::array<uint8_t, 4>> ScreenPixels(const Rect& area) {
  std::vector<std::array<uint8_t, 4>> pixels(static_cast<std::size_t>(area.Width() * area.Height()));
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = area.Width();
  info.bmiHeader.biHeight = -area.Height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = GetDC(nullptr);
  const HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HDC memory = CreateCompatibleDC(screen);
  const HGDIOBJ previous = SelectObject(memory, section);
  BitBlt(memory, 0, 0, area.Width(), area.Height(), screen, area.left, area.top, SRCCOPY);
  GdiFlush();
  const auto* bytes = static_cast<const uint8_t*>(bits);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    pixels[i] = {bytes[i * 4], bytes[i * 4 + 1], bytes[i * 4 + 2], bytes[i * 4 + 3]};
  }
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(section);
  ReleaseDC(nullptr, screen);
  return pixels;
}

}  // namespace tarvix::win32
#endif
