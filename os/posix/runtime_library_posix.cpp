// The POSIX side of the run-time library helpers: dlopen, dlsym limited to the library's own
// exports, errno.
#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstring>

#include "os/runtime_library.h"

namespace tarvix {

namespace {

bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

void* LoadRuntimeLibrary(const std::string& name) {
  if (name.empty() || HoldsNul(name)) return nullptr;
  return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* RuntimeLibrarySymbol(void* library, const std::string& exportName) {
  if (library == nullptr || exportName.empty() || HoldsNul(exportName)) return nullptr;
  void* const symbol = dlsym(library, exportName.c_str());
  if (symbol == nullptr) return nullptr;
  // dlsym also searches the libraries this one depends on; only the library's own exports
  // count, as with GetProcAddress.
  Dl_info where{};
  link_map* map = nullptr;
  if (dladdr(symbol, &where) == 0 || dlinfo(library, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return nullptr;
  if (where.dli_fname == nullptr || map->l_name == nullptr || std::strcmp(where.dli_fname, map->l_name) != 0) {
    return nullptr;
  }
  return symbol;
}

bool FreeRuntimeLibrary(void* library) {
  if (library == nullptr) return false;
  return dlclose(library) == 0;
}

bool CallerCleansUpAfter(void*, void*) { return false; }

void ClearSystemError() { errno = 0; }

uint32_t SystemError() { return static_cast<uint32_t>(errno); }

}  // namespace tarvix
