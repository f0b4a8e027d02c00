// The installer's seam to the operating system: every routine of the service module and every
// platform operation the wizard's logic calls. The logic talks to the system only through
// `ISystemServices`, so it runs unchanged on Windows with the real services
// (services/win32/win32_system_services.h) and natively on a recording fake with a scripted world
// (tests/installer/fake_system_services.h) on the headless window system's virtual clock.
//
// Texts are UTF-8. Folder paths handed between routines end in a backslash unless a member says
// otherwise; file and folder names compare without regard to case.
//
// Failures: the operations that "raise" throw `ServiceFailure`, which the install sequence's one
// recovery handler catches. `ExtractResource`, `ReadResource`, `IsProcessRunning`,
// `ComponentAvailable`, `DiskSpaceText`, `StartLog` and `AppendLog` never throw: they answer false
// or an empty text. Everything runs on the window
// thread; `WaitMs` and `WaitForProcess` pump the window's events, so any handler may run inside
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/window_system.h"

namespace tarvix {

// A failure of a raising operation. `Operation()` names the member that failed ("CreateFolder",
// "RunProgram", ...).
class ServiceFailure : public std::runtime_error {
 public:
  ServiceFailure(std::string operation, const std::string& detail)
      : std::runtime_error(operation + ": " + detail), operation_(std::move(operation)) {}
  const std::string& Operation() const { return operation_; }

 private:
  std::string operation_;
};

// The window a started command gets: hidden (0) or normal with focus (1).
enum class CommandWindow : int32_t { kHidden = 0, kNormal = 1 };

// A process started by RunCommand or RunProgram. Dropping the object neither waits for the
// process nor ends it.
class IStartedProcess {
 public:
  virtual ~IStartedProcess() = default;
  // True once the process has ended; its exit code is then in `exitCode`.
  virtual bool HasEnded(uint32_t& exitCode) = 0;
  // Ends the process at once when it still runs (it then ends with exit code 1).
  virtual void Terminate() = 0;
};

// A wait for a process without a limit.
constexpr uint32_t kNoTimeLimit = 0xFFFFFFFF;

// Where the running installer lives.
struct ProgramLocation {
  std::string folder;     // no final backslash, except at a drive root ("C:\")
  std::string fileTitle;  // the file name without its extension
};

// The special folder the installer asks for: the all-users start-menu programs folder.
constexpr int32_t kCsidlCommonPrograms = 23;

// The free-space threshold every caller of DiskSpaceText passes, in megabytes.
constexpr int32_t kRequiredSpaceMb = 15;

// The largest piece ReadResource hands on at a time.
constexpr std::size_t kResourcePieceBytes = 64 * 1024;
// What ReadResource hands each piece to.
using ResourceSink = std::function<void(std::span<const uint8_t> piece)>;

class ISystemServices {
 public:
  virtual ~ISystemServices() = default;

  // ---- Processes.
  // Starts a command line as process creation reads it: the program at the front, the rest its
  // arguments; an unquoted program path with spaces is resolved by trying the text up to each
  // space in turn. Returns at once with the started process; throws when nothing can be started.
  // For system commands and the caller-given relaunch command.
  virtual std::unique_ptr<IStartedProcess> RunCommand(const std::string& commandLine, CommandWindow window) = 0;
  // Starts exactly the program at `programPath` (never a shorter path that happens to exist) with
  // `arguments`; the program sees its own path quoted in front of them. Throws as RunCommand.
  // For the programs the installer starts by path: the extractor and the installed application.
  virtual std::unique_ptr<IStartedProcess> RunProgram(const std::string& programPath, const std::string& arguments,
                                                      CommandWindow window) = 0;
  // Keeps the window's events flowing until `process` has ended; returns its exit code. Throws
  // when `limitMs` have passed first (the process still runs then).
  virtual uint32_t WaitForProcess(IStartedProcess& process, uint32_t limitMs = kNoTimeLimit) = 0;
  // True when a running process's executable name contains `exeName` (both upper-cased), e.g.
  // "Tarvix.exe". False when none does or the process list cannot be read.
  virtual bool IsProcessRunning(const std::string& exeName) = 0;

