// The absent bridge: where no GDI+ is installed, every operation reports failure and the
// engine's own decoders and drawing take over.
#include "imaging/gdiplus_bridge.h"

namespace tarvix {
namespace {

class AbsentGdiPlusBridge final : public IGdiPlusBridge {
 public:
  bool isGDIplusOk(uint32_t&, bool) override { return false; }
  bool LoadWithGdiPlus(const std::string&, c32bppDIB&, uint32_t) override { return false; }
  bool LoadWithGdiPlus(const uint8_t*, std::size_t, c32bppDIB&, uint32_t) override { return false; }
  bool SaveToPNG(std::vector<uint8_t>&, const c32bppDIB&, uint32_t) override { return false; }
  bool RenderWithGdiPlus(const c32bppDIB&, DeviceContext, float, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                         int32_t, int32_t, int32_t, bool, int32_t, uint32_t, float) override {
    return false;
  }
};

AbsentGdiPlusBridge g_absent;
IGdiPlusBridge* g_bridge = nullptr;

}  // namespace

IGdiPlusBridge& GdiPlusBridge() { return g_bridge != nullptr ? *g_bridge : g_absent; }

void InstallGdiPlusBridge(IGdiPlusBridge* bridge) { g_bridge = bridge; }

}  // namespace tarvix
