/*
 * Wraps Win32 picture sources behind the engine's IPictureSources interface, with a PictureObject
 * being an IPicture pointer carried as an integer and 0 meaning none. Pictures come from byte
 * blocks (OleLoadPicture over an HGLOBAL stream), or from bitmap, metafile and icon handles that
 * the new picture takes over (OleCreatePictureIndirect). Handles can also come from module
 * resources and from copies of clipboard data. DescribePicture turns HIMETRIC sizes into screen
 * pixels. DrawPicture renders into a caller's 32-bit bottom-up buffer through a DIB section, and
 * bitmaps and icons are read through GetDIBits. InstallWin32PictureSources registers one
 * process-wide instance.
 */
#include "platform/win32/picture_sources_win32.h"

#include "platform/win32/win32_window_state.h"  // includes <windows.h>

#include <ole2.h>
#include <olectl.h>

#include <cstdlib>
#include <cstring>
#include <optional>

#include "codecs/image_limits.h"

namespace tarvix::win32 {
namespace {

IPicture* AsPicture(PictureObject picture) { return reinterpret_cast<IPicture*>(picture); }
PictureObject FromPicture(IPicture* picture) { return reinterpret_cast<PictureObject>(picture); }

template <typename Handle>
Handle AsHandle(SystemHandle handle) {
  // No type check is made: the caller must pass a handle that really is of type `Handle`.
  return reinterpret_cast<Handle>(handle);
}

// A picture's OLE_HANDLE holds the 32 significant bits of a GDI or USER handle; widen it the
// way the system does, with its sign.
SystemHandle FromOleHandle(OLE_HANDLE handle) {
  // The sign extension comes from the LONG cast: on 64-bit Windows an OLE_HANDLE of 0xFFFF1234
  // becomes 0xFFFFFFFFFFFF1234, not 0x00000000FFFF1234.
  return reinterpret_cast<SystemHandle>(LongToHandle(static_cast<LONG>(handle)));
}

// The screen's device context, for GetDIBits and the screen's pixel density.
class ScreenDC : public WindowDC {
 public:
  ScreenDC() : WindowDC(nullptr) {}
};

// A 32-bit bottom-up DIB section selected into a memory device context, to draw into.
class DrawingSurface {
 public:
  // CreateDIBSection fills bits_. The section is selected only when both it and the memory DC
  // exist, so Ready() is false if either fails.
  DrawingSurface(int32_t width, int32_t height) : width_(width), height_(height) {
    BITMAPINFO info = Info32(width, height);
    section_ = GdiObject<HBITMAP>(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0));
    if (dc_.get() != nullptr && section_) selection_.emplace(dc_.get(), section_.get());
  }

  bool Ready() const { return selection_.has_value() && bits_ != nullptr; }
  HDC dc() const { return dc_.get(); }
  // Multiplied in size_t, so 2000 by 2000 gives 16,000,000 bytes without int overflow. Rows of
  // 32-bit pixels need no padding, so the buffer is exactly width*height*4.
  std::size_t ByteCount() const { return std::size_t(width_) * std::size_t(height_) * 4; }
  void CopyIn(const uint8_t* bits) { std::memcpy(bits_, bits, ByteCount()); }
  void CopyOut(uint8_t* bits) const {
    // Flushes GDI's batched drawing into the section before its memory is copied; without it,
    // recent drawing could be missing from the copy.
    GdiFlush();
    std::memcpy(bits, bits_, ByteCount());
  }

  // A positive biHeight asks for bottom-up rows. ReadBits32 reuses this header to tell GetDIBits
  // which format to convert into.
  static BITMAPINFO Info32(int32_t width, int32_t height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
  }

