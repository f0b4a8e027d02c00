#include "imaging/c32bppDIB.h"
#include "imaging/pixel_ops.h"

namespace tarvix::pixel_ops {

bool PixelBlock::Allocate(int32_t blockWidth, int32_t blockHeight) {
  if (blockWidth <= 0 || blockHeight <= 0) return false;
  width = blockWidth;
  height = blockHeight;
  bytes.assign(static_cast<std::size_t>(blockWidth) * static_cast<std::size_t>(blockHeight) * 4, 0);
  return true;
}

PixelView WholeImage(const c32bppDIB& image) {
  return {image.BitsPointer(), image.Width(), image.Height(), static_cast<std::size_t>(image.Width()) * 4};
}

PixelView SourceRectangle(const c32bppDIB& image, int32_t SrcX, int32_t SrcY, int32_t srcWidth, int32_t srcHeight) {
  const PixelView whole = WholeImage(image);
  return {whole.Pixel(SrcX, image.Height() - SrcY - srcHeight), srcWidth, srcHeight, whole.stride};
}

bool MirrorCopy(const c32bppDIB&, int32_t, int32_t, int32_t, int32_t, int32_t&, int32_t&, float&, PixelBlock&) {
  return false;
}
bool ScaleImage(const PixelView&, int32_t, int32_t, int32_t&, int32_t&, bool, float&, PixelBlock&) { return false; }
bool ScaleImage(const PixelView&, const PixelView&, bool) { return false; }
void ApplyLightAdjustment(const PixelView&, float) {}
void RotateInto(const PixelView&, const PixelView&, double, double, int32_t, bool) {}

}  // namespace tarvix::pixel_ops
