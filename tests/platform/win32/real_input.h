// The real pointer for tests on a real window (the build's Xvfb under Wine): moved and pressed with
// the machine's X input tool, started as the host's program (Wine runs programs of the host by
// their path on drive Z:, without a Windows process to wait for), each step waited for, with the
// window system's events pumped, until the system sees its effect.
#pragma once
#if defined(_WIN32)
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/window_system.h"

namespace tarvix::testing {

// Runs the window system's events for about `ms` milliseconds of real time.
inline void PumpFor(int32_t ms) {
  const DWORD start = GetTickCount();
  while (static_cast<int32_t>(GetTickCount() - start) < ms) {
    WindowSystem().PumpEvents();
    Sleep(5);
  }
}

// Pumps events until `done` holds; false after `limitMs` without it.
template <typename Done>
bool PumpUntil(Done done, int32_t limitMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (static_cast<int32_t>(GetTickCount() - start) > limitMs) return false;
    WindowSystem().PumpEvents();
    Sleep(5);
  }
  return true;
}

// Starts the X input tool with `arguments`; false when there is none, as on a Windows machine.
inline bool XInputTool(const std::wstring& arguments) {
  const wchar_t* tool = L"Z:\\usr\\bin\\xdotool";
  if (GetFileAttributesW(tool) == INVALID_FILE_ATTRIBUTES) return false;
  std::wstring command = std::wstring(tool) + L" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// Moves the pointer to a screen point and waits until the system sees it there.
inline bool MovePointer(int32_t x, int32_t y) {
  if (!XInputTool(L"mousemove " + std::to_wstring(x) + L" " + std::to_wstring(y))) return false;
  return PumpUntil(
      [&] {
        POINT at{};
        return GetCursorPos(&at) && at.x == x && at.y == y;
      },
      3000);
}

// Presses or releases the left button where the pointer is, and waits until the system sees it.
inline bool SetLeftButton(bool down) {
  if (!XInputTool(down ? L"mousedown 1" : L"mouseup 1")) return false;
  return PumpUntil([&] { return ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0) == down; }, 3000);
}

// A left click at a screen point.
inline bool ClickAt(int32_t x, int32_t y) {
  return MovePointer(x, y) && SetLeftButton(true) && SetLeftButton(false);
}

}  // namespace tarvix::testing
#endif
