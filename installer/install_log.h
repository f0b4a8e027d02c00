// The run's log, a file a user can send to support: %TEMP%\TarvixSetup.log, plain UTF-8 (the
// previous run's kept as TarvixSetup.log.1). The window writes the version, the command line, the
// launch mode, the destination, each step of the installation with its time and outcome, the
// recovery's actions and the end; LoggedServices adds every service call that failed, with its
// error. No settings value is written, nor anything personal beyond paths.
//
// The log goes through the services seam (StartLog, AppendLog), which never throws: a log that
// cannot be written loses its lines and changes nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "installer/services/system_services.h"

namespace tarvix {

inline constexpr char kLogFileName[] = "TarvixSetup.log";

class InstallLog {
 public:
  explicit InstallLog(ISystemServices& services) : services_(services) {}
  // Starts the log file; lines before this go nowhere.
  void Start();
  void Line(const std::string& text);
  bool Started() const { return started_; }

 private:
  ISystemServices& services_;
  bool started_ = false;
};

// "yes" or "no".
const char* YesNo(bool value);

// Services that pass every call on unchanged and note each one that failed in the log: a
// ServiceFailure with its error (then thrown on), and the failures the non-raising operations
// answer with (a resource not written or not read, a refused profile write, a drive that could
// not be queried, a folder removal that could not be started). Profile values are never written.
class LoggedServices final : public ISystemServices {
 public:
  LoggedServices(ISystemServices& services, InstallLog& log) : services_(services), log_(log) {}

  std::unique_ptr<IStartedProcess> RunCommand(const std::string& commandLine, CommandWindow window) override;
  std::unique_ptr<IStartedProcess> RunProgram(const std::string& programPath, const std::string& arguments,
                                              CommandWindow window) override;
  uint32_t WaitForProcess(IStartedProcess& process, uint32_t limitMs = kNoTimeLimit) override;
  bool IsProcessRunning(const std::string& exeName) override { return services_.IsProcessRunning(exeName); }
  bool FileExists(const std::string& path) override;
  bool FolderExists(const std::string& path) override;
  void CreateFolder(const std::string& path) override;
  void RemoveFile(const std::string& path) override;
  void RenameFile(const std::string& oldPath, const std::string& newPath) override;
  std::unique_ptr<IStartedProcess> RemoveFolder(const std::string& path) override;
  bool ExtractResource(int32_t id, const std::string& type, const std::string& path) override;
  bool ReadResource(int32_t id, const std::string& type, const ResourceSink& consume) override;
  std::string ReadIniValue(const std::string& section, const std::string& key, const std::string& path) override {
    return services_.ReadIniValue(section, key, path);
  }
  bool WriteIniValue(const std::string& section, const std::string& key, const std::string& value,
                     const std::string& path) override;
  std::string GetSpecialFolder(int32_t csidl) override;
  void MakeShortcut(const std::string& name, const std::string& iconLocation, const std::string& workingFolder,
                    const std::string& targetFile, const std::string& arguments, const std::string& hotkey,
                    const std::string& description, const std::string& folder) override;
  void NotifyShellAssocChanged() override { services_.NotifyShellAssocChanged(); }
  bool ComponentAvailable() override { return services_.ComponentAvailable(); }
  std::string DiskSpaceText(const std::string& path, int32_t thresholdMb) override;
  void WaitMs(uint32_t milliseconds) override;
  int32_t ShowMessage(WindowHandle owner, const std::string& text, uint32_t style, const std::string& title) override {
    return services_.ShowMessage(owner, text, style, title);
  }
  void Beep() override { services_.Beep(); }
  std::string BrowseForFolder(WindowHandle owner, const std::string& title) override {
    return services_.BrowseForFolder(owner, title);
  }
  std::string EnvironmentVariable(const std::string& name) override { return services_.EnvironmentVariable(name); }
  std::string CommandLineText() override { return services_.CommandLineText(); }
  ProgramLocation Location() override;
  bool AnotherInstanceRunning() override { return services_.AnotherInstanceRunning(); }
  bool StartLog(const std::string& fileName) override { return services_.StartLog(fileName); }
  bool AppendLog(const std::string& line) override { return services_.AppendLog(line); }

 private:
  // Runs a raising call; its failure is noted, then thrown on.
  template <typename Call>
  auto Noted(Call&& call) -> decltype(call());
  void Failed(const std::string& what);

  ISystemServices& services_;
  InstallLog& log_;
};

}  // namespace tarvix
