// GIF decoding: our decoder beside giflib on generated images (made with giflib's encoder in the
// setup, deterministic). Both do the same job: the first image of the file in memory to 8-bit,
// 4-channel pixels in a fresh buffer, the transparent index fully transparent. giflib reads
// record by record to palette indices (de-interlacing as it goes), then maps them through the
// colour table; ours writes premultiplied pixels bottom-up.
#include <benchmark/benchmark.h>
#include <gif_lib.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "imaging/c32bppDIB.h"
#include "imaging/gif_parser.h"

namespace tarvix::bench {
namespace {

// Holds one encoded test file and its expected size; `name` is the key the registered benchmarks
// use to find their image in the corpus.
struct GifBenchImage {
  std::string name;
  int width = 0, height = 0;
  std::vector<uint8_t> gif;
};

// The inputs to `Encode`, one per generated image.
struct GifRecipe {
  const char* name;
  int width, height;
  bool flat;         // UI-like flat drawing; otherwise a dithered photo-like picture
  bool interlaced;
  bool transparent;  // index 0 is transparent (the UI drawing's gutters use it)
};

// Each recipe is registered once per decoder; names must be unique, because each benchmark looks
// its image up by name.
constexpr GifRecipe kSpecs[] = {
    {"photo_dithered_2mp", 1600, 1200, false, false, false},
    {"ui_flat_2mp", 1600, 1200, true, false, false},
    {"photo_dithered_interlaced_1mp", 1280, 800, false, true, false},
    {"ui_transparent_2mp", 1600, 1200, true, false, true},
};

// A 6 x 6 x 6 colour cube (entries 0..215) and 40 greys: 256 entries.
std::vector<GifColorType> CubePalette() {
  // Cube levels are 0, 51, ..., 255, so entry 0 is black; the greys run 10, 16, ..., 244 (i = 39
  // gives 244) and fill entries 216..255.
  std::vector<GifColorType> colours;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) colours.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
  for (int i = 0; i < 40; ++i) colours.push_back({uint8_t(i * 6 + 10), uint8_t(i * 6 + 10), uint8_t(i * 6 + 10)});
  return colours;
}

// Levels must each be 0..5; for example (1, 2, 5) gives 36 + 12 + 5 = 53.
uint8_t CubeIndex(int r, int g, int b) { return static_cast<uint8_t>(r * 36 + g * 6 + b); }

// Photo-like: smooth colour fields from a few sine waves, ordered-dithered onto the cube.
uint8_t PhotoIndex(int x, int y) {
  // A 4 x 4 ordered-dither matrix holding 0..15 once each.
  static constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const double fx = x / 97.0, fy = y / 83.0;
  const double rgb[3] = {
      128 + 90 * std::sin(fx + 0.7 * std::cos(fy * 0.8)) + 30 * std::sin(fx * 3.1 + fy * 2.3),
      128 + 80 * std::sin(fy * 1.3 + 0.5 * std::sin(fx * 0.6)) + 25 * std::cos(fx * 2.2 - fy * 1.7),
      128 + 70 * std::cos((fx + fy) * 0.9) + 35 * std::sin(fx * 1.9 * std::cos(fy * 0.3))};
  // The threshold lies strictly between 0 and 1, from 0.5 / 16 to 15.5 / 16.
  const double threshold = (kBayer[y & 3][x & 3] + 0.5) / 16.0;
  int level[3];
  for (int c = 0; c < 3; ++c) {
    // Clamping to 0..255 and dividing by 51 gives 0..5. For example, 140 gives 2.745; with a
    // threshold of 0.28 that floors to level 3. The `min(5)` stops 5 plus a threshold from
    // reaching 6.
    const double v = std::fmin(std::fmax(rgb[c], 0.0), 255.0) / 51.0;
    level[c] = std::min(5, static_cast<int>(std::floor(v + threshold)));
  }
  return CubeIndex(level[0], level[1], level[2]);
}

// Flat UI-like: panels, buttons, text-like strokes; the gutters are index 0.
uint8_t UiIndex(int x, int y) {
  // The picture is tiled in 160 x 60 cells; x = 165 gives cellX 1 and lx 5.
  const int cellX = x / 160, cellY = y / 60;
  const int lx = x % 160, ly = y % 60;
  static const uint8_t colours[6] = {CubeIndex(5, 5, 5), CubeIndex(1, 2, 5), CubeIndex(4, 4, 4),
                                     CubeIndex(0, 0, 1), CubeIndex(5, 1, 1), CubeIndex(1, 4, 2)};
  // Gutters (the left 4 columns and top 3 rows of each cell) are index 0, which the transparent
  // recipe marks clear.
  if (lx < 4 || ly < 3) return 0;
  // Only cells where (cellX + cellY) % 3 == 0 get a button.
  const bool button = lx > 12 && lx < 148 && ly > 10 && ly < 50 && ((cellX + cellY) % 3 == 0);
  const bool stroke = button && ly > 24 && ly < 36 && (lx / 6) % 3 != 2 && lx > 30 && lx < 130;
  if (stroke) return colours[0];
  if (button) return colours[1 + (cellX + 2 * cellY) % 5];
  // Because 7 is odd, this tests the parity of cellX + cellY, giving a checkerboard of white (215)
  // and light grey (172) cells.
  return colours[(cellX * 7 + cellY) % 2 == 0 ? 0 : 2];
}

// giflib's write callback. UserData is the vector given to `EGifOpen`; returning `length` reports
// every byte written.
int WriteToVector(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// The image rows in the order a file stores them (GIF89a's four interlace passes when
// interlaced).
std::vector<int> StoredRowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  // GIF89a passes start at rows 0, 4, 2, 1 with steps 8, 8, 4, 2; height 10 gives 0, 8, 4, 2, 6,
  // 1, 3, 5, 7, 9. The encoder and the giflib reader both use this order, so each row lands at its
  // own y.
  static constexpr int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int y = kStart[pass]; y < height; y += kStep[pass]) rows.push_back(y);
  return rows;
}

