// Blending: Render's own path beside pixman's OVER on a generated 1024 x 768 UI skin (premultiplied
// B, G, R, A, pixman's a8r8g8b8 on a little-endian machine): transparent fields, opaque panels,
// anti-aliased edges, a soft drop shadow and a glass strip of partial alpha. The destination is
// an opaque photo-like background:
// - a 32-bit host image (pixman: a8r8g8b8 destination), from the skin and from a soft-alpha photo
//   (the scaler's: noisy colour fields under a vignette alpha);
// - a 24-bit surface (pixman: r8g8b8, the same three bytes per pixel; x8r8g8b8 beside it for
//   reference). Ours blends into it through the device-context capture of a backend whose
//   capture is that surface; a second run goes through the memory backend's capture and
//   write-back of a canvas, the whole cost of drawing on a device context natively.
// Each at full opacity and at 50 % (o = 127; pixman: a solid mask of alpha 127). Both sides blend
// the whole image at (0, 0) into the same destination over and over.
// Rotation: Render at Angle 30 into a host of the work buffer's size (the work buffer, its
// sampling and the blend) beside pixman compositing OVER through a 30-degree transform.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/corpus.h"
#include "bench/pixman_rotation.h"
#include "imaging/c32bppDIB.h"
#include "imaging/dib_backend.h"

namespace tarvix::bench {
namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Distance from (x, y) to a rounded rectangle's edge: negative inside.
double RoundedRectDistance(double x, double y, double left, double top, double right, double bottom, double radius) {
  const double cx = (left + right) / 2, cy = (top + bottom) / 2;
  const double hx = (right - left) / 2 - radius, hy = (bottom - top) / 2 - radius;
  const double qx = std::abs(x - cx) - hx, qy = std::abs(y - cy) - hy;
  const double outside = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0));
  return outside + std::min(std::max(qx, qy), 0.0) - radius;
}

// The skin: a panel with a shadow and a glass strip, a row of round buttons, and a title bar.
void PaintSkin(c32bppDIB& skin) {
  skin.InitializeDIB(kWidth, kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      double alpha = 0;
      double rgb[3] = {0, 0, 0};
      // The panel, with a shadow that fades out over 28 pixels.
      const double panel = RoundedRectDistance(px, py, 96, 64, 736, 576, 24);
      const double shadow = RoundedRectDistance(px - 6, py - 8, 96, 64, 736, 576, 24);
      if (shadow < 28) {
        alpha = 0.45 * Clamp01(1 - std::max(shadow, 0.0) / 28);
      }
      const double cover = Clamp01(0.5 - panel);
      if (cover > 0) {
        const double shade = 0.75 + 0.25 * std::sin(px / 90.0) * std::cos(py / 70.0);
        const double panelRgb[3] = {230 * shade, 226 * shade, 218 * shade};
        // The glass strip lets the background through.
        const double panelAlpha = (py > 300 && py < 380) ? 0.55 : 1.0;
        for (int c = 0; c < 3; ++c) rgb[c] = rgb[c] * (1 - cover) + panelRgb[c] * cover;
        alpha = alpha * (1 - cover * panelAlpha) + cover * panelAlpha;
      }
      // Round buttons along the right, anti-aliased.
      for (int b = 0; b < 5; ++b) {
        const double d = std::hypot(px - 880, py - (120 + 120 * b)) - 44;
        const double c = Clamp01(0.5 - d);
        if (c > 0) {
          rgb[0] = rgb[0] * (1 - c) + 40 * c;
          rgb[1] = rgb[1] * (1 - c) + (120 + 25 * b) * c;
          rgb[2] = rgb[2] * (1 - c) + 220 * c;
          alpha = alpha * (1 - c) + c;
        }
      }
      // A semi-transparent title bar across the top.
      if (py < 40) {
        alpha = alpha * 0.3 + 0.7 * 0.8;
        for (double& channel : rgb) channel = channel * 0.3 + 0.7 * 60;
      }
      const auto a = static_cast<uint32_t>(std::lround(alpha * 255));
      uint8_t* p = skin.Row(y) + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<uint8_t>(static_cast<uint32_t>(std::clamp(rgb[2 - c], 0.0, 255.0)) * a / 255);
      }
      p[3] = static_cast<uint8_t>(a);
    }
  }
}

