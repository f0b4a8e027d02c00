// The "none" picture sources (what every platform without picture objects, handles, resources
// or a clipboard has) and the process's choice of sources.
#include "imaging/picture_sources.h"

namespace tarvix {
namespace {

// Every query answers that there is nothing: no picture object (0), no description, pixels or
// bytes (false), and an Unknown handle kind, so a caller always falls back to files and byte
// arrays.
class NoPictureSources final : public IPictureSources {
 public:
  PictureObject PictureFromBytes(std::span<const uint8_t>) override { return 0; }
  PictureObject PictureFromHandle(SystemHandle, int32_t) override { return 0; }
  void ReleasePicture(PictureObject) override {}
  bool DescribePicture(PictureObject, PictureInfo&) override { return false; }
  bool DrawPicture(PictureObject, uint8_t*, int32_t, int32_t) override { return false; }
  HandleKind KindOfHandle(SystemHandle) override { return HandleKind::Unknown; }
  bool DescribeBitmap(SystemHandle, BitmapInfo&) override { return false; }
  bool ReadBitmap(SystemHandle, uint8_t*, int32_t, int32_t) override { return false; }
  bool ReadIcon(SystemHandle, IconPixels&) override { return false; }
  bool ResourceBytes(int32_t, const std::string&, std::vector<uint8_t>&) override { return false; }
  PictureObject ResourcePicture(int32_t, int32_t) override { return 0; }
  PictureObject ClipboardPicture() override { return 0; }
};

// Has static lifetime, so the default sources exist before any install and after any uninstall.
NoPictureSources noSources;
// Starts at the "none" sources, so PictureSources() has something to answer with before
// InstallPictureSources is called.
IPictureSources* installed = &noSources;

}  // namespace

IPictureSources& PictureSources() { return *installed; }

// Only the pointer is stored, so whatever is installed must outlive its installation; nullptr
// falls back to noSources and never leaves it null.
void InstallPictureSources(IPictureSources* sources) { installed = sources != nullptr ? sources : &noSources; }

}  // namespace tarvix
