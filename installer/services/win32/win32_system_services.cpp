// The installer's services on Windows.
#include "installer/services/win32/win32_system_services.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/com_scope.h"
#include "platform/win32/shell_library.h"
#include "platform/win32/utf16.h"

// <windows.h> names these after its own functions; here they are the window system's members.
#undef MessageBox

namespace tarvix::win32 {

namespace {

std::string LastErrorText() { return "system error " + std::to_string(GetLastError()); }

// Owns one reference of a COM interface.
template <typename T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (p_ != nullptr) p_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  T* operator->() const { return p_; }
  T** Out() { return &p_; }
  void** OutVoid() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

class Win32Process final : public IStartedProcess {
 public:
  explicit Win32Process(HANDLE process) : process_(process) {}
  ~Win32Process() override { CloseHandle(process_); }
  Win32Process(const Win32Process&) = delete;
  Win32Process& operator=(const Win32Process&) = delete;
  bool HasEnded(uint32_t& exitCode) override {
    if (WaitForSingleObject(process_, 0) != WAIT_OBJECT_0) return false;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    exitCode = code;
    return true;
  }
  void Terminate() override {
    if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) return;
    TerminateProcess(process_, 1);
    // Ending is asynchronous: the process lets go of its files only once it has gone.
    WaitForSingleObject(process_, kTerminateWaitMs);
  }

 private:
  static constexpr DWORD kTerminateWaitMs = 5000;
  HANDLE process_;
};

// Starts a process; `program` names it exactly, or is null to take it from the command line.
std::unique_ptr<IStartedProcess> StartProcess(const std::string& operation, const wchar_t* program,
                                              const std::string& commandLine, CommandWindow window) {
  std::wstring line = WideFromUtf8(commandLine);
  line.push_back(L'\0');  // CreateProcessW may write into its command line
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<WORD>(window == CommandWindow::kHidden ? SW_HIDE : SW_SHOWNORMAL);
  // Hidden console programs (the command interpreter, regsvr32's console kin) get no console window.
  const DWORD flags = window == CommandWindow::kHidden ? CREATE_NO_WINDOW : 0;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup, &info)) {
    throw ServiceFailure(operation, "cannot start " + commandLine + " (" + LastErrorText() + ")");
  }
  CloseHandle(info.hThread);
  return std::make_unique<Win32Process>(info.hProcess);
}

// Sleeps until a message is waiting (also one left in the queue by the last round) or the time
// left has passed, so that a pause does not spin the processor. The time is the system's, as the
// Win32 window system's tick count is.
void SleepUntilMessage(uint32_t remainingMs) {
  MsgWaitForMultipleObjectsEx(0, nullptr, remainingMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

std::wstring UpperWide(std::wstring text) {
  if (!text.empty()) CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

DWORD Attributes(const std::string& path) { return GetFileAttributesW(WideFromUtf8(path).c_str()); }

// The program's own file.
std::wstring ProgramPath() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return std::wstring(path.data(), length);
    path.resize(path.size() * 2);
  }
}

// Where a resource of the program lies: in the mapped image, and in the program's file when one
// of the image's sections holds it whole there (fileOffset is then set).
struct ResourcePlace {
  const uint8_t* mapped = nullptr;
  DWORD size = 0;
  std::optional<uint64_t> fileOffset;
};

std::optional<ResourcePlace> FindOwnResource(int32_t id, const std::string& type) {
  if (id < 1 || id > 0xFFFF) return std::nullopt;
  const HMODULE module = GetModuleHandleW(nullptr);
  const std::wstring typeName = WideFromUtf8(type);
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), typeName.c_str());
  if (found == nullptr) return std::nullopt;
  // Neither call reads the resource's bytes: they give its place in the image.
  HGLOBAL loaded = LoadResource(module, found);
  ResourcePlace place;
  place.mapped = static_cast<const uint8_t*>(loaded != nullptr ? LockResource(loaded) : nullptr);
  place.size = SizeofResource(module, found);
  if (place.mapped == nullptr && place.size != 0) return std::nullopt;
  // The image's section that holds it, from the headers the loader mapped.
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE || nt->Signature != IMAGE_NT_SIGNATURE || place.mapped < base) return place;
  const auto rva = static_cast<uint64_t>(place.mapped - base);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const uint64_t start = section->VirtualAddress;
    if (rva >= start && rva + place.size <= start + section->SizeOfRawData) {
      place.fileOffset = section->PointerToRawData + (rva - start);
      break;
    }
  }
  return place;
}