// Made once, on first use.
c32bppDIB& Skin() {
  static c32bppDIB skin;
  if (skin.Handle() == 0) PaintSkin(skin);
  return skin;
}

// A soft-alpha photo: smooth colour fields with sensor-like noise under a vignette alpha that is
// opaque in the middle and fades to transparent towards the corners (the scaler's photo).
void PaintPhoto(c32bppDIB& photo) {
  photo.InitializeDIB(kWidth, kHeight);
  uint32_t rng = 2463534242u;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      rng ^= rng << 13;
      rng ^= rng >> 17;
      rng ^= rng << 5;
      const double fx = x / 97.0, fy = y / 83.0;
      const double rgb[3] = {128 + 90 * std::sin(fx + 0.7 * std::cos(fy * 0.8)),
                             128 + 80 * std::sin(fy * 1.3 + 0.5 * std::sin(fx * 0.6)),
                             128 + 70 * std::cos((fx + fy) * 0.9)};
      const double dx = x / static_cast<double>(kWidth) - 0.5, dy = y / static_cast<double>(kHeight) - 0.5;
      const auto a = static_cast<uint32_t>(255 * std::clamp(1.6 - 3.2 * std::sqrt(dx * dx + dy * dy), 0.0, 1.0));
      uint8_t* p = photo.Row(y) + static_cast<std::size_t>(x) * 4;
      for (int c = 0; c < 3; ++c) {
        const double straight = std::clamp(rgb[c] + static_cast<double>(rng % 9) - 4.0, 0.0, 255.0);
        p[c] = static_cast<uint8_t>(static_cast<uint32_t>(straight) * a / 255);
      }
      p[3] = static_cast<uint8_t>(a);
    }
  }
}

c32bppDIB& Photo() {
  static c32bppDIB photo;
  if (photo.Handle() == 0) PaintPhoto(photo);
  return photo;
}

// The source of a blend job: the UI skin or the soft-alpha photo.
enum class Picture { kSkin, kPhoto };
c32bppDIB& SourceOf(Picture picture) { return picture == Picture::kSkin ? Skin() : Photo(); }

// Opaque smooth colour fields with a little noise.
void PaintBackground(uint8_t* bits, int32_t width, int32_t height, std::size_t stride, int bytesPerPixel) {
  uint32_t rng = 2463534242u;
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* row = bits + static_cast<std::size_t>(y) * stride;
    for (int32_t x = 0; x < width; ++x) {
      rng ^= rng << 13;
      rng ^= rng >> 17;
      rng ^= rng << 5;
      uint8_t* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytesPerPixel);
      const double fx = x / 97.0, fy = y / 83.0;
      p[0] = static_cast<uint8_t>(128 + 90 * std::sin(fx + 0.7 * std::cos(fy * 0.8)) + (rng % 7));
      p[1] = static_cast<uint8_t>(128 + 80 * std::sin(fy * 1.3) + (rng % 5));
      p[2] = static_cast<uint8_t>(128 + 70 * std::cos((fx + fy) * 0.9));
      if (bytesPerPixel == 4) p[3] = 255;
    }
  }
}

int32_t OpacityByte(int32_t percent) { return percent * 255 / 100; }

pixman_image_t* PixmanOver(const c32bppDIB& image) {
  return PixmanImage(image.BitsPointer(), image.Width(), image.Height(), static_cast<std::size_t>(image.scanWidth()));
}

// A solid mask of the opacity's alpha, or none at full opacity.
pixman_image_t* OpacityMask(int32_t percent) {
  if (percent == 100) return nullptr;
  const auto alpha = static_cast<uint16_t>(OpacityByte(percent) * 257);
  const pixman_color_t color{0, 0, 0, alpha};
  return pixman_image_create_solid_fill(&color);
}

void CountBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kWidth * kHeight * 4);
}

// ---- Into a 32-bit host image.

