// Render with everything taken from the input: a source image of 1 to 64 pixels a side whose
// pixels are input bytes (so some break the premultiplication rule), a destination (a host image,
// a canvas's device context, or the source itself), and every argument, extremes included:
// INT32_MIN / INT32_MAX positions and sizes, non-finite angles and lightness, opacity and grey
// codes out of range. Images above 4 megapixels are refused by the backend, and draws whose
// destination is larger than a megapixel are skipped: Render's work grows with the size it is asked
// to draw at (a 64 x 64 image drawn 40000 x 50000 is scaled in full, as it should be), and the
// fuzzing time belongs to argument handling, not to honest large draws. Every call must
// leave no capture, bitmap or device context behind and the source's selection as it was, and a
// valid image drawn in colour into a valid host keeps the host valid. Drawing on the canvas's
// device context is done twice, straight onto its bitmap and through the 24-bit capture, which
// must give the same verdict and the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "fuzz/small_images_backend.h"
#include "imaging/c32bppDIB.h"

namespace {

class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  // Mostly small values around 0; one selector in sixteen picks an extreme.
  int32_t Int() {
    static constexpr int32_t kExtremes[] = {std::numeric_limits<int32_t>::min(),
                                            std::numeric_limits<int32_t>::min() + 1,
                                            std::numeric_limits<int32_t>::max(),
                                            std::numeric_limits<int32_t>::max() - 1,
                                            65536,
                                            -65536,
                                            40000,
                                            -3000,
                                            3000,
                                            0,
                                            1,
                                            -1,
                                            2,
                                            -2,
                                            64,
                                            -64};
    const uint8_t selector = Byte();
    if (selector >= 0xF0) return kExtremes[selector - 0xF0];
    return static_cast<int32_t>(selector) - 0x78;
  }

  float Float(float scale) {
    static constexpr float kSpecial[] = {std::numeric_limits<float>::quiet_NaN(),
                                         std::numeric_limits<float>::infinity(),
                                         -std::numeric_limits<float>::infinity(),
                                         1e30f,
                                         -1e30f,
                                         0.5f,
                                         -0.5f,
                                         100.5f,
                                         -100.5f,
                                         359.5f,
                                         360.0f,
                                         720.0f,
                                         90.0f,
                                         -90.0f,
                                         150.0f,
                                         2.5f};
    const uint8_t selector = Byte();
    if (selector >= 0xF0) return kSpecial[selector - 0xF0];
    return (static_cast<float>(selector) - 120.0f) * scale;
  }

