// Pixel blocks from any bytes: the input chooses a small image, the block layout, the
// destination rectangle (zero, negative and 32-bit extremes included) and the bytes, then
// SetDIBbits writes them and the other pixel members read and change the result. Invariants:
// a refused write changes nothing; after any write no colour byte exceeds its alpha and an image
// without Alpha is opaque; blocks are rows x rowSize bytes; a premultiplied read written back is
// the identity; regions, copies, the inverse, mirroring and the drop shadow (made, and drawn at
// any position) keep their promises.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/small_images_backend.h"
#include "imaging/c32bppDIB.h"

namespace {

using tarvix::c32bppDIB;

void Check(bool condition) {
  if (!condition) std::abort();
}

// Reads option bytes and numbers from the front of the input; zeros once it runs out.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  uint8_t Byte() { return pos_ < data_.size() ? data_[pos_++] : 0; }
  // A position or size: small values (negatives included), a 32-bit extreme, or 4 raw bytes.
  int32_t Number() {
    static constexpr int32_t kExtremes[8] = {0, INT32_MIN, INT32_MAX, INT32_MIN + 1, INT32_MAX - 1, -1,
                                             1 << 30, -(1 << 30)};
    const uint8_t selector = Byte();
    switch (selector >> 6) {
      case 0: return static_cast<int32_t>(selector & 63) - 16;
      case 1: return kExtremes[selector & 7];
      default: {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return static_cast<int32_t>(value);
      }
    }
  }
  std::span<const uint8_t> Rest() const { return data_.subspan(std::min(pos_, data_.size())); }

 private:
  std::span<const uint8_t> data_;
  std::size_t pos_ = 0;
};

std::vector<uint8_t> Pixels(const c32bppDIB& dib) {
  return {dib.BitsPointer(), dib.BitsPointer() + dib.ByteCount()};
}

// Every colour byte at most its alpha.
void CheckPremultiplied(const c32bppDIB& dib) {
  const uint8_t* p = dib.BitsPointer();
  for (std::size_t i = 0; i < dib.ByteCount(); i += 4) {
    Check(p[i] <= p[i + 3] && p[i + 1] <= p[i + 3] && p[i + 2] <= p[i + 3]);
  }
}

// The pixel contract: premultiplied, and every alpha 255 in an image without Alpha.
void CheckPixelContract(const c32bppDIB& dib) {
  CheckPremultiplied(dib);
  const uint8_t* p = dib.BitsPointer();
  for (std::size_t i = 0; i < dib.ByteCount(); i += 4) Check(dib.Alpha() || p[i + 3] == 255);
}

int64_t RowSizeOf(int64_t width, bool fourBytes, bool wordAligned) {
  if (fourBytes) return width * 4;
  return wordAligned ? (width * 24 + 31) / 32 * 4 : width * 3;
}

// The rectangle the members cut to the image (0 = the image's size); width 0 when nothing is left.
struct Cut {
  int64_t width = 0, height = 0;
};
Cut CutTo(const c32bppDIB& dib, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (x < 0 || y < 0 || width < 0 || height < 0 || x >= dib.Width() || y >= dib.Height()) return {};
  return {std::min<int64_t>(width == 0 ? dib.Width() : width, int64_t{dib.Width()} - x),
          std::min<int64_t>(height == 0 ? dib.Height() : height, int64_t{dib.Height()} - y)};
}

void CheckRegion(const c32bppDIB& dib, int32_t style, int32_t xOffset, int32_t yOffset) {
  const tarvix::RegionHandle region = dib.CreateRegion(style, xOffset, yOffset);
  if (style < 0 || style > 2) {
    Check(region == nullptr);
    return;
  }
  int64_t solid = 0;
  for (int32_t y = 0; y < dib.Height(); ++y) {
    for (int32_t x = 0; x < dib.Width(); ++x) solid += !dib.Alpha() || dib.Row(y)[x * 4 + 3] != 0;
  }
  Check((region != nullptr) == (solid > 0));
  if (region == nullptr || style != 2 || xOffset != 0 || yOffset != 0) return;
  // The exact shape covers the solid pixels once each.
  int64_t covered = 0;
  for (const tarvix::RegionRect& r : region->Rects()) {
    Check(r.left >= 0 && r.top >= 0 && r.right <= dib.Width() && r.bottom <= dib.Height());
    covered += int64_t{r.right - r.left} * (r.bottom - r.top);
  }
  Check(covered == solid);
}

