// Pixels, effects and regions of the image object: single pixels and pixel blocks in other
// layouts, the inverse, mask colours, mirroring, the checkerboard, resized copies, window regions
// from the alpha channel and the soft drop shadow. Every member answers false (0, -1, null)
// without an image and then changes nothing. Sizes are computed in 64 bits and checked before
// anything is allocated or written, so an absurd rectangle fails instead of wrapping.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "codecs/premultiply.h"
#include "imaging/alpha_classification.h"
#include "imaging/c32bppDIB.h"
#include "imaging/gdiplus_bridge.h"
#include "imaging/pixel_ops.h"

namespace tarvix {

namespace {

constexpr int64_t kMaxInt32 = std::numeric_limits<int32_t>::max();

// A colour value 0x00BBGGRR as buffer bytes B, G, R with the given alpha.
std::array<uint8_t, 4> ColorBytes(uint32_t color, uint8_t alpha) {
  return {static_cast<uint8_t>(color >> 16), static_cast<uint8_t>(color >> 8), static_cast<uint8_t>(color), alpha};
}

// ---- Block layouts of GetDIBbits / SetDIBbits -----------------------------------------------

struct BlockLayout {
  bool bgr = true;           // bytes in buffer order B, G, R (A); else R, G, B (A)
  bool fourBytes = true;     // B, G, R, A pixels; else B, G, R
  bool wordAligned = true;   // 3-byte rows padded to 4 bytes
  bool bottomUp = true;      // the block's first row is the rectangle's bottom row
  bool premultiplied = true; // colours as stored (reading only)

