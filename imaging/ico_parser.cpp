// cICOparser: the icon decoder's directory and bitmap entries in a c32bppDIB, its PNG entries
// through cPNGparser, and icon and cursor handles of the system through the installed picture
// sources.
#include "imaging/ico_parser.h"

#include <cstring>

#include "codecs/image_limits.h"
#include "imaging/alpha_classification.h"
#include "imaging/c32bppDIB.h"
#include "imaging/picture_sources.h"
#include "imaging/png_parser.h"

namespace tarvix {

bool cICOparser::LoadStream(std::span<const uint8_t> inStream, int32_t desiredWidth, int32_t desiredHeight,
                            c32bppDIB* cHost, std::size_t streamOffset, std::size_t streamLength,
                            int32_t icoBitDepth, uint32_t GlobalToken) {
  if (streamOffset > inStream.size()) return false;
  const std::size_t available = inStream.size() - streamOffset;
  const std::size_t length = streamLength == 0 ? available : streamLength;
  if (length > available) return false;
  if (!ReadDirectory(inStream.subspan(streamOffset, length))) return false;
  if (cHost == nullptr) return true;

  const int32_t index =
      BestEntryIndex(desiredWidth < 1 ? 32 : desiredWidth, desiredHeight < 1 ? 32 : desiredHeight, icoBitDepth);
  if (index == 0) return true;

  if (IsIconPNG(index)) {
    const std::span<const uint8_t> png = EntryData(index);
    const auto entryOffset = static_cast<std::size_t>(png.data() - inStream.data());
    const bool claimed = cPNGparser().LoadStream(inStream, *cHost, entryOffset, png.size(), GlobalToken);
    if (cHost->Handle() != 0) cHost->SetImageType(image_type::kPngIcon);
    return claimed;
  }

  BitmapEntryLayout layout;
  IcoError error = CheckBitmapEntry(index, layout);
  if (error == IcoError::None && !cHost->InitializeDIB(layout.width, layout.height)) error = IcoError::OutOfMemory;
  IconKind kind;
  if (error == IcoError::None) error = DecodeBitmapEntry(index, cHost->Pixels(), kind);
  if (error != IcoError::None) {
    cHost->DestroyDIB();
    return true;
  }
  cHost->SetImageType(kind.imageType);
  cHost->SetAlpha(kind.alpha);
  return true;
}

// The handle's colour bitmap as a 32-bit entry when any of its fourth bytes is set (its alpha is
// then classified and premultiplied), else as a 1-bit entry whose AND mask decides transparency.
// A monochrome icon is drawn by the system and masked the same way.
bool cICOparser::ConvertstdPicTo32bpp(std::uintptr_t Handle, c32bppDIB& cHost) {
  ClearDirectory();
  if (Handle == 0) return false;
  IconPixels icon;
  if (!PictureSources().ReadIcon(Handle, icon)) return false;
  const bool cursor = !icon.isIcon;
  const std::size_t bytes = std::size_t(icon.width) * std::size_t(icon.height) * 4;
  if (icon.width < 1 || icon.height < 1 || icon.pixels.size() != bytes) return false;
  if (!cHost.InitializeDIB(icon.width, icon.height)) return false;
  std::memcpy(cHost.BitsPointer(), icon.pixels.data(), bytes);

  uint16_t bitCount = 1;
  if (icon.hasColour) {
    for (std::size_t i = 3; i < bytes && bitCount == 1; i += 4) {
      if (icon.pixels[i] != 0) bitCount = 32;
    }
  }
  if (bitCount == 32) {
    bool hasAlpha = false;
    int32_t code = 0;
    ClassifyAlpha(cHost.BitsPointer(), icon.width, icon.height, true, hasAlpha, code);
    cHost.SetImageType(cursor ? image_type::kCursorAlpha : image_type::kIconAlpha);
    cHost.SetAlpha(true);
  } else {
    const std::size_t maskBytes = std::size_t(ScanLineBytes(1, icon.width)) * std::size_t(icon.height);
    if (icon.mask.size() != maskBytes) {
      cHost.DestroyDIB();
      return false;
    }
    const IconKind kind = ApplyMaskOrAlpha(1, cursor, icon.mask, cHost.Pixels());
    cHost.SetImageType(kind.imageType);
    cHost.SetAlpha(kind.alpha);
  }

  IconDirEntry e;
  e.width = static_cast<uint8_t>(icon.width & 0xFF);
  e.height = static_cast<uint8_t>(icon.height & 0xFF);
  e.planes = 1;
  e.bitCount = bitCount;
  e.bytesInRes = bitCount == 1 ? static_cast<uint32_t>(icon.mask.size()) : 0;
  SetSingleEntry(e, icon.isIcon);
  return true;
}

}  // namespace tarvix
