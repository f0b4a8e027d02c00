// The GDI+ session shared by every image control of one top-level window. The first control of a
// window starts GDI+ and leaves a keeper behind: a hidden "Static" child titled "GDI+Safe Patch"
// whose subclassed procedure watches the top-level window and shuts GDI+ down 50 ms after that
// window is destroyed, once every WM_DESTROY of the tree has been handled.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/window_system.h"

namespace tarvix::win32 {

// Starts the session of the top-level window of `anyWindowOfTheTree` (found by parent, then owner).
// Returns the token of the session started now, -1 when the window already has a keeper, or 0
// when GDI+ cannot be started or the window is not one.
int32_t ManageGdiPlusKeeper(WindowHandle anyWindowOfTheTree);

// Called on the window thread right after a keeper has shut GDI+ down, with the token it ended.
// For tests and diagnostics; an empty function removes the hook.
void SetGdiPlusShutdownHook(std::function<void(uint32_t token)> hook);

}  // namespace tarvix::win32
