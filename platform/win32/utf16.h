// UTF-8 at the seams, UTF-16 towards the system, through the one conversion of os/utf.h and its
// rule: text shown to a person keeps replacement characters for malformed input; a name that must
// be exact (WideNameFromUtf8) is refused instead.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "os/utf.h"

namespace tarvix::win32 {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide text is UTF-16");

inline std::wstring WideFromUtf8(std::string_view utf8) {
  std::u16string utf16;
  os::Utf16FromUtf8(utf8, utf16);
  return std::wstring(utf16.begin(), utf16.end());
}

// A name for the wide functions: false (and `wide` empty) for text that is not well-formed
// UTF-8 or holds a NUL character, which could not be passed on as the name it spells.
inline bool WideNameFromUtf8(std::string_view utf8, std::wstring& wide) {
  wide.clear();
  std::u16string utf16;
  if (utf8.find('\0') != std::string_view::npos || !os::Utf16FromUtf8(utf8, utf16)) return false;
  wide.assign(utf16.begin(), utf16.end());
  return true;
}

inline std::string Utf8FromWide(std::wstring_view wide) {
  std::string utf8;
  os::Utf8FromUtf16(std::u16string(wide.begin(), wide.end()), utf8);
  return utf8;
}

}  // namespace tarvix::win32
