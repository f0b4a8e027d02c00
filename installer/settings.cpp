// Keeping the user's settings: the carried keys, their copy from the old files into the new ones,
// and the moves of the two settings files around the unpacking of the payload.
#include "installer/settings.h"

#include <array>
#include <utility>

namespace tarvix {

namespace {

// The keys the application keeps in "Settings" of "TarvixCfg.ini" that survive an installation.
// Further keys of the payload's default file take their new defaults.
constexpr std::array<const char*, 13> kSettingsKeys = {
    "First", "BGPic", "Psw",     "PswLarge", "PswWait", "PswErr",   "Key",
    "Txt",   "Scr",   "ScrWait", "ExitPsw",  "UNR",     "FormLeft",
};

// The keys the application keeps in "Psws" of "Tarvix.xm5" that survive an installation.
constexpr std::array<const char*, 2> kPswsKeys = {"Psw", "USB"};

constexpr std::array<CarriedSection, 2> kCarried = {{
    {"Settings", kSettingsKeys},
    {"Psws", kPswsKeys},
}};

}  // namespace

std::span<const CarriedSection> CarriedSettings() { return kCarried; }

bool MigrateSettings(ISystemServices& services, const std::string& source, const std::string& destination) {
  bool allWritten = true;
  for (const CarriedSection& carried : kCarried) {
    for (const char* key : carried.keys) {
      // An empty old value counts as a missing one: the new default stays.
      const std::string value = services.ReadIniValue(carried.section, key, source);
      if (value.empty()) continue;
      if (!services.WriteIniValue(carried.section, key, value, destination)) allWritten = false;
    }
  }
  return allWritten;
}

bool SettingsFilesPresent(ISystemServices& services, const std::string& installDir) {
  return services.FileExists(installDir + kSettingsFile) && services.FileExists(installDir + kPasswordsFile);
}

SettingsKeeper::SettingsKeeper(ISystemServices& services, std::string installDir)
    : services_(services), installDir_(std::move(installDir)) {}

void SettingsKeeper::RemoveIfPresent(const std::string& path) {
  if (services_.FileExists(path)) services_.RemoveFile(path);
}

bool SettingsKeeper::BackUp() {
  if (!SettingsFilesPresent(services_, installDir_)) return false;
  // Copies left by an earlier run would block the renames; the current files are newer.
  RemoveIfPresent(BackupOf(kSettingsFile));
  RemoveIfPresent(BackupOf(kPasswordsFile));
  services_.RenameFile(PathOf(kSettingsFile), BackupOf(kSettingsFile));
  movedSettings_ = true;
  services_.RenameFile(PathOf(kPasswordsFile), BackupOf(kPasswordsFile));
  movedPasswords_ = true;
  return true;
}

bool SettingsKeeper::Restore() {
  if (!services_.FileExists(BackupOf(kPasswordsFile)) || !services_.FileExists(BackupOf(kSettingsFile))) return false;
  const bool settingsMerged = MigrateSettings(services_, BackupOf(kSettingsFile), PathOf(kSettingsFile));
  const bool passwordsMerged = MigrateSettings(services_, BackupOf(kPasswordsFile), PathOf(kPasswordsFile));
  // The copies are the user's only settings until every value has arrived in the new files.
  if (!settingsMerged || !passwordsMerged) {
    throw ServiceFailure("WriteIniValue", "the kept settings could not be written into " + installDir_);
  }
  services_.RemoveFile(BackupOf(kSettingsFile));
  movedSettings_ = false;
  services_.RemoveFile(BackupOf(kPasswordsFile));
  movedPasswords_ = false;
  return true;
}

bool SettingsKeeper::PutBackFile(const char* file, bool& moved) {
  if (!moved) return false;
  if (!services_.FileExists(BackupOf(file))) {
    moved = false;
    return false;
  }
  RemoveIfPresent(PathOf(file));
  services_.RenameFile(BackupOf(file), PathOf(file));
  moved = false;
  return true;
}

int SettingsKeeper::PutBack() {
  int putBack = 0;
  if (PutBackFile(kSettingsFile, movedSettings_)) ++putBack;
  if (PutBackFile(kPasswordsFile, movedPasswords_)) ++putBack;
  return putBack;
}

}  // namespace tarvix
