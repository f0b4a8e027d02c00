// Libraries loaded at run time, their exports, and the system's error number of the calling
// thread. The portable part is os/runtime_library.cpp; each system's side (os/posix/,
// platform/win32/os/) loads, looks up and frees.
#pragma once

#include <cstdint>
#include <string>

namespace tarvix {

// Libraries loaded at run time by file name (UTF-8): dlopen/dlsym natively, LoadLibraryW/
// GetProcAddress on Windows. An empty name or a name holding a NUL character never loads (an
// empty name would otherwise stand for the program itself). Null or false on failure. Only the
// library's own exports are found (not those of the libraries it depends on).
void* LoadRuntimeLibrary(const std::string& name);
void* RuntimeLibrarySymbol(void* library, const std::string& exportName);
bool FreeRuntimeLibrary(void* library);

// Loads the library, looks the export up, frees the library; true only when both succeed.
bool DllExportExists(const std::string& libraryName, const std::string& exportName);

// On 32-bit x86 Windows: whether the routine at `entry`, an export of `library`, leaves its
// arguments for the caller to remove (read from its machine code). False everywhere else,
// where there is one calling convention.
bool CallerCleansUpAfter(void* library, void* entry);

// The system's error number of the calling thread (errno, or GetLastError on Windows): cleared
// before a call whose error is wanted, read right after it.
void ClearSystemError();
uint32_t SystemError();

// address + offset as an unsigned 32-bit address; 0 when the sum would wrap.
uint32_t AddToAddress(uint32_t address, int32_t offset);

}  // namespace tarvix
