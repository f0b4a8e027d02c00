#include "platform/win32/dib_section_backend.h"

#include <windows.h>
#include <ole2.h>

#include "platform/win32/utf16.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <utility>

namespace tarvix::win32 {
namespace {

// The GDI objects behind a 24-bit capture: the DIB section, the memory device context it is
// selected into, and the bitmap that context held before.
struct CaptureObjects {
  HDC memoryDC = nullptr;
  HBITMAP section = nullptr;
  HGDIOBJ previous = nullptr;

  ~CaptureObjects() {
    if (previous != nullptr) SelectObject(memoryDC, previous);
    if (section != nullptr) DeleteObject(section);
    if (memoryDC != nullptr) ::DeleteDC(memoryDC);
  }
};

// The description of an uncompressed, bottom-up DIB; its rows are padded to 4 bytes.
BITMAPINFO BottomUpInfo(int32_t width, int32_t height, WORD bitCount) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // positive: bottom-up rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = bitCount;
  info.bmiHeader.biCompression = BI_RGB;
  const uint64_t rowSize = (static_cast<uint64_t>(width) * bitCount + 31) / 32 * 4;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(rowSize * static_cast<uint64_t>(height));
  return info;
}

std::string ToUtf8(const std::wstring& text) { return Utf8FromWide(text); }

// 8-bit names are in the system's ANSI code page.
std::string ToUtf8(const std::string& text) {
  if (text.empty() || text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return {};
  const int bytes = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), bytes, wide.data(), units);
  return Utf8FromWide(wide);
}

// Names of `Char` from `at` on, each ending in a zero, the list ending with an empty name; the
// units are copied out, as the block need not be aligned. False when the list runs past the block.
template <class Char>
bool ReadNames(const uint8_t* block, std::size_t size, std::size_t at, std::vector<std::string>& names) {
  std::basic_string<Char> name;
  while (size - at >= sizeof(Char)) {
    Char unit{};
    std::memcpy(&unit, block + at, sizeof(unit));
    at += sizeof(unit);
    if (unit != 0) {
      name.push_back(unit);
      continue;
    }
    if (name.empty()) return true;
    names.push_back(ToUtf8(name));
    name.clear();
  }
  return false;
}

// The shell's file list (CF_HDROP) in a memory block: a 20-byte DROPFILES header (offset of
// the names, drop point x and y, non-client flag, wide-character flag), then the names. False
// when the header or the names run past the end of the block.
bool ReadFileList(const uint8_t* block, std::size_t size, std::vector<std::string>& names) {
  constexpr std::size_t kHeaderSize = 20;
  if (size < kHeaderSize) return false;
  uint32_t namesOffset = 0;
  uint32_t wide = 0;
  std::memcpy(&namesOffset, block, 4);
  std::memcpy(&wide, block + 16, 4);
  if (namesOffset < kHeaderSize || namesOffset > size) return false;
  std::vector<std::string> found;
  const bool complete = wide != 0 ? ReadNames<wchar_t>(block, size, namesOffset, found)
                                  : ReadNames<char>(block, size, namesOffset, found);
  if (!complete) return false;
  names = std::move(found);
  return true;
}

bool ReadFileList(HGLOBAL memory, std::vector<std::string>& names) {
  if (memory == nullptr) return false;
  const void* block = GlobalLock(memory);
  if (block == nullptr) return false;
  const bool read = ReadFileList(static_cast<const uint8_t*>(block), GlobalSize(memory), names);
  GlobalUnlock(memory);
  return read;
}

// Keeps the clipboard open for one read.
class OpenedClipboard {
 public:
  OpenedClipboard() : open_(OpenClipboard(nullptr) != FALSE) {}
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  explicit operator bool() const { return open_; }

 private:
  bool open_;
};

}  // namespace

