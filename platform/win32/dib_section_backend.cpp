#include "platform/win32/dib_section_backend.h"

#include <windows.h>

namespace tarvix::win32 {
namespace {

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

}  // namespace

uint32_t CapabilityFlagsFor(const VersionRecord& version) {
  using namespace capability;
  if (!version.nt) return version.minor != 0 ? (kHasAlphaBlend | kWin9x) : kNoGdiPlus;
  if (version.major > 4) return kHasAlphaBlend | kAlphaBlendFriendly;
  return version.servicePack < 6 ? kNoGdiPlus : 0;
}

DibSection DibSectionBackend::CreateDibSection(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // positive: bottom-up rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * 4;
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

// TODO(win32 drawing): the real capture, write-back, AlphaBlend, stretch mode and file lists.
Capture24 DibSectionBackend::CaptureArea24(DeviceContext, int32_t, int32_t, int32_t, int32_t) { return {}; }
void DibSectionBackend::WriteBackArea24(const Capture24&) {}
void DibSectionBackend::ReleaseCapture24(Capture24&) {}
bool DibSectionBackend::AlphaBlend(DeviceContext, int32_t, int32_t, int32_t, int32_t, DeviceContext, int32_t, int32_t,
                                   int32_t, int32_t, uint8_t, bool) {
  return false;
}
int32_t DibSectionBackend::SetStretchBltMode(DeviceContext, int32_t) { return 0; }
bool DibSectionBackend::DroppedFileNames(uintptr_t, std::vector<std::string>&) { return false; }
bool DibSectionBackend::ClipboardFileNames(std::vector<std::string>&) { return false; }

}  // namespace tarvix::win32