  const uint8_t* Rest(std::size_t& length) const {
    length = size_ - pos_;
    return data_ + pos_;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

bool IsPremultiplied(const tarvix::c32bppDIB& image) {
  const uint8_t* p = image.BitsPointer();
  for (std::size_t i = 0; i < image.ByteCount(); i += 4) {
    if (p[i] > p[i + 3] || p[i + 1] > p[i + 3] || p[i + 2] > p[i + 3]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tarvix;
  fuzzing::SmallImagesOnly& backend = fuzzing::UseSmallImagesOnly();
  if (size < 24 || size > (1 << 16)) return 0;
  Input in(data, size);
  const int32_t width = (in.Byte() & 63) + 1;
  const int32_t height = (in.Byte() & 63) + 1;
  const uint8_t options = in.Byte();
  const int32_t hostWidth = (in.Byte() & 63) + 1;
  const int32_t hostHeight = (in.Byte() & 63) + 1;
  const int32_t destX = in.Int(), destY = in.Int(), destWidth = in.Int(), destHeight = in.Int();
  const int32_t srcX = in.Int(), srcY = in.Int(), srcWidth = in.Int(), srcHeight = in.Int();
  const int32_t opacity = in.Int();
  const int32_t grayScale = (options & 0x40) ? static_cast<int32_t>(in.Byte() % 12) - 3 : -1;
  const float light = in.Float(1.0f);
  const float angle = (options & 0x80) ? in.Float(3.0f) : 0.0f;
  constexpr int64_t kMaxDrawnPixels = int64_t{1} << 20;
  const int64_t drawnWidth = destWidth == 0 ? width : std::llabs(int64_t{destWidth});
  const int64_t drawnHeight = destHeight == 0 ? height : std::llabs(int64_t{destHeight});
  if (drawnWidth * drawnHeight > kMaxDrawnPixels) return 0;

  const MemoryBackendCounts before = MemoryBackendLiveCounts();
  {
    c32bppDIB source;
    if (!source.InitializeDIB(width, height)) std::abort();
    // The pixels: the rest of the input, repeated. Unless asked otherwise, each colour byte is
    // brought under its alpha, as the pixel contract requires.
    std::size_t length = 0;
    const uint8_t* rest = in.Rest(length);
    uint8_t* p = source.BitsPointer();
    const bool keepInvalid = (options & 0x10) != 0;
    for (std::size_t i = 0; length > 0 && i < source.ByteCount(); ++i) p[i] = rest[i % length];
    if (!keepInvalid) {
      for (std::size_t i = 0; i < source.ByteCount(); i += 4) {
        for (int c = 0; c < 3; ++c) p[i + c] = static_cast<uint8_t>(p[i + c] * p[i + 3] / 255);
      }
    }
    source.HighQualityInterpolation((options & 0x20) != 0);
    source.ManageOwnDC((options & 0x08) != 0);

    c32bppDIB host;
    if (!host.InitializeDIB(hostWidth, hostHeight)) std::abort();
    for (std::size_t i = 0; i < host.ByteCount(); ++i) host.BitsPointer()[i] = static_cast<uint8_t>(i * 7 & 0xFF);
    for (std::size_t i = 0; i < host.ByteCount(); i += 4) host.BitsPointer()[i + 3] = 0xFF;

    const DeviceContext sourceDC = source.ManageOwnDC() ? source.LoadDIBinDC(true) : 0;
    const BitmapHandle sourceSelected = MemoryBackendSelectedBitmap(sourceDC);
    const bool center = (options & 0x04) != 0;
    bool drawn = false;
    switch (options & 3) {
      case 0:
      case 1:
        drawn = source.Render(0, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, opacity, true,
                              true, &host, grayScale, light, angle, center);
        break;
      case 2: {
        // Straight onto the canvas's bitmap and through the 24-bit capture: the same verdict and
        // the same bytes.
        const std::vector<uint8_t> under(host.BitsPointer(), host.BitsPointer() + host.ByteCount());
        std::vector<uint8_t> straight;
        bool drawnStraight = false;
        for (const bool direct : {true, false}) {
          std::memcpy(host.BitsPointer(), under.data(), under.size());
          backend.offerDirect = direct;
          const DeviceContext canvas = host.LoadDIBinDC(true);
          drawn = source.Render(canvas, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, opacity,
                                true, true, nullptr, grayScale, light, angle, center);
          if (MemoryBackendSelectedBitmap(canvas) != host.Handle()) std::abort();
          host.LoadDIBinDC(false);
          backend.offerDirect = true;
          if (direct) {
            straight.assign(host.BitsPointer(), host.BitsPointer() + host.ByteCount());
            drawnStraight = drawn;
          }
        }
        if (drawn != drawnStraight ||
            std::memcmp(straight.data(), host.BitsPointer(), straight.size()) != 0) {
          std::abort();
        }
        break;
      }
      default:
        drawn = source.Render(0, destX, destY, destWidth, destHeight, srcX, srcY, srcWidth, srcHeight, opacity, true,
                              true, &source, grayScale, light, angle, center);
        break;
    }
    (void)drawn;
    if (MemoryBackendLiveCaptures() != 0) std::abort();
    if (MemoryBackendSelectedBitmap(sourceDC) != sourceSelected) std::abort();
    if ((options & 3) < 2 && !keepInvalid && grayScale == -1 && !IsPremultiplied(host)) std::abort();
    if (sourceDC != 0) source.LoadDIBinDC(false);
  }
  const MemoryBackendCounts after = MemoryBackendLiveCounts();
  if (after.bitmaps != before.bitmaps || after.deviceContexts != before.deviceContexts) std::abort();
  return 0;
}
