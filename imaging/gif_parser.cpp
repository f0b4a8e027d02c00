// cGIFparser: the GIF decoder's answers as the loader chain wants them, its image in a c32bppDIB.
#include "imaging/gif_parser.h"

#include "imaging/c32bppDIB.h"

namespace tarvix {
namespace {

// Whether a reason answers false (the data is not a GIF this decoder can show; the loader tries
// the next decoder) rather than true with the target emptied (a fault after the signature).
bool IsRefusal(GifError error) {
  switch (error) {
    case GifError::BadSignature:
    case GifError::NoImage:
    case GifError::NoColourTable:
    case GifError::BadImageSize:
    case GifError::OutOfMemory:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool cGIFparser::LoadStream(std::span<const uint8_t> inStream, c32bppDIB& cHost, std::size_t streamOffset,
                            std::size_t streamLength) {
  lastError_ = GifError::BadSignature;
  endedEarly_ = false;
  if (streamOffset > inStream.size() || streamLength > inStream.size() - streamOffset) return false;
  const std::span<const uint8_t> view = inStream.subspan(streamOffset, streamLength);
  if (!GifDecoder::HasSignature(view)) return false;

  GifDecoder decoder(view);
  GifHeader header;
  lastError_ = decoder.ReadHeader(header);
  if (lastError_ == GifError::None) {
    // The image is made first: when the system cannot hold it, nothing is decoded at all.
    lastError_ = cHost.InitializeDIB(header.width, header.height) ? decoder.Decode(cHost.Pixels())
                                                                  : GifError::OutOfMemory;
  }
  if (lastError_ == GifError::None) {
    endedEarly_ = decoder.EndedEarly();
    cHost.SetAlpha(decoder.HasAlpha());
    cHost.SetImageType(image_type::kGif);
    return true;
  }
  if (lastError_ == GifError::OutOfMemory || !IsRefusal(lastError_)) cHost.DestroyDIB();
  return !IsRefusal(lastError_);
}

}  // namespace tarvix
