// Resampling: ScaleImage beside pixman on a generated 1024 x 768 photo-like image with soft alpha
// (premultiplied B, G, R, A: pixman's a8r8g8b8 on a little-endian machine), nearest neighbour and
// bilinear, doubled and halved, plus factors that are not powers of two. Both sides write a whole
// new image of the target size; pixman composites with PIXMAN_OP_SRC and edge padding, its
// fastest set-up for a plain resize. RotateInto's 30-degree turn stands beside pixman's bilinear
// transform of the same turn and size. Throughput counts the bytes written.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "bench/corpus.h"
#include "bench/pixman_rotation.h"
#include "imaging/pixel_ops.h"

namespace tarvix::bench {
namespace {

using pixel_ops::PixelBlock;
using pixel_ops::PixelView;

constexpr int32_t kWidth = 1024;
constexpr int32_t kHeight = 768;

// Smooth colour fields with noise and a vignette alpha that fades to transparent at the corners.
const PixelBlock& Photo() {
  static const PixelBlock block = [] {
    PixelBlock b;
    b.Allocate(kWidth, kHeight);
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
        const double alpha = 255 * std::clamp(1.6 - 3.2 * std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
        const auto a = static_cast<uint32_t>(alpha);
        uint8_t* p = b.View().Pixel(x, y);
        for (int c = 0; c < 3; ++c) {
          const double straight = std::clamp(rgb[c] + static_cast<double>(rng % 9) - 4.0, 0.0, 255.0);
          p[c] = static_cast<uint8_t>(static_cast<uint32_t>(straight) * a / 255);
        }
        p[3] = static_cast<uint8_t>(a);
      }
    }
    return b;
  }();
  return block;
}

struct Job {
  const char* name;
  double factor;
  bool bilinear;
};

void ScaleOurs(benchmark::State& state, Job job) {
  const PixelBlock& photo = Photo();
  PixelBlock source = photo;  // a private copy: the views below are writable
  const auto W = static_cast<int32_t>(std::lround(kWidth * job.factor));
  const auto H = static_cast<int32_t>(std::lround(kHeight * job.factor));
  for (auto _ : state) {
    int32_t destWidth = W, destHeight = H;
    float light = 0;
    PixelBlock out;
    const bool ok = pixel_ops::ScaleImage(source.View(), 0, 0, destWidth, destHeight, job.bilinear, light, out);
    benchmark::DoNotOptimize(out.bytes.data());
    if (!ok) state.SkipWithError("ScaleImage failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * W * H * 4);
}

// The overload that writes into an existing image, as pixman does.
void ScaleOursIntoTarget(benchmark::State& state, Job job) {
  PixelBlock source = Photo();
  const auto W = static_cast<int32_t>(std::lround(kWidth * job.factor));
  const auto H = static_cast<int32_t>(std::lround(kHeight * job.factor));
  PixelBlock target;
  target.Allocate(W, H);
  for (auto _ : state) {
    const bool ok = pixel_ops::ScaleImage(source.View(), target.View(), job.bilinear);
    benchmark::DoNotOptimize(target.bytes.data());
    if (!ok) state.SkipWithError("ScaleImage failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * W * H * 4);
}

pixman_image_t* PixmanImage(PixelBlock& block) {
  return bench::PixmanImage(block.bytes.data(), block.width, block.height, static_cast<std::size_t>(block.width) * 4);
}

// Composites `src` (transform and filter set) into a fresh W x H image per iteration, then
// releases `src`.
void CompositeLoop(benchmark::State& state, pixman_image_t* src, int32_t W, int32_t H) {
  for (auto _ : state) {
    PixelBlock out;
    out.Allocate(W, H);
    pixman_image_t* dst = PixmanImage(out);
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
    pixman_image_unref(dst);
    benchmark::DoNotOptimize(out.bytes.data());
  }
  pixman_image_unref(src);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * W * H * 4);
}

void ScalePixman(benchmark::State& state, Job job) {
  PixelBlock source = Photo();
  const auto W = static_cast<int32_t>(std::lround(kWidth * job.factor));
  const auto H = static_cast<int32_t>(std::lround(kHeight * job.factor));
  pixman_image_t* src = PixmanImage(source);
  pixman_transform_t transform;
  pixman_transform_init_scale(&transform, pixman_double_to_fixed(static_cast<double>(kWidth) / W),
                              pixman_double_to_fixed(static_cast<double>(kHeight) / H));
  pixman_image_set_transform(src, &transform);
  pixman_image_set_filter(src, job.bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  CompositeLoop(state, src, W, H);
}

// ---- A 30-degree turn of the whole image at scale 1 into its D x D work buffer.
constexpr int32_t kTurn = 30;

int32_t WorkSize() { return static_cast<int32_t>(std::lround(std::sqrt(double{kWidth} * kWidth + double{kHeight} * kHeight))); }

void RotateOurs(benchmark::State& state, bool bilinear) {
  PixelBlock source = Photo();
  const int32_t D = WorkSize();
  for (auto _ : state) {
    PixelBlock work;
    work.Allocate(D, D);
    pixel_ops::RotateInto(source.View(), work.View(), 1.0, 1.0, kTurn, bilinear);
    benchmark::DoNotOptimize(work.bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * D * D * 4);
}

void RotatePixman(benchmark::State& state, bool bilinear) {
  PixelBlock source = Photo();
  const int32_t D = WorkSize();
  pixman_image_t* src = PixmanImage(source);
  SetPixmanRotation(src, D, kWidth, kHeight, kTurn);
  pixman_image_set_filter(src, bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  CompositeLoop(state, src, D, D);
}

const int kRegistered = [] {
  const Job jobs[] = {
      {"Nearest/Up2x", 2.0, false},     {"Nearest/Down0.5x", 0.5, false},
      {"Bilinear/Up2x", 2.0, true},     {"Bilinear/Down0.5x", 0.5, true},
      {"Nearest/Up1.37x", 1.37, false}, {"Nearest/Down0.61x", 0.61, false},
      {"Bilinear/Up1.37x", 1.37, true}, {"Bilinear/Down0.61x", 0.61, true},
  };
  for (const Job& job : jobs) {
    const std::string name = std::string("Scale/") + job.name;
    benchmark::RegisterBenchmark((name + "/ours").c_str(), ScaleOurs, job)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/ours_into_target").c_str(), ScaleOursIntoTarget, job)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((name + "/pixman").c_str(), ScalePixman, job)->Unit(benchmark::kMillisecond);
  }
  // RotateInto alone (the whole rotated Render is measured with the blender).
  for (const auto& [name, bilinear] : {std::pair{"RotateInto30/Nearest", false}, std::pair{"RotateInto30/Bilinear", true}}) {
    for (const auto& [side, run] : {std::pair{"/ours", &RotateOurs}, std::pair{"/pixman", &RotatePixman}}) {
      benchmark::RegisterBenchmark((std::string(name) + side).c_str(), run, bilinear)->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace tarvix::bench
