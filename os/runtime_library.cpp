// The portable part of the run-time library helpers.
#include "os/runtime_library.h"

namespace tarvix {

// Freed whether or not the export was found; a failed free leaves the answer unchanged.
bool DllExportExists(const std::string& libraryName, const std::string& exportName) {
  void* const library = LoadRuntimeLibrary(libraryName);
  if (library == nullptr) return false;
  const bool found = RuntimeLibrarySymbol(library, exportName) != nullptr;
  FreeRuntimeLibrary(library);
  return found;
}

uint32_t AddToAddress(uint32_t address, int32_t offset) {
  // Summed in 64 bits so nothing wraps: 5 + -6 = -1 and 0xFFFFFFFF + 1 both give 0.
  const int64_t sum = int64_t{address} + offset;
  if (sum < 0 || sum > int64_t{0xFFFFFFFF}) return 0;
  return static_cast<uint32_t>(sum);
}

}  // namespace tarvix
