// The portable half of the installer's services: the pause that keeps events flowing, the texts
// of the commands and lines the services build, and the choice of the services in use.
#include "installer/services/system_services.h"

#include <cctype>
#include <string_view>


namespace tarvix {

namespace {

ISystemServices* g_installed = nullptr;
ISystemServices* g_default = nullptr;

constexpr uint64_t kMegabyte = uint64_t{1} << 20;
constexpr uint64_t kGigabyte = uint64_t{1} << 30;

// How often a wait for a process looks at it again.
constexpr uint32_t kProcessPollMs = 10;

// The byte length of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// The first `count` characters of a UTF-8 text (whole characters only).
std::string FirstCharacters(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < text.size(); ++n) {
    const std::size_t length = SequenceLength(static_cast<unsigned char>(text[at]));
    if (at + length > text.size()) break;
    at += length;
  }
  return text.substr(0, at);
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  if (text.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const auto a = static_cast<unsigned char>(text[text.size() - tail.size() + i]);
    const auto b = static_cast<unsigned char>(tail[i]);
    if (std::toupper(a) != std::toupper(b)) return false;
  }
  return true;
}

}  // namespace

ISystemServices& SystemServices() {
  if (g_installed != nullptr) return *g_installed;
  if (g_default != nullptr) return *g_default;
  throw ServiceFailure("SystemServices", "no system services are installed");
}

void InstallSystemServices(ISystemServices* services) { g_installed = services; }

void InstallDefaultSystemServices(ISystemServices* services) { g_default = services; }

void WaitMs(IWindowSystem& windows, uint32_t milliseconds, const IdleWait& idle) {
  const uint32_t start = windows.TickCount();
  for (;;) {
    windows.PumpEvents();
    // Unsigned, so that a wrap of the tick count between the readings still measures right.
    const uint32_t elapsed = windows.TickCount() - start;
    if (elapsed >= milliseconds) return;
    if (idle) idle(milliseconds - elapsed);
  }
}

uint32_t WaitForProcessEnd(IWindowSystem& windows, IStartedProcess& process, const IdleWait& idle) {
  uint32_t exitCode = 0;
  WaitForProcessEndWithin(windows, process, kNoTimeLimit, exitCode, idle);
  return exitCode;
}

bool WaitForProcessEndWithin(IWindowSystem& windows, IStartedProcess& process, uint32_t limitMs, uint32_t& exitCode,
                             const IdleWait& idle) {
  const uint32_t start = windows.TickCount();
  while (!process.HasEnded(exitCode)) {
    // Unsigned, as in WaitMs: a wrap of the tick count still measures right.
    if (limitMs != kNoTimeLimit && windows.TickCount() - start >= limitMs) return false;
    WaitMs(windows, kProcessPollMs, idle);
  }
  return true;
}

std::string RemoveFolderCommand(const std::string& path) { return "cmd.exe /c rd /s /q \"" + path + "\""; }

std::string DeleteFileCommand(const std::string& path) {
  // A running program's file cannot be deleted, and the installer asks for its own removal just
  // before it ends: the first try often comes too early. While the file is still there it is
  // tried again after about 1, 3 and 5 more seconds (ping waits a second between its echoes).
  const std::string file = "\"" + path + "\"";
  const std::string attempt = "del /f /q " + file + " >nul 2>nul";
  std::string line = "cmd.exe /c " + attempt;
  for (const char* echoes : {"2", "4", "6"}) {
    line += std::string(" & if exist ") + file + " (ping -n " + echoes + " 127.0.0.1 >nul & " + attempt + ")";
  }
  return line;
}

bool HoldsOnlyPathCharacters(const std::string& path) {
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || std::string_view("\"<>|?*").find(static_cast<char>(c)) != std::string_view::npos) return false;
    if (c == ':' && i != 1) return false;
  }
  return true;
}

std::string QuotedProgramCommandLine(const std::string& programPath, const std::string& arguments) {
  if (programPath.empty() || !HoldsOnlyPathCharacters(programPath)) return {};
  std::string line = "\"" + programPath + "\"";
  if (!arguments.empty()) line += " " + arguments;
  return line;
}

std::string ArgumentsOfCommandLine(const std::string& fullCommandLine) {
  std::size_t at = 0;
  if (!fullCommandLine.empty() && fullCommandLine[0] == '"') {
    const std::size_t close = fullCommandLine.find('"', 1);
    at = close == std::string::npos ? fullCommandLine.size() : close + 1;
  }
  // The program path runs to the first blank (a quoted one may go on after its quotes).
  while (at < fullCommandLine.size() && fullCommandLine[at] != ' ' && fullCommandLine[at] != '\t') ++at;
  while (at < fullCommandLine.size() && (fullCommandLine[at] == ' ' || fullCommandLine[at] == '\t')) ++at;
  return fullCommandLine.substr(at);
}

