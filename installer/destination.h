// The destination folder on the location page: the folder picker behind the "..." button and how
// the picked folder becomes the install directory. The product's own folder is always added below
// the picked one, so an installation never spreads its files over a folder the user already uses.
#pragma once

#include <optional>
#include <string>

#include "installer/services/system_services.h"
#include "platform/window_system.h"

namespace tarvix {

// The folder picker's title on the location page.
inline constexpr char kDestinationPickerTitle[] = "选择 Tarvix 的安装位置";
// The product folder added below every picked folder.
inline constexpr char kProductFolder[] = "Tarvix\\";

// The install directory after the picker answered `picked`: the picked folder (a final backslash
// added when missing) followed by "Tarvix\"; `currentDir` unchanged when the picker was cancelled
// (an empty answer). "D:\" gives "D:\Tarvix\", "D:\Apps" and "D:\Apps\" give "D:\Apps\Tarvix\".
std::string InstallDirAfterPick(const std::string& currentDir, const std::string& picked);

// What a click of the "..." button changes on the location page: the install directory (the
// caption of the directory label and its tooltip) and the free-space line of its drive.
struct PickedDestination {
  std::string installDir;
  std::string spaceText;  // DiskSpaceText of installDir with kRequiredSpaceMb; empty when unknown
};

// The click of the "..." button: shows the folder picker owned by `owner` with the location
// page's title. nullopt when the user cancelled (nothing on the page changes); otherwise the new
// install directory and the free-space line computed for it.
std::optional<PickedDestination> PickDestination(ISystemServices& services, WindowHandle owner);

}  // namespace tarvix
