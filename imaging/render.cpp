#include "imaging/c32bppDIB.h"

namespace tarvix {

bool c32bppDIB::Render(DeviceContext, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                       bool, bool, c32bppDIB*, int32_t, float, float, bool) {
  return false;
}

}  // namespace tarvix
