// The seam to GDI+. On Windows the real flat interface stands behind it; elsewhere every
// operation reports failure, and the engine's own decoders and drawing take over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/dib_backend.h"

namespace tarvix {

class c32bppDIB;

class IGdiPlusBridge {
 public:
  virtual ~IGdiPlusBridge() = default;
  // Whether GDI+ works here. With token 0 a session is started (and kept only with keepToken).
  virtual bool isGDIplusOk(uint32_t& token, bool keepToken) = 0;
  // Decode a file or bytes into `dib`; true on success.
  virtual bool LoadWithGdiPlus(const std::string& fileName, c32bppDIB& dib, uint32_t token) = 0;
  virtual bool LoadWithGdiPlus(const uint8_t* bytes, std::size_t length, c32bppDIB& dib, uint32_t token) = 0;
  // The image as a PNG file into `png`; true on success.
  virtual bool SaveToPNG(std::vector<uint8_t>& png, const c32bppDIB& dib, uint32_t token) = 0;
  // Draws `image` onto `dc` in one call: scaling, mirroring (negative sizes), rotation about the
  // centre (angle in degrees, clockwise), opacity percent 0..100, grey scale (-1 = colour) and
  // lightness percent. True when GDI+ drew it.
  virtual bool RenderWithGdiPlus(const c32bppDIB& image, DeviceContext dc, float angle, int32_t opacity, int32_t destX,
                                 int32_t destY, int32_t destWidth, int32_t destHeight, int32_t SrcX, int32_t SrcY,
                                 int32_t srcWidth, int32_t srcHeight, bool highQuality, int32_t grayScale,
                                 uint32_t token, float lightness) = 0;
};

// The bridge in use: the absent bridge unless a backend installed another.
IGdiPlusBridge& GdiPlusBridge();
void InstallGdiPlusBridge(IGdiPlusBridge* bridge);

}  // namespace tarvix
