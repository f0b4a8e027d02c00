// TarvixSetup.exe: the installer program. It puts the real window system and the real system
// services behind the seams, builds the installer's window and runs the window's message loop
// until the window closes. The exit code is the window's: 0, or 2 when the installer refused its
// damaged payload (kExitDamagedInstaller).
#include <windows.h>

#include <exception>
#include <string>

#include "installer/installer_window.h"
#include "installer/services/win32/win32_system_services.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_platform.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  using namespace tarvix;
  win32::InstallWin32Platform();
  win32::InstallWin32SystemServices();
  try {
    frmInstl window(SystemServices());
    window.ProgramEnded = [&window] { WindowSystem().QuitLoop(window.ExitCode()); };
    window.Show();
    if (!window.Ended()) WindowSystem().RunMessageLoop();
    return window.ExitCode();
  } catch (const std::exception& failure) {
    // Only a broken build gets here (the window's stored data cannot be read).
    const std::wstring text = win32::WideFromUtf8(std::string("安装程序无法启动：") + failure.what());
    MessageBoxW(nullptr, text.c_str(), L"安装 Tarvix", MB_OK | MB_ICONERROR);
    return 1;
  }
}
