// The Winsock component's registration in the test prefix. The tests that register it start
// from a system without it, whatever an earlier run or an installation in the same prefix left.
#pragma once

#include <windows.h>

#include <string>

namespace tarvix {

// The class id the payload's stand-in control registers.
inline constexpr wchar_t kWinsockClassId[] = L"{E75B7393-BB15-43F9-9B67-1D57B97832FF}";

inline void ForgetWinsockComponent() {
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"MSWinsock.Winsock");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"MSWinsock.Winsock.1");
  RegDeleteTreeW(HKEY_CLASSES_ROOT, (std::wstring(L"CLSID\\") + kWinsockClassId).c_str());
}

}  // namespace tarvix
