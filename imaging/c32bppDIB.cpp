// The image buffer: lifetime, device-context handling and capability switches. Loading,
// drawing, effects and saving live in their own files.
#include "imaging/c32bppDIB.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "codecs/image_limits.h"
#include "imaging/gdiplus_bridge.h"
#include "os/zlib_binding.h"

namespace tarvix {

c32bppDIB::c32bppDIB() : flags_(DibBackend().InitialCapabilityFlags()) {
  // Probe GDI+ unless the system forbids it; bilinear resampling is the default only with it.
  isGDIplusEnabled(true);
  highQuality_ = isGDIplusEnabled();
}

c32bppDIB::~c32bppDIB() { DestroyDIB(); }

bool c32bppDIB::InitializeDIB(int32_t Width, int32_t Height) {
  DestroyDIB();
  if (Width < 0 || Height == 0) return false;
  const int64_t height = Height < 0 ? -static_cast<int64_t>(Height) : Height;
  // The byte count must fit a signed 32-bit number.
  if (!FitsImageBuffer(static_cast<uint64_t>(Width), static_cast<uint64_t>(height))) return false;

  const DibSection section = DibBackend().CreateDibSection(Width, static_cast<int32_t>(height));
  if (ManageOwnDC() && ownDC_ == 0) {
    try {
      ownDC_ = DibBackend().CreateScreenCompatibleDC();
    } catch (...) {
      // The new section is nobody's yet: it goes with the failure.
      if (section.handle != 0) DibBackend().DeleteDibSection(section.handle);
      throw;
    }
  }
  if (section.handle == 0) return false;  // a width of 0 ends here

  handle_ = section.handle;
  bits_ = section.bits;
  width_ = Width;
  height_ = static_cast<int32_t>(height);
  alpha_ = true;
  imageType_ = image_type::kBlank;
  return true;
}

void c32bppDIB::DeleteOwnDC() {
  if (ownDC_ == 0) return;
  if (previousBitmap_ != 0) DibBackend().SelectBitmap(ownDC_, previousBitmap_);
  previousBitmap_ = 0;
  DibBackend().DeleteDC(ownDC_);
  ownDC_ = 0;
}

void c32bppDIB::DestroyDIB() {
  // The own device context goes even when it is managed; the next image makes a new one.
  DeleteOwnDC();
  if (handle_ != 0) {
    DibBackend().DeleteDibSection(handle_);
    original_.clear();
    original_.shrink_to_fit();
  }
  handle_ = 0;
  bits_ = nullptr;
  width_ = 0;
  height_ = 0;
  previousBitmap_ = 0;
  alpha_ = false;
  imageType_ = image_type::kNone;
}

void c32bppDIB::EraseDIB() {
  if (handle_ == 0) return;
  std::memset(bits_, 0, ByteCount());
  imageType_ = image_type::kBlank;
  alpha_ = true;
}

DeviceContext c32bppDIB::LoadDIBinDC(bool bLoad) {
  if (bLoad) {
    if (handle_ == 0) return 0;
    if (ownDC_ == 0) ownDC_ = DibBackend().CreateScreenCompatibleDC();
    // Calls do not nest: a DIB already selected stays selected once.
    if (previousBitmap_ == 0) previousBitmap_ = DibBackend().SelectBitmap(ownDC_, handle_);
    return ownDC_;
  }
  if (previousBitmap_ != 0) {
    DibBackend().SelectBitmap(ownDC_, previousBitmap_);
    previousBitmap_ = 0;
    if (!manageOwnDC_) {
      DibBackend().DeleteDC(ownDC_);
      ownDC_ = 0;
    }
  }
  return 0;
}

void c32bppDIB::ManageOwnDC(bool value) {
  if (!value) {
    DeleteOwnDC();
  } else if (ownDC_ == 0 && handle_ != 0) {
    ownDC_ = DibBackend().CreateScreenCompatibleDC();
  }
  manageOwnDC_ = value;
}

void c32bppDIB::isAlphaBlendFriendly(bool value) {
  if (!value) {
    flags_ &= ~capability::kAlphaBlendFriendly;
  } else if (flags_ & capability::kHasAlphaBlend) {
    flags_ |= capability::kAlphaBlendFriendly;
  }
  // Asking for AlphaBlend on a system without it is ignored.
}

void c32bppDIB::isGDIplusEnabled(bool value) {
  if (value == isGDIplusEnabled()) return;
  flags_ &= ~capability::kGdiPlusEnabled;
  if (value && !(flags_ & capability::kNoGdiPlus)) {
    uint32_t token = 0;
    if (GdiPlusBridge().isGDIplusOk(token, false)) flags_ |= capability::kGdiPlusEnabled;
  }
}

bool c32bppDIB::isZlibEnabled() const {
  std::string name;
  int kind = 0;
  bool cdeclFlag = false;
  bool compress2 = false;
  return FindZlib(name, kind, cdeclFlag, compress2, true);
}

}  // namespace tarvix