void HostOurs(benchmark::State& state, int32_t percent, Picture picture) {
  c32bppDIB& skin = SourceOf(picture);
  c32bppDIB host;
  host.InitializeDIB(kWidth, kHeight);
  PaintBackground(host.BitsPointer(), kWidth, kHeight, static_cast<std::size_t>(host.scanWidth()), 4);
  for (auto _ : state) {
    if (!skin.Render(0, 0, 0, 0, 0, 0, 0, 0, 0, percent, true, true, &host)) state.SkipWithError("Render failed");
    benchmark::DoNotOptimize(host.BitsPointer());
  }
  CountBytes(state);
}

// pixman's OVER of the skin at `percent` opacity onto `dst` (released afterwards), whose pixels are at `bits`.
void TimePixmanOver(benchmark::State& state, pixman_image_t* dst, int32_t percent, const void* bits,
                    Picture picture = Picture::kSkin) {
  pixman_image_t* src = PixmanOver(SourceOf(picture));
  pixman_image_t* mask = OpacityMask(percent);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
    benchmark::DoNotOptimize(bits);
  }
  pixman_image_unref(dst);
  if (mask != nullptr) pixman_image_unref(mask);
  pixman_image_unref(src);
  CountBytes(state);
}

void HostPixman(benchmark::State& state, int32_t percent, Picture picture) {
  c32bppDIB host;
  host.InitializeDIB(kWidth, kHeight);
  PaintBackground(host.BitsPointer(), kWidth, kHeight, static_cast<std::size_t>(host.scanWidth()), 4);
  TimePixmanOver(state, PixmanOver(host), percent, host.BitsPointer(), picture);
}

// ---- Into a 24-bit surface.

// 24-bit rows as a device context's capture has them: B, G, R, padded to 4 bytes.
struct Surface24 {
  std::size_t stride = (static_cast<std::size_t>(kWidth) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(stride * kHeight);
  Surface24() { PaintBackground(bytes.data(), kWidth, kHeight, stride, 3); }
};

// A backend whose device-context capture is the surface itself, so that Render blends straight
// into it (as pixman composites straight into its r8g8b8 image); nothing is copied or written back.
class SurfaceBackend final : public ForwardingDibBackend {
 public:
  explicit SurfaceBackend(Surface24& surface) : surface_(surface) {}
  Capture24 CaptureArea24(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height) override {
    if (x != 0 || y != 0 || width != kWidth || height != kHeight) return {};
    return {surface_.bytes.data(), surface_.stride, dc, x, y, width, height, 0};
  }
  void WriteBackArea24(const Capture24&) override {}
  void ReleaseCapture24(Capture24& capture) override { capture.bits = nullptr; }

