// PNG encoding: our encoder beside libpng at level 9 with its default (adaptive) filtering, on the
// generated corpus. Both write the same image in the same form: libpng gets the colour type and
// bit depth our encoder chose for the image, with its palette and transparency, and the rows in
// that form (read back from our file), so that the two compress the same pixels. Both get their
// input already in memory (ours the premultiplied buffer) and write the whole file into memory.
// Besides the time, each run records the size of the file it wrote ("png_bytes").
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstring>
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
  c32bppDIB premultiplied;  // what our encoder reads
  // What libpng reads: the form our encoder chose, rows top-down, with PLTE and tRNS.
  uint32_t width = 0, height = 0;
  int bitDepth = 8, colourType = PNG_COLOR_TYPE_RGBA;
  std::vector<uint8_t> rows;
  std::size_t rowBytes = 0;
  std::vector<png_color> palette;
  std::vector<png_byte> paletteAlpha;
  bool hasKey = false;
  png_color_16 key{};
};

// libpng's raw reading (no transformations) of a file in memory, into `input`'s libpng side.
bool ReadRawForm(const std::vector<uint8_t>& file, EncodeInput& input) {
  struct Source {
    const std::vector<uint8_t>* bytes;
    std::size_t at;
  } source{&file, 0};
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &source, [](png_structp p, png_bytep data, png_size_t n) {
    auto* from = static_cast<Source*>(png_get_io_ptr(p));
    if (n > from->bytes->size() - from->at) png_error(p, "short file");
    std::memcpy(data, from->bytes->data() + from->at, n);
    from->at += n;
  });
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  png_get_IHDR(png, info, &width, &height, &input.bitDepth, &input.colourType, nullptr, nullptr, nullptr);
  input.width = width;
  input.height = height;
  input.rowBytes = png_get_rowbytes(png, info);
  input.rows.resize(input.rowBytes * height);
  std::vector<png_bytep> rows(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = input.rows.data() + y * input.rowBytes;
  png_read_image(png, rows.data());
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) != 0) input.palette.assign(palette, palette + entries);
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  png_color_16p key = nullptr;
  if (png_get_tRNS(png, info, &alpha, &alphaCount, &key) != 0) {
    if (input.colourType == PNG_COLOR_TYPE_PALETTE) {
      input.paletteAlpha.assign(alpha, alpha + alphaCount);
    } else {
      input.hasKey = true;
      input.key = *key;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

bool EncodeOurs(const EncodeInput& input, std::vector<uint8_t>& png);

// The corpus image decoded once into both input forms.
const EncodeInput& InputFor(const BenchImage& image) {
  static std::vector<std::unique_ptr<EncodeInput>> inputs(BenchCorpus().size());
  const auto index = static_cast<std::size_t>(&image - BenchCorpus().data());
  if (inputs[index] == nullptr) {
    auto input = std::make_unique<EncodeInput>();
    cPNGparser().LoadStream(image.png, input->premultiplied, 0, image.png.size(), 0);
    std::vector<uint8_t> ours;
    if (input->premultiplied.Handle() == 0 || !EncodeOurs(*input, ours) || !ReadRawForm(ours, *input)) {
      throw std::runtime_error("preparing the encoder benchmark's input failed");
    }
    inputs[index] = std::move(input);
  }
  return *inputs[index];
}

bool EncodeOurs(const EncodeInput& input, std::vector<uint8_t>& png) {
  return cPNGwriter().Encode(input.premultiplied, "", png);
}

// Level 9, in our encoder's colour type and bit depth; filters left to the library's default
// choice.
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
  png_set_IHDR(png, info, input.width, input.height, input.bitDepth, input.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!input.palette.empty()) {
    png_set_PLTE(png, info, input.palette.data(), static_cast<int>(input.palette.size()));
  }
  if (!input.paletteAlpha.empty()) {
    png_set_tRNS(png, info, input.paletteAlpha.data(), static_cast<int>(input.paletteAlpha.size()), nullptr);
  } else if (input.hasKey) {
    png_set_tRNS(png, info, nullptr, 0, &input.key);
  }
  png_write_info(png, info);
  for (uint32_t y = 0; y < input.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(input.rows.data() + y * input.rowBytes));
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
  state.counters["colour_type"] = input.colourType;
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