// A copy at another size (0 = the same, negative mirrors): the asked size, the source's flags and
// valid pixels; a size no buffer can have leaves the target alone. Sizes between a small picture
// and that bound would only spend the fuzzer's time.
void CheckCopy(c32bppDIB& dib, int32_t newWidth, int32_t newHeight, bool bilinear) {
  const int64_t width = newWidth == 0 ? dib.Width() : std::abs(int64_t{newWidth});
  const int64_t height = newHeight == 0 ? dib.Height() : std::abs(int64_t{newHeight});
  const bool absurd = width * height > INT32_MAX / 4;
  if (!absurd && width * height > (1 << 16)) return;
  dib.HighQualityInterpolation(bilinear);
  std::unique_ptr<c32bppDIB> target;
  dib.CopyImageTo(target, newWidth, newHeight);
  if (absurd) {
    Check(target == nullptr);
    return;
  }
  Check(target != nullptr && target->Width() == width && target->Height() == height);
  Check(target->Alpha() == dib.Alpha() && target->ImageType() == dib.ImageType());
  if (width == dib.Width() && height == dib.Height() && newWidth >= 0 && newHeight >= 0) {
    Check(Pixels(*target) == Pixels(dib));
  }
  CheckPremultiplied(*target);  // bilinear sampling may leave an opaque image at alpha 254
}

// The shadow's size, flags, contract and one blurred value against a direct sum.
void CheckShadow(const c32bppDIB& dib, int32_t depth, uint32_t color, uint8_t probe) {
  const std::unique_ptr<c32bppDIB> shadow = dib.CreateDropShadow(depth, color);
  Check(shadow != nullptr);
  const int32_t d = std::clamp(depth, 0, 10);
  Check(shadow->Width() == dib.Width() + 2 * d && shadow->Height() == dib.Height() + 2 * d);
  Check(shadow->Alpha() && shadow->ImageType() == tarvix::image_type::kBitmapPremultipliedAlpha);
  CheckPixelContract(*shadow);
  const int32_t x = probe % shadow->Width();
  const int32_t y = (probe / 7) % shadow->Height();  // memory row
  uint32_t sum = 0;
  for (int32_t sy = y - 2 * d; sy <= y; ++sy) {
    for (int32_t sx = x - 2 * d; sx <= x; ++sx) {
      if (sx >= 0 && sy >= 0 && sx < dib.Width() && sy < dib.Height()) {
        sum += dib.BitsPointer()[(static_cast<std::size_t>(sy) * static_cast<std::size_t>(dib.Width()) +
                                  static_cast<std::size_t>(sx)) * 4 + 3];
      }
    }
  }
  const uint32_t n = static_cast<uint32_t>(2 * d + 1);
  const std::size_t index = static_cast<std::size_t>(y) * static_cast<std::size_t>(shadow->Width()) +
                            static_cast<std::size_t>(x);
  const uint8_t* pixel = shadow->BitsPointer() + index * 4;
  Check(pixel[3] == sum / (n * n));
}

