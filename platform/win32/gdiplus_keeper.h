// The GDI+ session shared by every image control of one top-level window. The first control of a
// window starts GDI+ and leaves a keeper behind: a hidden child of the class kGdiPlusKeeperClass
// titled "GDI+Safe Patch" whose subclassed procedure watches the top-level window and shuts GDI+
// down 50 ms after that window is destroyed, once every WM_DESTROY of the tree has been handled.
//
// The keeper's class is registered here, a plain window: not the system's "Static", which in a
// program whose manifest asks for common controls 6 (the installer) is the common controls
// library's, so that the keeper alone would load that library (some megabytes under Wine).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window_system.h"

namespace tarvix::win32 {

// The keeper window's class and title, by which a later group finds it.
inline constexpr wchar_t kGdiPlusKeeperClass[] = L"TarvixGdiPlusKeeper";
inline constexpr wchar_t kGdiPlusKeeperTitle[] = L"GDI+Safe Patch";

// Starts the session of the top-level window of `anyWindowOfTheTree` (found by parent, then owner).
// Returns the token of the session started now, -1 when the window already has a keeper, or 0
// when GDI+ cannot be started or the window is not one.
int32_t ManageGdiPlusKeeper(WindowHandle anyWindowOfTheTree);

// Called on the window thread right after a keeper has shut GDI+ down, with the token it ended.
// For tests and diagnostics; an empty function removes the hook.
void SetGdiPlusShutdownHook(std::function<void(uint32_t token)> hook);

}  // namespace tarvix::win32