GifBenchImage Encode(const GifRecipe& recipe) {
  GifBenchImage image{recipe.name, recipe.width, recipe.height, {}};
  int error = 0;
  // Output bytes arrive through `WriteToVector` into `image.gif`.
  GifFileType* gif = EGifOpen(&image.gif, WriteToVector, &error);
  if (gif == nullptr) throw std::runtime_error("EGifOpen failed");
  // `true` asks for a GIF89 file, which the graphics control extension needs.
  EGifSetGifVersion(gif, true);
  std::vector<GifColorType> colours = CubePalette();
  ColorMapObject* map = GifMakeMapObject(256, colours.data());
  // Colour resolution 8, background index 0, the 256-entry global map; `map` is freed only after
  // the file is closed.
  bool ok = EGifPutScreenDesc(gif, recipe.width, recipe.height, 8, 0, map) == GIF_OK;
  if (recipe.transparent) {
    const GifByteType control[4] = {0x01, 0, 0, 0};  // transparent flag, no delay, index 0
    ok = ok && EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
  }
  // No local map, so readers fall back to the global one.
  ok = ok && EGifPutImageDesc(gif, 0, 0, recipe.width, recipe.height, recipe.interlaced, nullptr) == GIF_OK;
  std::vector<GifPixelType> line(static_cast<std::size_t>(recipe.width));
  for (int y : StoredRowOrder(recipe.height, recipe.interlaced)) {
    for (int x = 0; x < recipe.width; ++x) line[static_cast<std::size_t>(x)] = recipe.flat ? UiIndex(x, y) : PhotoIndex(x, y);
    // After a failure, `ok &&` stops further writes, but the loop still runs to the end.
    ok = ok && EGifPutLine(gif, line.data(), recipe.width) == GIF_OK;
  }
  // Close comes first in the expression, so it always runs and releases the handle even after an
  // earlier failure.
  ok = EGifCloseFile(gif, &error) == GIF_OK && ok;
  GifFreeMapObject(map);
  // This throws out of `GifCorpus`'s static initializer.
  if (!ok) throw std::runtime_error("encoding the GIF benchmark images failed");
  return image;
}

const std::vector<GifBenchImage>& GifCorpus() {
  // Built on the first call, inside a benchmark but before its timed loop; every later benchmark
  // reuses the same bytes.
  static const std::vector<GifBenchImage> corpus = [] {
    std::vector<GifBenchImage> images;
    for (const GifRecipe& recipe : kSpecs) images.push_back(Encode(recipe));
    return images;
  }();
  return corpus;
}

bool DecodeOurs(const GifBenchImage& image) {
  c32bppDIB dib;
  // The return value is not checked here; success is judged from the bitmap instead.
  cGIFparser().LoadStream(image.gif, dib, 0, image.gif.size());
  benchmark::DoNotOptimize(dib.BitsPointer());
  return dib.Handle() != 0 && dib.Width() == image.width;
}

// A read cursor over one encoded file for giflib's input callback.
struct MemoryReader {
  const std::vector<uint8_t>* bytes;
  std::size_t position = 0;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  // Clamps to the bytes left, so `position` never passes the end; at the end it returns 0, short
  // of what was asked.
  const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), reader->bytes->size() - reader->position);
  std::memcpy(out, reader->bytes->data() + reader->position, n);
  reader->position += n;
  return static_cast<int>(n);
}

