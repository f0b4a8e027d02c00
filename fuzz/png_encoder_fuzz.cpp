// Any pixels through the PNG encoder and back through the PNG decoder: the file must decode, at
// the image's size, to the pixels the encoder was given, as the premultiplication rule keeps
// them (a colour byte above its alpha comes back as the alpha; without Alpha every pixel comes
// back opaque). The first byte chooses Alpha and how the pixels are made from the rest of the
// input, so that every colour type is reached: bytes as they are, grey (one byte for the three
// colour bytes), or indices into a few colours taken from the input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "codecs/png_decoder.h"
#include "codecs/png_encoder.h"
#include "fuzz/pure_decoding.h"

namespace {

enum class Shape { kBytes, kGrey, kIndexed };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 18)) return 0;
  tarvix::ZlibCaller* zlib = tarvix::fuzzing::SystemZlib();
  if (zlib == nullptr) return 0;
  const bool hasAlpha = (data[0] & 1) != 0;
  const auto shape = static_cast<Shape>((data[0] >> 1) % 3);
  const int32_t width = 1 + data[1] % 64;
  std::span<const uint8_t> rest(data + 2, size - 2);

  // The pixels, bottom-up rows of premultiplied B, G, R, A (or not: any bytes).
  std::vector<uint8_t> pixels;
  if (shape == Shape::kBytes) {
    pixels.assign(rest.begin(), rest.end());
  } else if (shape == Shape::kGrey) {
    for (std::size_t i = 0; i + 1 < rest.size(); i += 2) pixels.insert(pixels.end(), {rest[i], rest[i], rest[i], rest[i + 1]});
  } else {
    const std::size_t colours = 1 + rest[0] % 8;
    if (rest.size() < 1 + colours * 4) return 0;
    const std::span<const uint8_t> table = rest.subspan(1, colours * 4);
    for (const uint8_t index : rest.subspan(1 + colours * 4)) {
      const auto entry = table.subspan(index % colours * 4, 4);
      pixels.insert(pixels.end(), entry.begin(), entry.end());
    }
  }
  const auto height = static_cast<int32_t>(pixels.size() / (static_cast<std::size_t>(width) * 4));
  if (height == 0) return 0;
  pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  const tarvix::PixelBuffer image{pixels.data(), width, height, static_cast<std::size_t>(width) * 4};

  std::vector<uint8_t> png;
  if (!tarvix::EncodePng(image, hasAlpha, *zlib, png)) std::abort();

  tarvix::PngDecoder decoder(zlib);
  tarvix::PngInfo info;
  if (decoder.ReadHeader(png, info) != tarvix::PngError::None || info.width != width || info.height != height ||
      info.bitDepth != 8 || info.interlaced) {
    std::abort();
  }
  tarvix::fuzzing::OwnedPixels decoded;
  if (!decoded.Make(width, height) || decoder.Decode(decoded.Buffer()) != tarvix::PngError::None) std::abort();

  for (int32_t r = 0; r < height; ++r) {
    const uint8_t* given = image.StoredRow(r);
    const uint8_t* got = decoded.Buffer().StoredRow(r);
    for (int32_t x = 0; x < width; ++x, given += 4, got += 4) {
      const uint8_t alpha = hasAlpha ? given[3] : uint8_t{255};
      for (int i = 0; i < 3; ++i) {
        if (got[i] != std::min(given[i], alpha)) std::abort();
      }
      if (got[3] != alpha) std::abort();
    }
  }
  return 0;
}
