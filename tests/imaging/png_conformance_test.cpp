// Every PngSuite image against an independent reference: the raw samples as the reference
// library reads them (sub-byte samples unpacked, 16-bit samples kept), turned into premultiplied
// B, G, R, A bottom-up rows by this file's own reading of the conversion rules. Also checks that
// the engine's own inflate gives byte-identical buffers to decoding through zlib.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/imaging/png_test_support.h"

#if defined(TARVIX_HAVE_REFERENCE_LIBS)
#include <png.h>
#include <zlib.h>

namespace tarvix::testing {
namespace {

// Result of ReferenceDecode: bits holds width × height 32-bit pixels in bottom-up rows,
// premultiplied, with blue in the low byte and alpha in the high byte. alpha is set for colour
// types with an alpha channel, or when a tRNS chunk is present.
struct Reference {
  int32_t width = 0, height = 0;
  bool alpha = false;
  std::vector<uint8_t> bits;
};

// position is the offset of the next unread byte in bytes, and ReadFromMemory advances it.
struct ReadState {
  const std::vector<uint8_t>* bytes;
  std::size_t position;
};

// libpng read callback. A request that would run past the vector's end calls png_error, which
// jumps back to ReferenceDecode's setjmp, so the decode returns false instead of copying out of
// bounds.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->position + length > state->bytes->size()) png_error(png, "read past end");
  std::memcpy(out, state->bytes->data() + state->position, length);
  state->position += length;
}

// Each colour is scaled by a/255 with truncation. For example, r=200, g=100, b=50, a=128 gives
// b=25, g=50, r=100, packed as 0x80643219.
uint32_t Premultiplied(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return (b * a / 255) | ((g * a / 255) << 8) | ((r * a / 255) << 16) | (a << 24);
}

bool ReferenceDecode(const std::vector<uint8_t>& bytes, Reference& ref) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ReadState state{&bytes, 0};
  // Every png_error lands here, whether from libpng, from ReadFromMemory or from a CRC quit. The
  // read structures are freed and the decode reports failure.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &state, ReadFromMemory);
  // A bad CRC in any chunk, critical or ancillary, ends decoding, so a corrupt file makes
  // ReferenceDecode fail.
  png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
  png_read_info(png, info);
  const uint32_t w = png_get_image_width(png, info);
  const uint32_t h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  const int type = png_get_color_type(png, info);
  // Interlace handling makes png_read_image hand back complete, de-interlaced rows.
  png_set_packing(png);  // one byte per sub-byte sample, values unscaled
  png_set_interlace_handling(png);
  png_read_update_info(png, info);

  png_colorp palette = nullptr;
  int paletteCount = 0;
  // With no PLTE chunk, palette stays null; it is read only for palette images.
  png_get_PLTE(png, info, &palette, &paletteCount);
  png_bytep transAlpha = nullptr;
  int transCount = 0;
  png_color_16p transColour = nullptr;
  const bool hasTrns = png_get_tRNS(png, info, &transAlpha, &transCount, &transColour) != 0;

  // Measured after png_read_update_info, so each unpacked sub-byte sample counts as one byte and
  // each 16-bit sample as two.
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  std::vector<uint8_t> raw(rowBytes * h);
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = raw.data() + y * rowBytes;
  png_read_image(png, rows.data());

  ref.width = static_cast<int32_t>(w);
  ref.height = static_cast<int32_t>(h);
  ref.alpha = type == PNG_COLOR_TYPE_RGBA || type == PNG_COLOR_TYPE_GRAY_ALPHA || hasTrns;
  ref.bits.assign(std::size_t{w} * h * 4, 0);
  const int sampleBytes = depth == 16 ? 2 : 1;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* s = rows[y];
    // Source row y goes to row h-1-y, so the first PNG row ends up last in bits.
    auto* out = reinterpret_cast<uint32_t*>(ref.bits.data() + std::size_t{h - 1 - y} * w * 4);
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t r = 0, g = 0, b = 0, a = 255;
      switch (type) {
        case PNG_COLOR_TYPE_GRAY: {
          // For a 16-bit image only the high byte is kept. The tRNS test below compares that byte
          // with the high byte of the transparent grey value.
          const uint32_t v = s[x * sampleBytes];  // the sample, or the high byte of a 16-bit one
          if (depth == 16) {
            r = g = b = v;
            if (hasTrns && v == (transColour->gray >> 8)) a = 0;
          } else {
            // Multiplying by 255/(2^depth − 1) stretches the unpacked value to 0..255: ×255 at
            // depth 1, ×85 at 2, ×17 at 4. For example, 9 at depth 4 becomes 153. The tRNS test
            // uses the unscaled sample.
            r = g = b = v * (255 / ((1u << depth) - 1));
            if (hasTrns && v == (transColour->gray & 0xFFu)) a = 0;
          }
          break;
        }
        case PNG_COLOR_TYPE_RGB: {
          const uint8_t* p = s + x * 3 * sampleBytes;
          r = p[0];
          g = p[sampleBytes];
          b = p[2 * sampleBytes];
          if (hasTrns) {
            // At depth 16 each stored colour byte is the high byte, so the tRNS colour is shifted
            // to match.
            const int shift = depth == 16 ? 8 : 0;
            if (r == ((transColour->red >> shift) & 0xFFu) && g == ((transColour->green >> shift) & 0xFFu) &&
                b == ((transColour->blue >> shift) & 0xFFu)) {
              a = 0;
            }
          }
          break;
        }
        case PNG_COLOR_TYPE_PALETTE: {
          const uint8_t i = s[x];
          r = palette[i].red;
          g = palette[i].green;
          b = palette[i].blue;
          // Palette indices at or beyond the tRNS count stay opaque.
          if (hasTrns && i < transCount) a = transAlpha[i];
          break;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          r = g = b = s[x * 2 * sampleBytes];
          a = s[x * 2 * sampleBytes + sampleBytes];
          break;
        default: {
          const uint8_t* p = s + x * 4 * sampleBytes;
          r = p[0];
          g = p[sampleBytes];
          b = p[2 * sampleBytes];
          a = p[3 * sampleBytes];
          break;
        }
      }
      // A fully transparent pixel becomes zero, dropping its colour.
      out[x] = a == 0 ? 0 : Premultiplied(r, g, b, a);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);  // the palette and tRNS data live until here
  return true;
}

