// Where pictures come from besides files and byte arrays: the system's picture objects, bitmap,
// metafile and icon handles, the program's resources and the clipboard. The engine sees them
// through this interface only; the Win32 backend answers with the real facilities, and the
// default ("none") answers that there is nothing, so every native build loads from files and
// bytes alone.
//
// The rules that turn what the system hands over into an image (which alpha to trust, what an
// unpainted metafile pixel means, how an icon's mask applies) stay with the decoders; a source
// only reads pixels and draws.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvix {

// A system picture object (an IPicture* on Windows), 0 = none. Whoever receives one from a
// source owns one reference and gives it back with ReleasePicture.
using PictureObject = std::uintptr_t;
// A bitmap, metafile, enhanced metafile, icon or cursor handle of the system, 0 = none.
using SystemHandle = std::uintptr_t;

// A picture object's kind, as the system numbers it.
namespace picture_type {
constexpr int32_t kNone = 0;
constexpr int32_t kBitmap = 1;
constexpr int32_t kMetafile = 2;
constexpr int32_t kIcon = 3;
constexpr int32_t kEnhMetafile = 4;
}  // namespace picture_type

// Standard picture resource kinds (bitmap, icon, cursor), as opposed to a custom type's bytes.
namespace resource_kind {
constexpr int32_t kBitmap = 0;
constexpr int32_t kIcon = 1;
constexpr int32_t kCursor = 2;
}  // namespace resource_kind

// What the system says a handle is.
enum class HandleKind { Unknown, Bitmap, Metafile, EnhMetafile };

struct PictureInfo {
  int32_t type = picture_type::kNone;
  SystemHandle handle = 0;
  // The picture's size in pixels of the screen (from its HIMETRIC extent, rounded).
  int32_t width = 0;
  int32_t height = 0;
};

struct BitmapInfo {
  int32_t width = 0;
  int32_t height = 0;  // always positive
  int32_t bitsPerPixel = 0;
};

// What an icon or cursor handle holds. `pixels` are width x height bottom-up B, G, R, A rows:
// the colour bitmap as stored, or, for a monochrome icon (no colour bitmap), the icon drawn by
// the system. `mask` is the AND mask, height rows of ScanLineBytes(1, width) bytes, bottom row
// first, most significant bit first; empty when it could not be read.
struct IconPixels {
  bool isIcon = true;  // else a cursor
  bool hasColour = false;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  std::vector<uint8_t> mask;
};

class IPictureSources {
 public:
  virtual ~IPictureSources() = default;

  // ---- Picture objects.
  // The system picture loader on a copy of `bytes`; 0 when it refuses them.
  virtual PictureObject PictureFromBytes(std::span<const uint8_t> bytes) = 0;
  // Wraps a handle in a picture object of `type` that owns (and later destroys) it; 0 on failure.
  virtual PictureObject PictureFromHandle(SystemHandle handle, int32_t type) = 0;
  virtual void ReleasePicture(PictureObject picture) = 0;
  // False for 0 or an object the system does not describe.
  virtual bool DescribePicture(PictureObject picture, PictureInfo& info) = 0;
  // Draws the picture over its whole extent into `bits` (width x height bottom-up B, G, R, A rows,
  // drawn onto what they already hold). What the drawing covers has its fourth byte cleared, as
  // GDI does; the rest keeps it.
  virtual bool DrawPicture(PictureObject picture, uint8_t* bits, int32_t width, int32_t height) = 0;

  // ---- Handles.
  virtual HandleKind KindOfHandle(SystemHandle handle) = 0;
  virtual bool DescribeBitmap(SystemHandle bitmap, BitmapInfo& info) = 0;
  // The bitmap's pixels as width x height bottom-up 32-bit rows. A 32-bit bitmap's fourth byte
  // comes over as stored; for other depths it is whatever the system's conversion leaves.
  virtual bool ReadBitmap(SystemHandle bitmap, uint8_t* bits, int32_t width, int32_t height) = 0;
  // False when the handle is not an icon or cursor, or its bitmaps cannot be read.
  virtual bool ReadIcon(SystemHandle icon, IconPixels& out) = 0;

  // ---- The program's resources and the clipboard.
  // The bytes of resource `id` of a custom type; false when there is none.
  virtual bool ResourceBytes(int32_t id, const std::string& type, std::vector<uint8_t>& bytes) = 0;
  // Resource `id` of a standard picture kind (resource_kind) as a picture object; 0 when none.
  virtual PictureObject ResourcePicture(int32_t id, int32_t kind) = 0;
  // The clipboard's picture (a bitmap, device-independent bitmap, enhanced metafile or
  // metafile, in that order of preference) as a picture object; 0 when it offers none.
  virtual PictureObject ClipboardPicture() = 0;
};

// The sources in use: the "none" sources unless others were installed.
IPictureSources& PictureSources();

// Installs sources for the process (nullptr restores the "none" sources). The caller keeps
// ownership and keeps them alive while installed.
void InstallPictureSources(IPictureSources* sources);

// Holds one reference to a picture object and gives it back at the end of its scope.
class PictureReference {
 public:
  explicit PictureReference(PictureObject picture) : picture_(picture) {}
  ~PictureReference() {
    if (picture_ != 0) PictureSources().ReleasePicture(picture_);
  }
  PictureReference(const PictureReference&) = delete;
  PictureReference& operator=(const PictureReference&) = delete;
  PictureObject get() const { return picture_; }

 private:
  PictureObject picture_;
};

}  // namespace tarvix
