// The shell's functions the Win32 backends call (the folder picker, special folders, the notice
// of changed associations), taken from shell32.dll when first needed: a program that never asks
// the shell anything is spared loading it and the libraries it brings (under Wine, some hundreds
// of kilobytes at start). Internal to the Win32 backends (platform/win32, installer/services/win32).
#pragma once

#include <windows.h>
#include <shlobj.h>

namespace tarvix::win32 {

struct ShellFunctions {
  decltype(&SHGetSpecialFolderPathW) getSpecialFolderPath = nullptr;
  decltype(&SHGetFolderPathW) getFolderPath = nullptr;
  decltype(&SHChangeNotify) changeNotify = nullptr;
  decltype(&SHBrowseForFolderW) browseForFolder = nullptr;
  decltype(&SHGetPathFromIDListW) getPathFromIDList = nullptr;
};

// Loaded on the first call; a function the library lacks (or all of them, when it cannot be
// loaded) is null.
const ShellFunctions& ShellLibrary();

}  // namespace tarvix::win32
