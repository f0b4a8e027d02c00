// The GDI+ bridge for real: the flat interface of gdiplus.dll, loaded at run time, behind the
// engine's IGdiPlusBridge. The engine's images hand their pixels to GDI+ directly as a 32-bit
// premultiplied bitmap; since their rows are stored bottom-up, that bitmap is flipped vertically
// before use. Each operation runs in the caller's session (a token not 0) or in one of its own,
// started and ended within the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/gdiplus_bridge.h"

namespace tarvix::win32 {

class Win32GdiPlusBridge final : public IGdiPlusBridge {
 public:
  bool isGDIplusOk(uint32_t& token, bool keepToken) override;
  bool LoadWithGdiPlus(const std::string& fileName, c32bppDIB& dib, uint32_t token) override;
  bool LoadWithGdiPlus(const uint8_t* bytes, std::size_t length, c32bppDIB& dib, uint32_t token) override;
  bool SaveToPNG(std::vector<uint8_t>& png, const c32bppDIB& dib, uint32_t token) override;
  // The same encoding written to a file (UTF-8 name) instead of into memory.
  bool SaveToPNGFile(const std::string& fileName, const c32bppDIB& dib, uint32_t token);
  // The image in another installed format, by its MIME type ("image/jpeg", "image/tiff", ...).
  bool SaveWithEncoder(const std::string& mimeType, std::vector<uint8_t>& out, const c32bppDIB& dib, uint32_t token);
  bool RenderWithGdiPlus(const c32bppDIB& image, DeviceContext dc, float angle, int32_t opacity, int32_t destX,
                         int32_t destY, int32_t destWidth, int32_t destHeight, int32_t SrcX, int32_t SrcY,
                         int32_t srcWidth, int32_t srcHeight, bool highQuality, int32_t grayScale, uint32_t token,
                         float lightness) override;
};

// Whether gdiplus.dll loads and exports GdiplusStartup.
bool GdiPlusPresent();

// Starts a session (version 1, defaults otherwise) into `token` and answers true on success, or,
// with `stop`, ends the session of `token` (0 is ignored). Failures are swallowed. The token is
// the session's cookie narrowed to 32 bits; sessions started here keep the full cookie, so any
// token this function handed out can be ended through it.
bool StartOrStopGdiPlus(uint32_t& token, bool stop);

// Makes the real bridge the engine's bridge for the process (once; later calls do nothing).
void InstallWin32GdiPlusBridge();

}  // namespace tarvix::win32