 private:
  Surface24& surface_;
};

void Surface24Ours(benchmark::State& state, int32_t percent) {
  c32bppDIB& skin = Skin();
  Surface24 surface;
  SurfaceBackend backend(surface);
  InstallDibBackend(&backend);
  constexpr DeviceContext kSurfaceDC = 1;  // the backend answers for any context
  for (auto _ : state) {
    if (!skin.Render(kSurfaceDC, 0, 0, 0, 0, 0, 0, 0, 0, percent)) state.SkipWithError("Render failed");
    benchmark::DoNotOptimize(surface.bytes.data());
  }
  InstallDibBackend(nullptr);
  CountBytes(state);
}

// Through the memory backend: a 32-bit canvas in a device context, captured to 24 bits, blended
// and written back on every call.
void CanvasOurs(benchmark::State& state, int32_t percent) {
  c32bppDIB& skin = Skin();
  c32bppDIB canvas;
  canvas.InitializeDIB(kWidth, kHeight);
  PaintBackground(canvas.BitsPointer(), kWidth, kHeight, static_cast<std::size_t>(canvas.scanWidth()), 4);
  const DeviceContext dc = canvas.LoadDIBinDC(true);
  for (auto _ : state) {
    if (!skin.Render(dc, 0, 0, 0, 0, 0, 0, 0, 0, percent)) state.SkipWithError("Render failed");
    benchmark::DoNotOptimize(canvas.BitsPointer());
  }
  canvas.LoadDIBinDC(false);
  CountBytes(state);
}

void Surface24Pixman(benchmark::State& state, int32_t percent, pixman_format_code_t format) {
  std::vector<uint8_t> pixels;
  int stride = 0;
  if (format == PIXMAN_r8g8b8) {
    Surface24 surface;
    pixels = surface.bytes;
    stride = static_cast<int>(surface.stride);
  } else {
    stride = kWidth * 4;
    pixels.resize(static_cast<std::size_t>(stride) * kHeight);
    PaintBackground(pixels.data(), kWidth, kHeight, static_cast<std::size_t>(stride), 4);
  }
  TimePixmanOver(state,
                 pixman_image_create_bits(format, kWidth, kHeight, reinterpret_cast<uint32_t*>(pixels.data()), stride),
                 percent, pixels.data());
}

// ---- Rotation: Angle 30 into a host of the work buffer's size.

constexpr int32_t kTurn = 30;

int32_t WorkSize() {
  return static_cast<int32_t>(std::nearbyint(std::sqrt(double{kWidth} * kWidth + double{kHeight} * kHeight)));
}

void RotateOurs(benchmark::State& state, bool bilinear) {
  c32bppDIB& skin = Skin();
  const bool wasBilinear = skin.HighQualityInterpolation();
  skin.HighQualityInterpolation(bilinear);
  const int32_t D = WorkSize();
  c32bppDIB host;
  host.InitializeDIB(D, D);
  PaintBackground(host.BitsPointer(), D, D, static_cast<std::size_t>(host.scanWidth()), 4);
  // The work buffer lands at (destX + Width \ 2 - D \ 2, ...) = (0, 0).
  const int32_t x = D / 2 - kWidth / 2, y = D / 2 - kHeight / 2;
  for (auto _ : state) {
    if (!skin.Render(0, x, y, 0, 0, 0, 0, 0, 0, 100, true, true, &host, -1, 0, kTurn)) {
      state.SkipWithError("Render failed");
    }
    benchmark::DoNotOptimize(host.BitsPointer());
  }
  skin.HighQualityInterpolation(wasBilinear);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * D * D);
}

void RotatePixman(benchmark::State& state, bool bilinear) {
  const int32_t D = WorkSize();
  c32bppDIB host;
  host.InitializeDIB(D, D);
  PaintBackground(host.BitsPointer(), D, D, static_cast<std::size_t>(host.scanWidth()), 4);
  pixman_image_t* src = PixmanOver(Skin());
  SetPixmanRotation(src, D, kWidth, kHeight, kTurn);
  pixman_image_set_filter(src, bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_t* dst = PixmanOver(host);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, D, D);
    benchmark::DoNotOptimize(host.BitsPointer());
  }
  pixman_image_unref(dst);
  pixman_image_unref(src);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * D * D);
}

const int kRegistered = [] {
  for (const int32_t percent : {100, 50}) {
    const std::string opacity = "/Opacity" + std::to_string(percent);
    const auto add = [](const std::string& name, auto function, auto... args) {
      benchmark::RegisterBenchmark(name.c_str(), function, args...)->Unit(benchmark::kMicrosecond);
    };
    add("Blend/Host32" + opacity + "/ours", HostOurs, percent, Picture::kSkin);
    add("Blend/Host32" + opacity + "/pixman", HostPixman, percent, Picture::kSkin);
    add("Blend/Host32Photo" + opacity + "/ours", HostOurs, percent, Picture::kPhoto);
    add("Blend/Host32Photo" + opacity + "/pixman", HostPixman, percent, Picture::kPhoto);
    add("Blend/Surface24" + opacity + "/ours", Surface24Ours, percent);
    add("Blend/Surface24" + opacity + "/ours_canvas_dc", CanvasOurs, percent);
    add("Blend/Surface24" + opacity + "/pixman_r8g8b8", Surface24Pixman, percent, PIXMAN_r8g8b8);
    add("Blend/Surface24" + opacity + "/pixman_x8r8g8b8", Surface24Pixman, percent, PIXMAN_x8r8g8b8);
  }
  for (const bool bilinear : {false, true}) {
    const std::string name = std::string("Blend/RenderRotate30/") + (bilinear ? "Bilinear" : "Nearest");
    benchmark::RegisterBenchmark((name + "/ours").c_str(), RotateOurs, bilinear)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/pixman").c_str(), RotatePixman, bilinear)->Unit(benchmark::kMillisecond);
  }
  return 0;
}();

}  // namespace
}  // namespace tarvix::bench