 private:
  int32_t width_;
  int32_t height_;
  void* bits_ = nullptr;
  // Destroyed in reverse order: the section is selected out before it and the context go.
  MemoryDC dc_;
  GdiObject<HBITMAP> section_;
  // Stays empty when the DC or the section could not be made; Ready() tests exactly this.
  std::optional<Selection> selection_;
};

// Any bitmap as 32-bit bottom-up rows, through the system's conversion.
bool ReadBits32(HBITMAP bitmap, uint8_t* bits, int32_t width, int32_t height) {
  ScreenDC screen;
  BITMAPINFO info = DrawingSurface::Info32(width, height);
  // GetDIBits returns the number of scan lines it copied, so success means all `height` rows
  // arrived. `bits` must hold width*height*4 bytes.
  return screen.get() != nullptr &&
         GetDIBits(screen.get(), bitmap, 0, static_cast<UINT>(height), bits, &info, DIB_RGB_COLORS) == height;
}

// Rows [firstRow, firstRow + rows) (counted from the bottom) of a 1-bit bitmap `totalRows` high,
// as black-and-white rows of ScanLineBytes(1, width) bytes.
bool ReadMask(HBITMAP mask, int32_t width, int32_t totalRows, int32_t firstRow, int32_t rows,
              std::vector<uint8_t>& out) {
  // BITMAPINFO has room for only one RGBQUAD, and a 1-bit DIB needs two. colours[0] stays zero
  // (black) and colours[1] is white, so mask bits read back as 0 for black and 1 for white.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  // The full height lets GetDIBits count firstRow from the bitmap's bottom row while copying only
  // `rows` lines into `out`.
  info.header.biHeight = totalRows;
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  info.header.biCompression = BI_RGB;
  info.colours[1] = RGBQUAD{255, 255, 255, 0};
  out.assign(std::size_t(ScanLineBytes(1, width)) * std::size_t(rows), 0);
  ScreenDC screen;
  return screen.get() != nullptr &&
         GetDIBits(screen.get(), mask, static_cast<UINT>(firstRow), static_cast<UINT>(rows), out.data(),
                   reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) == rows;
}

// What a picture object says of itself; its size in HIMETRIC.
struct PictureFacts {
  SHORT type = PICTYPE_NONE;
  OLE_HANDLE handle = 0;
  OLE_XSIZE_HIMETRIC width = 0;
  OLE_YSIZE_HIMETRIC height = 0;
};

bool QueryPicture(PictureObject picture, PictureFacts& facts) {
  IPicture* object = AsPicture(picture);
  // The && chain stops at the first failing getter, leaving the later fields at their defaults;
  // the caller only uses facts when all four succeed.
  return SUCCEEDED(object->get_Type(&facts.type)) && SUCCEEDED(object->get_Handle(&facts.handle)) &&
         SUCCEEDED(object->get_Width(&facts.width)) && SUCCEEDED(object->get_Height(&facts.height));
}

// A picture that owns `handle`; metafiles also carry their suggested size (HIMETRIC).
PictureObject MakePicture(SystemHandle handle, int32_t type, LONG xExt = 0, LONG yExt = 0) {
  // A null handle or an unknown type gives 0 without creating anything. The caller then still owns
  // the handle, which is why every caller below frees it on 0.
  if (handle == 0) return 0;
  PICTDESC desc{};
  desc.cbSizeofstruct = sizeof(desc);
  switch (type) {
    case picture_type::kBitmap:
      desc.picType = PICTYPE_BITMAP;
      desc.bmp.hbitmap = AsHandle<HBITMAP>(handle);
      break;
    case picture_type::kMetafile:
      desc.picType = PICTYPE_METAFILE;
      desc.wmf.hmeta = AsHandle<HMETAFILE>(handle);
      desc.wmf.xExt = static_cast<int>(xExt);
      desc.wmf.yExt = static_cast<int>(yExt);
      break;
    case picture_type::kIcon:
      desc.picType = PICTYPE_ICON;
      desc.icon.hicon = AsHandle<HICON>(handle);
      break;
    case picture_type::kEnhMetafile:
      desc.picType = PICTYPE_ENHMETAFILE;
      desc.emf.hemf = AsHandle<HENHMETAFILE>(handle);
      break;
    default:
      return 0;
  }
  IPicture* picture = nullptr;
  // With fOwn TRUE, the picture destroys the handle when its last reference is released, so after
  // success the handle must not be freed separately.
  if (FAILED(OleCreatePictureIndirect(&desc, IID_IPicture, TRUE, reinterpret_cast<void**>(&picture)))) return 0;
  return FromPicture(picture);
}

// A bitmap of the clipboard's device-independent bitmap (a packed BITMAPINFO and its pixels).
HBITMAP BitmapFromPackedDib(HANDLE memory) {
  const SIZE_T size = GlobalSize(memory);
  const auto* packed = static_cast<const uint8_t*>(GlobalLock(memory));
  if (packed == nullptr) return nullptr;
  HBITMAP bitmap = nullptr;
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(packed);
  // biSize must lie inside the block, so the palette offset computed next starts within it.
  if (size >= sizeof(BITMAPINFOHEADER) && header->biSize >= sizeof(BITMAPINFOHEADER) && header->biSize < size) {
    // The pixels follow the header, the colour masks of BI_BITFIELDS and the palette.
    uint64_t colours = header->biClrUsed;
    // Example: 8-bit with biClrUsed 0 has 256 entries, which is 1024 bytes. 24-bit with biClrUsed
    // 0 has no palette.
    if (colours == 0 && header->biBitCount <= 8) colours = uint64_t{1} << header->biBitCount;
    uint64_t offset = header->biSize + colours * sizeof(RGBQUAD);
    // Only a plain 40-byte header is followed by the three DWORD colour masks of BI_BITFIELDS (12
    // bytes). Larger headers hold the masks inside themselves.
    if (header->biSize == sizeof(BITMAPINFOHEADER) && header->biCompression == BI_BITFIELDS) offset += 12;
    const int32_t stride = ScanLineBytes(header->biBitCount, header->biWidth);
    // A negative biHeight marks top-down rows; either way the row count is its magnitude.
    const uint64_t rows = static_cast<uint64_t>(std::abs(static_cast<int64_t>(header->biHeight)));
    // RLE data has no fixed stride, so it is refused. The size check keeps the whole pixel array
    // inside the global block before CreateDIBitmap reads it.
    const bool whole = stride > 0 && header->biCompression != BI_RLE8 && header->biCompression != BI_RLE4 &&
                       offset + uint64_t(uint32_t(stride)) * rows <= size;
    if (whole) {
      ScreenDC screen;
      bitmap = CreateDIBitmap(screen.get(), header, CBM_INIT, packed + offset,
                              reinterpret_cast<const BITMAPINFO*>(packed), DIB_RGB_COLORS);
    }
  }
  // Unlocked on every path once the lock succeeded; the memory still belongs to its owner.
  GlobalUnlock(memory);
  return bitmap;
}

}  // namespace