// The extended version record first; the short one reports service pack 0. The version query
// of the loader itself is used because the documented call lies to programs without a manifest.
VersionRecord SystemVersion() {
  VersionRecord version;
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  if (HMODULE ntdll = GetModuleHandleW(L"ntdll.dll")) {
    auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtlGetVersion != nullptr && rtlGetVersion(&info) == 0) {
      version.nt = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
      version.major = info.dwMajorVersion;
      version.minor = info.dwMinorVersion;
      version.servicePack = info.wServicePackMajor;
      return version;
    }
  }
  version.major = 5;  // every system this program runs on is NT 5 or later
  return version;
}

uint32_t CapabilityFlagsFor(const VersionRecord& version) {
  using namespace capability;
  if (!version.nt) return version.minor != 0 ? (kHasAlphaBlend | kWin9x) : kNoGdiPlus;
  if (version.major > 4) return kHasAlphaBlend | kAlphaBlendFriendly;
  return version.servicePack < 6 ? kNoGdiPlus : 0;
}

DibSection DibSectionBackend::CreateDibSection(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  const BITMAPINFO info = BottomUpInfo(width, height, 32);
  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (bitmap == nullptr || bits == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    return {};
  }
  return {reinterpret_cast<BitmapHandle>(bitmap), static_cast<uint8_t*>(bits)};
}

void DibSectionBackend::DeleteDibSection(BitmapHandle handle) {
  if (handle != 0) DeleteObject(reinterpret_cast<HBITMAP>(handle));
}

DeviceContext DibSectionBackend::CreateScreenCompatibleDC() {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  return reinterpret_cast<DeviceContext>(dc);
}

void DibSectionBackend::DeleteDC(DeviceContext dc) {
  if (dc != 0) ::DeleteDC(reinterpret_cast<HDC>(dc));
}

BitmapHandle DibSectionBackend::SelectBitmap(DeviceContext dc, BitmapHandle bitmap) {
  return reinterpret_cast<BitmapHandle>(SelectObject(reinterpret_cast<HDC>(dc), reinterpret_cast<HGDIOBJ>(bitmap)));
}

uint32_t DibSectionBackend::InitialCapabilityFlags() { return CapabilityFlagsFor(SystemVersion()); }

void InstallDibSectionBackend() {
  static DibSectionBackend backend;
  InstallDibBackend(&backend);
}


Capture24 DibSectionBackend::CaptureArea24(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (dc == 0 || width <= 0 || height <= 0 || width > (std::numeric_limits<int32_t>::max() - 31) / 24) return {};
  const std::size_t stride = (static_cast<std::size_t>(width) * 24 + 31) / 32 * 4;
  if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) >
      static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
    return {};
  }
  const HDC source = reinterpret_cast<HDC>(dc);
  std::unique_ptr<CaptureObjects> objects(new (std::nothrow) CaptureObjects);
  if (objects == nullptr) return {};
  objects->memoryDC = CreateCompatibleDC(source);
  if (objects->memoryDC == nullptr) return {};
  const BITMAPINFO info = BottomUpInfo(width, height, 24);
  void* bits = nullptr;
  objects->section = CreateDIBSection(objects->memoryDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (objects->section == nullptr || bits == nullptr) return {};
  const HGDIOBJ previous = SelectObject(objects->memoryDC, objects->section);
  if (previous == nullptr || previous == HGDI_ERROR) return {};
  objects->previous = previous;
  // Parts of the area outside the source keep the section's zero bytes: they read as black.
  if (!BitBlt(objects->memoryDC, 0, 0, width, height, source, x, y, SRCCOPY)) return {};
  GdiFlush();  // the engine reads the section's bytes directly
  return {static_cast<uint8_t*>(bits), stride, dc, x, y, width, height, reinterpret_cast<uintptr_t>(objects.release())};
}

// GDI writes 24-bit colours into a 32-bit DIB section with alpha bytes of 0 (the memory backend
// keeps them); a window or a 24-bit surface has none to lose.
void DibSectionBackend::WriteBackArea24(const Capture24& capture) {
  if (capture.bits == nullptr || capture.dc == 0) return;
  const BITMAPINFO info = BottomUpInfo(capture.width, capture.height, 24);
  SetDIBitsToDevice(reinterpret_cast<HDC>(capture.dc), capture.x, capture.y, static_cast<DWORD>(capture.width),
                    static_cast<DWORD>(capture.height), 0, 0, 0, static_cast<UINT>(capture.height), capture.bits,
                    &info, DIB_RGB_COLORS);
  GdiFlush();
}

