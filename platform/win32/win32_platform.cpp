/*
 * Installs the Win32 backends for the process; the window system is a function-local static, so
 * each call installs the same instance, which lives until exit.
 */
#include "platform/win32/win32_platform.h"

#include "platform/win32/dib_section_backend.h"
#include "platform/win32/gdiplus_bridge_win32.h"
#include "platform/win32/picture_sources_win32.h"
#include "platform/win32/win32_window_system.h"

namespace tarvix::win32 {

void InstallWin32Platform() {
  static Win32WindowSystem windowSystem;
  InstallDibSectionBackend();
  InstallWin32GdiPlusBridge();
  InstallWin32PictureSources();
  InstallWindowSystem(&windowSystem);
}

}  // namespace tarvix::win32