  // ---- Files and folders. Each throws ServiceFailure where the comment says it fails.
  // True for an existing ordinary file (hidden and system files do not count).
  virtual bool FileExists(const std::string& path) = 0;
  // True when the folder exists; the path usually has a final backslash.
  virtual bool FolderExists(const std::string& path) = 0;
  // Creates exactly one folder level; fails when it exists already or its parent is missing.
  virtual void CreateFolder(const std::string& path) = 0;
  // Fails when the file is missing, read-only or in use.
  virtual void RemoveFile(const std::string& path) = 0;
  // Fails when the new name exists already or the old file is missing.
  virtual void RenameFile(const std::string& oldPath, const std::string& newPath) = 0;
  // Removes a folder tree with the hidden command RemoveFolderCommand(path). The outcome is not
  // reported; the process is returned so that a caller may wait for it (null when it could not
  // be started).
  virtual std::unique_ptr<IStartedProcess> RemoveFolder(const std::string& path) = 0;
  // Writes the program's own resource `id` of the type `type` ("CUSTOM") to `path`, piece by piece
  // as ReadResource reads it. False on any failure (missing resource: no file is written; path
  // not writable).
  virtual bool ExtractResource(int32_t id, const std::string& type, const std::string& path) = 0;
  // Hands the bytes of the program's own resource `id` of the type `type` to `consume`, in order,
  // in pieces of at most kResourcePieceBytes. They are read from the program's file, so the
  // resource is never held whole in memory. False when the resource is missing or cannot be read
  // to its end (`consume` may have had its first pieces by then).
  virtual bool ReadResource(int32_t id, const std::string& type, const ResourceSink& consume) = 0;

  // ---- Profile strings (INI files).
  // The value, at most 127 characters; empty when the key, the section or the file is missing.
  virtual std::string ReadIniValue(const std::string& section, const std::string& key, const std::string& path) = 0;
  // Creates the file or the section when missing, replaces an existing key's value. The
  // platform's success flag.
  virtual bool WriteIniValue(const std::string& section, const std::string& key, const std::string& value,
                             const std::string& path) = 0;

  // ---- Shell.
  // The folder of a CSIDL number with a final backslash; a lone "\" when the system has none.
  virtual std::string GetSpecialFolder(int32_t csidl) = 0;
  // Creates one shortcut file: folder + "\" + name, with ".lnk" added unless name ends in it
  // (any case); an empty folder means the current user's desktop. The target is the working
  // folder joined with the target file by one backslash; the icon location is "file[,index]";
  // the hotkey is a text as ShortcutHotkeyCode reads it (empty for none). The window style is
  // normal. Throws on failure (a missing folder, a hotkey naming no key).
  virtual void MakeShortcut(const std::string& name, const std::string& iconLocation, const std::string& workingFolder,
                            const std::string& targetFile, const std::string& arguments, const std::string& hotkey,
                            const std::string& description, const std::string& folder) = 0;
  // Tells the shell to refresh associations and icons.
  virtual void NotifyShellAssocChanged() = 0;
  // Whether the Winsock ActiveX control ("MSWinsock.Winsock") can be created now.
  virtual bool ComponentAvailable() = 0;
  // The free-space line of the drive of `path`, the insufficient-space line (it contains "不足")
  // when less than `thresholdMb` megabytes are free, or an empty text when the drive cannot be
  // queried. See FormatDiskSpaceText.
  virtual std::string DiskSpaceText(const std::string& path, int32_t thresholdMb) = 0;

  // ---- The user and the window system.
  // A pause of `milliseconds` that keeps the window's events flowing (at least one round).
  virtual void WaitMs(uint32_t milliseconds) = 0;
  // A modal message box; `style` takes the message_box:: values (48 exclamation + OK, 53
  // exclamation + Retry/Cancel). Returns the button pressed (message_box::kAnswer...).
  virtual int32_t ShowMessage(WindowHandle owner, const std::string& text, uint32_t style,
                              const std::string& title) = 0;
  // The default system sound.
  virtual void Beep() = 0;
  // The folder picker: the chosen folder with a final backslash, or an empty text when cancelled.
  virtual std::string BrowseForFolder(WindowHandle owner, const std::string& title) = 0;

  // ---- The program itself.
  // An environment variable's value, or an empty text.
  virtual std::string EnvironmentVariable(const std::string& name) = 0;
  // The command line without the program's own path.
  virtual std::string CommandLineText() = 0;
  virtual ProgramLocation Location() = 0;
  // True when another copy of the installer is already running. The first call claims the
  // program's system-wide name for this process, for as long as the services live.
  virtual bool AnotherInstanceRunning() = 0;

