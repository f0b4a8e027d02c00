// Where the pixels of a c32bppDIB live, and what a device context is. The engine sees both as
// opaque handles; the Win32 backend makes DIB sections and HDCs, the memory backend (the default,
// and what every native build uses) makes plain zero-filled memory and surface records.
#pragma once

#include <cstdint>

namespace tarvix {

using BitmapHandle = std::uintptr_t;   // 0 = none
using DeviceContext = std::uintptr_t;  // 0 = none

struct DibSection {
  BitmapHandle handle = 0;
  uint8_t* bits = nullptr;  // Width x Height x 4 zero bytes, bottom-up rows
};

// Capability flags of an image object (the bits its renderer consults).
namespace capability {
constexpr uint32_t kAlphaBlendFriendly = 1;  // the system AlphaBlend may be used
constexpr uint32_t kGdiPlusEnabled = 2;      // GDI+ was found working
constexpr uint32_t kHasAlphaBlend = 8;       // the system offers AlphaBlend
constexpr uint32_t kWin9x = 16;              // no half-tone stretching, no wide file functions
constexpr uint32_t kNoGdiPlus = 32;          // GDI+ must not be tried
}  // namespace capability

class IDibBackend {
 public:
  virtual ~IDibBackend() = default;
  // A zero-filled, bottom-up, 32-bit buffer with a stable address; {0, nullptr} on failure.
  virtual DibSection CreateDibSection(int32_t width, int32_t height) = 0;
  virtual void DeleteDibSection(BitmapHandle handle) = 0;
  virtual DeviceContext CreateScreenCompatibleDC() = 0;
  virtual void DeleteDC(DeviceContext dc) = 0;
  // Selects `bitmap` into `dc` and returns the object it held before (never 0 for a valid dc).
  virtual BitmapHandle SelectBitmap(DeviceContext dc, BitmapHandle bitmap) = 0;
  // The flags a new image object starts with (from the system's version record on Windows).
  virtual uint32_t InitialCapabilityFlags() = 0;
};

// The backend in use. The memory backend unless one was installed.
IDibBackend& DibBackend();
// Installs a backend for the process (nullptr restores the memory backend). The caller keeps
// ownership and must keep it alive while images made with it exist.
void InstallDibBackend(IDibBackend* backend);

// The memory backend's own accounting, for tests: live bitmaps and device contexts.
struct MemoryBackendCounts {
  int bitmaps = 0;
  int deviceContexts = 0;
};
MemoryBackendCounts MemoryBackendLiveCounts();
// The bitmap currently selected into a memory-backend device context (0 = its stock bitmap).
BitmapHandle MemoryBackendSelectedBitmap(DeviceContext dc);

}  // namespace tarvix
