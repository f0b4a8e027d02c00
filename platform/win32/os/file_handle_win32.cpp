// The Win32 side of FileHandle (compiled into the bottom os library): handles, UTF-16 names
// made by the one conversion of os/utf.h, forced deletion.
#include <windows.h>

#include "os/file_handle.h"
#include "platform/win32/utf16.h"

namespace tarvix {

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Names for the wide functions; empty when the UTF-8 name cannot be one.
std::wstring WideName(const std::string& fileName) {
  std::wstring wide;
  if (!win32::WideNameFromUtf8(fileName, wide)) wide.clear();
  return wide;
}

}  // namespace

namespace os_detail {

int64_t ReadSome(intptr_t handle, void* buffer, std::size_t count) {
  DWORD got = 0;
  if (!ReadFile(AsHandle(handle), buffer, static_cast<DWORD>(count), &got, nullptr)) return -1;
  return static_cast<int64_t>(got);
}

int64_t WriteSome(intptr_t handle, const void* buffer, std::size_t count) {
  DWORD put = 0;
  if (!WriteFile(AsHandle(handle), buffer, static_cast<DWORD>(count), &put, nullptr)) return -1;
  return static_cast<int64_t>(put);
}

void CloseNative(intptr_t handle) { CloseHandle(AsHandle(handle)); }

}  // namespace os_detail

int64_t FileHandle::Size() const {
  if (!IsValid()) return -1;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(AsHandle(handle_), &size)) return -1;
  return size.QuadPart;
}

bool FileHandle::Seek(int64_t offset) {
  if (!IsValid() || offset < 0) return false;
  LARGE_INTEGER position;
  position.QuadPart = offset;
  return SetFilePointerEx(AsHandle(handle_), position, nullptr, FILE_BEGIN) != 0;
}

FileHandle OpenFileHandle(const std::string& FileName, bool ReadOnly, bool ForceWide) {
  static_cast<void>(ForceWide);  // the wide functions are always used
  const std::wstring name = WideName(FileName);
  if (name.empty()) return FileHandle();
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (ReadOnly) {
    constexpr DWORD kAccepted = FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_SYSTEM |
                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY;
    handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, kAccepted, nullptr);
  } else {
    // A hidden or system file can only be replaced by a file with the same attributes.
    constexpr DWORD kKept = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    const DWORD existing = GetFileAttributesW(name.c_str());
    DWORD attributes = existing == INVALID_FILE_ATTRIBUTES ? 0 : (existing & kKept);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    handle = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return FileHandle();
  return FileHandle(reinterpret_cast<intptr_t>(handle));
}

bool DeleteFileForced(const std::string& FileName, bool ForceWide) {
  static_cast<void>(ForceWide);
  const std::wstring name = WideName(FileName);
  if (name.empty()) return false;
  const DWORD existing = GetFileAttributesW(name.c_str());
  if (existing == INVALID_FILE_ATTRIBUTES || (existing & FILE_ATTRIBUTE_DIRECTORY) != 0) return false;
  if (!SetFileAttributesW(name.c_str(), FILE_ATTRIBUTE_NORMAL)) return false;
  return DeleteFileW(name.c_str()) != 0;
}

}  // namespace tarvix
