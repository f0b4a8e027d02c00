// The drop shadow: a box blur of the alpha channel over (2d + 1)^2 pixels, made with running
// column sums, so its cost per pixel must not grow with the depth d. Measured on a generated
// 1024 x 768 skin-like image (an opaque rounded panel with soft edges and a half-transparent
// glow) at depths 2, 4 and 10; the depths should take the same time per pixel. Beside it, pixman
// blurs the same alpha channel (an a8 image) with a separable (2d + 1)-tap box convolution into
// an a8 image of the shadow's size: alpha only, no colouring, and a cost that grows with d.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "codecs/premultiply.h"
#include "imaging/c32bppDIB.h"

namespace tarvix::bench {
namespace {

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;

// Alpha of a rounded panel inset by 40 pixels: opaque inside, a 24-pixel soft edge, and a faint
// glow beyond it; colours premultiplied.
std::unique_ptr<c32bppDIB> SkinImage() {
  auto dib = std::make_unique<c32bppDIB>();
  if (!dib->InitializeDIB(kWidth, kHeight)) return nullptr;
  constexpr double kInset = 40, kRadius = 60, kEdge = 24;
  for (int32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = dib->Row(y);
    for (int32_t x = 0; x < kWidth; ++x) {
      // Distance outside the rounded rectangle (negative inside).
      const double dx = std::max(std::abs(x + 0.5 - kWidth / 2.0) - (kWidth / 2.0 - kInset - kRadius), 0.0);
      const double dy = std::max(std::abs(y + 0.5 - kHeight / 2.0) - (kHeight / 2.0 - kInset - kRadius), 0.0);
      const double outside = std::hypot(dx, dy) - kRadius;
      double a = outside <= -kEdge ? 1.0 : outside >= 0 ? 0.3 * std::exp(-outside / 12) : -outside / kEdge;
      a = std::clamp(a, 0.0, 1.0);
      const auto alpha = static_cast<uint8_t>(std::lround(a * 255));
      uint8_t* p = row + static_cast<std::size_t>(x) * 4;
      p[0] = premul(static_cast<uint8_t>(x & 255), alpha);
      p[1] = premul(static_cast<uint8_t>(y & 255), alpha);
      p[2] = premul(200, alpha);
      p[3] = alpha;
    }
  }
  dib->SetAlpha(true);
  dib->SetImageType(image_type::kPng);
  return dib;
}

const c32bppDIB& Source() {
  static const std::unique_ptr<c32bppDIB> image = SkinImage();
  return *image;
}

// Shadow pixels made per second, and the time per shadow pixel.
void ReportPixels(benchmark::State& state, int64_t pixels) {
  state.SetItemsProcessed(state.iterations() * pixels);
  state.SetBytesProcessed(state.iterations() * int64_t{kWidth} * kHeight * 4);
  state.counters["ns_per_pixel"] = benchmark::Counter(static_cast<double>(state.iterations() * pixels),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CreateDropShadow(benchmark::State& state) {
  const c32bppDIB& source = Source();
  const auto depth = static_cast<int32_t>(state.range(0));
  int64_t pixels = 0;
  for (auto _ : state) {
    const std::unique_ptr<c32bppDIB> shadow = source.CreateDropShadow(depth, 0x404040);
    if (shadow == nullptr) {
      state.SkipWithError("no shadow");
      return;
    }
    benchmark::DoNotOptimize(shadow->BitsPointer());
    pixels = int64_t{shadow->Width()} * shadow->Height();
  }
  ReportPixels(state, pixels);
}
BENCHMARK(BM_CreateDropShadow)->Arg(2)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_PixmanBoxBlurAlpha(benchmark::State& state) {
  const c32bppDIB& source = Source();
  const auto depth = static_cast<int32_t>(state.range(0));
  const int32_t n = 2 * depth + 1;
  // The alpha channel, top row first, rows padded to 4 bytes as pixman wants them.
  const int32_t stride = (kWidth + 3) / 4 * 4;
  std::vector<uint8_t> alpha(static_cast<std::size_t>(stride) * kHeight);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      alpha[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)] = source.Row(y)[x * 4 + 3];
    }
  }
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8, kWidth, kHeight,
                                                 reinterpret_cast<uint32_t*>(alpha.data()), stride);
  // Separable kernel: width, height, no sub-pixel phases, then n taps of 1 / n each way.
  std::vector<pixman_fixed_t> params = {pixman_int_to_fixed(n), pixman_int_to_fixed(n), 0, 0};
  for (int32_t i = 0; i < 2 * n; ++i) params.push_back(pixman_double_to_fixed(1.0 / n));
  if (!pixman_image_set_filter(src, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params.data(),
                               static_cast<int>(params.size()))) {
    pixman_image_unref(src);
    state.SkipWithError("pixman refused the filter");
    return;
  }
  const int32_t outWidth = kWidth + 2 * depth, outHeight = kHeight + 2 * depth;
  const int32_t outStride = (outWidth + 3) / 4 * 4;
  std::vector<uint8_t> out(static_cast<std::size_t>(outStride) * static_cast<std::size_t>(outHeight));
  auto Blur = [&] {
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8, outWidth, outHeight,
                                                   reinterpret_cast<uint32_t*>(out.data()), outStride);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, -depth, -depth, 0, 0, 0, 0, outWidth, outHeight);
    pixman_image_unref(dst);
  };
  // Both compute the same blur (up to rounding): the largest difference from ours is reported.
  Blur();
  const std::unique_ptr<c32bppDIB> ours = source.CreateDropShadow(depth);
  int maxDifference = 0;
  for (int32_t y = 0; y < outHeight; ++y) {
    for (int32_t x = 0; x < outWidth; ++x) {
      const int theirs = out[static_cast<std::size_t>(y) * outStride + static_cast<std::size_t>(x)];
      maxDifference = std::max(maxDifference, std::abs(theirs - ours->Row(y)[x * 4 + 3]));
    }
  }
  state.counters["max_alpha_difference"] = maxDifference;
  for (auto _ : state) {
    Blur();
    benchmark::DoNotOptimize(out.data());
  }
  pixman_image_unref(src);
  const int64_t pixels = int64_t{outWidth} * outHeight;
  ReportPixels(state, pixels);
}
BENCHMARK(BM_PixmanBoxBlurAlpha)->Arg(2)->Arg(4)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarvix::bench