// The bitmap selected into a memory device context, when the capture, blend and write-back can be
// proven to give the bytes of blending on it straight:
// - a bottom-up 32-bit DIB section of plain B, G, R, x pixels (no bit fields), whose colour bytes
//   BitBlt copies into a 24-bit capture and SetDIBitsToDevice copies back unchanged, setting the
//   fourth byte of every pixel it writes to 0;
// - logical coordinates that land on device pixels by a plain shift (the text mapping mode, no
//   world transform, a left-to-right layout): the shift is the viewport origin less the window
//   origin;
// - at most a rectangular clip region (device pixels) and no meta region: the write-back changes
//   the area's pixels inside that rectangle and the bitmap, and no others.
// Anything else (a window's or a printer's context, a mirrored or rotated one, a clip of several
// rectangles) goes through the capture.
bool DibSectionBackend::DirectSurface32(DeviceContext dc, int32_t x, int32_t y, int32_t width, int32_t height,
                                        Surface32& direct) {
  // The areas a capture refuses.
  if (dc == 0 || width <= 0 || height <= 0 || width > (std::numeric_limits<int32_t>::max() - 31) / 24) return false;
  const uint64_t captureBytes = (static_cast<uint64_t>(width) * 24 + 31) / 32 * 4 * static_cast<uint64_t>(height);
  if (captureBytes > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return false;

  const HDC target = reinterpret_cast<HDC>(dc);
  if (GetObjectType(target) != OBJ_MEMDC) return false;
  DIBSECTION section{};
  const HGDIOBJ bitmap = GetCurrentObject(target, OBJ_BITMAP);
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof section, &section) != static_cast<int>(sizeof section)) return false;
  if (section.dsBm.bmBits == nullptr || section.dsBm.bmBitsPixel != 32 || section.dsBmih.biCompression != BI_RGB ||
      section.dsBmih.biHeight <= 0 || section.dsBm.bmWidth <= 0 || section.dsBm.bmHeight <= 0) {
    return false;
  }

  if (GetMapMode(target) != MM_TEXT || GetLayout(target) != 0) return false;
  XFORM transform{};
  if (!GetWorldTransform(target, &transform) || transform.eM11 != 1.0f || transform.eM12 != 0.0f ||
      transform.eM21 != 0.0f || transform.eM22 != 1.0f || transform.eDx != 0.0f || transform.eDy != 0.0f) {
    return false;
  }
  POINT viewport{}, window{};
  if (!GetViewportOrgEx(target, &viewport) || !GetWindowOrgEx(target, &window)) return false;

  // The bitmap's bounds, narrowed to the clip rectangle when there is one.
  RECT keep{0, 0, section.dsBm.bmWidth, section.dsBm.bmHeight};
  const HRGN probe = CreateRectRgn(0, 0, 0, 0);
  if (probe == nullptr) return false;
  const int meta = GetRandomRgn(target, probe, 2 /* METARGN */);
  const int clip = meta == 0 ? GetClipRgn(target, probe) : -1;
  RECT box{};
  const int shape = clip == 1 ? GetRgnBox(probe, &box) : ERROR;
  DeleteObject(probe);
  if (clip < 0 || (clip == 1 && shape != SIMPLEREGION && shape != NULLREGION)) return false;
  if (clip == 1) {
    if (shape == NULLREGION) box = {0, 0, 0, 0};
    keep = {std::max(keep.left, box.left), std::max(keep.top, box.top), std::min(keep.right, box.right),
            std::min(keep.bottom, box.bottom)};
  }

  GdiFlush();  // drawing that GDI still holds lands before the engine's
  direct = {};
  direct.bits = static_cast<uint8_t*>(section.dsBm.bmBits);
  direct.stride = static_cast<std::size_t>(section.dsBm.bmWidthBytes);
  direct.height = section.dsBm.bmHeight;
  direct.areaX = int64_t{x} + viewport.x - window.x;
  direct.areaY = int64_t{y} + viewport.y - window.y;
  direct.clearsFourthByte = true;
  const int64_t left = std::max<int64_t>(direct.areaX, keep.left);
  const int64_t right = std::min<int64_t>(direct.areaX + width, keep.right);
  const int64_t top = std::max<int64_t>(direct.areaY, keep.top);
  const int64_t bottom = std::min<int64_t>(direct.areaY + height, keep.bottom);
  if (left < right && top < bottom) {  // inside the bitmap, so within 32 bits
    direct.left = static_cast<int32_t>(left);
    direct.right = static_cast<int32_t>(right);
    direct.top = static_cast<int32_t>(top);
    direct.bottom = static_cast<int32_t>(bottom);
  }
  return true;
}

