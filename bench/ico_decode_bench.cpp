// Icon decoding: an icon whose only entry is a 256x256 PNG, against the same PNG given to the
// PNG decoder alone. The icon decoder adds its header, directory and entry checks and then
// hands the entry to the PNG decoder in place, so the two should cost the same.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
#include <vector>

#include "bench/libpng_memory.h"
#include "imaging/c32bppDIB.h"
#include "imaging/ico_parser.h"
#include "imaging/png_parser.h"

namespace tarvix::bench {
namespace {

constexpr int kSide = 256;

// A 256x256 RGBA PNG written by libpng: smooth colour gradients with a soft round alpha.
std::vector<uint8_t> GeneratedPng() {
  std::vector<uint8_t> pixels(std::size_t{kSide} * kSide * 4);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      uint8_t* p = &pixels[(std::size_t(y) * kSide + std::size_t(x)) * 4];
      const int dx = x - kSide / 2, dy = y - kSide / 2;
      const int distance = (dx * dx + dy * dy) / 64;
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>((x * y) >> 8);
      p[2] = static_cast<uint8_t>(255 - y);
      p[3] = static_cast<uint8_t>(distance > 255 ? 0 : 255 - distance);
    }
  }
  std::vector<uint8_t> file;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  WritePngInto(png, file);
  png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < kSide; ++y) png_write_row(png, &pixels[std::size_t(y) * kSide * 4]);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return file;
}

// The icon: header, one directory entry (width and height 0 = 256, 32 bits), the PNG.
std::vector<uint8_t> IconAround(const std::vector<uint8_t>& png) {
  const auto size = static_cast<uint32_t>(png.size());
  const uint8_t header[22] = {0, 0, 1, 0, 1, 0,  // reserved, type icon, one entry
                              0, 0, 0, 0, 1, 0, 32, 0,
                              uint8_t(size), uint8_t(size >> 8), uint8_t(size >> 16), uint8_t(size >> 24),
                              22, 0, 0, 0};
  std::vector<uint8_t> icon(sizeof header + png.size());
  std::memcpy(icon.data(), header, sizeof header);
  std::memcpy(icon.data() + sizeof header, png.data(), png.size());
  return icon;
}

struct Inputs {
  std::vector<uint8_t> png = GeneratedPng();
  std::vector<uint8_t> icon = IconAround(png);
};
const Inputs& TheInputs() {
  static const Inputs inputs;
  return inputs;
}

void Report(benchmark::State& state, bool decoded) {
  if (!decoded) state.SkipWithError("decode failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSide * kSide * 4);
}

void IcoDecode_Png256Entry(benchmark::State& state) {
  const Inputs& in = TheInputs();
  bool decoded = true;
  for (auto _ : state) {
    c32bppDIB dib;
    cICOparser().LoadStream(in.icon, kSide, kSide, &dib, 0, 0, 32, 0);
    benchmark::DoNotOptimize(dib.BitsPointer());
    decoded = decoded && dib.Handle() != 0 && dib.ImageType() == image_type::kPngIcon;
  }
  Report(state, decoded);
}

void IcoDecode_SamePngAlone(benchmark::State& state) {
  const Inputs& in = TheInputs();
  bool decoded = true;
  for (auto _ : state) {
    c32bppDIB dib;
    cPNGparser().LoadStream(in.png, dib, 0, in.png.size(), 0);
    benchmark::DoNotOptimize(dib.BitsPointer());
    decoded = decoded && dib.Handle() != 0;
  }
  Report(state, decoded);
}

BENCHMARK(IcoDecode_Png256Entry)->Unit(benchmark::kMicrosecond);
BENCHMARK(IcoDecode_SamePngAlone)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarvix::bench
