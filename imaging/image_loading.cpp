// Loading: a file or a byte range becomes the image through the decoders, tried in a fixed order
// (PNG, GIF, icon and cursor, bitmap, then GDI+), optionally keeping the undecoded bytes so the
// image can be reloaded at another icon size or saved unchanged. Nothing is decoded here.
#include <algorithm>
#include <limits>

#include "imaging/bmp_parser.h"
#include "imaging/c32bppDIB.h"
#include "imaging/gdiplus_bridge.h"
#include "imaging/gif_parser.h"
#include "imaging/ico_parser.h"
#include "imaging/picture_sources.h"
#include "imaging/png_parser.h"
#include "os/file_handle.h"
#include "os/runtime_fault.h"

namespace tarvix {
namespace {

// Sources of 56 bytes or fewer are never handed to the decoders.
constexpr int64_t kMinimumSourceBytes = 57;

bool IsIconType(int32_t type) {
  return type == image_type::kIconMask || type == image_type::kCursorMask || type == image_type::kIconAlpha ||
         type == image_type::kPngIcon || type == image_type::kCursorAlpha;
}

// The colour count listed for an icon entry of a bit depth.
int32_t ColourCountForDepth(int32_t depth) {
  switch (depth) {
    case 1: return 2;
    case 2: return 4;
    case 4: return 16;
    case 8: return 256;
    default: break;
  }
  if (depth < 24) return 0xFFFF00;
  if (depth == 24) return static_cast<int32_t>(0xFF000000u);
  return -1;
}

bool ReadWholeFile(FileHandle& file, std::vector<uint8_t>& bytes) {
  const int64_t size = file.Size();
  if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<std::size_t>::max()) return false;
  bytes.resize(static_cast<std::size_t>(size));
  return file.Seek(0) && file.ReadExact(bytes.data(), bytes.size());
}

}  // namespace

// The decoder chain shared by files and byte ranges. `file` is null for byte ranges; `bytes`
// holds the range's array (for a file it is filled when the PNG decoder declines).
bool c32bppDIB::LoadPictureCore(FileHandle* file, const std::string& fileName, std::vector<uint8_t>& bytes,
                                int32_t iconCx, int32_t iconCy, std::size_t streamStart,
                                std::size_t streamLength, bool SaveFormat, int32_t iconBitDepth) {
  DestroyDIB();
  if (iconCx < 0) iconCx = 0;
  if (iconCy < 0) iconCy = 0;
  if (iconBitDepth < 0 || iconBitDepth > 32) iconBitDepth = 32;

  // A fault the PNG decoder passes on ends the load here, without the other decoders.
  const bool isPng = file != nullptr ? cPNGparser().LoadFile(*file, fileName, *this, gdiToken_)
                                     : cPNGparser().LoadStream(bytes, *this, streamStart, streamLength, gdiToken_);
  if (!isPng) {
    if (file != nullptr) {
      if (!ReadWholeFile(*file, bytes)) return false;
      streamStart = 0;
      streamLength = bytes.size();
    }
    const std::span<const uint8_t> view(bytes);
    if (!cGIFparser().LoadStream(view, *this, streamStart, streamLength) &&
        !cICOparser().LoadStream(view, iconCx, iconCy, this, streamStart, streamLength, iconBitDepth, gdiToken_)) {
      cBMPparser().LoadStream(view, *this, streamStart, streamLength);
    }
  }
  bool fromFile = file != nullptr;
  if (handle_ == 0 && isGDIplusEnabled()) {
    const bool loaded = fromFile ? GdiPlusBridge().LoadWithGdiPlus(fileName, *this, gdiToken_)
                                 : GdiPlusBridge().LoadWithGdiPlus(bytes.data() + streamStart, streamLength, *this, gdiToken_);
    if (loaded && SaveFormat) {
      // Kept as a PNG encoding of what GDI+ decoded, in place of a format the engine cannot read.
      // Without that encoding the bytes cannot be kept as asked, and the load says so: it must
      // not succeed keeping nothing, or keeping the foreign bytes as if they were that PNG.
      std::vector<uint8_t> png;
      if (!GdiPlusBridge().SaveToPNG(png, *this, gdiToken_) || png.empty()) {
        DestroyDIB();
        return false;
      }
      bytes = std::move(png);
      fromFile = false;
    }
  }
  if (handle_ == 0) return false;
  if (!SaveFormat) return true;

  if (!bytes.empty() || !fromFile) {
    original_ = bytes;  // the whole array, not only the decoded range
  } else {
    // A PNG decoded straight from its file was never read into memory.
    std::vector<uint8_t> whole;
    if (ReadWholeFile(*file, whole)) original_ = std::move(whole);
  }
  return true;
}

bool c32bppDIB::LoadPicture_File(const std::string& FileName, int32_t iconCx, int32_t iconCy, bool SaveFormat,
                                 int32_t iconBitDepth) {
  try {
    FileHandle file = OpenFileHandle(FileName, true, true);
    if (!file.IsValid()) return false;
    if (file.Size() < kMinimumSourceBytes) return false;  // the previous image stays
    std::vector<uint8_t> bytes;
    return LoadPictureCore(&file, FileName, bytes, iconCx, iconCy, 0, 0, SaveFormat, iconBitDepth);
  } catch (const std::exception&) {
    return false;  // a fault passed on by a decoder: the file is closed on the way out
  }
}