void DibSectionBackend::ReleaseCapture24(Capture24& capture) {
  delete reinterpret_cast<CaptureObjects*>(capture.backendData);
  capture.backendData = 0;
  capture.bits = nullptr;
}

bool DibSectionBackend::AlphaBlend(DeviceContext dest, int32_t destX, int32_t destY, int32_t destWidth,
                                   int32_t destHeight, DeviceContext source, int32_t srcX, int32_t srcY,
                                   int32_t srcWidth, int32_t srcHeight, uint8_t constantAlpha, bool perPixelAlpha) {
  if (dest == 0 || source == 0) return false;
  const BLENDFUNCTION blend{AC_SRC_OVER, 0, constantAlpha, static_cast<BYTE>(perPixelAlpha ? AC_SRC_ALPHA : 0)};
  const BOOL drawn = ::AlphaBlend(reinterpret_cast<HDC>(dest), destX, destY, destWidth, destHeight,
                                  reinterpret_cast<HDC>(source), srcX, srcY, srcWidth, srcHeight, blend);
  GdiFlush();
  return drawn != FALSE;
}

int32_t DibSectionBackend::SetStretchBltMode(DeviceContext dc, int32_t mode) {
  if (dc == 0) return 0;
  return ::SetStretchBltMode(reinterpret_cast<HDC>(dc), mode);
}

// The viewport origin shifts every logical coordinate GDI is given (BitBlt's source of a capture,
// SetDIBitsToDevice, AlphaBlend); the clip region is in device pixels.
void DibSectionBackend::SetDrawingOrigin(DeviceContext dc, int32_t originX, int32_t originY) {
  if (dc == 0) return;
  SetViewportOrgEx(reinterpret_cast<HDC>(dc), originX, originY, nullptr);
}

void DibSectionBackend::SetClipRect(DeviceContext dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (dc == 0) return;
  const HRGN region = CreateRectRgn(left, top, std::max(left, right), std::max(top, bottom));
  if (region == nullptr) return;
  SelectClipRgn(reinterpret_cast<HDC>(dc), region);  // the dc keeps a copy
  DeleteObject(region);
}

void DibSectionBackend::ClearClipRect(DeviceContext dc) {
  if (dc == 0) return;
  SelectClipRgn(reinterpret_cast<HDC>(dc), nullptr);
}

bool DibSectionBackend::DroppedFileNames(uintptr_t dataObject, std::vector<std::string>& names) {
  auto* data = reinterpret_cast<IDataObject*>(dataObject);
  if (data == nullptr) return false;
  FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  STGMEDIUM medium{};
  if (FAILED(data->GetData(&format, &medium))) return false;
  const bool read = medium.tymed == TYMED_HGLOBAL && ReadFileList(medium.hGlobal, names);
  ReleaseStgMedium(&medium);
  return read;
}

// The clipboard's CF_HDROP memory is read like a dropped list, within the block's size, rather
// than name by name through the shell, which trusts the list that another program put there.
bool DibSectionBackend::ClipboardFileNames(std::vector<std::string>& names) {
  OpenedClipboard clipboard;
  if (!clipboard) return false;
  return ReadFileList(static_cast<HGLOBAL>(GetClipboardData(CF_HDROP)), names);
}

}  // namespace tarvix::win32
