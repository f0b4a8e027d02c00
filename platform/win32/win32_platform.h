// The Win32 platform for the whole process: images in DIB sections, the real GDI+ bridge and the
// real window system, and the system's picture sources.
#pragma once

namespace tarvix::win32 {

// Installs the DIB-section image backend, the GDI+ bridge, the system picture sources (picture
// objects, handles, the clipboard, resources) and the Win32 window system for the
// process. Called at start-up, on the window thread; a later call installs the same objects again.
void InstallWin32Platform();

}  // namespace tarvix::win32
