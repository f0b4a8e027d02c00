// cBMPparser: the bitmap decoder's pixels in a c32bppDIB, their fourth byte classified; the
// system's picture loader for the variants the decoder refuses; picture objects and bitmap
// handles of the system through the installed picture sources.
#include "imaging/bmp_parser.h"

#include <cstring>
#include <exception>

#include "codecs/bmp_decoder.h"
#include "imaging/alpha_classification.h"
#include "imaging/c32bppDIB.h"
#include "imaging/picture_sources.h"

namespace tarvix {
namespace {

// The fourth byte of the whole image judged by ClassifyAlpha (and normalised), and the image
// told what it found.
void ClassifyImageAlpha(c32bppDIB& target) {
  bool hasAlpha = false;
  int32_t code = 0;
  ClassifyAlpha(target.BitsPointer(), target.Width(), target.Height(), true, hasAlpha, code);
  target.SetAlpha(hasAlpha);
  target.SetImageType(code);
}

// The decoder's answer for the bytes, written into `target`. The target is touched only once
// the headers and sizes passed.
BmpError Load(std::span<const uint8_t> view, c32bppDIB& target) {
  BmpDecoder decoder(view);
  BmpImageInfo info;
  BmpError error = decoder.ReadHeader(info);
  if (error != BmpError::None) return error;
  if (!target.InitializeDIB(info.width, info.height)) return BmpError::OutOfMemory;
  error = decoder.Decode(target.Pixels());
  if (error != BmpError::None) {
    target.DestroyDIB();
    return error;
  }
  const BmpKind& kind = decoder.Kind();
  if (kind.classifyAlpha) {
    ClassifyImageAlpha(target);
  } else {
    target.SetAlpha(kind.alpha);
    target.SetImageType(kind.imageType);
  }
  return BmpError::None;
}

// Every alpha byte of the image 255.
void SetOpaque(c32bppDIB& target) {
  uint8_t* bits = target.BitsPointer();
  for (std::size_t i = 3; i < target.ByteCount(); i += 4) bits[i] = 255;
}

// A bitmap handle: a 32-bit bitmap keeps its fourth byte when ClassifyAlpha finds alpha in it;
// any other depth comes over opaque.
bool ConvertBitmapHandle(IPictureSources& sources, SystemHandle handle, const BitmapInfo& info, c32bppDIB& target) {
  if (!target.InitializeDIB(info.width, info.height)) return false;
  if (!sources.ReadBitmap(handle, target.BitsPointer(), info.width, info.height)) {
    target.DestroyDIB();
    return false;
  }
  if (info.bitsPerPixel == 32) {
    ClassifyImageAlpha(target);
  } else {
    SetOpaque(target);
    target.SetAlpha(false);
    target.SetImageType(image_type::kBitmap);
  }
  return true;
}

// A picture object drawn at its own size. Metafiles are drawn onto opaque white: drawing clears
// the fourth byte of what it paints, so a pixel still at 255 was never painted and becomes
// transparent.
bool ConvertPicture(IPictureSources& sources, PictureObject picture, const PictureInfo& info, c32bppDIB& target) {
  if (!target.InitializeDIB(info.width, info.height)) return false;
  uint8_t* bits = target.BitsPointer();
  const std::size_t bytes = target.ByteCount();
  const bool metafile = info.type == picture_type::kMetafile || info.type == picture_type::kEnhMetafile;
  if (metafile) std::memset(bits, 255, bytes);
  if (!sources.DrawPicture(picture, bits, info.width, info.height)) {
    target.DestroyDIB();
    return false;
  }
  bool unpainted = false;
  if (metafile) {
    for (std::size_t i = 0; i < bytes; i += 4) {
      if (bits[i + 3] == 255) {
        std::memset(bits + i, 0, 4);
        unpainted = true;
      } else {
        bits[i + 3] = 255;
      }
    }
  } else {
    SetOpaque(target);
  }
  target.SetAlpha(unpainted);
  target.SetImageType(info.type);
  return true;
}

}  // namespace

bool cBMPparser::LoadStream(std::span<const uint8_t> inStream, c32bppDIB& cHost, std::size_t streamOffset,
                            std::size_t streamLength) {
  if (streamOffset > inStream.size() || streamLength > inStream.size() - streamOffset) return false;
  const std::span<const uint8_t> bytes = inStream.subspan(streamOffset, streamLength);
  BmpError error = BmpError::None;
  try {
    error = Load(bytes, cHost);
  } catch (const std::exception&) {
    // A run-time error (out of memory for a scaling table) ends the own decoding.
    cHost.DestroyDIB();
    error = BmpError::OutOfMemory;
  }
  if (error == BmpError::None) return true;
  if (error == BmpError::BadSignature || error == BmpError::BadDimensions) return false;
  // A variant refused here goes to the system's picture loader where there is one.
  const PictureReference picture(PictureSources().PictureFromBytes(bytes));
  if (picture.get() == 0) return false;
  return ConvertstdPicTo32bpp(reinterpret_cast<StdPicture*>(picture.get()), 0, cHost, 32);
}

bool cBMPparser::ConvertstdPicTo32bpp(StdPicture* stdPic, BitmapHandle Handle, c32bppDIB& cHost, int32_t bitCount) {
  (void)bitCount;
  IPictureSources& sources = PictureSources();
  const auto picture = reinterpret_cast<PictureObject>(stdPic);
  if (picture != 0) {
    PictureInfo info;
    if (!sources.DescribePicture(picture, info) || info.type == picture_type::kNone) return false;
    return ConvertPicture(sources, picture, info, cHost);
  }
  if (Handle == 0) return false;
  BitmapInfo info;
  if (!sources.DescribeBitmap(Handle, info)) return false;
  return ConvertBitmapHandle(sources, Handle, info, cHost);
}

}  // namespace tarvix