ProgramLocation LocationOfProgramPath(const std::string& programPath) {
  ProgramLocation location;
  const std::size_t slash = programPath.find_last_of("\\/");
  std::string file = slash == std::string::npos ? programPath : programPath.substr(slash + 1);
  if (slash != std::string::npos) {
    location.folder = programPath.substr(0, slash);
    // A drive root keeps its backslash: "C:\", not "C:".
    if (location.folder.size() == 2 && location.folder[1] == ':') location.folder += '\\';
  }
  const std::size_t dot = file.rfind('.');
  location.fileTitle = dot == std::string::npos ? file : file.substr(0, dot);
  return location;
}

std::string DriveNameOf(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    return path.substr(0, 2);
  }
  if (path.size() > 2 && path[0] == '\\' && path[1] == '\\') {
    // "\\server\share": up to the backslash after the share, which needs a server before it.
    const std::size_t serverEnd = path.find('\\', 2);
    if (serverEnd == std::string::npos || serverEnd == 2) return {};
    const std::size_t shareEnd = path.find('\\', serverEnd + 1);
    if (shareEnd == serverEnd + 1) return {};
    return path.substr(0, shareEnd);
  }
  return {};
}

std::string GigabytesText(uint64_t bytes) {
  // Tenths of a gigabyte, split so that nothing overflows: whole gigabytes, then the tenths of
  // the remainder and what is left below a tenth.
  const uint64_t whole = bytes / kGigabyte;
  const uint64_t scaledRest = (bytes % kGigabyte) * 10;
  uint64_t tenths = whole * 10 + scaledRest / kGigabyte;
  const uint64_t below = scaledRest % kGigabyte;
  const uint64_t half = kGigabyte / 2;
  if (below > half || (below == half && tenths % 2 == 1)) ++tenths;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::string FormatDiskSpaceText(const std::string& path, uint64_t freeBytes, uint64_t totalBytes, int32_t thresholdMb) {
  if (path.empty()) return {};
  const std::string drive = FirstCharacters(path, 2);
  // Compared in bytes, unrounded: exactly the threshold passes.
  if (thresholdMb > 0 && freeBytes < static_cast<uint64_t>(thresholdMb) * kMegabyte) {
    return "磁盘 " + drive + " 的空间不足，至少需要 " + std::to_string(thresholdMb) + "MB 的空间";
  }
  return "磁盘 " + drive + " 可用空间 " + GigabytesText(freeBytes) + "GB 总大小 " + GigabytesText(totalBytes) + "GB";
}

std::string ShortcutFilePath(const std::string& folder, const std::string& name) {
  std::string file = folder + "\\" + name;
  if (!EndsWithNoCase(name, ".lnk")) file += ".lnk";
  return file;
}

std::string ShortcutTargetPath(const std::string& workingFolder, const std::string& targetFile) {
  if (!workingFolder.empty() && workingFolder.back() == '\\') return workingFolder + targetFile;
  return workingFolder + "\\" + targetFile;
}

int32_t ShortcutHotkeyCode(const std::string& hotkey) {
  if (hotkey.empty()) return 0;
  int32_t modifiers = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t plus = hotkey.find('+', at);
    std::string part;
    for (std::size_t i = at; i < (plus == std::string::npos ? hotkey.size() : plus); ++i) {
      if (hotkey[i] != ' ') part += static_cast<char>(std::toupper(static_cast<unsigned char>(hotkey[i])));
    }
    if (plus == std::string::npos) {
      // The key itself comes last.
      if (part.size() == 1 && std::isalnum(static_cast<unsigned char>(part[0]))) return modifiers << 8 | part[0];
      if (part.size() >= 2 && part.size() <= 3 && part[0] == 'F' &&
          part.find_first_not_of("0123456789", 1) == std::string::npos) {
        const int32_t number = std::stoi(part.substr(1));
        if (number >= 1 && number <= 24) return modifiers << 8 | (0x70 + number - 1);
      }
      return -1;
    }
    if (part == "SHIFT") {
      modifiers |= 1;
    } else if (part == "CTRL" || part == "CONTROL") {
      modifiers |= 2;
    } else if (part == "ALT") {
      modifiers |= 4;
    } else {
      return -1;
    }
    at = plus + 1;
  }
}

std::string WithFinalBackslash(const std::string& folder) {
  if (folder.empty() || folder.back() == '\\') return folder;
  return folder + "\\";
}

std::string CutToProfileBuffer(const std::string& value) { return FirstCharacters(value, kProfileBufferChars - 1); }

}  // namespace tarvix