// Hands a resource's bytes on in pieces: read from the program's file, whose pages then stay in
// the system's cache instead of the process; from the mapped image only when the file cannot be
// read there.
bool ReadPlacedResource(const ResourcePlace& place, const ResourceSink& consume) {
  HANDLE file = INVALID_HANDLE_VALUE;
  if (place.fileOffset) {
    file = CreateFileW(ProgramPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    for (DWORD at = 0; at < place.size; at += static_cast<DWORD>(kResourcePieceBytes)) {
      consume(std::span<const uint8_t>(place.mapped + at, std::min<DWORD>(place.size - at, kResourcePieceBytes)));
    }
    return true;
  }
  bool read = true;
  LARGE_INTEGER offset;
  offset.QuadPart = static_cast<LONGLONG>(*place.fileOffset);
  if (!SetFilePointerEx(file, offset, nullptr, FILE_BEGIN)) read = false;
  std::vector<uint8_t> piece(std::min<std::size_t>(place.size, kResourcePieceBytes));
  for (DWORD left = place.size; read && left != 0;) {
    const DWORD wanted = std::min<DWORD>(left, static_cast<DWORD>(piece.size()));
    DWORD got = 0;
    if (!ReadFile(file, piece.data(), wanted, &got, nullptr) || got != wanted) {
      read = false;
      break;
    }
    consume(std::span<const uint8_t>(piece.data(), got));
    left -= got;
  }
  CloseHandle(file);
  return read;
}

std::string TrimSpaces(const std::string& text) {
  const std::size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

}  // namespace

Win32SystemServices::Win32SystemServices(std::string instanceName) : instanceName_(std::move(instanceName)) {}

Win32SystemServices::~Win32SystemServices() {
  if (instanceMutex_ != nullptr) CloseHandle(static_cast<HANDLE>(instanceMutex_));
  if (logFile_ != nullptr) CloseHandle(static_cast<HANDLE>(logFile_));
}

// ---- Processes.

std::unique_ptr<IStartedProcess> Win32SystemServices::RunCommand(const std::string& commandLine,
                                                                 CommandWindow window) {
  return StartProcess("RunCommand", nullptr, commandLine, window);
}

std::unique_ptr<IStartedProcess> Win32SystemServices::RunProgram(const std::string& programPath,
                                                                 const std::string& arguments, CommandWindow window) {
  // The path both named to the system and quoted for the program's own reading of its command line.
  const std::string commandLine = QuotedProgramCommandLine(programPath, arguments);
  if (commandLine.empty()) throw ServiceFailure("RunProgram", "not a program path: " + programPath);
  const std::wstring program = WideFromUtf8(programPath);
  return StartProcess("RunProgram", program.c_str(), commandLine, window);
}

uint32_t Win32SystemServices::WaitForProcess(IStartedProcess& process, uint32_t limitMs) {
  uint32_t exitCode = 0;
  if (!WaitForProcessEndWithin(WindowSystem(), process, limitMs, exitCode, SleepUntilMessage)) {
    throw ServiceFailure("WaitForProcess", "still running after " + std::to_string(limitMs) + " ms");
  }
  return exitCode;
}

bool Win32SystemServices::IsProcessRunning(const std::string& exeName) {
  const std::wstring wanted = UpperWide(WideFromUtf8(exeName));
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  bool running = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !running; more = Process32NextW(snapshot, &entry)) {
    running = UpperWide(entry.szExeFile).find(wanted) != std::wstring::npos;
  }
  CloseHandle(snapshot);
  return running;
}

// ---- Files and folders.

bool Win32SystemServices::FileExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

bool Win32SystemServices::FolderExists(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void Win32SystemServices::CreateFolder(const std::string& path) {
  if (!CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr)) {
    throw ServiceFailure("CreateFolder", path + " (" + LastErrorText() + ")");
  }
}

void Win32SystemServices::RemoveFile(const std::string& path) {
  if (!DeleteFileW(WideFromUtf8(path).c_str())) throw ServiceFailure("RemoveFile", path + " (" + LastErrorText() + ")");
}

void Win32SystemServices::RenameFile(const std::string& oldPath, const std::string& newPath) {
  if (!MoveFileW(WideFromUtf8(oldPath).c_str(), WideFromUtf8(newPath).c_str())) {
    throw ServiceFailure("RenameFile", oldPath + " -> " + newPath + " (" + LastErrorText() + ")");
  }
}

std::unique_ptr<IStartedProcess> Win32SystemServices::RemoveFolder(const std::string& path) {
  try {
    return RunCommand(RemoveFolderCommand(path), CommandWindow::kHidden);
  } catch (const ServiceFailure&) {
    return nullptr;  // not reported, as the command's outcome is not
  }
}

bool Win32SystemServices::ExtractResource(int32_t id, const std::string& type, const std::string& path) {
  // Only an existing resource makes the file.
  const std::optional<ResourcePlace> place = FindOwnResource(id, type);
  if (!place) return false;
  HANDLE file = CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool written = true;
  const bool read = ReadPlacedResource(*place, [&](std::span<const uint8_t> piece) {
    DWORD done = 0;
    const auto size = static_cast<DWORD>(piece.size());
    written = written && WriteFile(file, piece.data(), size, &done, nullptr) && done == size;
  });
  return CloseHandle(file) && read && written;
}

