// PNG decoding: our decoder (through zlib) beside libpng, spng and stb_image, on the generated
// corpus. Every decoder does the same job: the whole file in memory to 8-bit, 4-channel pixels
// in a fresh buffer. Our decoder also premultiplies and stores rows bottom-up.
#include <benchmark/benchmark.h>
#include <png.h>
#include <spng.h>
#include <stb_image.h>

#include <cstring>
#include <memory>

#include "bench/alloc_tracking.h"
#include "bench/corpus.h"
#include "imaging/c32bppDIB.h"
#include "imaging/png_parser.h"
#include "os/zlib_binding.h"

namespace tarvix::bench {
namespace {

bool DecodeOurs(const BenchImage& image) {
  c32bppDIB dib;
  cPNGparser().LoadStream(image.png, dib, 0, image.png.size(), 0);
  benchmark::DoNotOptimize(dib.BitsPointer());
  return dib.Handle() != 0;
}

// The same decoder on a system without a zlib library: the own inflate, no CRC checks.
bool DecodeOursWithoutZlib(const BenchImage& image) {
  SetZlibCandidates({});
  const bool ok = DecodeOurs(image);
  ResetZlibCandidates();
  return ok;
}

struct MemoryReader {
  const std::vector<uint8_t>* bytes;
  std::size_t position = 0;
};

bool DecodeLibpng(const BenchImage& image) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader reader{&image.png};
  std::unique_ptr<uint8_t[]> pixels;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(p));
    std::memcpy(out, r->bytes->data() + r->position, n);
    r->position += n;
  });
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t stride = png_get_rowbytes(png, info);
  const uint32_t height = png_get_image_height(png, info);
  pixels.reset(new uint8_t[stride * height]);
  std::vector<png_bytep> rows(height);
  for (uint32_t y = 0; y < height; ++y) rows[y] = pixels.get() + y * stride;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  benchmark::DoNotOptimize(pixels.get());
  return true;
}

bool DecodeSpng(const BenchImage& image) {
  spng_ctx* ctx = spng_ctx_new(0);
  spng_set_png_buffer(ctx, image.png.data(), image.png.size());
  std::size_t size = 0;
  bool ok = spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
  std::unique_ptr<uint8_t[]> pixels(new uint8_t[size]);
  ok = ok && spng_decode_image(ctx, pixels.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
  spng_ctx_free(ctx);
  benchmark::DoNotOptimize(pixels.get());
  return ok;
}

bool DecodeStb(const BenchImage& image) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(image.png.data(), static_cast<int>(image.png.size()), &w, &h, &channels, 4);
  benchmark::DoNotOptimize(pixels);
  const bool ok = pixels != nullptr;
  stbi_image_free(pixels);
  return ok;
}

using Decoder = bool (*)(const BenchImage&);

void RunDecode(benchmark::State& state, const BenchImage& image, Decoder decode) {
  if (!decode(image)) {
    state.SkipWithError("decode failed");
    return;
  }
  // Peak heap of one decode, beyond what was in use before (the input is already there).
  const std::size_t before = BytesInUse();
  ResetPeak();
  decode(image);
  const double peak = static_cast<double>(PeakBytes() - before);
  for (auto _ : state) decode(image);
  const double output = static_cast<double>(image.width) * image.height * 4;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(output));
  state.counters["peak_MiB"] = peak / (1 << 20);
  // What a decode may hold besides its input: the output and 256 KiB.
  const double budget = output + 256 * 1024;
  state.counters["peak_minus_budget_KiB"] = (peak - budget) / 1024;
}

const int kRegistered = [] {
  const std::pair<const char*, Decoder> decoders[] = {
      {"ours", DecodeOurs}, {"ours_without_zlib", DecodeOursWithoutZlib}, {"libpng", DecodeLibpng}, {"spng", DecodeSpng}, {"stb_image", DecodeStb}};
  for (const BenchImage& image : BenchCorpus()) {
    for (const auto& [name, decode] : decoders) {
      benchmark::RegisterBenchmark(("PngDecode/" + image.name + "/" + name).c_str(),
                                   [&image, decode = decode](benchmark::State& s) { RunDecode(s, image, decode); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace tarvix::bench
