// Keeping the user's settings across an installation over an earlier one. The application keeps
// them in two INI files in its folder, and the payload carries both with default contents, so
// unpacking over an installation would reset them. When the user keeps the settings, the install
// sequence moves both files aside as ".bak" copies before unpacking, and afterwards copies a fixed
// list of keys from the copies into the newly unpacked files; every other key, and every key whose
// old value is empty, keeps the new file's value.
//
// All file work goes through ISystemServices, so that a failure (a file in use, no write access)
// throws ServiceFailure into the install sequence's recovery.
#pragma once

#include <span>
#include <string>

#include "installer/services/system_services.h"

namespace tarvix {

// The two settings files in the install directory, and their copies while they are set aside.
inline constexpr char kSettingsFile[] = "TarvixCfg.ini";
inline constexpr char kPasswordsFile[] = "Tarvix.xm5";
inline constexpr char kBackupSuffix[] = ".bak";

// A section of the settings files with the keys carried over from it, in the order they are copied.
struct CarriedSection {
  const char* section;
  std::span<const char* const> keys;
};

// The sections and keys carried over: "Settings" (13 keys), then "Psws" (2 keys). Both lists apply
// to both files; a file lacking a section gives empty values for it, which are not copied.
std::span<const CarriedSection> CarriedSettings();

// Copies each carried key whose value in `source` is not empty into the same section and key of
// `destination`, in the order of CarriedSettings(). Values come back from a profile read cut to
// 127 characters. False when a write was refused (the keys after it are still tried), so that the
// caller does not delete the only copy of settings that did not arrive.
bool MigrateSettings(ISystemServices& services, const std::string& source, const std::string& destination);

// True when both settings files exist in `installDir` (which ends in a backslash): only then are
// the settings offered to be kept, and only then are they moved aside.
bool SettingsFilesPresent(ISystemServices& services, const std::string& installDir);

// The settings files of one install directory through one installation: set aside before the
// payload is unpacked, merged back after it, or put back when the installation fails. It
// remembers which files this run moved aside, so that a recovery puts back exactly those and
// never older ".bak" files left by an earlier run.
class SettingsKeeper {
 public:
  SettingsKeeper(ISystemServices& services, std::string installDir);

  // When both settings files exist: deletes stale "TarvixCfg.ini.bak" and "Tarvix.xm5.bak" (in
  // that order, each only when present), then renames "TarvixCfg.ini" and "Tarvix.xm5" to them.
  // True when the files were moved; false (nothing touched) when either file is missing. Throws
  // on a failed deletion or rename; a file moved before the failure is remembered.
  bool BackUp();

  // When both ".bak" copies exist: MigrateSettings from "TarvixCfg.ini.bak" into "TarvixCfg.ini",
  // then from "Tarvix.xm5.bak" into "Tarvix.xm5", then deletes "TarvixCfg.ini.bak" and
  // "Tarvix.xm5.bak". True when merged; false (nothing touched) when either copy is missing.
  // Throws ServiceFailure("WriteIniValue") without deleting a copy when a value could not be
  // written, and on a failed deletion.
  bool Restore();

  // The recovery's undo: every settings file this run moved aside whose ".bak" copy is still
  // there gets its own name back, replacing the file unpacked in its place. Returns how many
  // files were put back. Throws on a failed deletion or rename (the copy then stays).
  int PutBack();

  // True while a file this run moved aside has not been merged back or put back.
  bool HoldsMovedSettings() const { return movedSettings_ || movedPasswords_; }

 private:
  std::string PathOf(const char* file) const { return installDir_ + file; }
  std::string BackupOf(const char* file) const { return installDir_ + file + kBackupSuffix; }
  // Deletes the file when it exists.
  void RemoveIfPresent(const std::string& path);
  // Puts one moved file back; false when its copy is gone.
  bool PutBackFile(const char* file, bool& moved);

  ISystemServices& services_;
  std::string installDir_;
  bool movedSettings_ = false;
  bool movedPasswords_ = false;
};

}  // namespace tarvix
