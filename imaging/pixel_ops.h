// The engine's own pixel routines behind Render, CopyImageTo and the effects: mirrored copies,
// resampling (nearest neighbour and bilinear), rotation sampling and the lightness shift. They
// work on premultiplied, bottom-up B, G, R, A pixels; a memory row counts from the bottom.
// Internal to the imaging layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarvix {

class c32bppDIB;

namespace pixel_ops {

// A rectangle of pixels inside some buffer: `height` rows of `width` pixels, memory row 0 (the
// bottom row) at `bits`, rows `stride` bytes apart.
struct PixelView {
  uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  std::size_t stride = 0;

  uint8_t* Row(int32_t memoryRow) const { return bits + static_cast<std::size_t>(memoryRow) * stride; }
  uint8_t* Pixel(int32_t column, int32_t memoryRow) const { return Row(memoryRow) + static_cast<std::size_t>(column) * 4; }
};

// A block of its own: exactly width x height pixels, no padding.
struct PixelBlock {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> bytes;

  // Sizes the block (pixels zero = transparent); false when the size is not positive.
  bool Allocate(int32_t blockWidth, int32_t blockHeight);
  PixelView View() { return {bytes.data(), width, height, static_cast<std::size_t>(width) * 4}; }
};

// The whole image as a view.
PixelView WholeImage(const c32bppDIB& image);
// The source rectangle (SrcX, SrcY, srcWidth, srcHeight; y = 0 the top row) of an image as a view:
// its bottom row is image memory row Height - SrcY - srcHeight. The rectangle must lie inside.
PixelView SourceRectangle(const c32bppDIB& image, int32_t SrcX, int32_t SrcY, int32_t srcWidth, int32_t srcHeight);

// A copy of the source rectangle mirrored along each axis whose destination size is negative, with
// (SrcX, SrcY) measured in the mirrored image. Makes destWidth / destHeight positive, applies a
// non-zero LightAdjustment to the copy and sets it to 0. False (and nothing changed) when both
// sizes are positive.
bool MirrorCopy(const c32bppDIB& image, int32_t SrcX, int32_t SrcY, int32_t srcWidth, int32_t srcHeight,
                int32_t& destWidth, int32_t& destHeight, float& LightAdjustment, PixelBlock& block);

// Resamples `source` to |destWidth| x |destHeight|, dropping the columns left of x = 0 and the rows
// above y = 0 when destX / destY are negative. destWidth / destHeight become the clipped output
// size; a non-zero LightAdjustment is applied to the output and set to 0. False when clipping
// leaves nothing.
bool ScaleImage(const PixelView& source, int32_t destX, int32_t destY, int32_t& destWidth, int32_t& destHeight,
                bool HighQualityInterpolation, float& LightAdjustment, PixelBlock& output);
// Resamples `source` straight into `target` at the target's size (no clipping, no lightness).
bool ScaleImage(const PixelView& source, const PixelView& target, bool HighQualityInterpolation);

// Shifts the lightness of every pixel with alpha > 0 by L percent of full scale (-100 .. 100, not 0).
void ApplyLightAdjustment(const PixelView& block, float L);

// Fills the D x D `work` view with `source` turned by `degrees` (a whole number, sign kept, positive
// turns clockwise on the screen) and scaled by sx, sy, centred; pixels that map outside the source
// stay as they are (transparent in a fresh work buffer).
void RotateInto(const PixelView& source, const PixelView& work, double sx, double sy, int32_t degrees,
                bool HighQualityInterpolation);

}  // namespace pixel_ops
}  // namespace tarvix