PictureObject Win32PictureSources::PictureFromBytes(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return 0;
  // The stream frees the memory block when it is released.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  if (memory == nullptr) return 0;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return 0;
  }
  std::memcpy(target, bytes.data(), bytes.size());
  GlobalUnlock(memory);
  IStream* stream = nullptr;
  // With fDeleteOnRelease TRUE, the stream owns the block after success; only on failure is it
  // freed here.
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return 0;
  }
  IPicture* picture = nullptr;
  const HRESULT result = OleLoadPicture(stream, static_cast<LONG>(bytes.size()), FALSE, IID_IPicture,
                                        reinterpret_cast<void**>(&picture));
  // The stream is released whether or not the load succeeded; a failed load returns 0.
  stream->Release();
  return SUCCEEDED(result) ? FromPicture(picture) : 0;
}

PictureObject Win32PictureSources::PictureFromHandle(SystemHandle handle, int32_t type) {
  // Metafile extents default to 0 here. On success the picture owns `handle`.
  return MakePicture(handle, type);
}

void Win32PictureSources::ReleasePicture(PictureObject picture) {
  // Drops the one reference handed out with the object; 0 is ignored.
  if (picture != 0) AsPicture(picture)->Release();
}

bool Win32PictureSources::DescribePicture(PictureObject picture, PictureInfo& info) {
  if (picture == 0) return false;
  PictureFacts facts;
  if (!QueryPicture(picture, facts)) return false;
  // Copied rather than bound by reference, so width and height can be replaced from the metafile
  // header.
  auto [type, handle, width, height] = facts;
  if (type == PICTYPE_ENHMETAFILE && (width == 0 || height == 0)) {
    // A picture made around a handle may not know its size; the metafile's frame (HIMETRIC) does.
    ENHMETAHEADER header{};
    // GetEnhMetaFileHeader returns 0 on failure, which leaves the zero size in place.
    if (GetEnhMetaFileHeader(AsHandle<HENHMETAFILE>(FromOleHandle(handle)), sizeof(header), &header) != 0) {
      width = header.rclFrame.right - header.rclFrame.left;
      height = header.rclFrame.bottom - header.rclFrame.top;
    }
  }
  ScreenDC screen;
  // 96 dpi is assumed when no screen DC can be had.
  const int dpiX = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 96;
  const int dpiY = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
  info.type = type;
  info.handle = FromOleHandle(handle);
  // HIMETRIC is a hundredth of a millimetre: 2540 to the inch.
  info.width = MulDiv(width, dpiX, 2540);
  info.height = MulDiv(height, dpiY, 2540);
  return true;
}