// Each file must be claimed and decoded, and the width, height, alpha flag, type and every pixel
// must match the reference. The 160-file floor stops an empty or missing data folder from passing
// silently.
TEST(PngConformance, EveryValidPngSuiteImageMatchesTheReference) {
  const auto files = PngSuiteFiles(false);
  ASSERT_GE(files.size(), 160u);
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const auto bytes = ReadFileBytes(path);
    Reference ref;
    ASSERT_TRUE(ReferenceDecode(bytes, ref));
    for (const bool zlib : {true, false}) {
      SCOPED_TRACE(zlib ? "through zlib" : "own inflate");
      const Decoded got = DecodePng(bytes, zlib);
      ASSERT_TRUE(got.claimed);
      ASSERT_TRUE(got.hasImage);
      EXPECT_EQ(got.width, ref.width);
      EXPECT_EQ(got.height, ref.height);
      EXPECT_EQ(got.alpha, ref.alpha);
      EXPECT_EQ(got.imageType, image_type::kPng);
      EXPECT_TRUE(got.bits == ref.bits);
    }
  }
}

// A generated image written by the reference encoder, with every filter type in play.
std::vector<uint8_t> EncodeReference(uint32_t w, uint32_t h, int type, int depth, int interlace, uint32_t seed) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<uint8_t> out;
  // On any libpng error the function returns an empty vector, which the test rejects.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  // The write callback appends each block libpng emits to out, reached through the io pointer; no
  // flush function is given.
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        auto* v = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, depth, type, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The encoder may pick any of the five filter types for each row.
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  std::vector<png_color> palette(256);
  if (type == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 3)};
    // The full 256-entry palette is filled, but only 1 << depth entries are written. At depth 8
    // that is all 256, so any random sample byte is a valid index.
    png_set_PLTE(png, info, palette.data(), 1 << depth);
  }
  png_write_info(png, info);
  const int channels = png_get_channels(png, info);
  // w × channels × depth bits, rounded up to whole bytes. For 1031-wide grey at depth 4 that is
  // 4124 bits, or 516 bytes; for RGBA at depth 16 it is 8248 bytes.
  const std::size_t rowBytes = (std::size_t{w} * channels * depth + 7) / 8;
  std::vector<uint8_t> image(rowBytes * h);
  uint32_t state = seed;
  for (uint32_t y = 0; y < h; ++y) {
    for (std::size_t i = 0; i < rowBytes; ++i) {
      // Smooth gradients with some noise: every filter gets chosen somewhere.
      state = state * 1664525u + 1013904223u;
      const uint32_t noise = (state >> 24) & 0x0F;
      image[y * rowBytes + i] = static_cast<uint8_t>((i * 3 + y * 5) / 4 + noise);
    }
  }
  std::vector<png_bytep> rows(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = image.data() + y * rowBytes;
  png_write_image(png, rows.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

TEST(PngConformance, LargeGeneratedImagesDecodeIdenticallyThroughZlibAndOwnInflate) {
  struct Case {
    const char* name;
    int type, depth, interlace;
  } cases[] = {
      {"rgba8", PNG_COLOR_TYPE_RGBA, 8, 0},       {"rgb8 interlaced", PNG_COLOR_TYPE_RGB, 8, 1},
      {"rgba16", PNG_COLOR_TYPE_RGBA, 16, 0},     {"grey4", PNG_COLOR_TYPE_GRAY, 4, 0},
      {"palette8 interlaced", PNG_COLOR_TYPE_PALETTE, 8, 1}, {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither 1031 nor 517 is a multiple of 8. The fixed seed makes every run produce the same
    // bytes.
    const auto bytes = EncodeReference(1031, 517, c.type, c.depth, c.interlace, 7);
    ASSERT_FALSE(bytes.empty());
    Reference ref;
    ASSERT_TRUE(ReferenceDecode(bytes, ref));
    const Decoded viaZlib = DecodePng(bytes, true);
    const Decoded own = DecodePng(bytes, false);
    ASSERT_TRUE(viaZlib.hasImage);
    ASSERT_TRUE(own.hasImage);
    // The zlib path must match the reference exactly, and the engine's own inflate must match the
    // zlib path byte for byte.
    EXPECT_TRUE(viaZlib.bits == ref.bits);
    EXPECT_TRUE(own.bits == viaZlib.bits);
  }
}

}  // namespace
}  // namespace tarvix::testing

#endif  // TARVIX_HAVE_REFERENCE_LIBS