  // ---- The run's log: a plain UTF-8 text file in the user's temporary folder (%TEMP%). Writing
  // it never fails anything: both answer false when the file cannot be written.
  // Starts the log `fileName` in the temporary folder. A file of that name there already is kept
  // as fileName + ".1" (replacing an older one), and the log starts empty.
  virtual bool StartLog(const std::string& fileName) = 0;
  // Adds one line to the log started last: the line (line breaks in it become spaces) after the
  // local time, and CR LF. False as well when no log was started.
  virtual bool AppendLog(const std::string& line) = 0;
};

// The services in use: those installed for the process (the real program installs the Win32
// services at start), else the default ones; with neither, ServiceFailure is raised.
ISystemServices& SystemServices();
// Installs the services for the process (nullptr restores the default). The caller keeps
// ownership.
void InstallSystemServices(ISystemServices* services);
// The services used while none are installed (a test program's recording fake, for instance);
// nullptr for none. The caller keeps ownership.
void InstallDefaultSystemServices(ISystemServices* services);

// ---- Portable pieces shared by the implementations.

// The pause of WaitMs on a window system: reads its tick count, then pumps its events and reads
// it again until the unsigned 32-bit difference reaches `milliseconds`. Pumps at least once.
// Between rounds `idle`, when given, may sleep until the next event, at most the time left.
using IdleWait = std::function<void(uint32_t remainingMs)>;
void WaitMs(IWindowSystem& windows, uint32_t milliseconds, const IdleWait& idle = {});

// Polls `process` with short pauses of WaitMs until it has ended; returns its exit code.
uint32_t WaitForProcessEnd(IWindowSystem& windows, IStartedProcess& process, const IdleWait& idle = {});
// The same for at most `limitMs`: true with the exit code when the process ended in time.
bool WaitForProcessEndWithin(IWindowSystem& windows, IStartedProcess& process, uint32_t limitMs, uint32_t& exitCode,
                             const IdleWait& idle = {});

// "cmd.exe /c rd /s /q " and the path in double quotes, unchanged (its final backslash inside).
std::string RemoveFolderCommand(const std::string& path);

// "cmd.exe /c del /f /q " and the path in double quotes, tried again after about 1, 3 and 5 more
// seconds while the file is still there: the hidden command that deletes a file once nothing
// holds it (the update mode's removal of the installer, started while the installer still runs).
std::string DeleteFileCommand(const std::string& path);

// False when `path` holds a character no Windows path can hold: a double quote, one of < > | ? *,
// a control character, or a colon anywhere but after the drive letter. Such a text would change
// what a command line built around it does.
bool HoldsOnlyPathCharacters(const std::string& path);

// The command line of RunProgram: the program path in double quotes, then a space and the
// arguments when there are any. Empty when the path is empty or fails HoldsOnlyPathCharacters.
std::string QuotedProgramCommandLine(const std::string& programPath, const std::string& arguments);

// The program's arguments: `fullCommandLine` without the program path at its front (quoted or
// up to the first space or tab) and the blanks after it.
std::string ArgumentsOfCommandLine(const std::string& fullCommandLine);

// The folder (no final backslash except at a drive root) and the file name without extension of
// a program's full path.
ProgramLocation LocationOfProgramPath(const std::string& programPath);

// The drive of a path as "C:" (a letter and a colon), or "\\server\share" for a network path;
// empty when the path names no drive.
std::string DriveNameOf(const std::string& path);

// The free-space line, or the insufficient-space line when `freeBytes` is below `thresholdMb`
// megabytes of 2^20 bytes (compared unrounded):
//   "磁盘 C: 可用空间 12.3GB 总大小 100.0GB"
//   "磁盘 D: 的空间不足，至少需要 15MB 的空间"
// The drive is the first two characters of `path`; gigabytes are of 2^30 bytes, shown with one
// decimal rounded half to even. An empty path gives an empty text.
std::string FormatDiskSpaceText(const std::string& path, uint64_t freeBytes, uint64_t totalBytes, int32_t thresholdMb);

// A byte count in gigabytes of 2^30 bytes with one decimal, rounded half to even ("12.2").
std::string GigabytesText(uint64_t bytes);

// The shortcut file MakeShortcut writes for `name` in `folder` (already resolved, no final
// backslash): ".lnk" added unless the name ends in it, compared without regard to case.
std::string ShortcutFilePath(const std::string& folder, const std::string& name);

// The shortcut's target: the working folder and the target file joined by one backslash.
std::string ShortcutTargetPath(const std::string& workingFolder, const std::string& targetFile);

// The hotkey of a shortcut as the shell stores it, from its text ("Ctrl+Alt+T", "shift+F5"):
// the modifier flags (Shift 1, Ctrl 2, Alt 4) in the high byte, the virtual key (a letter, a
// digit, F1 to F24) in the low one. 0 for an empty text, -1 for one that names no key.
int32_t ShortcutHotkeyCode(const std::string& hotkey);

// A folder picked in the folder picker as BrowseForFolder returns it: with a final backslash
// added when missing; empty stays empty.
std::string WithFinalBackslash(const std::string& folder);

// The characters a profile-string read gives back: the first 127 of the value (a buffer of 128
// with its NUL). UTF-8 in and out; never splits a character.
std::string CutToProfileBuffer(const std::string& value);
constexpr std::size_t kProfileBufferChars = 128;

}  // namespace tarvix