// giflib, record by record up to the first image: its indices row by row (in the stored order),
// then RGBA through the image's colour table. `keep` receives the pixels when given.
bool DecodeGiflib(const GifBenchImage& image, std::unique_ptr<uint8_t[]>* keep) {
  MemoryReader reader{&image.gif};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, ReadFromMemory, &error);
  if (gif == nullptr) return false;
  // -1 means no transparent index; the graphics control block also reports -1 when its flag is
  // clear.
  int transparent = -1;
  bool ok = false;
  std::unique_ptr<uint8_t[]> rgba;
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    // A read error or the terminator ends the loop with `ok` still false.
    if (DGifGetRecordType(gif, &record) != GIF_OK || record == TERMINATE_RECORD_TYPE) break;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
      // `block[0]` is the sub-block length; the control block needs 4 bytes.
      if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        GraphicsControlBlock control;
        if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
      }
      // Drains the remaining sub-blocks so the next record type is read from the right place.
      while (block != nullptr && DGifGetExtensionNext(gif, &block) == GIF_OK) {
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const int width = gif->Image.Width, height = gif->Image.Height;
    // A local colour table takes precedence over the global one.
    const ColorMapObject* map = gif->Image.ColorMap != nullptr ? gif->Image.ColorMap : gif->SColorMap;
    if (map == nullptr) break;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::unique_ptr<GifPixelType[]> indices(new GifPixelType[pixels]);
    ok = true;
    // Rows arrive in stored order but are written at their own y, so `indices` ends up top-down.
    for (int y : StoredRowOrder(height, gif->Image.Interlace)) {
      ok = ok && DGifGetLine(gif, indices.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width), width) == GIF_OK;
    }
    // Zero-initialised, so any index beyond `ColorCount` maps to clear black.
    uint8_t table[256][4] = {};
    for (int i = 0; i < map->ColorCount && i < 256; ++i) {
      const GifColorType& c = map->Colors[i];
      table[i][0] = c.Red, table[i][1] = c.Green, table[i][2] = c.Blue, table[i][3] = 255;
    }
    // All four bytes zero, which is also the premultiplied form of a clear pixel.
    if (transparent >= 0 && transparent < 256) std::memset(table[transparent], 0, 4);
    rgba.reset(new uint8_t[pixels * 4]);
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(rgba.get() + 4 * i, table[indices[i]], 4);
    benchmark::DoNotOptimize(rgba.get());
    // Only the first image is decoded; later records are never read.
    break;
  }
  DGifCloseFile(gif, &error);
  if (keep != nullptr) *keep = std::move(rgba);
  // True only when an image descriptor was read and every line succeeded.
  return ok;
}

// An overload with the `Decoder` signature, so it can sit in the registration table.
bool DecodeGiflib(const GifBenchImage& image) { return DecodeGiflib(image, nullptr); }

// Before any timing: our pixels (premultiplied, bottom-up, opaque or clear) equal giflib's.
bool OursMatchesGiflib(const GifBenchImage& image) {
  std::unique_ptr<uint8_t[]> expected;
  c32bppDIB dib;
  if (!DecodeGiflib(image, &expected) || !cGIFparser().LoadStream(image.gif, dib, 0, image.gif.size()) ||
      dib.Width() != image.width || dib.Height() != image.height) {
    return false;
  }
  // Row y of our bitmap is compared with row y of giflib's top-down buffer.
  for (int y = 0; y < image.height; ++y) {
    const uint8_t* ours = dib.Row(y);
    const uint8_t* theirs = expected.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width) * 4;
    for (int x = 0; x < image.width; ++x, ours += 4, theirs += 4) {
      // Ours stores B, G, R, A and giflib's buffer R, G, B, A. Since every giflib pixel is opaque
      // or all zero, premultiplied and straight values agree.
      if (ours[0] != theirs[2] || ours[1] != theirs[1] || ours[2] != theirs[0] || ours[3] != theirs[3]) return false;
    }
  }
  return true;
}

using Decoder = bool (*)(const GifBenchImage&);

// An untimed decode runs first; a failure or a pixel mismatch skips the benchmark before the loop.
void RunDecode(benchmark::State& state, const GifBenchImage& image, Decoder decode) {
  if (!decode(image)) {
    state.SkipWithError("decode failed");
    return;
  }
  // Compares function pointers, so only our decoder is checked against giflib.
  if (decode == DecodeOurs && !OursMatchesGiflib(image)) {
    state.SkipWithError("pixels differ from giflib's");
    return;
  }
  for (auto _ : state) decode(image);
  // Bytes processed counts output pixels; 1600 x 1200 gives 7,680,000 bytes per iteration.
  const int64_t output = int64_t{image.width} * image.height * 4;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * output);
  state.counters["gif_KiB"] = static_cast<double>(image.gif.size()) / 1024;
}

// Registers at static initialisation: 4 recipes times 2 decoders gives 8 benchmarks.
const int kRegistered = [] {
  const std::pair<const char*, Decoder> decoders[] = {{"ours", DecodeOurs}, {"giflib", DecodeGiflib}};
  for (const GifRecipe& recipe : kSpecs) {
    for (const auto& [name, decode] : decoders) {
      // The name is copied into the lambda, which scans the corpus for the matching image when it
      // runs.
      const std::string imageName = recipe.name;
      benchmark::RegisterBenchmark(("GifDecode/" + imageName + "/" + name).c_str(),
                                   [imageName, decode = decode](benchmark::State& s) {
                                     for (const GifBenchImage& image : GifCorpus()) {
                                       if (image.name == imageName) RunDecode(s, image, decode);
                                     }
                                   })
          ->Unit(benchmark::kMillisecond);
    }
  }
  return 0;
}();

}  // namespace
}  // namespace tarvix::bench
