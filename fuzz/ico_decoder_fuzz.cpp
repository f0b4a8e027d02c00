// Any bytes through the pure icon decoder. The last three bytes choose the requested width,
// height and bit depth (the decoder still sees every byte, so whole icon files stay good seeds),
// and the low bit of the third-last byte whether zlib or the own inflate serves PNG entries,
// which go to the pure PNG decoder as the loader hands them. Images the size of a small screen
// at most (see pure_decoding.h). Every decoded entry keeps the buffer's pixel contract.
#include <cstdint>
#include <span>

#include "codecs/ico_decoder.h"
#include "codecs/png_decoder.h"
#include "fuzz/pure_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1 << 20)) return 0;
  const uint8_t* options = data + size - 3;
  tarvix::IcoDecoder icon;
  if (!icon.ReadDirectory(std::span<const uint8_t>(data, size))) return 0;
  for (int32_t i = 0; i <= icon.IconCount(); ++i) {
    (void)icon.ColorCount(i);
    (void)icon.ColorByteOffset(i);
  }
  const int32_t index = icon.BestEntryIndex(options[0] < 1 ? 32 : options[0], options[1] < 1 ? 32 : options[1],
                                            options[2] % 40);
  if (index == 0) return 0;
  tarvix::fuzzing::OwnedPixels pixels;
  if (icon.IsIconPNG(index)) {
    tarvix::PngDecoder png((options[0] & 1) ? nullptr : tarvix::fuzzing::SystemZlib());
    tarvix::PngInfo info;
    if (png.ReadHeader(icon.EntryData(index), info) != tarvix::PngError::None) return 0;
    if (!pixels.Make(info.width, info.height)) return 0;
    if (png.Decode(pixels.Buffer()) == tarvix::PngError::None) pixels.CheckPremultiplied(false);
    return 0;
  }
  tarvix::BitmapEntryLayout layout;
  if (icon.CheckBitmapEntry(index, layout) != tarvix::IcoError::None) return 0;
  if (!pixels.Make(layout.width, layout.height)) return 0;
  tarvix::IconKind kind;
  if (icon.DecodeBitmapEntry(index, pixels.Buffer(), kind) == tarvix::IcoError::None) {
    pixels.CheckPremultiplied(!kind.alpha);
  }
  return 0;
}
