// The generated benchmark corpus. Images are drawn procedurally with a fixed seed and written by
// the reference encoder at its default settings (level 6, adaptive filters), as common tools do.
#include "bench/corpus.h"
#include "bench/libpng_memory.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tarvix::bench {
namespace {

// How one corpus image is drawn and encoded; colourType and depth go straight to png_set_IHDR.
struct Recipe {
  const char* name;
  int width, height;
  int colourType;  // PNG colour type
  int depth;
  bool interlaced;
  bool flat;       // flat UI-like rather than photo-like
};

// Each entry becomes one BenchImage, in this order.
constexpr Recipe kRecipes[] = {
    {"photo_rgb_2mp", 1600, 1200, PNG_COLOR_TYPE_RGB, 8, false, false},
    {"photo_rgba_softalpha_2mp", 1600, 1200, PNG_COLOR_TYPE_RGBA, 8, false, false},
    {"photo_grey_1mp", 1280, 800, PNG_COLOR_TYPE_GRAY, 8, false, false},
    {"photo_rgb16_1mp", 1280, 800, PNG_COLOR_TYPE_RGB, 16, false, false},
    {"photo_rgba_interlaced_2mp", 1600, 1200, PNG_COLOR_TYPE_RGBA, 8, true, false},
    {"ui_rgba_4mp", 2048, 2048, PNG_COLOR_TYPE_RGBA, 8, false, true},
    {"ui_palette_2mp", 1600, 1200, PNG_COLOR_TYPE_PALETTE, 8, false, true},
    {"ui_rgb_interlaced_1mp", 1280, 800, PNG_COLOR_TYPE_RGB, 8, true, true},
};

// xorshift32: a seed of 0 would keep every later value at 0.
uint32_t Next(uint32_t& state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Photo-like: smooth colour fields from a few sine waves, with sensor-like noise.
void PhotoPixel(int x, int y, uint32_t& rng, double rgba[4]) {
  const double fx = x / 97.0, fy = y / 83.0;
  rgba[0] = 128 + 90 * std::sin(fx + 0.7 * std::cos(fy * 0.8)) + 30 * std::sin(fx * 3.1 + fy * 2.3);
  rgba[1] = 128 + 80 * std::sin(fy * 1.3 + 0.5 * std::sin(fx * 0.6)) + 25 * std::cos(fx * 2.2 - fy * 1.7);
  rgba[2] = 128 + 70 * std::cos((fx + fy) * 0.9) + 35 * std::sin(fx * 1.9 * std::cos(fy * 0.3));
  // Noise of -4 to +4 per channel; values may leave 0 to 255 and are clamped when written.
  for (int c = 0; c < 3; ++c) rgba[c] += static_cast<double>(Next(rng) % 9) - 4.0;
  // Soft alpha: a vignette that fades to transparent at the corners.
  const double dx = (x / 1600.0 - 0.5), dy = (y / 1200.0 - 0.5);
  rgba[3] = 255 * std::clamp(1.6 - 3.2 * std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
}

// Flat UI-like: panels, buttons with rounded corners and antialiased edges, text-like strokes.
void UiPixel(int x, int y, uint32_t&, double rgba[4]) {
  // The picture is laid out in 160 by 60 cells; buttons sit in the cells where cellX + cellY is a
  // multiple of 3.
  const int cellX = x / 160, cellY = y / 60;
  const int lx = x % 160, ly = y % 60;
  const int palette[6][3] = {{240, 240, 243}, {52, 120, 246}, {255, 255, 255}, {30, 30, 36}, {230, 76, 60}, {46, 204, 113}};
  // cellX * 7 + cellY * 3 has the parity of cellX + cellY, so backgrounds alternate between
  // palette entries 0 and 2 like a checkerboard.
  const int* base = palette[(cellX * 7 + cellY * 3) % 2 == 0 ? 0 : 2];
  const bool button = lx > 12 && lx < 148 && ly > 10 && ly < 50 && ((cellX + cellY) % 3 == 0);
  const int* colour = button ? palette[1 + (cellX + 2 * cellY) % 5] : base;
  // Dashes 12 pixels on and 6 off (lx / 6 cycling 0, 1, 2) in a band across the middle of the
  // button.
  const bool stroke = button && ly > 24 && ly < 36 && (lx / 6) % 3 != 2 && lx > 30 && lx < 130;
  const int* c = stroke ? palette[2] : colour;
  for (int k = 0; k < 3; ++k) rgba[k] = c[k];
  // Alpha: opaque panels, with soft shadows below the buttons and transparent gutters.
  double a = 255;
  if (lx < 4 || ly < 3) a = 0;
  else if (!button && ly >= 50 && ly < 56 && ((cellX + cellY) % 3 == 0)) a = 255 - (ly - 50) * 40;
  rgba[3] = a;
}

std::vector<uint8_t> Encode(const Recipe& s) {
  // With no error callbacks, libpng reports errors by longjmp to the setjmp below.
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> out;
  // Set before any call that can fail; on error the write structures are freed and an exception is
  // thrown instead of continuing.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("encoding the benchmark corpus failed");
  }
  // Sends the encoded bytes into out, which is returned at the end.
  WritePngInto(png, out);
  png_set_IHDR(png, info, s.width, s.height, s.depth, s.colourType,
               s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  // 216 entries indexed r * 36 + g * 6 + b with levels 0, 51, ... 255, the same indexing the row
  // loop quantises to.
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) {
    // A 6 x 6 x 6 colour cube plus greys: enough for the flat drawing, quantised below.
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) palette.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  png_write_info(png, info);

  const int channels = png_get_channels(png, info);
  const int bytesPerSample = s.depth / 8;
  std::vector<uint8_t> row(static_cast<std::size_t>(s.width) * channels * bytesPerSample);
  uint32_t rng = 0x9E3779B9u;
  // Returns 7 for Adam7 and 1 otherwise; libpng then takes the full rows once per pass and picks
  // each pass's pixels itself.
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    // Reseeding makes every pass draw identical rows, so each pass sees the same image with the
    // same noise.
    rng = 0x9E3779B9u;
    for (int y = 0; y < s.height; ++y) {
      for (int x = 0; x < s.width; ++x) {
        double v[4];
        (s.flat ? UiPixel : PhotoPixel)(x, y, rng, v);
        uint8_t* p = &row[static_cast<std::size_t>(x) * channels * bytesPerSample];
        auto put = [&](int index, double value) {
          const double clamped = std::clamp(value, 0.0, 255.0);
          if (bytesPerSample == 1) {
            p[index] = static_cast<uint8_t>(clamped);
          } else {
            // 16-bit samples: the 8-bit value times 257 maps 255 to 65535, plus up to 199 of noise
            // in the low bits, stored big-endian as PNG requires.
            const auto wide = static_cast<uint16_t>(clamped * 257.0 + (Next(rng) % 200));
            p[index * 2] = static_cast<uint8_t>(wide >> 8);
            p[index * 2 + 1] = static_cast<uint8_t>(wide);
          }
        };
        switch (s.colourType) {
          // Grey from the luma weights 0.3, 0.59 and 0.11.
          case PNG_COLOR_TYPE_GRAY: put(0, 0.3 * v[0] + 0.59 * v[1] + 0.11 * v[2]); break;
          case PNG_COLOR_TYPE_PALETTE:
            // Nearest cube level per channel: (240, 240, 243) gives 5 * 36 + 5 * 6 + 5 = 215.
            p[0] = static_cast<uint8_t>(std::lround(v[0] / 51) * 36 + std::lround(v[1] / 51) * 6 + std::lround(v[2] / 51));
            break;
          default:
            // channels is 3 or 4 here, so RGBA also writes alpha from v[3].
            for (int c = 0; c < channels; ++c) put(c, v[c]);
        }
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// PNG chunk lengths are stored big-endian.
uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::vector<uint8_t> ImageData(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> idat;
  // Walks the chunks after the 8-byte signature; each chunk is length, type, data and a 4-byte
  // CRC, hence length + 12, and the walk stops when fewer than 12 bytes remain.
  for (std::size_t pos = 8; pos + 12 <= png.size();) {
    const uint32_t length = BigEndian32(&png[pos]);
    if (std::memcmp(&png[pos + 4], "IDAT", 4) == 0) {
      // IDAT payloads are joined in file order; together they form one zlib stream.
      idat.insert(idat.end(), png.begin() + static_cast<std::ptrdiff_t>(pos + 8),
                  png.begin() + static_cast<std::ptrdiff_t>(pos + 8 + length));
    }
    pos += std::size_t{length} + 12;
  }
  return idat;
}

std::size_t FilteredSize(const Recipe& s) {
  // Palette and grey both count as one channel; only the colour types used by the recipes are
  // covered.
  const int channels = s.colourType == PNG_COLOR_TYPE_RGB ? 3 : s.colourType == PNG_COLOR_TYPE_RGBA ? 4 : 1;
  const std::size_t bits = static_cast<std::size_t>(channels) * s.depth;
  auto rowBytes = [&](std::size_t columns) { return (bits * columns + 7) / 8; };
  // Each row has one filter-type byte before its data: photo_rgb_2mp gives 1200 * (4800 + 1) =
  // 5761200.
  if (!s.interlaced) return static_cast<std::size_t>(s.height) * (rowBytes(s.width) + 1);
  // Adam7 passes as first row, first column, row step and column step.
  static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4},
                                      {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1}};
  std::size_t size = 0;
  for (const auto& p : kPass) {
    // Columns of this pass, rounded up: width 1280 in the first pass gives (1280 + 7) / 8 = 160.
    const std::size_t columns = (s.width - p[1] + p[3] - 1) / p[3];
    const std::size_t rows = (s.height - p[0] + p[2] - 1) / p[2];
    // A pass with no columns adds no filter bytes.
    if (columns > 0) size += rows * (rowBytes(columns) + 1);
  }
  return size;
}

}  // namespace

const std::vector<BenchImage>& BenchCorpus() {
  // Encoding runs once, on the first call; later calls return the same vector.
  static const std::vector<BenchImage> corpus = [] {
    std::vector<BenchImage> images;
    for (const Recipe& s : kRecipes) {
      BenchImage image;
      image.name = s.name;
      image.width = s.width;
      image.height = s.height;
      image.png = Encode(s);
      image.idat = ImageData(image.png);
      image.filteredSize = FilteredSize(s);
      images.push_back(std::move(image));
    }
    return images;
  }();
  return corpus;
}

// a8r8g8b8 over the caller's bytes without copying them, so they must outlive the image.
pixman_image_t* PixmanImage(uint8_t* bits, int32_t width, int32_t height, std::size_t stride) {
  return pixman_image_create_bits(PIXMAN_a8r8g8b8, width, height, reinterpret_cast<uint32_t*>(bits),
                                  static_cast<int>(stride));
}

}  // namespace tarvix::bench