bool Win32PictureSources::DrawPicture(PictureObject picture, uint8_t* bits, int32_t width, int32_t height) {
  if (picture == 0 || bits == nullptr || width < 1 || height < 1) return false;
  PictureFacts facts;
  if (!QueryPicture(picture, facts)) return false;
  const auto [type, handle, extentX, extentY] = facts;
  DrawingSurface surface(width, height);
  if (!surface.Ready()) return false;
  // The caller's pixels go in first, so the picture is drawn over them and parts it leaves
  // untouched keep their content.
  surface.CopyIn(bits);
  if (type == PICTYPE_ENHMETAFILE) {
    // Played into the whole surface: the same as drawing the picture over its extent, and
    // independent of whether the picture knows that extent.
    const RECT whole{0, 0, width, height};
    // Returning false here skips CopyOut, so `bits` keeps what it held.
    if (!PlayEnhMetaFile(surface.dc(), AsHandle<HENHMETAFILE>(FromOleHandle(handle)), &whole)) return false;
  } else if (FAILED(AsPicture(picture)->Render(surface.dc(), 0, 0, width, height, 0, extentY, extentX, -extentY, nullptr))) {
    // Pictures are drawn from their HIMETRIC extent upside down: source y at the bottom, negative height.
    return false;
  }
  surface.CopyOut(bits);
  return true;
}

HandleKind Win32PictureSources::KindOfHandle(SystemHandle handle) {
  // GetObjectType returns 0 for something that is not a GDI object, and icons are USER objects, so
  // both give Unknown.
  switch (GetObjectType(AsHandle<HGDIOBJ>(handle))) {
    case OBJ_BITMAP: return HandleKind::Bitmap;
    case OBJ_METAFILE: return HandleKind::Metafile;
    case OBJ_ENHMETAFILE: return HandleKind::EnhMetafile;
    default: return HandleKind::Unknown;
  }
}

bool Win32PictureSources::DescribeBitmap(SystemHandle bitmap, BitmapInfo& info) {
  BITMAP description{};
  if (bitmap == 0 || GetObjectW(AsHandle<HBITMAP>(bitmap), sizeof(description), &description) == 0) return false;
  info.width = description.bmWidth;
  // Both sizes must be positive, so a zero-sized bitmap is refused.
  info.height = description.bmHeight < 0 ? -description.bmHeight : description.bmHeight;
  info.bitsPerPixel = description.bmBitsPixel;
  return info.width > 0 && info.height > 0;
}