  int64_t RowSize(int32_t width) const {
    if (fourBytes) return int64_t{width} * 4;
    if (wordAligned) return (int64_t{width} * 24 + 31) / 32 * 4;
    return int64_t{width} * 3;
  }
};

// A rectangle (x, y from the top-left) cut to the image; empty when nothing is left.
struct CutRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool empty() const { return width <= 0 || height <= 0; }
};

// 0 for the width or height means the image's; negative positions, negative sizes and
// rectangles starting at or beyond the right or bottom edge leave nothing.
CutRect CutToImage(int32_t x, int32_t y, int32_t width, int32_t height, int32_t imageWidth, int32_t imageHeight) {
  if (x < 0 || y < 0 || width < 0 || height < 0 || x >= imageWidth || y >= imageHeight) return {};
  const int64_t w = std::min<int64_t>(width == 0 ? imageWidth : width, int64_t{imageWidth} - x);
  const int64_t h = std::min<int64_t>(height == 0 ? imageHeight : height, int64_t{imageHeight} - y);
  return {x, y, static_cast<int32_t>(w), static_cast<int32_t>(h)};
}

// One image row out into the caller's layout.
void RowToBlock(uint8_t* dst, const uint8_t* src, int32_t width, const BlockLayout& layout) {
  const std::size_t step = layout.fourBytes ? 4 : 3;
  for (int32_t i = 0; i < width; ++i, src += 4, dst += step) {
    const uint8_t alpha = src[3];
    uint8_t b = src[0], g = src[1], r = src[2];
    if (!layout.premultiplied) {
      if (alpha == 0) {
        b = g = r = 0;
      } else {
        b = unpremul(b, alpha);
        g = unpremul(g, alpha);
        r = unpremul(r, alpha);
      }
    }
    if (!layout.bgr) std::swap(b, r);
    dst[0] = b;
    dst[1] = g;
    dst[2] = r;
    if (layout.fourBytes) dst[3] = alpha;
  }
}

// One row of the caller's layout into the image; 3-byte pixels leave the alpha byte alone.
void RowFromBlock(uint8_t* dst, const uint8_t* src, int32_t width, const BlockLayout& layout) {
  const std::size_t step = layout.fourBytes ? 4 : 3;
  for (int32_t i = 0; i < width; ++i, src += step, dst += 4) {
    dst[0] = layout.bgr ? src[0] : src[2];
    dst[1] = src[1];
    dst[2] = layout.bgr ? src[2] : src[0];
    if (layout.fourBytes) dst[3] = src[3];
  }
}

// ---- Drop shadow ----------------------------------------------------------------------------

// Box blur of the alpha channel over an n x n window (n = 2d + 1) into the (W + 2d) x (H + 2d)
// shadow, whose pixel (x, memory row y) averages source columns x - 2d .. x and memory rows
// y - 2d .. y. Column sums of the vertical window run down the rows (one add and one drop per
// column and row); along a row the window's sum adds the entering column and drops the leaving
// one. So every pixel costs the same whatever the depth.
void BlurAlphaInto(const c32bppDIB& source, c32bppDIB& shadow, int32_t depth, uint32_t color) {
  const auto n = static_cast<std::size_t>(2 * depth + 1);
  const auto area = static_cast<uint32_t>(n * n);

  // The shadow pixel of every alpha value, premultiplied.
  std::array<uint32_t, 256> pixelOf{};
  const std::array<uint8_t, 4> opaque = ColorBytes(color, 255);
  for (uint32_t a = 1; a < 256; ++a) {
    const std::array<uint8_t, 4> p{premul(opaque[0], static_cast<uint8_t>(a)),
                                   premul(opaque[1], static_cast<uint8_t>(a)),
                                   premul(opaque[2], static_cast<uint8_t>(a)), static_cast<uint8_t>(a)};
    std::memcpy(&pixelOf[a], p.data(), 4);
  }

  const auto columns = static_cast<std::size_t>(source.Width());
  const auto rows = static_cast<std::size_t>(source.Height());
  const std::size_t stride = columns * 4;
  const uint8_t* bits = source.BitsPointer();
  const auto shadowWidth = static_cast<std::size_t>(shadow.Width());
  std::vector<uint32_t> columnSums(columns, 0);
  uint8_t* out = shadow.BitsPointer();
  for (std::size_t y = 0; y < static_cast<std::size_t>(shadow.Height()); ++y, out += shadowWidth * 4) {
    // Memory row y enters the vertical window, memory row y - n leaves it.
    if (y < rows) {
      const uint8_t* row = bits + y * stride;
      for (std::size_t sx = 0; sx < columns; ++sx) columnSums[sx] += row[sx * 4 + 3];
    }
    if (y >= n && y - n < rows) {
      const uint8_t* row = bits + (y - n) * stride;
      for (std::size_t sx = 0; sx < columns; ++sx) columnSums[sx] -= row[sx * 4 + 3];
    }
    // Shadow column x takes source column x and drops source column x - n, where they exist.
    uint32_t sum = 0;
    for (std::size_t x = 0; x < shadowWidth; ++x) {
      if (x < columns) sum += columnSums[x];
      if (x >= n && x - n < columns) sum -= columnSums[x - n];
      const uint32_t alpha = sum / area;
      if (alpha != 0) std::memcpy(out + x * 4, &pixelOf[alpha], 4);
    }
  }
}

}  // namespace

// ---- Pixels ---------------------------------------------------------------------------------

