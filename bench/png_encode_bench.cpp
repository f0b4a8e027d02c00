// PNG encoding: our encoder beside libpng at level 9 with its default (adaptive) filtering, on the
// generated corpus. Both get the image already in memory in their own input form (ours the
// premultiplied buffer, libpng straight 8-bit RGBA rows) and write the whole file into memory.
// Besides the time, each run records the size of the file it wrote ("png_bytes").
#include <benchmark/benchmark.h>
#include <png.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/corpus.h"
#include "bench/libpng_memory.h"
#include "imaging/c32bppDIB.h"
#include "imaging/png_parser.h"
#include "imaging/png_writer.h"

namespace tarvix::bench {
namespace {

struct EncodeInput {
  c32bppDIB premultiplied;     // what our encoder reads
  std::vector<uint8_t> rgba;   // what libpng reads: straight RGBA, rows top-down
  uint32_t width = 0, height = 0;
};

// The corpus image decoded once into both input forms.
const EncodeInput& InputFor(const BenchImage& image) {
  static std::vector<std::unique_ptr<EncodeInput>> inputs(BenchCorpus().size());
  const auto index = static_cast<std::size_t>(&image - BenchCorpus().data());
  if (inputs[index] == nullptr) {
    auto input = std::make_unique<EncodeInput>();
    cPNGparser().LoadStream(image.png, input->premultiplied, 0, image.png.size(), 0);
    png_image reader{};
    reader.version = PNG_IMAGE_VERSION;
    if (input->premultiplied.Handle() == 0 ||
        !png_image_begin_read_from_memory(&reader, image.png.data(), image.png.size())) {
      throw std::runtime_error("decoding the encoder benchmark's input failed");
    }
    reader.format = PNG_FORMAT_RGBA;
    input->rgba.resize(PNG_IMAGE_SIZE(reader));
    if (!png_image_finish_read(&reader, nullptr, input->rgba.data(), 0, nullptr)) {
      throw std::runtime_error("decoding the encoder benchmark's input failed");
    }
    input->width = reader.width;
    input->height = reader.height;
    inputs[index] = std::move(input);
  }
  return *inputs[index];
}

bool EncodeOurs(const EncodeInput& input, std::vector<uint8_t>& png) {
  return cPNGwriter().Encode(input.premultiplied, "", png);
}

// 8-bit RGBA at level 9; filters left to the library's default choice.
bool EncodeLibpng(const EncodeInput& input, std::vector<uint8_t>& out) {
  out.clear();
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  WritePngInto(png, out);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, input.width, input.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{input.width} * 4;
  for (uint32_t y = 0; y < input.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(input.rgba.data() + y * stride));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

using Encoder = bool (*)(const EncodeInput&, std::vector<uint8_t>&);

void RunEncode(benchmark::State& state, const BenchImage& image, Encoder encode) {
  const EncodeInput& input = InputFor(image);
  std::vector<uint8_t> png;
  for (auto _ : state) {
    if (!encode(input, png)) {
      state.SkipWithError("encode failed");
      return;
    }
    benchmark::DoNotOptimize(png.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.width * image.height * 4);
  state.counters["png_bytes"] = static_cast<double>(png.size());
}

const int kRegistered = [] {
  const std::pair<const char*, Encoder> encoders[] = {{"ours", EncodeOurs}, {"libpng_level9", EncodeLibpng}};
  for (const BenchImage& image : BenchCorpus()) {
    for (const auto& [name, encode] : encoders) {
      benchmark::RegisterBenchmark(("PngEncode/" + image.name + "/" + name).c_str(),
                                   [&image, encode = encode](benchmark::State& s) { RunEncode(s, image, encode); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace tarvix::bench