bool Win32SystemServices::ReadResource(int32_t id, const std::string& type, const ResourceSink& consume) {
  const std::optional<ResourcePlace> place = FindOwnResource(id, type);
  return place && ReadPlacedResource(*place, consume);
}

// ---- Profile strings.

std::string Win32SystemServices::ReadIniValue(const std::string& section, const std::string& key,
                                              const std::string& path) {
  wchar_t buffer[kProfileBufferChars] = {};
  const DWORD length = GetPrivateProfileStringW(WideFromUtf8(section).c_str(), WideFromUtf8(key).c_str(), nullptr,
                                                buffer, static_cast<DWORD>(kProfileBufferChars),
                                                WideFromUtf8(path).c_str());
  std::wstring value(buffer, wcsnlen(buffer, length));
  // A character cut in half by the buffer's end is dropped whole.
  if (!value.empty() && value.back() >= 0xD800 && value.back() <= 0xDBFF) value.pop_back();
  return Utf8FromWide(value);
}

bool Win32SystemServices::WriteIniValue(const std::string& section, const std::string& key, const std::string& value,
                                        const std::string& path) {
  return WritePrivateProfileStringW(WideFromUtf8(section).c_str(), WideFromUtf8(key).c_str(),
                                    WideFromUtf8(value).c_str(), WideFromUtf8(path).c_str()) != 0;
}

// ---- Shell.

std::string Win32SystemServices::GetSpecialFolder(int32_t csidl) {
  wchar_t buffer[MAX_PATH + 1] = {};
  const auto getSpecialFolderPath = ShellLibrary().getSpecialFolderPath;
  if (getSpecialFolderPath == nullptr || !getSpecialFolderPath(nullptr, buffer, csidl, FALSE)) return "\\";
  return TrimSpaces(Utf8FromWide(buffer)) + "\\";
}

void Win32SystemServices::MakeShortcut(const std::string& name, const std::string& iconLocation,
                                       const std::string& workingFolder, const std::string& targetFile,
                                       const std::string& arguments, const std::string& hotkey,
                                       const std::string& description, const std::string& folder) {
  const auto check = [](HRESULT result, const char* what) {
    if (FAILED(result)) {
      throw ServiceFailure("MakeShortcut", std::string(what) + " failed (" + std::to_string(static_cast<long>(result)) +
                                              ")");
    }
  };
  std::string where = folder;
  if (where.empty()) {
    wchar_t desktop[MAX_PATH] = {};
    const auto getFolderPath = ShellLibrary().getFolderPath;
    check(getFolderPath != nullptr ? getFolderPath(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)
                                   : E_NOTIMPL,
          "the desktop folder");
    where = Utf8FromWide(desktop);
  }
  const int32_t hotkeyCode = ShortcutHotkeyCode(hotkey);
  if (hotkeyCode < 0) throw ServiceFailure("MakeShortcut", "not a hotkey: " + hotkey);
  // The icon location is "file[,index]".
  std::string iconFile = iconLocation;
  int32_t iconIndex = 0;
  if (const std::size_t comma = iconLocation.rfind(','); comma != std::string::npos) {
    const std::string index = TrimSpaces(iconLocation.substr(comma + 1));
    if (!index.empty() && index.find_first_not_of("-0123456789") == std::string::npos) {
      iconFile = iconLocation.substr(0, comma);
      iconIndex = std::stoi(index);
    }
  }

  ComScope com;
  ComRef<IShellLinkW> link;
  check(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.OutVoid()),
        "the shell link object");
  check(link->SetPath(WideFromUtf8(ShortcutTargetPath(workingFolder, targetFile)).c_str()), "TargetPath");
  check(link->SetArguments(WideFromUtf8(arguments).c_str()), "Arguments");
  check(link->SetShowCmd(SW_SHOWNORMAL), "WindowStyle");
  check(link->SetHotkey(static_cast<WORD>(hotkeyCode)), "Hotkey");
  check(link->SetIconLocation(WideFromUtf8(iconFile).c_str(), iconIndex), "IconLocation");
  check(link->SetDescription(WideFromUtf8(description).c_str()), "Description");
  check(link->SetWorkingDirectory(WideFromUtf8(workingFolder).c_str()), "WorkingDirectory");
  ComRef<IPersistFile> file;
  check(link->QueryInterface(IID_IPersistFile, file.OutVoid()), "the shortcut file");
  check(file->Save(WideFromUtf8(ShortcutFilePath(where, name)).c_str(), TRUE), "Save");
}

