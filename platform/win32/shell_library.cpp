/*
 * Loads shell32.dll on the first call to ShellLibrary and resolves five shell functions into one
 * table kept for the process; a function not found stays null.
 */
#include "platform/win32/shell_library.h"

#include <type_traits>

namespace tarvix::win32 {

const ShellFunctions& ShellLibrary() {
  static const ShellFunctions functions = [] {
    const auto resolve = [](HMODULE module, auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    };
    ShellFunctions found;
    const HMODULE module = LoadLibraryW(L"shell32.dll");
    // Without the library every entry stays null, and later calls return that same empty table
    // without trying to load it again.
    if (module == nullptr) return found;
    resolve(module, found.getSpecialFolderPath, "SHGetSpecialFolderPathW");
    resolve(module, found.getFolderPath, "SHGetFolderPathW");
    resolve(module, found.changeNotify, "SHChangeNotify");
    resolve(module, found.browseForFolder, "SHBrowseForFolderW");
    resolve(module, found.getPathFromIDList, "SHGetPathFromIDListW");
    return found;
  }();
  return functions;
}

}  // namespace tarvix::win32
