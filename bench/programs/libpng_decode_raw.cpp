// A small libpng program doing what `imgtool decode FILE OUT.raw` does, for whole-process
// comparisons: the PNG read from the file, every colour type and depth to 8-bit RGBA (16-bit
// samples cut to their high bytes, as the engine does), premultiplied by truncation (c * a / 255),
// stored B, G, R, A with the rows bottom-up, and written out as they are.
//
//   libpng_decode_raw IN.png OUT.raw
//   libpng_decode_raw --make-photo OUT.png   (a 2048 x 1536 16-bit RGBA photo-like image)
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

int Decode(const char* in, const char* outName) {
  FILE* file = std::fopen(in, "rb");
  if (file == nullptr) return 1;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::unique_ptr<uint8_t[]> pixels;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return 1;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const std::size_t stride = std::size_t{width} * 4;
  pixels.reset(new uint8_t[stride * height]);
  // Rows land bottom-up; each is converted in place once complete (after the last pass).
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      uint8_t* row = pixels.get() + std::size_t{height - 1 - y} * stride;
      png_read_row(png, row, nullptr);
      if (pass + 1 < passes) continue;
      for (std::size_t x = 0; x < stride; x += 4) {
        const unsigned r = row[x], g = row[x + 1], b = row[x + 2], a = row[x + 3];
        row[x] = static_cast<uint8_t>(b * a / 255);
        row[x + 1] = static_cast<uint8_t>(g * a / 255);
        row[x + 2] = static_cast<uint8_t>(r * a / 255);
      }
    }
  }
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  FILE* out = std::fopen(outName, "wb");
  if (out == nullptr) return 1;
  const bool written = std::fwrite(pixels.get(), 1, stride * height, out) == stride * height;
  return std::fclose(out) == 0 && written ? 0 : 1;
}

// Smooth light and colour with fine noise, and a soft-edged alpha: what a photo with a cut-out
// looks like to the filters and the compressor.
int MakePhoto(const char* outName) {
  constexpr png_uint_32 kWidth = 2048, kHeight = 1536;
  FILE* out = std::fopen(outName, "wb");
  if (out == nullptr) return 1;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(out);
    return 1;
  }
  png_init_io(png, out);
  png_set_IHDR(png, info, kWidth, kHeight, 16, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  std::vector<uint8_t> row(std::size_t{kWidth} * 8);
  uint32_t seed = 12345;
  for (png_uint_32 y = 0; y < kHeight; ++y) {
    for (png_uint_32 x = 0; x < kWidth; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int noise = static_cast<int>((seed >> 16) & 0x3FF) - 512;
      const int base[4] = {int(x * 24 + y * 5), int(y * 30 + x * 3), int((x + y) * 12), 0};
      const int dx = int(x) - 1024, dy = int(y) - 768;
      const int radius2 = dx * dx + dy * dy;
      const int alpha = radius2 < 600 * 600   ? 65535
                        : radius2 > 760 * 760 ? 0
                                              : 65535 - static_cast<int>(int64_t{radius2 - 360000} * 65535 / 217600);
      for (int c = 0; c < 4; ++c) {
        int v = c == 3 ? alpha : ((base[c] + noise) & 0xFFFF);
        v = v < 0 ? 0 : v > 65535 ? 65535 : v;
        row[x * 8 + c * 2] = static_cast<uint8_t>(v >> 8);
        row[x * 8 + c * 2 + 1] = static_cast<uint8_t>(v);
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--make-photo") == 0) return MakePhoto(argv[2]);
  if (argc == 3) return Decode(argv[1], argv[2]);
  std::fprintf(stderr, "usage: libpng_decode_raw IN.png OUT.raw | --make-photo OUT.png\n");
  return 2;
}
