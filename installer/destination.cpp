// The destination folder: the picked folder with the product folder below it, and the free-space
// line of its drive.
#include "installer/destination.h"

namespace tarvix {

std::string InstallDirAfterPick(const std::string& currentDir, const std::string& picked) {
  if (picked.empty()) return currentDir;
  // A drive root keeps its single backslash: "D:\" + "Tarvix\".
  return WithFinalBackslash(picked) + kProductFolder;
}

std::optional<PickedDestination> PickDestination(ISystemServices& services, WindowHandle owner) {
  const std::string picked = services.BrowseForFolder(owner, kDestinationPickerTitle);
  if (picked.empty()) return std::nullopt;
  PickedDestination destination;
  destination.installDir = InstallDirAfterPick({}, picked);
  destination.spaceText = services.DiskSpaceText(destination.installDir, kRequiredSpaceMb);
  return destination;
}

}  // namespace tarvix