void Win32SystemServices::NotifyShellAssocChanged() {
  if (const auto changeNotify = ShellLibrary().changeNotify) changeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

bool Win32SystemServices::ComponentAvailable() {
  ComScope com;
  CLSID clsid;
  if (FAILED(CLSIDFromProgID(L"MSWinsock.Winsock", &clsid))) return false;
  bool created = false;
  {
    ComRef<IUnknown> instance;
    created = SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IUnknown, instance.OutVoid()));
  }
  // The probe lets go of the component's file again: the install sequence may delete the freshly
  // unpacked copy next, and a library still loaded here would keep it.
  CoFreeUnusedLibrariesEx(0, 0);
  return created;
}

std::string Win32SystemServices::DiskSpaceText(const std::string& path, int32_t thresholdMb) {
  const std::string drive = DriveNameOf(path);
  if (drive.empty()) return {};
  ULARGE_INTEGER available = {};
  ULARGE_INTEGER total = {};
  ULARGE_INTEGER free = {};
  // A drive without a medium answers with an error, not with a dialog of the system.
  const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  const BOOL ok = GetDiskFreeSpaceExW(WideFromUtf8(drive + "\\").c_str(), &available, &total, &free);
  SetErrorMode(previousMode);
  if (!ok) return {};
  // The free space is what this user may write there (less than the drive's free space only
  // under a disk quota), since that is what the installation can use.
  return FormatDiskSpaceText(path, available.QuadPart, total.QuadPart, thresholdMb);
}

// ---- The user and the window system.

void Win32SystemServices::WaitMs(uint32_t milliseconds) { tarvix::WaitMs(WindowSystem(), milliseconds, SleepUntilMessage); }

int32_t Win32SystemServices::ShowMessage(WindowHandle owner, const std::string& text, uint32_t style,
                                         const std::string& title) {
  return WindowSystem().MessageBox(owner, text, title, style);
}

void Win32SystemServices::Beep() { WindowSystem().Beep(MB_OK); }

std::string Win32SystemServices::BrowseForFolder(WindowHandle owner, const std::string& title) {
  std::string folder;
  if (!WindowSystem().BrowseForFolder(owner, title.empty() ? "Select a folder." : title, folder)) return {};
  return WithFinalBackslash(folder);
}

// ---- The program itself.

std::string Win32SystemServices::EnvironmentVariable(const std::string& name) {
  const std::wstring wideName = WideFromUtf8(name);
  const DWORD needed = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
  if (needed == 0) return {};
  std::vector<wchar_t> value(needed);
  const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), needed);
  if (length == 0 || length >= needed) return {};
  return Utf8FromWide(std::wstring_view(value.data(), length));
}

std::string Win32SystemServices::CommandLineText() { return ArgumentsOfCommandLine(Utf8FromWide(GetCommandLineW())); }

ProgramLocation Win32SystemServices::Location() {
  const std::wstring path = ProgramPath();
  if (path.empty()) throw ServiceFailure("Location", LastErrorText());
  return LocationOfProgramPath(Utf8FromWide(path));
}

// ---- The log.

bool Win32SystemServices::StartLog(const std::string& fileName) {
  if (logFile_ != nullptr) CloseHandle(static_cast<HANDLE>(logFile_));
  logFile_ = nullptr;
  wchar_t folder[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
  if (length == 0 || length > MAX_PATH) return false;
  const std::wstring path = std::wstring(folder, length) + WideFromUtf8(fileName);
  // The previous run's log is kept, replacing the one before it. A log that cannot be moved aside
  // (held open by another program) is started over all the same.
  if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    MoveFileExW(path.c_str(), (path + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  // Others may read the log while it is written.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  logFile_ = file;
  return true;
}

bool Win32SystemServices::AppendLog(const std::string& line) {
  if (logFile_ == nullptr) return false;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%04u-%02u-%02u %02u:%02u:%02u.%03u  ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond, now.wMilliseconds);
  std::string text = stamp + line;
  for (std::size_t i = std::strlen(stamp); i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') text[i] = ' ';
  }
  text += "\r\n";
  DWORD written = 0;
  // Each line goes to the system at once: whatever happens to the program later, it is in the file.
  return WriteFile(static_cast<HANDLE>(logFile_), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

bool Win32SystemServices::AnotherInstanceRunning() {
  if (!instanceClaimed_) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, WideFromUtf8(instanceName_).c_str());
    anotherInstance_ = mutex != nullptr && GetLastError() == ERROR_ALREADY_EXISTS;
    instanceMutex_ = mutex;
    instanceClaimed_ = true;
  }
  return anotherInstance_;
}

void InstallWin32SystemServices() {
  static Win32SystemServices services;
  InstallSystemServices(&services);
}

}  // namespace tarvix::win32