bool c32bppDIB::LoadPicture_Stream(std::vector<uint8_t>& inStream, int32_t iconCx, int32_t iconCy,
                                   int64_t streamStart, int64_t streamLength, bool SaveFormat,
                                   int32_t iconBitDepth) {
  if (inStream.empty()) return false;
  const auto size = static_cast<int64_t>(inStream.size());
  if (streamStart < 0) streamStart = 0;
  if (streamLength == 0) streamLength = size - streamStart;
  // A range that starts or runs past the end of the array is refused.
  if (streamStart > size || streamLength < 0 || streamLength > size - streamStart) return false;
  if (streamLength < kMinimumSourceBytes) return false;
  return LoadPictureCore(nullptr, "", inStream, iconCx, iconCy, static_cast<std::size_t>(streamStart),
                         static_cast<std::size_t>(streamLength), SaveFormat, iconBitDepth);
}

bool c32bppDIB::LoadPicture_FromOrignalFormat(int32_t iconCx, int32_t iconCy, int32_t iconBitDepth) {
  std::vector<uint8_t> copy = original_;
  return LoadPicture_Stream(copy, iconCx, iconCy, 0, 0, true, iconBitDepth);
}

bool c32bppDIB::GetOrginalFormat(std::vector<uint8_t>& outStream) const {
  outStream = original_;
  return !original_.empty();
}

int32_t c32bppDIB::SourceIconSizes(std::vector<std::array<int32_t, 4>>& sizeArray) const {
  if (handle_ == 0 || !IsIconType(imageType_)) return 0;
  if (original_.empty()) {
    sizeArray = {{width_, height_, 32, -1}};
    return 1;
  }
  cICOparser icon;
  const std::vector<uint8_t>& bytes = original_;
  if (!icon.LoadStream(bytes, 32, 32, nullptr, 0, bytes.size(), 32, 0)) return 0;
  const int32_t count = icon.IconCount();
  sizeArray.clear();
  for (int32_t k = 1; k <= count; ++k) {
    const int32_t depth = icon.bitDepth(k);
    sizeArray.push_back({icon.Width(k), icon.Height(k), depth, ColourCountForDepth(depth)});
  }
  return count;
}

// Platform sources: what the installed picture sources offer (see imaging/picture_sources.h);
// without any, there is nothing to load from.

// A resource of a custom type holds the bytes of an image file.
bool c32bppDIB::LoadPicture_Resource(int32_t ResIndex, const std::string& ResSection, int32_t iconCx, int32_t iconCy,
                                     int64_t streamStart, int64_t streamLength, int32_t iconBitDepth) {
  try {
    std::vector<uint8_t> bytes;
    if (!PictureSources().ResourceBytes(ResIndex, ResSection, bytes)) return false;
    // The load's own answer: a resource too short to try keeps the previous image, and that
    // image must not pass for the resource's.
    return LoadPicture_Stream(bytes, iconCx, iconCy, streamStart, streamLength, false, iconBitDepth);
  } catch (const std::exception&) {
    return false;
  }
}

bool c32bppDIB::LoadPicture_Resource(int32_t ResIndex, int32_t ResKind) {
  const PictureReference picture(PictureSources().ResourcePicture(ResIndex, ResKind));
  if (picture.get() == 0) return false;
  return LoadPicture_StdPicture(picture.get());
}

// Picture objects and handles empty the image first, even when there is nothing to load.
bool c32bppDIB::LoadPicture_StdPicture(uintptr_t Picture) {
  DestroyDIB();
  PictureInfo info;
  if (Picture == 0 || !PictureSources().DescribePicture(Picture, info)) return false;
  switch (info.type) {
    case picture_type::kIcon:
      cICOparser().ConvertstdPicTo32bpp(info.handle, *this);
      break;
    case picture_type::kBitmap:
      cBMPparser().ConvertstdPicTo32bpp(nullptr, info.handle, *this, 32);
      break;
    case picture_type::kMetafile:
    case picture_type::kEnhMetafile:
      cBMPparser().ConvertstdPicTo32bpp(reinterpret_cast<StdPicture*>(Picture), 0, *this, 32);
      break;
    default:
      break;
  }
  return handle_ != 0;
}

bool c32bppDIB::LoadPicture_ByHandle(uintptr_t Handle) {
  DestroyDIB();
  if (Handle == 0) return false;
  IPictureSources& sources = PictureSources();
  switch (sources.KindOfHandle(Handle)) {
    case HandleKind::Bitmap:
      return cBMPparser().ConvertstdPicTo32bpp(nullptr, Handle, *this, 32);
    case HandleKind::Metafile:
    case HandleKind::EnhMetafile: {
      // The picture takes the handle over and destroys it with itself.
      const int32_t type = sources.KindOfHandle(Handle) == HandleKind::Metafile ? picture_type::kMetafile
                                                                                 : picture_type::kEnhMetafile;
      const PictureReference picture(sources.PictureFromHandle(Handle, type));
      return picture.get() != 0 && LoadPicture_StdPicture(picture.get());
    }
    case HandleKind::Unknown:
      break;
  }
  // Anything else may be an icon or a cursor; the icon decoder refuses what is not.
  return cICOparser().ConvertstdPicTo32bpp(Handle, *this);
}

// Without a picture on the clipboard the image stays as it was.
bool c32bppDIB::LoadPicture_ClipBoard() {
  try {
    const PictureReference picture(PictureSources().ClipboardPicture());
    if (picture.get() == 0) return false;
    return LoadPicture_StdPicture(picture.get());
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace tarvix
