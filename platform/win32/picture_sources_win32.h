// The engine's picture sources on Win32: OLE picture objects (the system picture loader and
// pictures wrapped around handles), bitmap, metafile and icon handles read through GDI, a
// module's resources and the clipboard.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/picture_sources.h"

namespace tarvix::win32 {

class Win32PictureSources final : public IPictureSources {
 public:
  // Resources are looked up in `module` (an HMODULE); 0 stands for the program itself.
  explicit Win32PictureSources(std::uintptr_t module = 0) : module_(module) {}

  PictureObject PictureFromBytes(std::span<const uint8_t> bytes) override;
  PictureObject PictureFromHandle(SystemHandle handle, int32_t type) override;
  void ReleasePicture(PictureObject picture) override;
  bool DescribePicture(PictureObject picture, PictureInfo& info) override;
  bool DrawPicture(PictureObject picture, uint8_t* bits, int32_t width, int32_t height) override;
  HandleKind KindOfHandle(SystemHandle handle) override;
  bool DescribeBitmap(SystemHandle bitmap, BitmapInfo& info) override;
  bool ReadBitmap(SystemHandle bitmap, uint8_t* bits, int32_t width, int32_t height) override;
  bool ReadIcon(SystemHandle icon, IconPixels& out) override;
  bool ResourceBytes(int32_t id, const std::string& type, std::vector<uint8_t>& bytes) override;
  PictureObject ResourcePicture(int32_t id, int32_t kind) override;
  PictureObject ClipboardPicture() override;

 private:
  PictureObject PictureOfOpenClipboard();

  std::uintptr_t module_;
};

// Makes the engine's loaders of the process use the Win32 picture sources, with the program's
// own resources.
void InstallWin32PictureSources();

}  // namespace tarvix::win32
