#include "platform/win32/gdiplus_keeper.h"

namespace tarvix::win32 {

int32_t ManageGdiPlusKeeper(WindowHandle) { return 0; }

void SetGdiPlusShutdownHook(std::function<void(uint32_t token)>) {}

}  // namespace tarvix::win32
