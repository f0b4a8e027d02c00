// The installer's services over a scripted world in memory, for the logic's tests: files and
// folders, drives with their space, resources, INI files, running processes, the Winsock
// component, message-box and folder answers, the environment and the command line. Every call
// is recorded, in order, as one readable line (see Calls()), and a failure can be injected at any
// named operation. The run's log is a file of the world in its temporary folder (TempFolder()),
// its lines also kept apart from the calls (LogLines()): writing it adds no line to Calls().
//
// Time is the window system's: WaitMs pumps it as the real services do (on the headless backend
// the virtual clock moves by the pause), and a started process ends when its scripted run time
// has passed on that clock.
//
// The world's system programs behave as the installer relies on:
//   cmd.exe /c rd /s /q "X"   removes the folder X with everything in it
//   cmd.exe /c del /f /q "X"  deletes the file X (any attributes)
//   taskkill /f /im NAME      ends the running processes called NAME
//   regsvr32.exe /s "X"       registers the component when the file X exists (exit code 0), else
//                             exits with 3
// Other programs (the extractor, the application) do what the test scripts for them
// (ScriptCommand); a program given by a path must exist as a file of the world to start.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "installer/services/system_services.h"

namespace tarvix {

// How a file of the fake world may resist being changed.
struct FakeFileAttributes {
  bool readOnly = false;
  bool hidden = false;
  bool system = false;
  bool inUse = false;  // held open by another program: cannot be deleted or renamed
};

class FakeSystemServices final : public ISystemServices {
 public:
  // `windows` pumps the pauses; nullptr means the window system in use at each call.
  explicit FakeSystemServices(IWindowSystem* windows = nullptr);
  ~FakeSystemServices() override;

  // ---- ISystemServices (each call adds its line to Calls()).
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

  // ---- The world. Paths compare without regard to case; a folder's final backslash is optional.
  using FileAttributes = FakeFileAttributes;
  // Adds a folder with every missing folder above it.
  void AddFolder(const std::string& path);
  // Adds (or replaces) a file, with the folders above it.
  void AddFile(const std::string& path, const std::string& content = {}, FileAttributes attributes = {});
  bool HasFile(const std::string& path) const;  // any attributes
  bool HasFolder(const std::string& path) const;
  std::optional<std::string> FileContent(const std::string& path) const;
  // Every file below `folder` (at any depth), as stored, in order of path.
  std::vector<std::string> FilesUnder(const std::string& folder) const;

  // A drive ("C:") with its space; DiskSpaceText of a drive not set up is empty.
  void SetDriveSpace(const std::string& drive, uint64_t freeBytes, uint64_t totalBytes);
  void SetResource(int32_t id, const std::string& type, const std::string& bytes);
  // The largest piece ReadResource hands on (kResourcePieceBytes unless set).
  void SetResourcePieceBytes(std::size_t bytes) { resourcePieceBytes_ = bytes; }
  void SetSpecialFolder(int32_t csidl, const std::string& path);  // stored with a final backslash
  void SetEnvironmentVariable(const std::string& name, const std::string& value);
  void SetCommandLine(const std::string& text);
  void SetLocation(ProgramLocation location);
  void SetAnotherInstanceRunning(bool running);
  void SetComponentRegistered(bool registered);
  bool ComponentRegistered() const { return componentRegistered_; }
  // Running processes by executable name (a name may run several times).
  void StartRunningProcess(const std::string& exeName);
  void EndRunningProcess(const std::string& exeName);
  // The shortcut files made, by full path, with what they point at.
  struct Shortcut {
    std::string target;
    std::string arguments;
    std::string workingFolder;
    std::string iconLocation;
    std::string hotkey;
    std::string description;
  };
  const std::map<std::string, Shortcut>& Shortcuts() const { return shortcuts_; }

  // Answers taken in order. An empty message script answers the first button of the box's style
  // (OK, Retry for Retry/Cancel); an empty folder script cancels.
  // `meanwhile`, when given, is what the user does in the world while the box is shown (closing
  // a program before pressing OK, say).
  void QueueMessageAnswer(int32_t answer, std::function<void(FakeSystemServices& world)> meanwhile = {});
  void QueueFolderAnswer(std::optional<std::string> folder);  // nullopt = cancelled

  // What a started program does. The effect runs when it starts, after the world's own system
  // programs have done theirs; the process then runs `runMs` on the clock and ends with
  // `exitCode`. A program that fails to start makes the run throw.
  struct CommandScript {
    bool failsToStart = false;
    uint32_t exitCode = 0;
    uint32_t runMs = 0;
    std::function<void(FakeSystemServices& world, const std::string& commandLine)> effect;
  };
  // An extractor for ScriptCommand: started as `... x "<archive>" ... -o"<folder>"` with the
  // archive present in the world, it writes `files` (names relative to the folder, with their
  // contents) into the folder, over existing ones; with the archive missing it writes nothing.
  static CommandScript UnpackingExtractor(std::map<std::string, std::string> files, uint32_t runMs = 0,
                                          uint32_t exitCode = 0);
  // Applies to every started command line containing `match` (without regard to case), `times`
  // times (-1: always). The first matching script that is not used up decides.
  void ScriptCommand(const std::string& match, CommandScript script, int32_t times = -1);