int32_t c32bppDIB::GetPixel(int32_t x, int32_t y, int32_t* AlphaValue, bool asPreMultiplied) const {
  if (AlphaValue != nullptr) *AlphaValue = 0;
  if (handle_ == 0 || x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  const uint8_t* p = Row(y) + static_cast<std::size_t>(x) * 4;
  const uint8_t alpha = p[3];
  if (AlphaValue != nullptr) *AlphaValue = alpha;
  uint8_t b = p[0], g = p[1], r = p[2];
  if (!asPreMultiplied) {
    b = unpremul(b, alpha);
    g = unpremul(g, alpha);
    r = unpremul(r, alpha);
  }
  return static_cast<int32_t>(r | (g << 8) | (b << 16));
}

bool c32bppDIB::GetDIBbits(ByteBlock& outStream, bool as2dArray, bool asBGRformat, bool as32bpp, bool asWordAligned,
                           bool asBottomUp, int32_t x, int32_t y, int32_t Width, int32_t Height,
                           bool asPreMultiplied) const {
  if (handle_ == 0) return false;
  const CutRect rect = CutToImage(x, y, Width, Height, width_, height_);
  if (rect.empty()) return false;
  const BlockLayout layout{asBGRformat, as32bpp, asWordAligned, asBottomUp, asPreMultiplied};
  const int64_t rowSize = layout.RowSize(rect.width);
  const int64_t total = rowSize * rect.height;
  if (rowSize > kMaxInt32 || total > kMaxInt32) return false;

  ByteBlock block;
  block.rowSize = static_cast<int32_t>(rowSize);
  block.rows = rect.height;
  block.twoDimensional = as2dArray;
  const bool whole = rect.width == width_ && rect.height == height_;
  if (whole && as32bpp && asBGRformat && asBottomUp && asPreMultiplied) {
    // Already the buffer's own layout: one piece.
    block.bytes.assign(bits_, bits_ + ByteCount());
  } else {
    block.bytes.assign(static_cast<std::size_t>(total), 0);  // padding bytes stay 0
    for (int32_t r = 0; r < rect.height; ++r) {
      const int32_t blockRow = asBottomUp ? rect.height - 1 - r : r;
      RowToBlock(block.bytes.data() + static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(rowSize),
                 Row(rect.y + r) + static_cast<std::size_t>(rect.x) * 4, rect.width, layout);
    }
  }
  outStream = std::move(block);
  return true;
}

bool c32bppDIB::SetDIBbits(std::span<const uint8_t> inStream, bool isBGRformat, bool is32bpp, bool isWordAligned,
                           bool isBottomUp, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight) {
  if (handle_ == 0 || inStream.empty()) return false;
  const CutRect rect = CutToImage(dstX, dstY, dstWidth, dstHeight, width_, height_);
  if (rect.empty()) return false;
  const BlockLayout layout{isBGRformat, is32bpp, isWordAligned, isBottomUp, true};
  const uint64_t rowSize = static_cast<uint64_t>(layout.RowSize(rect.width));
  // Both factors are below 2^31, so the product cannot wrap.
  if (inStream.size() < rowSize * static_cast<uint64_t>(rect.height)) return false;

  for (int32_t r = 0; r < rect.height; ++r) {
    const int32_t blockRow = isBottomUp ? rect.height - 1 - r : r;
    RowFromBlock(Row(rect.y + r) + static_cast<std::size_t>(rect.x) * 4,
                 inStream.data() + static_cast<std::size_t>(blockRow) * static_cast<std::size_t>(rowSize), rect.width,
                 layout);
  }
  // The new bytes decide what the alpha channel means; afterwards the buffer is premultiplied.
  int32_t code = kAlphaPremultiplied;
  bool hasAlpha = false;
  ClassifyAlpha(bits_, width_, height_, true, hasAlpha, code);
  alpha_ = hasAlpha;
  return true;
}

// ---- Regions --------------------------------------------------------------------------------

RegionHandle c32bppDIB::CreateRegion(int32_t Style, int32_t xOffset, int32_t yOffset) const {
  if (handle_ == 0 || Style < 0 || Style > 2) return nullptr;
  RegionHandle region = RegionFromAlpha(*this, Style);
  if (region != nullptr && (xOffset != 0 || yOffset != 0)) region->Offset(xOffset, yOffset);
  return region;
}

// ---- Copies ---------------------------------------------------------------------------------

void c32bppDIB::CopyImageTo(std::unique_ptr<c32bppDIB>& cDIBclass, int32_t newWidth, int32_t newHeight,
                            bool CopyOriginalFormat) {
  if (handle_ == 0 || cDIBclass.get() == this) return;
  if (newWidth == 0) newWidth = width_;
  if (newHeight == 0) newHeight = height_;
  const int64_t width = newWidth < 0 ? -int64_t{newWidth} : newWidth;
  const int64_t height = newHeight < 0 ? -int64_t{newHeight} : newHeight;
  if (width * height > kMaxInt32 / 4) return;  // no buffer of that size can exist
  const int32_t targetWidth = static_cast<int32_t>(width);
  const int32_t targetHeight = static_cast<int32_t>(height);

  // 1. The target: made when empty, re-sized when its size differs.
  if (cDIBclass == nullptr) {
    auto made = std::make_unique<c32bppDIB>();
    made->isGDIplusEnabled(isGDIplusEnabled());
    made->HighQualityInterpolation(highQuality_);
    made->gdiToken(gdiToken_);
    if (!made->InitializeDIB(targetWidth, targetHeight)) return;
    cDIBclass = std::move(made);
  } else {
    cDIBclass->gdiToken(gdiToken_);
    if ((cDIBclass->Handle() == 0 || cDIBclass->Width() != targetWidth || cDIBclass->Height() != targetHeight) &&
        !cDIBclass->InitializeDIB(targetWidth, targetHeight)) {
      return;
    }
  }
  c32bppDIB& target = *cDIBclass;
  target.SetAlpha(alpha_);
  target.SetImageType(imageType_);

  // 2. The pixels.
  if (newWidth == width_ && newHeight == height_) {
    std::memcpy(target.BitsPointer(), bits_, ByteCount());
  } else {
    // GDI+ and Render draw over the target: a reused target must not show through the copy.
    std::memset(target.BitsPointer(), 0, target.ByteCount());
    // On the Windows 9x family the system's alpha blending is not used for resized copies.
    const bool restoreFriendly = (flags_ & capability::kWin9x) != 0 && isAlphaBlendFriendly();
    if (restoreFriendly) isAlphaBlendFriendly(false);
    if (!(isAlphaBlendFriendly() && !highQuality_) && isGDIplusEnabled()) {
      const DeviceContext dc = target.LoadDIBinDC(true);
      GdiPlusBridge().RenderWithGdiPlus(*this, dc, 0, 100, 0, 0, newWidth, newHeight, 0, 0, width_, height_, true, -1,
                                        gdiToken_, 0);
      target.LoadDIBinDC(false);
    } else if (newWidth < 0 || newHeight < 0) {
      // Mirrored along each negative axis, then resampled to the target's size.
      pixel_ops::PixelBlock mirrored;
      int32_t mirrorWidth = newWidth < 0 ? -width_ : width_;
      int32_t mirrorHeight = newHeight < 0 ? -height_ : height_;
      float light = 0;
      if (pixel_ops::MirrorCopy(*this, 0, 0, width_, height_, mirrorWidth, mirrorHeight, light, mirrored)) {
        pixel_ops::ScaleImage(mirrored.View(), pixel_ops::WholeImage(target), highQuality_);
      }
    } else if (!isAlphaBlendFriendly() || highQuality_) {
      pixel_ops::ScaleImage(pixel_ops::WholeImage(*this), pixel_ops::WholeImage(target), highQuality_);
    } else {
      Render(0, 0, 0, newWidth, newHeight, 0, 0, 0, 0, 100, true, false, &target);
    }
    if (restoreFriendly) isAlphaBlendFriendly(true);
  }

  if (CopyOriginalFormat) target.SetOriginalFormat(original_);
}

// ---- Effects in place -----------------------------------------------------------------------

bool c32bppDIB::CreateCheckerBoard(int32_t CheckerSize, uint32_t FirstColor, uint32_t SecondColor) {
  if (handle_ == 0 || CheckerSize < 1) return false;
  // The two kinds of row: squares starting with the first colour, and starting with the second.
  const std::array<uint8_t, 4> first = ColorBytes(FirstColor, 255);
  const std::array<uint8_t, 4> second = ColorBytes(SecondColor, 255);
  const std::size_t stride = static_cast<std::size_t>(width_) * 4;
  std::array<std::vector<uint8_t>, 2> rows{std::vector<uint8_t>(stride), std::vector<uint8_t>(stride)};
  for (int32_t x = 0; x < width_; ++x) {
    const bool even = (x / CheckerSize) % 2 == 0;
    std::memcpy(rows[0].data() + static_cast<std::size_t>(x) * 4, (even ? first : second).data(), 4);
    std::memcpy(rows[1].data() + static_cast<std::size_t>(x) * 4, (even ? second : first).data(), 4);
  }
  for (int32_t y = 0; y < height_; ++y) {
    std::memcpy(Row(y), rows[static_cast<std::size_t>((y / CheckerSize) % 2)].data(), stride);
  }
  alpha_ = false;
  imageType_ = image_type::kCheckerBoard;
  return true;
}

bool c32bppDIB::MakeImageInverse() {
  if (handle_ == 0) return false;
  uint8_t* p = bits_;
  for (std::size_t i = 0, count = ByteCount() / 4; i < count; ++i, p += 4) {
    const uint8_t alpha = p[3];
    if (alpha == 0) continue;
    // Premultiplied, the straight colour 255 - c becomes alpha - stored.
    p[0] = static_cast<uint8_t>(alpha - std::min(p[0], alpha));
    p[1] = static_cast<uint8_t>(alpha - std::min(p[1], alpha));
    p[2] = static_cast<uint8_t>(alpha - std::min(p[2], alpha));
  }
  return true;
}

bool c32bppDIB::MakeTransparent(uint32_t TransparentColor, bool Revert) {
  if (handle_ == 0) return false;
  const std::array<uint8_t, 4> key = ColorBytes(TransparentColor, 255);
  const std::array<uint8_t, 4> clear{};
  const std::array<uint8_t, 4>& from = Revert ? clear : key;
  const std::array<uint8_t, 4>& to = Revert ? key : clear;
  bool changed = false;
  uint8_t* p = bits_;
  for (std::size_t i = 0, count = ByteCount() / 4; i < count; ++i, p += 4) {
    if (std::memcmp(p, from.data(), 4) != 0) continue;
    std::memcpy(p, to.data(), 4);
    changed = true;
  }
  if (!Revert) {
    if (changed) {
      alpha_ = true;
      if (imageType_ == image_type::kBitmap) imageType_ = image_type::kBitmapPremultipliedAlpha;
    }
    return true;
  }
  int32_t code = kAlphaPremultiplied;
  bool hasAlpha = false;
  ClassifyAlpha(bits_, width_, height_, false, hasAlpha, code);
  alpha_ = hasAlpha;
  if (!alpha_ && (imageType_ == image_type::kBitmapStraightAlpha ||
                  imageType_ == image_type::kBitmapPremultipliedAlpha)) {
    imageType_ = image_type::kBitmap;
  }
  return true;
}

bool c32bppDIB::MirrorImage(bool MirrorAxisX, bool MirrorAxisY) {
  if (handle_ == 0 || (!MirrorAxisX && !MirrorAxisY)) return false;
  int32_t mirrorWidth = MirrorAxisX ? -width_ : width_;
  int32_t mirrorHeight = MirrorAxisY ? -height_ : height_;
  float light = 0;
  pixel_ops::PixelBlock mirrored;
  if (!pixel_ops::MirrorCopy(*this, 0, 0, width_, height_, mirrorWidth, mirrorHeight, light, mirrored)) return false;
  if (mirrored.bytes.size() != ByteCount()) return false;
  std::memcpy(bits_, mirrored.bytes.data(), ByteCount());
  return true;
}

// ---- Drop shadow ----------------------------------------------------------------------------

std::unique_ptr<c32bppDIB> c32bppDIB::CreateDropShadow(int32_t blurDepth, uint32_t Color) const {
  if (handle_ == 0) return nullptr;
  const int32_t depth = std::clamp(blurDepth, 0, 10);
  const int64_t width = int64_t{width_} + 2 * depth;
  const int64_t height = int64_t{height_} + 2 * depth;
  if (width * height > kMaxInt32 / 4) return nullptr;
  auto shadow = std::make_unique<c32bppDIB>();
  if (!shadow->InitializeDIB(static_cast<int32_t>(width), static_cast<int32_t>(height))) return nullptr;
  shadow->gdiToken(gdiToken_);
  BlurAlphaInto(*this, *shadow, depth, Color);
  shadow->SetAlpha(true);
  shadow->SetImageType(image_type::kBitmapPremultipliedAlpha);
  return shadow;
}

bool c32bppDIB::RenderDropShadow_JIT(DeviceContext hDC, int32_t x, int32_t y, int32_t blurDepth, uint32_t Color,
                                     int32_t Opacity) const {
  if (handle_ == 0) return false;
  const std::unique_ptr<c32bppDIB> shadow = CreateDropShadow(blurDepth, Color);
  if (shadow == nullptr) return false;
  return shadow->Render(hDC, x, y, 0, 0, 0, 0, 0, 0, Opacity, true, true);
}

}  // namespace tarvix
