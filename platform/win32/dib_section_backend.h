// The Win32 side of the image buffer: pixels in DIB sections (so GDI can draw into them and
// AlphaBlend can read them), device contexts as memory DCs compatible with the screen, and the
// capability flags from the system's version record.
#pragma once

#include <cstdint>

#include "imaging/dib_backend.h"

namespace tarvix::win32 {

class DibSectionBackend final : public IDibBackend {
 public:
  DibSection CreateDibSection(int32_t width, int32_t height) override;
  void DeleteDibSection(BitmapHandle handle) override;
  DeviceContext CreateScreenCompatibleDC() override;
  void DeleteDC(DeviceContext dc) override;
  BitmapHandle SelectBitmap(DeviceContext dc, BitmapHandle bitmap) override;
  uint32_t InitialCapabilityFlags() override;
  Capture24 CaptureArea24(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height) override;
  void WriteBackArea24(const Capture24& capture) override;
  void ReleaseCapture24(Capture24& capture) override;
  bool DirectSurface32(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height,
                       Surface32& surface) override;
  bool AlphaBlend(DeviceContext dest, int32_t destX, int32_t destY, int32_t destWidth, int32_t destHeight,
                  DeviceContext source, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                  uint8_t constantAlpha, bool perPixelAlpha) override;
  int32_t SetStretchBltMode(DeviceContext dc, int32_t mode) override;
  void SetDrawingOrigin(DeviceContext dc, int32_t originX, int32_t originY) override;
  void SetClipRect(DeviceContext dc, int32_t left, int32_t top, int32_t right, int32_t bottom) override;
  void ClearClipRect(DeviceContext dc) override;
  bool DroppedFileNames(uintptr_t dataObject, std::vector<std::string>& names) override;
  bool ClipboardFileNames(std::vector<std::string>& names) override;
};

// The capability flags of a system from its version record.
struct VersionRecord {
  bool nt = true;            // NT family (else the 9x family)
  uint32_t major = 0, minor = 0;
  uint32_t servicePack = 0;  // the short record reports 0
};
uint32_t CapabilityFlagsFor(const VersionRecord& version);
// The running system's version record.
VersionRecord SystemVersion();

// Makes every new image of the process use DIB sections.
void InstallDibSectionBackend();

}  // namespace tarvix::win32
