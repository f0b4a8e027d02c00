// The installer's services on Windows: processes through CreateProcessW (the program path
// quoted, or passed explicitly), the process list through a Toolhelp snapshot, files and folders,
// profile strings, shell links through IShellLinkW, special folders, free space through
// GetDiskFreeSpaceExW, the Winsock component through its ProgID, the program's own resources
// (read from the program's file where the mapped image places them, so that their pages are never
// touched), a named mutex for the single-instance rule, and the log in GetTempPathW's folder. Dialogs, the beep and the pauses go through the
// window system in use: install the Win32 platform first (win32::InstallWin32Platform), whose
// tick count is the system's; between rounds of events a pause sleeps until the next message.
#pragma once

#include <string>

#include "installer/services/system_services.h"

namespace tarvix::win32 {

// The system-wide name a running installer holds.
inline constexpr const char* kInstallerInstanceName = "Global\\TarvixInstaller.Running";

class Win32SystemServices final : public ISystemServices {
 public:
  explicit Win32SystemServices(std::string instanceName = kInstallerInstanceName);
  ~Win32SystemServices() override;
  Win32SystemServices(const Win32SystemServices&) = delete;
  Win32SystemServices& operator=(const Win32SystemServices&) = delete;

  std::unique_ptr<IStartedProcess> RunCommand(const std::string& commandLine, CommandWindow window) override;
  std::unique_ptr<IStartedProcess> RunProgram(const std::string& programPath, const std::string& arguments,
                                              CommandWindow window) override;
  uint32_t WaitForProcess(IStartedProcess& process, uint32_t limitMs = kNoTimeLimit) override;
  bool IsProcessRunning(const std::string& exeName) override;
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  void CreateFolder(const std::string& path) override;
  void RemoveFile(const std::string& path) override;
  void RenameFile(const std::string& oldPath, const std::string& newPath) override;
  std::unique_ptr<IStartedProcess> RemoveFolder(const std::string& path) override;
  bool ExtractResource(int32_t id, const std::string& type, const std::string& path) override;
  bool ReadResource(int32_t id, const std::string& type, const ResourceSink& consume) override;
  std::string ReadIniValue(const std::string& section, const std::string& key, const std::string& path) override;
  bool WriteIniValue(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& path) override;
  std::string GetSpecialFolder(int32_t csidl) override;
  void MakeShortcut(const std::string& name, const std::string& iconLocation, const std::string& workingFolder,
                    const std::string& targetFile, const std::string& arguments, const std::string& hotkey,
                    const std::string& description, const std::string& folder) override;
  void NotifyShellAssocChanged() override;
  bool ComponentAvailable() override;
  std::string DiskSpaceText(const std::string& path, int32_t thresholdMb) override;
  void WaitMs(uint32_t milliseconds) override;
  int32_t ShowMessage(WindowHandle owner, const std::string& text, uint32_t style, const std::string& title) override;
  void Beep() override;
  std::string BrowseForFolder(WindowHandle owner, const std::string& title) override;
  std::string EnvironmentVariable(const std::string& name) override;
  std::string CommandLineText() override;
  ProgramLocation Location() override;
  bool AnotherInstanceRunning() override;
  bool StartLog(const std::string& fileName) override;
  bool AppendLog(const std::string& line) override;

 private:
  std::string instanceName_;
  void* instanceMutex_ = nullptr;
  bool instanceClaimed_ = false;
  bool anotherInstance_ = false;
  void* logFile_ = nullptr;  // the log's handle, kept open for appending
};

// Installs Win32 services for the process (one instance, kept until the process ends).
void InstallWin32SystemServices();

}  // namespace tarvix::win32
