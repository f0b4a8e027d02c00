// The bilinear scaler's certified path (imaging/resample.cpp) against the rule itself on many
// millions of samples: random images (random bytes, flat patches, opaque and transparent runs,
// colour bytes that tie across neighbours) scaled to random sizes, so that the fractional weights
// take arbitrary double values, with and without the AVX2 kernels. Every output byte must equal
// the floor of the rule's double sum. A separate program, as it runs for a few seconds: ctest runs
// it in the optimised native build; `bilinear_exactness N` checks at least N samples (default
// 20 million). The rotation's AVX2 sampler (four samples a lane each) is then compared with the
// plain sampler, which the unit tests hold to the rule, on at least N more samples of random
// images turned by random angles at random scales.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "imaging/blend_simd.h"
#include "imaging/pixel_ops.h"

namespace {

using tarvix::pixel_ops::PixelBlock;

// The rule: row y0 first, then y0 + 1; column x0 first; the last column and the top row alone;
// the floor of the double sum (terms of weight 0 add nothing).
uint8_t Rule(const PixelBlock& b, double xs, double ys, int c) {
  const auto x0 = static_cast<int32_t>(xs);
  const auto y0 = static_cast<int32_t>(ys);
  const double fx = xs - x0, fy = ys - y0;
  const bool lastColumn = x0 == b.width - 1, topRow = y0 == b.height - 1;
  const double wx[2] = {lastColumn ? 1.0 : 1 - fx, lastColumn ? 0.0 : fx};
  const double wy[2] = {topRow ? 1.0 : 1 - fy, topRow ? 0.0 : fy};
  const int32_t xi[2] = {x0, lastColumn ? x0 : x0 + 1};
  const int32_t yi[2] = {y0, topRow ? y0 : y0 + 1};
  double sum = 0;
  bool first = true;
  for (int r = 0; r < 2; ++r) {
    for (int k = 0; k < 2; ++k) {
      const double w = wx[k] * wy[r];
      const double v = b.bytes[(static_cast<std::size_t>(yi[r]) * b.width + xi[k]) * 4 + c];
      sum = first ? w * v : sum + w * v;
      first = false;
    }
  }
  return static_cast<uint8_t>(sum);
}

// Random content with many ties: patches of one pixel, runs of opaque and transparent pixels,
// premultiplied noise, and now and then colour bytes above their alpha.
PixelBlock RandomImage(std::mt19937& rng, int32_t w, int32_t h) {
  PixelBlock b;
  b.Allocate(w, h);
  std::uniform_int_distribution<int> byte(0, 255);
  uint8_t patch[4] = {0, 0, 0, 0};
  int kind = 0;
  for (std::size_t p = 0; p < b.bytes.size(); p += 4) {
    if (byte(rng) < 40) {
      kind = byte(rng) % 5;
      const int a = byte(rng) % 3 == 0 ? 255 : byte(rng);
      for (int c = 0; c < 3; ++c) patch[c] = static_cast<uint8_t>(a == 0 ? 0 : byte(rng) % (a + 1));
      patch[3] = static_cast<uint8_t>(a);
    }
    for (int c = 0; c < 4; ++c) {
      uint8_t v = patch[c];
      if (kind == 1) v = static_cast<uint8_t>(byte(rng));
      if (kind == 2 && c < 3) v = static_cast<uint8_t>(patch[3] == 0 ? 0 : byte(rng) % (patch[3] + 1));
      if (kind == 3) v = c == 3 ? 255 : static_cast<uint8_t>(std::min(255, patch[c] + byte(rng) % 3));
      b.bytes[p + static_cast<std::size_t>(c)] = v;
    }
  }
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const long long wanted = argc > 1 ? std::atoll(argv[1]) : 20000000LL;
  std::mt19937 rng(20261214);
  long long samples = 0, wrong = 0, images = 0;
  while (samples < wanted) {
    const bool wide = (images % 2) == 0;
    tarvix::blend_simd::UseWideKernels(wide);
    std::uniform_int_distribution<int32_t> size(1, 90);
    const int32_t sw = size(rng), sh = size(rng);
    PixelBlock source = RandomImage(rng, sw, sh);
    std::uniform_int_distribution<int32_t> target(1, 700);
    const int32_t W = target(rng), H = target(rng);
    const int32_t destX = rng() % 4 == 0 ? -static_cast<int32_t>(rng() % static_cast<uint32_t>(W)) : 0;
    int32_t destWidth = W, destHeight = H;
    float light = 0;
    PixelBlock out;
    if (!tarvix::pixel_ops::ScaleImage(source.View(), destX, 0, destWidth, destHeight, true, light, out)) {
      std::printf("ScaleImage refused %dx%d -> %dx%d\n", sw, sh, W, H);
      return 1;
    }
    const double rx = static_cast<double>(sw) / W, ry = static_cast<double>(sh) / H;
    const int32_t cx = destX < 0 ? -destX : 0;
    for (int32_t y = 0; y < out.height; ++y) {
      for (int32_t i = 0; i < out.width; ++i) {
        const double xs = (cx + i) * rx, ys = y * ry;
        for (int c = 0; c < 4; ++c) {
          const uint8_t got = out.bytes[(static_cast<std::size_t>(y) * out.width + i) * 4 + c];
          if (got != Rule(source, xs, ys, c) && ++wrong <= 10) {
            std::printf("%dx%d -> %dx%d (%s): pixel (%d, %d) channel %d is %d, the rule gives %d\n", sw, sh, W, H,
                        wide ? "wide" : "narrow", i, y, c, got, Rule(source, xs, ys, c));
          }
        }
        ++samples;
      }
    }
    ++images;
  }
  tarvix::blend_simd::UseWideKernels(true);
  std::printf("bilinear_exactness: %lld samples of %lld images, %lld bytes differ from the rule\n", samples, images,
              wrong);
  if (!tarvix::blend_simd::WideKernelsAvailable()) return wrong == 0 ? 0 : 1;

  long long turned = 0, turns = 0, differ = 0;
  while (turned < wanted) {
    std::uniform_int_distribution<int32_t> size(1, 120);
    const int32_t sw = size(rng), sh = size(rng);
    PixelBlock source = RandomImage(rng, sw, sh);
    std::uniform_real_distribution<double> scale(0.3, 3.0);
    const double sx = turns % 3 == 0 ? 1.0 : scale(rng), sy = turns % 3 == 0 ? 1.0 : scale(rng);
    std::uniform_int_distribution<int32_t> angle(-400, 400);
    const int32_t degrees = angle(rng);
    const int32_t D = static_cast<int32_t>(
        std::lround(std::sqrt(sw * sx * sw * sx + sh * sy * sh * sy))) + static_cast<int32_t>(rng() % 5);
    PixelBlock wide, plain;
    if (!wide.Allocate(D, D) || !plain.Allocate(D, D)) return 1;
    tarvix::pixel_ops::RotateInto(source.View(), wide.View(), sx, sy, degrees, true);
    tarvix::blend_simd::UseWideKernels(false);
    tarvix::pixel_ops::RotateInto(source.View(), plain.View(), sx, sy, degrees, true);
    tarvix::blend_simd::UseWideKernels(true);
    for (std::size_t k = 0; k < wide.bytes.size(); ++k) {
      if (wide.bytes[k] != plain.bytes[k] && ++differ <= 10) {
        std::printf("%dx%d turned %d at %g x %g into %d: byte %zu is %d, the plain sampler gives %d\n", sw, sh,
                    degrees, sx, sy, D, k, wide.bytes[k], plain.bytes[k]);
      }
    }
    turned += static_cast<long long>(D) * D;
    ++turns;
  }
  std::printf("bilinear_exactness: %lld rotation samples of %lld turns, %lld bytes differ from the plain sampler\n",
              turned, turns, differ);
  return wrong == 0 && differ == 0 ? 0 : 1;
}