// The shadow drawn onto a device context anywhere, extremes included: the canvas keeps its alpha
// bytes and no capture is left behind.
void CheckShadowDrawing(const c32bppDIB& dib, int32_t x, int32_t y, int32_t depth, uint8_t opacity) {
  c32bppDIB canvas;
  Check(canvas.InitializeDIB(24, 20));
  Check(canvas.CreateCheckerBoard(5));
  const tarvix::DeviceContext dc = canvas.LoadDIBinDC(true);
  dib.RenderDropShadow_JIT(dc, x, y, depth, 0x203040, opacity % 120);
  canvas.LoadDIBinDC(false);
  for (std::size_t i = 3; i < canvas.ByteCount(); i += 4) Check(canvas.BitsPointer()[i] == 255);
  Check(tarvix::MemoryBackendLiveCaptures() == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tarvix::fuzzing::UseSmallImagesOnly();
  if (size > (1 << 16)) return 0;
  Reader in(std::span<const uint8_t>(data, size));
  const int32_t width = 1 + in.Byte() % 48;
  const int32_t height = 1 + in.Byte() % 48;
  const uint8_t setOptions = in.Byte();   // layout of the write, and a first fill
  const uint8_t getOptions = in.Byte();   // layout of the read
  const uint8_t effects = in.Byte();      // arguments of the effects
  const int32_t dstX = in.Number(), dstY = in.Number(), dstWidth = in.Number(), dstHeight = in.Number();
  const int32_t getX = in.Number(), getY = in.Number(), getWidth = in.Number(), getHeight = in.Number();
  const int32_t pixelX = in.Number(), pixelY = in.Number();
  const int32_t style = in.Number(), xOffset = in.Number(), yOffset = in.Number();
  const int32_t depth = in.Number();
  const int32_t copyWidth = in.Number(), copyHeight = in.Number();
  const int32_t shadowX = in.Number(), shadowY = in.Number();
  const uint8_t colorByte = in.Byte();
  const uint8_t probe = in.Byte();
  const std::span<const uint8_t> bytes = in.Rest();

  c32bppDIB dib;
  Check(dib.InitializeDIB(width, height));
  if ((setOptions >> 4) & 1) {
    // A premultiplied first picture, so that partial writes meet existing pixels.
    uint8_t* p = dib.BitsPointer();
    for (std::size_t i = 0; i < dib.ByteCount(); i += 4) {
      const uint8_t alpha = static_cast<uint8_t>(i * 37 + colorByte);
      p[i] = static_cast<uint8_t>(alpha / 2);
      p[i + 1] = static_cast<uint8_t>(alpha / 3);
      p[i + 2] = alpha;
      p[i + 3] = alpha;
    }
  }

  // The write.
  const bool isBGR = (setOptions & 1) != 0, is32 = (setOptions & 2) != 0, isAligned = (setOptions & 4) != 0,
             isBottomUp = (setOptions & 8) != 0;
  const std::vector<uint8_t> before = Pixels(dib);
  const bool set = dib.SetDIBbits(bytes, isBGR, is32, isAligned, isBottomUp, dstX, dstY, dstWidth, dstHeight);
  const Cut target = CutTo(dib, dstX, dstY, dstWidth, dstHeight);
  const bool fits = target.width > 0 && target.height > 0 && !bytes.empty() &&
                    static_cast<uint64_t>(RowSizeOf(target.width, is32, isAligned) * target.height) <= bytes.size();
  Check(set == fits);
  if (!set) {
    Check(Pixels(dib) == before);
    return 0;
  }
  CheckPixelContract(dib);

  // The read, its shape, and a premultiplied read written back unchanged.
  const bool as2d = (getOptions & 1) != 0, asBGR = (getOptions & 2) != 0, as32 = (getOptions & 4) != 0,
             asAligned = (getOptions & 8) != 0, asBottomUp = (getOptions & 16) != 0,
             asPremultiplied = (getOptions & 32) != 0;
  tarvix::ByteBlock block;
  const bool got = dib.GetDIBbits(block, as2d, asBGR, as32, asAligned, asBottomUp, getX, getY, getWidth, getHeight,
                                  asPremultiplied);
  const Cut source = CutTo(dib, getX, getY, getWidth, getHeight);
  Check(got == (source.width > 0 && source.height > 0));
  if (got) {
    Check(block.rows == source.height && block.rowSize == RowSizeOf(source.width, as32, asAligned));
    Check(block.bytes.size() == static_cast<std::size_t>(block.rows) * static_cast<std::size_t>(block.rowSize));
    Check(block.twoDimensional == as2d);
    if (asPremultiplied) {
      const std::vector<uint8_t> read = Pixels(dib);
      const bool alpha = dib.Alpha();
      Check(dib.SetDIBbits(block.bytes, asBGR, as32, asAligned, asBottomUp, getX, getY, getWidth, getHeight));
      Check(Pixels(dib) == read && dib.Alpha() == alpha);
    }
  } else {
    Check(block.bytes.empty() && block.rows == 0 && block.rowSize == 0);
  }

  // Single pixels.
  int32_t alphaValue = -1;
  const int32_t color = dib.GetPixel(pixelX, pixelY, &alphaValue, (effects & 1) != 0);
  if (pixelX < 0 || pixelY < 0 || pixelX >= width || pixelY >= height) {
    Check(color == -1 && alphaValue == 0);
  } else {
    Check(color >= 0 && color <= 0xFFFFFF && alphaValue == dib.Row(pixelY)[pixelX * 4 + 3]);
  }

  CheckRegion(dib, style, xOffset, yOffset);
  CheckCopy(dib, copyWidth, copyHeight, (effects & 16) != 0);
  CheckShadow(dib, depth, 0x10101u * colorByte, probe);
  CheckShadowDrawing(dib, shadowX, shadowY, depth, colorByte);

  // The inverse twice is the identity for valid pixels.
  const std::vector<uint8_t> plain = Pixels(dib);
  Check(dib.MakeImageInverse());
  CheckPixelContract(dib);
  Check(dib.MakeImageInverse());
  Check(Pixels(dib) == plain);

  // Mirroring twice along the same axes is the identity.
  const bool mirrorX = (effects & 2) != 0, mirrorY = (effects & 4) != 0;
  const bool mirrored = dib.MirrorImage(mirrorX, mirrorY);
  if (!mirrorX && !mirrorY) Check(!mirrored);
  if (mirrored) {
    Check(dib.MirrorImage(mirrorX, mirrorY));
    Check(Pixels(dib) == plain);
  }

  Check(dib.MakeTransparent(0x10101u * colorByte, (effects & 8) != 0));
  CheckPixelContract(dib);
  return 0;
}