bool Win32PictureSources::ReadBitmap(SystemHandle bitmap, uint8_t* bits, int32_t width, int32_t height) {
  if (bitmap == 0 || bits == nullptr || width < 1 || height < 1) return false;
  return ReadBits32(AsHandle<HBITMAP>(bitmap), bits, width, height);
}

bool Win32PictureSources::ReadIcon(SystemHandle icon, IconPixels& out) {
  ICONINFO parts{};
  // GetIconInfo makes new bitmaps that the caller must delete. The two GdiObject wrappers delete
  // them on every return below.
  if (icon == 0 || !GetIconInfo(AsHandle<HICON>(icon), &parts)) return false;
  const GdiObject<HBITMAP> colour(parts.hbmColor);
  const GdiObject<HBITMAP> mask(parts.hbmMask);
  out.isIcon = parts.fIcon != FALSE;
  out.hasColour = parts.hbmColor != nullptr;

  BITMAP maskSize{};
  if (parts.hbmMask == nullptr || GetObjectW(parts.hbmMask, sizeof(maskSize), &maskSize) == 0) return false;
  if (out.hasColour) {
    BITMAP colourSize{};
    if (GetObjectW(parts.hbmColor, sizeof(colourSize), &colourSize) == 0) return false;
    out.width = colourSize.bmWidth;
    out.height = colourSize.bmHeight;
  } else {
    // A monochrome icon's mask holds the AND half above the XOR half.
    out.width = maskSize.bmWidth;
    // Example: a 32×64 mask gives a 32×32 icon.
    out.height = maskSize.bmHeight / 2;
  }
  if (out.width < 1 || out.height < 1) return false;
  out.pixels.assign(std::size_t(out.width) * std::size_t(out.height) * 4, 0);
  if (out.hasColour) {
    if (!ReadBits32(parts.hbmColor, out.pixels.data(), out.width, out.height)) return false;
  } else {
    DrawingSurface surface(out.width, out.height);
    if (!surface.Ready() ||
        !DrawIconEx(surface.dc(), 0, 0, AsHandle<HICON>(icon), out.width, out.height, 0, nullptr, DI_NORMAL)) {
      return false;
    }
    surface.CopyOut(out.pixels.data());
  }
  // Bottom-up rows: the AND half of a monochrome mask is its upper part, the rows after the XOR half.
  const int32_t firstRow = out.hasColour ? 0 : maskSize.bmHeight - out.height;
  // A failed mask read or a width mismatch does not fail the call: the mask is emptied and the
  // pixels are still returned.
  if (!ReadMask(parts.hbmMask, maskSize.bmWidth, maskSize.bmHeight, firstRow, out.height, out.mask) ||
      maskSize.bmWidth != out.width) {
    out.mask.clear();
  }
  return true;
}

bool Win32PictureSources::ResourceBytes(int32_t id, const std::string& type, std::vector<uint8_t>& bytes) {
  const auto module = AsHandle<HMODULE>(module_);
  const std::wstring wideType = WideFromUtf8(type);
  // The type is looked up by name and the id as an integer resource. With a zero module_,
  // FindResourceW searches the program's own image.
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), wideType.c_str());
  if (found == nullptr) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
  const DWORD size = SizeofResource(module, found);
  // A resource of size 0 yields empty bytes and true.
  if (data == nullptr && size != 0) return false;
  const auto* first = static_cast<const uint8_t*>(data);
  bytes.assign(first, first + size);
  return true;
}