  // Makes the `occurrence`-th next call of the named operation fail: the raising ones (RunCommand,
  // RunProgram, WaitForProcess, FileExists, FolderExists, CreateFolder, RemoveFile, RenameFile,
  // GetSpecialFolder, MakeShortcut, WaitMs) throw ServiceFailure; ExtractResource, ReadResource
  // (before its first piece), IsProcessRunning, ComponentAvailable, WriteIniValue, StartLog and
  // AppendLog answer false, DiskSpaceText and ReadIniValue an empty text. RemoveFolder fails
  // through its RunCommand, silently.
  void FailAt(const std::string& operation, int32_t occurrence = 1);

  // ---- Records.
  // One line per call, in order, e.g.
  //   IsProcessRunning Tarvix.exe -> false
  //   WaitMs 1000
  //   CreateFolder C:\Program Files\Tarvix\ -> failed
  //   RunProgram "C:\Program Files\Tarvix\7z.exe" x "..." -y -o"..." [hidden]
  //   RunCommand C:\Program Files\Tarvix\Tarvix.exe [normal] -> runs C:\Program.exe
  // (a command line whose program is a path tells which file it ran).
  const std::vector<std::string>& Calls() const { return calls_; }
  // The lines joined by "\n".
  std::string Log() const;
  // Adds a line of the test's own (a progress text seen on the form, say) among the calls.
  void Note(const std::string& line);
  void ClearCalls() { calls_.clear(); }
  // The command lines of the processes started, in order (RunProgram's with the quoted path).
  const std::vector<std::string>& StartedCommands() const { return startedCommands_; }

  // ---- The log. The user's temporary folder, with a final backslash (%TEMP% of the world).
  static constexpr const char* kTempFolder = "C:\\users\\tester\\AppData\\Local\\Temp\\";
  // The log file started last (empty when none was), and every line written to it since, as
  // written to the file (without the time the real services put in front, and without CR LF).
  const std::string& LogPath() const { return logPath_; }
  const std::vector<std::string>& LogLines() const { return logLines_; }

 private:
  struct File {
    std::string path;  // as given
    std::string content;
    FileAttributes attributes;
  };
  struct ScriptEntry {
    std::string match;
    CommandScript script;
    int32_t times = -1;
  };
  class Process;

  IWindowSystem& Windows() const;
  void Record(std::string line);
  // True when an injected failure is due for this call of `operation` (and uses it up).
  bool FailureDue(const std::string& operation);
  [[noreturn]] void Fail(const std::string& operation, const std::string& line, const std::string& detail);
  std::unique_ptr<IStartedProcess> Start(const std::string& operation, const std::string& commandLine,
                                         const std::string& program, CommandWindow window);
  // The program a command line starts, resolved as process creation does; empty when none.
  std::string ResolveProgram(const std::string& commandLine) const;
  void RunSystemProgram(const std::string& program, const std::string& commandLine, uint32_t& exitCode);
  void RemoveTree(const std::string& folder);

  IWindowSystem* windows_;
  std::map<std::string, File> files_;  // by folded path
  std::set<std::string> folders_;      // folded, without final backslash
  std::map<std::string, std::pair<uint64_t, uint64_t>> drives_;
  std::map<std::pair<int32_t, std::string>, std::string> resources_;
  std::size_t resourcePieceBytes_ = kResourcePieceBytes;
  std::map<int32_t, std::string> specialFolders_;
  std::map<std::string, std::string> environment_;
  std::string commandLine_;
  ProgramLocation location_;
  bool anotherInstance_ = false;
  bool componentRegistered_ = false;
  std::multiset<std::string> running_;  // folded executable names
  std::map<std::string, Shortcut> shortcuts_;
  struct MessageAnswer {
    int32_t answer;
    std::function<void(FakeSystemServices& world)> meanwhile;
  };
  std::deque<MessageAnswer> messageAnswers_;
  std::deque<std::optional<std::string>> folderAnswers_;
  std::vector<ScriptEntry> scripts_;
  std::map<std::string, std::vector<int32_t>> failures_;  // operation -> calls left until each
  std::vector<std::string> calls_;
  std::vector<std::string> startedCommands_;
  std::string logPath_;
  std::vector<std::string> logLines_;
};

// The test program's default services (used unless a test installed others): an empty world,
// made the default when the program starts.
FakeSystemServices& DefaultFakeSystemServices();

}  // namespace tarvix
