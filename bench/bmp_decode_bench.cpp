// BMP decoding: our decoder beside stb_image on generated bitmaps of 2 to 4 megapixels, written
// by the setup below. Both do the same job: the whole file in memory to 8-bit, 4-channel pixels
// in a fresh buffer. Ours also stores rows bottom-up and judges the fourth byte of 32-bit pixels.
#include <benchmark/benchmark.h>
#include <stb_image.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/bmp_parser.h"
#include "imaging/c32bppDIB.h"

namespace tarvix::bench {
namespace {

// One generated test file: the name goes into the benchmark label, the dimensions into the byte
// count, and file holds the complete BMP.
struct BmpImage {
  std::string name;
  int width = 0, height = 0;
  std::vector<uint8_t> file;
};

// Little-endian, as BMP header fields are stored.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// A photo-like picture (smooth waves and a little noise), bottom-up, 40-byte header, BI_RGB.
// alphaMode for 32-bit: 0 = the fourth byte left 0 (the usual writer), 1 = soft straight alpha.
BmpImage MakeBmp(std::string name, int width, int height, int bits, int alphaMode) {
  BmpImage image{std::move(name), width, height, {}};
  // Rows are padded to a multiple of 4 bytes: 1920 pixels at 24 bits give (46080 + 31) / 32 * 4 =
  // 5760 bytes.
  const uint32_t stride = (static_cast<uint32_t>(width) * static_cast<uint32_t>(bits) + 31) / 32 * 4;
  const uint32_t pixelBytes = stride * static_cast<uint32_t>(height);
  std::vector<uint8_t>& b = image.file;
  // 14-byte file header: signature, file size, reserved word, and the pixel offset 54 = 14 + 40.
  b = {'B', 'M'};
  Put32(b, 54 + pixelBytes);
  Put32(b, 0);
  Put32(b, 54);
  // 40-byte info header: a positive height stores rows bottom-up, compression 0 is BI_RGB, 2835
  // pixels per metre is about 72 dpi, and the palette counts are zero.
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(width));
  Put32(b, static_cast<uint32_t>(height));
  Put16(b, 1);
  Put16(b, static_cast<uint32_t>(bits));
  Put32(b, 0);
  Put32(b, pixelBytes);
  Put32(b, 2835);
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  // Zero-filled, so the row padding and, in alphaMode 0, the fourth byte of 32-bit pixels stay 0.
  b.resize(54 + pixelBytes, 0);
  uint32_t noise = 12345;
  for (int y = 0; y < height; ++y) {
    uint8_t* row = b.data() + 54 + static_cast<std::size_t>(stride) * static_cast<std::size_t>(y);
    for (int x = 0; x < width; ++x) {
      // Linear congruential step; jitter takes its top 3 bits, so 0 to 7 is added to each channel.
      noise = noise * 1664525u + 1013904223u;
      const double fx = x / static_cast<double>(width), fy = y / static_cast<double>(height);
      const int jitter = static_cast<int>(noise >> 29);
      uint8_t* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bits / 8);
      p[0] = static_cast<uint8_t>(127 + 120 * std::sin(fx * 9 + fy * 3) + jitter);
      p[1] = static_cast<uint8_t>(127 + 120 * std::sin(fy * 7 - fx * 2) + jitter);
      p[2] = static_cast<uint8_t>(127 + 120 * std::cos((fx + fy) * 5) + jitter);
      if (bits == 32 && alphaMode == 1) {
        const double d = std::hypot(fx - 0.5, fy - 0.5) * 2.4;
        // Alpha is 255 within about 0.083 of the centre (d up to 0.2) and falls to 0 at distance
        // 0.5, so the corners are transparent; colours are not premultiplied.
        p[3] = static_cast<uint8_t>(255 * std::max(0.0, std::min(1.0, 1.2 - d)));
      }
    }
  }
  return image;
}

const std::vector<BmpImage>& BmpCorpus() {
  // Built on the first call and kept; the registered lambdas hold references to these entries, so
  // the vector must not change afterwards.
  static const std::vector<BmpImage> corpus = [] {
    std::vector<BmpImage> images;
    images.push_back(MakeBmp("rgb24_1920x1080", 1920, 1080, 24, 0));
    images.push_back(MakeBmp("rgb24_2048x1536", 2048, 1536, 24, 0));
    images.push_back(MakeBmp("rgb32_2048x1536", 2048, 1536, 32, 0));
    images.push_back(MakeBmp("rgb32_softalpha_2048x1536", 2048, 1536, 32, 1));
    return images;
  }();
  return corpus;
}

bool DecodeOurs(const BmpImage& image) {
  c32bppDIB dib;
  // The whole file buffer is handed over, from offset 0 to its size, and decoded into a fresh DIB
  // on each call.
  const bool ok = cBMPparser().LoadStream(image.file, dib, 0, image.file.size());
  benchmark::DoNotOptimize(dib.BitsPointer());
  return ok;
}

bool DecodeStb(const BmpImage& image) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(image.file.data(), static_cast<int>(image.file.size()), &w, &h, &channels, 4);
  benchmark::DoNotOptimize(pixels);
  const bool ok = pixels != nullptr;
  stbi_image_free(pixels);
  return ok;
}

using Decoder = bool (*)(const BmpImage&);

void RunDecode(benchmark::State& state, const BmpImage& image, Decoder decode) {
  // One decode before timing, so a decoder that fails is reported instead of timed.
  if (!decode(image)) {
    state.SkipWithError("decode failed");
    return;
  }
  for (auto _ : state) decode(image);
  // Counted as 4-byte output pixels, not file bytes, so 24-bit and 32-bit files and both decoders
  // compare on the same measure.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.width * image.height * 4);
}

const int kRegistered = [] {
  const std::pair<const char*, Decoder> decoders[] = {{"ours", DecodeOurs}, {"stb_image", DecodeStb}};
  for (const BmpImage& image : BmpCorpus()) {
    for (const auto& [name, decode] : decoders) {
      // decode = decode copies the structured binding, which a C++17 lambda cannot capture
      // directly; image is captured by reference into the static corpus.
      benchmark::RegisterBenchmark(("BmpDecode/" + image.name + "/" + name).c_str(),
                                   [&image, decode = decode](benchmark::State& s) { RunDecode(s, image, decode); })
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace tarvix::bench
