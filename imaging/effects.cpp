#include "imaging/c32bppDIB.h"

namespace tarvix {

int32_t c32bppDIB::GetPixel(int32_t, int32_t, int32_t* AlphaValue, bool) const {
  if (AlphaValue != nullptr) *AlphaValue = 0;
  return -1;
}
bool c32bppDIB::GetDIBbits(ByteBlock&, bool, bool, bool, bool, bool, int32_t, int32_t, int32_t, int32_t, bool) const {
  return false;
}
bool c32bppDIB::SetDIBbits(std::span<const uint8_t>, bool, bool, bool, bool, int32_t, int32_t, int32_t, int32_t) {
  return false;
}
RegionHandle c32bppDIB::CreateRegion(int32_t, int32_t, int32_t) const { return nullptr; }
void c32bppDIB::CopyImageTo(std::unique_ptr<c32bppDIB>&, int32_t, int32_t, bool) {}
bool c32bppDIB::CreateCheckerBoard(int32_t, uint32_t, uint32_t) { return false; }
bool c32bppDIB::MakeImageInverse() { return false; }
bool c32bppDIB::MakeTransparent(uint32_t, bool) { return false; }
bool c32bppDIB::MirrorImage(bool, bool) { return false; }
std::unique_ptr<c32bppDIB> c32bppDIB::CreateDropShadow(int32_t, uint32_t) const { return nullptr; }
bool c32bppDIB::RenderDropShadow_JIT(DeviceContext, int32_t, int32_t, int32_t, uint32_t, int32_t) const { return false; }

}  // namespace tarvix
