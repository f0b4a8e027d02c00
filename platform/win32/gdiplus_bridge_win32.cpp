#include "platform/win32/gdiplus_bridge_win32.h"

namespace tarvix::win32 {

bool Win32GdiPlusBridge::isGDIplusOk(uint32_t&, bool) { return false; }
bool Win32GdiPlusBridge::LoadWithGdiPlus(const std::string&, c32bppDIB&, uint32_t) { return false; }
bool Win32GdiPlusBridge::LoadWithGdiPlus(const uint8_t*, std::size_t, c32bppDIB&, uint32_t) { return false; }
bool Win32GdiPlusBridge::SaveToPNG(std::vector<uint8_t>&, const c32bppDIB&, uint32_t) { return false; }
bool Win32GdiPlusBridge::SaveToPNGFile(const std::string&, const c32bppDIB&, uint32_t) { return false; }
bool Win32GdiPlusBridge::RenderWithGdiPlus(const c32bppDIB&, DeviceContext, float, int32_t, int32_t, int32_t, int32_t,
                                           int32_t, int32_t, int32_t, int32_t, int32_t, bool, int32_t, uint32_t,
                                           float) {
  return false;
}
bool GdiPlusPresent() { return false; }
bool StartOrStopGdiPlus(uint32_t&, bool) { return false; }
void InstallWin32GdiPlusBridge() {}

}  // namespace tarvix::win32