PictureObject Win32PictureSources::ResourcePicture(int32_t id, int32_t kind) {
  // 0 is replaced by the program's own module, matching what ResourceBytes gets from a null
  // module.
  const auto module = AsHandle<HINSTANCE>(module_ != 0 ? module_ : reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)));
  switch (kind) {
    case resource_kind::kBitmap: {
      // LR_CREATEDIBSECTION keeps the resource's own colour format instead of converting it to the
      // display's.
      HANDLE bitmap = LoadImageW(module, MAKEINTRESOURCEW(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION);
      const PictureObject picture = MakePicture(reinterpret_cast<SystemHandle>(bitmap), picture_type::kBitmap);
      // No picture took the handle, so it is freed here.
      if (picture == 0 && bitmap != nullptr) DeleteObject(bitmap);
      return picture;
    }
    case resource_kind::kIcon:
    case resource_kind::kCursor: {
      HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(id), kind == resource_kind::kIcon ? IMAGE_ICON : IMAGE_CURSOR,
                               0, 0, LR_DEFAULTSIZE);
      const PictureObject picture = MakePicture(reinterpret_cast<SystemHandle>(icon), picture_type::kIcon);
      if (picture == 0 && icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
      return picture;
    }
    default:
      return 0;
  }
}

PictureObject Win32PictureSources::ClipboardPicture() {
  // Closed on every path once opened, so another program can open the clipboard again.
  if (!OpenClipboard(nullptr)) return 0;
  const PictureObject picture = PictureOfOpenClipboard();
  CloseClipboard();
  return picture;
}

// The clipboard keeps what it holds: the picture gets a copy.
PictureObject Win32PictureSources::PictureOfOpenClipboard() {
  // Formats are tried in order: bitmap, DIB, enhanced metafile, then metafile picture. A format
  // that fails falls through to the next, and the first picture made wins.
  if (IsClipboardFormatAvailable(CF_BITMAP)) {
    // CopyImage makes a new bitmap for the picture to own; the clipboard's handle is left as it
    // is.
    HANDLE copy = CopyImage(GetClipboardData(CF_BITMAP), IMAGE_BITMAP, 0, 0, 0);
    const PictureObject picture = MakePicture(reinterpret_cast<SystemHandle>(copy), picture_type::kBitmap);
    if (picture == 0 && copy != nullptr) DeleteObject(copy);
    if (picture != 0) return picture;
  }
  if (IsClipboardFormatAvailable(CF_DIB)) {
    HANDLE memory = GetClipboardData(CF_DIB);
    HBITMAP bitmap = memory != nullptr ? BitmapFromPackedDib(memory) : nullptr;
    const PictureObject picture = MakePicture(reinterpret_cast<SystemHandle>(bitmap), picture_type::kBitmap);
    if (picture == 0 && bitmap != nullptr) DeleteObject(bitmap);
    if (picture != 0) return picture;
  }
  if (IsClipboardFormatAvailable(CF_ENHMETAFILE)) {
    // A null file name makes an in-memory copy.
    HENHMETAFILE copy = CopyEnhMetaFileW(static_cast<HENHMETAFILE>(GetClipboardData(CF_ENHMETAFILE)), nullptr);
    const PictureObject picture = MakePicture(reinterpret_cast<SystemHandle>(copy), picture_type::kEnhMetafile);
    if (picture == 0 && copy != nullptr) DeleteEnhMetaFile(copy);
    if (picture != 0) return picture;
  }
  if (IsClipboardFormatAvailable(CF_METAFILEPICT)) {
    HANDLE memory = GetClipboardData(CF_METAFILEPICT);
    const auto* description = memory != nullptr ? static_cast<const METAFILEPICT*>(GlobalLock(memory)) : nullptr;
    if (description != nullptr) {
      HMETAFILE copy = CopyMetaFileW(description->hMF, nullptr);
      // The extents are read before unlocking and become the picture's suggested size in HIMETRIC.
      const LONG xExt = description->xExt;
      const LONG yExt = description->yExt;
      GlobalUnlock(memory);
      const PictureObject picture =
          MakePicture(reinterpret_cast<SystemHandle>(copy), picture_type::kMetafile, xExt, yExt);
      if (picture == 0 && copy != nullptr) DeleteMetaFile(copy);
      if (picture != 0) return picture;
    }
  }
  return 0;
}

void InstallWin32PictureSources() {
  // A single instance lives for the whole process; repeated calls install the same object.
  static Win32PictureSources sources;
  InstallPictureSources(&sources);
}

}  // namespace tarvix::win32
