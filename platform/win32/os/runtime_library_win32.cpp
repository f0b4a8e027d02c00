// The Win32 side of the run-time library helpers (compiled into the bottom os library):
// LoadLibraryW without error boxes, GetProcAddress, GetLastError, and the calling-convention
// reading of an export's machine code on 32-bit x86.
#include <windows.h>

#include "os/runtime_library.h"
#include "platform/win32/utf16.h"

namespace tarvix {

namespace {

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

#if defined(__i386__)
// End of the module section that holds `address`, so that the scan below stays in mapped code;
// 0 when the address is not inside the module's sections.
uint32_t SectionEnd(HMODULE module, uint32_t address) {
  const auto base = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module));
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return 0;
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(AddToAddress(base, dos->e_lfanew));
  if (nt == nullptr || nt->Signature != IMAGE_NT_SIGNATURE) return 0;
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const uint32_t size = section->Misc.VirtualSize != 0 ? section->Misc.VirtualSize : section->SizeOfRawData;
    const uint32_t start = base + section->VirtualAddress;
    if (address >= start && address - start < size) return start + size;
  }
  return 0;
}
#endif

}  // namespace

void* LoadRuntimeLibrary(const std::string& name) {
  if (name.empty() || HoldsNul(name)) return nullptr;
  std::wstring wide;
  if (!win32::WideNameFromUtf8(name, wide)) return nullptr;
  // A library that cannot be found is an ordinary answer here, never a message box.
  DWORD previousMode = 0;
  const BOOL modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previousMode);
  HMODULE module = LoadLibraryW(wide.c_str());
  if (modeSet) SetThreadErrorMode(previousMode, nullptr);
  return reinterpret_cast<void*>(module);
}

void* RuntimeLibrarySymbol(void* library, const std::string& exportName) {
  if (library == nullptr || exportName.empty() || HoldsNul(exportName)) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), exportName.c_str()));
}

bool FreeRuntimeLibrary(void* library) {
  if (library == nullptr) return false;
  return FreeLibrary(static_cast<HMODULE>(library)) != 0;
}

// Reads the machine code of the routine from its entry point for its return instruction.
// "ret 12" (C2 0C 00) means the routine removes its three arguments itself; a plain "ret" (C3)
// that does not follow 0x33 means the caller removes them. Anything else keeps the scan going.
bool CallerCleansUpAfter(void* library, void* entry) {
#if defined(__i386__)
  const auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(entry));
  const uint32_t end = SectionEnd(static_cast<HMODULE>(library), start);
  uint8_t previous = 0;
  for (int32_t offset = 0; offset >= 0; ++offset) {
    const uint32_t at = AddToAddress(start, offset);
    if (at == 0 || at >= end) break;
    const auto* code = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(at));
    if (code[0] == 0xC2 && end - at >= 3 && (code[1] | (code[2] << 8)) == 12) return false;
    if (code[0] == 0xC3 && previous != 0x33) return true;
    previous = code[0];
  }
  return false;
#else
  static_cast<void>(library);
  static_cast<void>(entry);
  return false;
#endif
}

void ClearSystemError() { SetLastError(0); }

uint32_t SystemError() { return static_cast<uint32_t>(GetLastError()); }

}  // namespace tarvix
