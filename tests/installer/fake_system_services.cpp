// The installer's services over a world in memory, recording every call.
#include "tests/installer/fake_system_services.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "installer/services/profile_text.h"

namespace tarvix {

namespace {

// The shell's CSIDL number for the user's desktop folder; MakeShortcut puts a shortcut there when
// it is given no folder.
constexpr int32_t kCsidlDesktopDirectory = 16;

// Each byte is cast to unsigned char before std::toupper, so the bytes of UTF-8 text are valid
// arguments; names are compared only after both sides have gone through this.
std::string UpperAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Only the first head.size() characters are compared, without regard to case, so "/C RD /S /Q x"
// starts with "/c rd /s /q ". A text shorter than the head never matches.
bool StartsWithNoCase(const std::string& text, const std::string& head) {
  return text.size() >= head.size() && UpperAscii(text.substr(0, head.size())) == UpperAscii(head);
}

// A path as the world stores it: backslashes, no doubled or final ones, upper case (so that
// names compare without regard to case).
std::string Fold(const std::string& path) {
  // Example: "c:/apps//x\" becomes "C:\APPS\X": the slash turns into a backslash, the doubled one
  // is skipped, the final one is dropped and the letters are raised.
  std::string folded;
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char c = path[i] == '/' ? '\\' : path[i];
    // A doubled backslash is one, except the two that start a network path.
    if (c == '\\' && !folded.empty() && folded.back() == '\\' && i > 1) continue;
    folded += c;
  }
  while (folded.size() > 1 && folded.back() == '\\') folded.pop_back();
  return UpperAscii(folded);
}

// The part before the last backslash. It is empty when there is no backslash or the backslash sits
// at index 0 or 1. So "C:\A\B" gives "C:\A", then "C:", then "", and "\\SERVER\SHARE" stops after
// "\\SERVER". Loops that climb to the top end on that empty result.
std::string ParentOf(const std::string& folded) {
  const std::size_t slash = folded.rfind('\\');
  if (slash == std::string::npos || slash < 2) return {};
  return folded.substr(0, slash);
}

// Either kind of separator counts. A path without one is its own file name.
std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The argument after `prefix` at the front of `arguments`: the text in double quotes, or the rest.
std::optional<std::string> ArgumentAfter(const std::string& arguments, const std::string& prefix) {
  // Example: with the prefix "/c rd /s /q ", the arguments "/c rd /s /q \"C:\x y\"" give C:\x y. A
  // quote that is never closed yields everything after it, and an unquoted rest is returned whole,
  // blanks included.
  if (!StartsWithNoCase(arguments, prefix)) return std::nullopt;
  std::string rest = arguments.substr(prefix.size());
  if (!rest.empty() && rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    return rest.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  }
  return rest;
}

// A CR followed by LF is dropped, and each LF becomes the two characters backslash and n, so a
// message of several lines takes one line of the call log. A lone CR is kept.
std::string OneLine(const std::string& text) {
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += text[i] == '\n' ? std::string("\\n") : std::string(1, text[i]);
  }
  return line;
}

const char* Bool(bool value) { return value ? "true" : "false"; }

// Any window other than kHidden is logged as normal.
const char* WindowName(CommandWindow window) { return window == CommandWindow::kHidden ? "[hidden]" : "[normal]"; }

// The button a message box of `style` gives when the user just confirms it.
int32_t FirstButton(uint32_t style) {
  // The low four bits of a message box style choose its set of buttons. The answer is that set's
  // first button; the OK and OK/Cancel sets, and any set not listed, give OK.
  switch (style & 0xF) {
    case message_box::kAbortRetryIgnore: return message_box::kAnswerAbort;
    case message_box::kYesNoCancel:
    case message_box::kYesNo: return message_box::kAnswerYes;
    case message_box::kRetryCancel: return message_box::kAnswerRetry;
    default: return message_box::kAnswerOk;
  }
}

}  // namespace

// A started program: it ends when its run time has passed on the window system's clock, or when
// it is ended (noted among the world's calls as "EndProcess <command line>").
class FakeSystemServices::Process final : public IStartedProcess {
 public:
  // Run time is measured from the clock's tick count when the object is built. The process holds a
  // reference to the world that started it, so it must not outlive that world.
  Process(FakeSystemServices& world, IWindowSystem* windows, std::string commandLine, uint32_t runMs,
          uint32_t exitCode)
      : world_(world), windows_(windows), commandLine_(std::move(commandLine)), runMs_(runMs), exitCode_(exitCode),
        start_(Clock().TickCount()) {}
  // The unsigned subtraction still gives the elapsed time when the tick count wraps. Example:
  // started at tick 1000 with runMs 500, it is running at 1400 (400 < 500) and ended at 1500. A
  // runMs of 0 ends at once.
  bool HasEnded(uint32_t& exitCode) override {
    if (!ended_ && Clock().TickCount() - start_ < runMs_) return false;
    exitCode = exitCode_;
    return true;
  }
  // Ending a process that has already ended records nothing and keeps its exit code. Otherwise the
  // call is logged and the process ends at once with exit code 1, whatever the clock says.
  void Terminate() override {
    uint32_t exitCode = 0;
    if (HasEnded(exitCode)) return;
    world_.Record("EndProcess " + commandLine_);
    ended_ = true;
    exitCode_ = 1;
  }
  const std::string& CommandLine() const { return commandLine_; }

 private:
  // The window system passed in at construction, or the program-wide one when none was given;
  // FakeSystemServices::Windows chooses the same way.
  IWindowSystem& Clock() const { return windows_ != nullptr ? *windows_ : WindowSystem(); }
  FakeSystemServices& world_;
  IWindowSystem* windows_;
  bool ended_ = false;
  std::string commandLine_;
  uint32_t runMs_;
  uint32_t exitCode_;
  uint32_t start_;
};

FakeSystemServices::FakeSystemServices(IWindowSystem* windows) : windows_(windows) {
  // A plain 64-bit system: its Windows folder, the user's desktop and the start menu's programs.
  environment_["WINDIR"] = "C:\\windows";
  AddFolder("C:\\windows\\SysWOW64");
  SetSpecialFolder(kCsidlDesktopDirectory, "C:\\users\\tester\\Desktop");
  SetSpecialFolder(kCsidlCommonPrograms, "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  AddFolder("C:\\users\\tester\\Desktop");
  AddFolder("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs");
  AddFolder("C:\\Program Files");
  AddFolder("C:\\Program Files (x86)");
  AddFolder(kTempFolder);
  // TEMP is kTempFolder without its last character. StartLog appends file names directly to
  // kTempFolder.
  environment_["TEMP"] = std::string(kTempFolder).substr(0, std::string(kTempFolder).size() - 1);
  // The setup program seems to run from the user's Downloads folder, under the file title
  // TarvixSetup.
  location_ = {"C:\\users\\tester\\Downloads", "TarvixSetup"};
}

FakeSystemServices::~FakeSystemServices() = default;

IWindowSystem& FakeSystemServices::Windows() const { return windows_ != nullptr ? *windows_ : WindowSystem(); }

// Every service call appends one line here. Log joins the lines with '\n' and adds no final
// newline, so a world that was never called gives an empty string.
void FakeSystemServices::Record(std::string line) { calls_.push_back(std::move(line)); }

// Lets code outside this class put its own lines into the same call log, in order with the service
// calls.
void FakeSystemServices::Note(const std::string& line) { Record(line); }

std::string FakeSystemServices::Log() const {
  std::string log;
  for (const std::string& line : calls_) {
    if (!log.empty()) log += '\n';
    log += line;
  }
  return log;
}

// The occurrence counts the later calls of that operation, starting at 1 for the next call; values
// below 1 are ignored. Several occurrences can wait for one operation at the same time.
void FakeSystemServices::FailAt(const std::string& operation, int32_t occurrence) {
  if (occurrence >= 1) failures_[operation].push_back(occurrence);
}

// Each call counts every waiting occurrence down by one, and the first one that stands at 1 fires
// and is removed. Only one fires per call: another that also stands at 1 stays at 1 and fires on
// the next call. Example: FailAt("X", 2) twice. Call 1 leaves {1, 1}, call 2 fails and leaves {1},
// and call 3 fails too.
bool FakeSystemServices::FailureDue(const std::string& operation) {
  auto found = failures_.find(operation);
  if (found == failures_.end()) return false;
  bool due = false;
  std::vector<int32_t> left;
  for (const int32_t countdown : found->second) {
    if (countdown == 1 && !due) {
      due = true;
    } else {
      left.push_back(countdown == 1 ? 1 : countdown - 1);
    }
  }
  found->second = std::move(left);
  return due;
}

// The attempt is logged with " -> failed" before the throw, so a test sees it in the log. The
// function never returns, and callers rely on that to skip the rest of the operation.
void FakeSystemServices::Fail(const std::string& operation, const std::string& line, const std::string& detail) {
  Record(line + " -> failed");
  throw ServiceFailure(operation, detail);
}

// ---- The world.

void FakeSystemServices::AddFolder(const std::string& path) {
  // Inserts the folder and every folder above it: "C:\A\B" adds "C:\A\B", "C:\A" and "C:". An
  // empty path adds nothing.
  for (std::string folded = Fold(path); !folded.empty(); folded = ParentOf(folded)) folders_.insert(folded);
}

// The folders above the file are created implicitly, and a file with the same folded path is
// replaced. The path is kept as it was spelled, for FilesUnder and logs.
void FakeSystemServices::AddFile(const std::string& path, const std::string& content, FileAttributes attributes) {
  const std::string folded = Fold(path);
  AddFolder(ParentOf(folded));
  files_[folded] = File{path, content, attributes};
}

bool FakeSystemServices::HasFile(const std::string& path) const { return files_.count(Fold(path)) != 0; }

bool FakeSystemServices::HasFolder(const std::string& path) const { return folders_.count(Fold(path)) != 0; }

// nullopt means there is no such file; an existing empty file gives an empty string.
std::optional<std::string> FakeSystemServices::FileContent(const std::string& path) const {
  const auto found = files_.find(Fold(path));
  if (found == files_.end()) return std::nullopt;
  return found->second.content;
}

// The prefix ends in a backslash, so "C:\APP" does not match files in "C:\APPS". Files at any
// depth are returned, under their stored spellings.
std::vector<std::string> FakeSystemServices::FilesUnder(const std::string& folder) const {
  const std::string prefix = Fold(folder) + "\\";
  std::vector<std::string> paths;
  for (const auto& [folded, file] : files_) {
    if (folded.compare(0, prefix.size(), prefix) == 0) paths.push_back(file.path);
  }
  return paths;
}

// The key is the drive name in upper case; DiskSpaceText looks it up the same way through
// DriveNameOf.
void FakeSystemServices::SetDriveSpace(const std::string& drive, uint64_t freeBytes, uint64_t totalBytes) {
  drives_[UpperAscii(drive)] = {freeBytes, totalBytes};
}

void FakeSystemServices::SetResource(int32_t id, const std::string& type, const std::string& bytes) {
  resources_[{id, UpperAscii(type)}] = bytes;
}

// Stored with a final backslash, which GetSpecialFolder returns as is.
void FakeSystemServices::SetSpecialFolder(int32_t csidl, const std::string& path) {
  specialFolders_[csidl] = WithFinalBackslash(path);
}

// Names are raised to upper case both when stored and when looked up, so "temp" and "TEMP" are one
// variable.
void FakeSystemServices::SetEnvironmentVariable(const std::string& name, const std::string& value) {
  environment_[UpperAscii(name)] = value;
}

void FakeSystemServices::SetCommandLine(const std::string& text) { commandLine_ = text; }

void FakeSystemServices::SetLocation(ProgramLocation location) { location_ = std::move(location); }

void FakeSystemServices::SetAnotherInstanceRunning(bool running) { anotherInstance_ = running; }

void FakeSystemServices::SetComponentRegistered(bool registered) { componentRegistered_ = registered; }

// Running programs are kept by their upper-case executable name. Taskkill and IsProcessRunning
// work on this set.
void FakeSystemServices::StartRunningProcess(const std::string& exeName) { running_.insert(UpperAscii(exeName)); }

void FakeSystemServices::EndRunningProcess(const std::string& exeName) { running_.erase(UpperAscii(exeName)); }

// ShowMessage uses these answers in order. The meanwhile action runs before the answer is
// returned, so a test can change the world while the box is on screen.
void FakeSystemServices::QueueMessageAnswer(int32_t answer, std::function<void(FakeSystemServices& world)> meanwhile) {
  messageAnswers_.push_back({answer, std::move(meanwhile)});
}

// ShowMessage and BrowseForFolder each take answers from the front of their own queue. A queued
// nullopt acts as a cancelled picker.
void FakeSystemServices::QueueFolderAnswer(std::optional<std::string> folder) {
  folderAnswers_.push_back(std::move(folder));
}

// Start decrements a positive times on each match. An entry whose times is 0 is skipped. A
// negative times is never changed, so that entry matches without limit.
void FakeSystemServices::ScriptCommand(const std::string& match, CommandScript script, int32_t times) {
  scripts_.push_back({match, std::move(script), times});
}

// Builds a script that imitates an archive extractor: it writes the given files into the output
// folder named on the command line. When the archive file or the output folder is missing, nothing
// is written, but the scripted run time and exit code still apply.
FakeSystemServices::CommandScript FakeSystemServices::UnpackingExtractor(std::map<std::string, std::string> files,
                                                                        uint32_t runMs, uint32_t exitCode) {
  CommandScript script;
  script.runMs = runMs;
  script.exitCode = exitCode;
  script.effect = [files = std::move(files)](FakeSystemServices& world, const std::string& commandLine) {
    // The quoted text after `marker`, or nothing.
    const auto quotedAfter = [&commandLine](const std::string& marker) -> std::optional<std::string> {
      const std::size_t at = commandLine.find(marker);
      if (at == std::string::npos) return std::nullopt;
      const std::size_t begin = at + marker.size();
      const std::size_t end = commandLine.find('"', begin);
      if (end == std::string::npos) return std::nullopt;
      return commandLine.substr(begin, end - begin);
    };
    // Example: in 7z.exe x "C:\t\p.7z" -o"C:\t\out", the archive is C:\t\p.7z and the folder is
    // C:\t\out.
    const auto archive = quotedAfter(" x \"");
    const auto folder = quotedAfter(" -o\"");
    if (!archive || !folder || !world.HasFile(*archive) || !world.HasFolder(*folder)) return;
    for (const auto& [name, content] : files) world.AddFile(WithFinalBackslash(*folder) + name, content);
  };
  return script;
}

void FakeSystemServices::RemoveTree(const std::string& folder) {
  const std::string root = Fold(folder);
  // Fold("") is empty, and an empty root would match every path, so the call is a no-op.
  if (root.empty()) return;
  const std::string prefix = root + "\\";
  // Files held open by other programs stay, and so do the folders above them.
  std::set<std::string> kept;
  for (auto it = files_.begin(); it != files_.end();) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) {
      ++it;
    } else if (it->second.attributes.inUse) {
      // Every folder from the file's own folder up to the root, the root included, is kept. The
      // size test stops the climb above the root.
      for (std::string up = ParentOf(it->first); up.size() >= root.size(); up = ParentOf(up)) kept.insert(up);
      ++it;
    } else {
      it = files_.erase(it);
    }
  }
  for (auto it = folders_.begin(); it != folders_.end();) {
    // The root and everything below it is removed, except the folders that still hold a file in
    // use.
    const bool inside = *it == root || it->compare(0, prefix.size(), prefix) == 0;
    it = inside && kept.count(*it) == 0 ? folders_.erase(it) : std::next(it);
  }
}

// ---- Processes.

std::string FakeSystemServices::ResolveProgram(const std::string& commandLine) const {
  // The file a program path names, as stored (".exe" may be left out); empty when none.
  const auto found = [this](const std::string& path) {
    // The path as given is tried first, then with ".exe" added.
    for (const std::string& name : {path, path + ".exe"}) {
      const auto file = files_.find(Fold(name));
      if (file != files_.end()) return file->second.path;
    }
    return std::string();
  };
  std::size_t begin = 0;
  while (begin < commandLine.size() && commandLine[begin] == ' ') ++begin;
  const std::string text = commandLine.substr(begin);
  if (!text.empty() && text.front() == '"') {
    const std::size_t close = text.find('"', 1);
    const std::string program = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    // A quoted name without a backslash is returned unchecked, like a bare name in the unquoted
    // case.
    if (program.find('\\') == std::string::npos) return program;
    return found(program);
  }
  // Unquoted: the text up to each blank in turn, as process creation tries it. A bare name is a
  // program of the system, found on the search path.
  for (std::size_t end = text.find(' '); ; end = text.find(' ', end + 1)) {
    const std::string candidate = text.substr(0, end);
    if (candidate.find('\\') == std::string::npos) return candidate;
    if (std::string program = found(candidate); !program.empty()) return program;
    if (end == std::string::npos) return {};
  }
}

// Imitates the effects of the system programs the installer runs. Programs or arguments not
// handled here leave exitCode as passed in; Start passes 0.
void FakeSystemServices::RunSystemProgram(const std::string& program, const std::string& commandLine,
                                          uint32_t& exitCode) {
  const std::string name = UpperAscii(FileNameOf(program));
  const std::string arguments = ArgumentsOfCommandLine(commandLine);
  if (name == "CMD.EXE" || name == "CMD") {
    if (const auto folder = ArgumentAfter(arguments, "/c rd /s /q ")) {
      RemoveTree(*folder);
      // Exit code 1 tells that the folder survived, because a file in use was kept inside it.
      exitCode = HasFolder(*folder) ? 1 : 0;
    } else if (const auto file = ArgumentAfter(arguments, "/c del /f /q ")) {
      const auto found = files_.find(Fold(*file));
      // A missing file, or one in use, simply stays; the exit code is 0 either way.
      if (found != files_.end() && !found->second.attributes.inUse) files_.erase(found);
      exitCode = 0;
    }
  } else if (name == "TASKKILL.EXE" || name == "TASKKILL") {
    if (const auto image = ArgumentAfter(arguments, "/f /im ")) {
      // 0 when the program was in the running set, which it then leaves; otherwise 128.
      exitCode = running_.erase(UpperAscii(*image)) != 0 ? 0 : 128;
    }
  } else if (name == "REGSVR32.EXE" || name == "REGSVR32") {
    if (const auto file = ArgumentAfter(arguments, "/s ")) {
      const bool present = HasFile(*file);
      if (present) componentRegistered_ = true;
      // The component counts as registered only when the named file exists; otherwise the exit
      // code is 3.
      exitCode = present ? 0 : 3;
    }
  }
}

// The first script entry with times other than 0 whose match occurs anywhere in the command line,
// without regard to case, is used. System program effects run first; the script's exit code and
// run time then override them, and its effect runs last, so a script can undo or add to them.
std::unique_ptr<IStartedProcess> FakeSystemServices::Start(const std::string& operation, const std::string& commandLine,
                                                           const std::string& program, CommandWindow window) {
  std::string line = operation + " " + commandLine + " " + WindowName(window);
  // Which file a command line runs matters when its program path is not quoted.
  if (operation == "RunCommand" && program.find('\\') != std::string::npos) line += " -> runs " + program;
  ScriptEntry* script = nullptr;
  for (ScriptEntry& entry : scripts_) {
    if (entry.times != 0 && UpperAscii(commandLine).find(UpperAscii(entry.match)) != std::string::npos) {
      script = &entry;
      break;
    }
  }
  if (script != nullptr && script->times > 0) --script->times;
  // A script can make the start fail. That start still uses up one of the script's times, and it
  // is logged as failed but not kept among the started commands.
  if (script != nullptr && script->script.failsToStart) Fail(operation, line, "the program could not be started");
  Record(line);
  startedCommands_.push_back(commandLine);
  uint32_t exitCode = 0;
  uint32_t runMs = 0;
  RunSystemProgram(program, commandLine, exitCode);
  if (script != nullptr) {
    exitCode = script->script.exitCode;
    runMs = script->script.runMs;
    // Copied: the effect may script further commands.
    const auto effect = script->script.effect;
    if (effect) effect(*this, commandLine);
  }
  return std::make_unique<Process>(*this, windows_, commandLine, runMs, exitCode);
}

std::unique_ptr<IStartedProcess> FakeSystemServices::RunCommand(const std::string& commandLine, CommandWindow window) {
  const std::string line = std::string("RunCommand ") + commandLine + " " + WindowName(window);
  // Injected failures are checked before the program is resolved, so they fail even a command
  // whose program is missing.
  if (FailureDue("RunCommand")) Fail("RunCommand", line, "injected failure");
  const std::string program = ResolveProgram(commandLine);
  // Fail throws, so Start is reached only with a program that was found.
  if (program.empty()) Fail("RunCommand", line, "no program found for " + commandLine);
  return Start("RunCommand", commandLine, program, window);
}

std::unique_ptr<IStartedProcess> FakeSystemServices::RunProgram(const std::string& programPath,
                                                                const std::string& arguments, CommandWindow window) {
  // An empty quoted command line means the path is not usable as a program.
  const std::string commandLine = QuotedProgramCommandLine(programPath, arguments);
  const std::string line = "RunProgram " + (commandLine.empty() ? programPath : commandLine) + " " + WindowName(window);
  if (FailureDue("RunProgram")) Fail("RunProgram", line, "injected failure");
  if (commandLine.empty()) Fail("RunProgram", line, "not a program path: " + programPath);
  // A bare name without a backslash is taken as a system program and is not looked up among the
  // files.
  if (programPath.find('\\') != std::string::npos && !HasFile(programPath)) {
    Fail("RunProgram", line, "no such program: " + programPath);
  }
  return Start("RunProgram", commandLine, programPath, window);
}

uint32_t FakeSystemServices::WaitForProcess(IStartedProcess& process, uint32_t limitMs) {
  // Processes started by another object have no command line here and are logged as "?".
  const auto* fake = dynamic_cast<const Process*>(&process);
  const std::string line = "WaitForProcess " + (fake != nullptr ? fake->CommandLine() : std::string("?"));
  if (FailureDue("WaitForProcess")) Fail("WaitForProcess", line, "injected failure");
  uint32_t exitCode = 0;
  // When the limit passes first, the line is logged as still running and a ServiceFailure is
  // thrown directly, not through Fail, so the log line is not marked as failed.
  if (!WaitForProcessEndWithin(Windows(), process, limitMs, exitCode)) {
    const std::string limit = std::to_string(limitMs) + " ms";
    Record(line + " -> still running after " + limit);
    throw ServiceFailure("WaitForProcess", "still running after " + limit);
  }
  Record(line + " -> exit " + std::to_string(exitCode));
  return exitCode;
}

bool FakeSystemServices::IsProcessRunning(const std::string& exeName) {
  bool running = false;
  if (!FailureDue("IsProcessRunning")) {
    const std::string wanted = UpperAscii(exeName);
    // A substring match on upper-case names, so "tarvix" matches a running "TARVIX.EXE". An
    // injected failure reports false instead of throwing.
    for (const std::string& name : running_) running = running || name.find(wanted) != std::string::npos;
  }
  Record("IsProcessRunning " + exeName + " -> " + Bool(running));
  return running;
}

// ---- Files and folders.

bool FakeSystemServices::FileExists(const std::string& path) {
  const std::string line = "FileExists " + path;
  if (FailureDue("FileExists")) Fail("FileExists", line, "injected failure");
  const auto found = files_.find(Fold(path));
  // Hidden and system files count as absent, though they remain in the world.
  const bool exists = found != files_.end() && !found->second.attributes.hidden && !found->second.attributes.system;
  Record(line + " -> " + Bool(exists));
  return exists;
}

bool FakeSystemServices::FolderExists(const std::string& path) {
  const std::string line = "FolderExists " + path;
  if (FailureDue("FolderExists")) Fail("FolderExists", line, "injected failure");
  const bool exists = HasFolder(path);
  Record(line + " -> " + Bool(exists));
  return exists;
}

// One level only. Example: "C:\A\B" fails when "C:\A" is missing. An existing folder or file of
// the same name is also an error.
void FakeSystemServices::CreateFolder(const std::string& path) {
  const std::string line = "CreateFolder " + path;
  const std::string folded = Fold(path);
  if (FailureDue("CreateFolder")) Fail("CreateFolder", line, "injected failure");
  if (folders_.count(folded) != 0 || files_.count(folded) != 0) Fail("CreateFolder", line, "it exists already");
  const std::string parent = ParentOf(folded);
  if (parent.empty() || folders_.count(parent) == 0) Fail("CreateFolder", line, "its parent folder is missing");
  folders_.insert(folded);
  Record(line);
}

// The checks go in this order: no such file, read-only, then in use. The first one that applies is
// the reason given.
void FakeSystemServices::RemoveFile(const std::string& path) {
  const std::string line = "RemoveFile " + path;
  if (FailureDue("RemoveFile")) Fail("RemoveFile", line, "injected failure");
  const auto found = files_.find(Fold(path));
  if (found == files_.end()) Fail("RemoveFile", line, "no such file");
  if (found->second.attributes.readOnly) Fail("RemoveFile", line, "the file is read-only");
  if (found->second.attributes.inUse) Fail("RemoveFile", line, "the file is in use");
  files_.erase(found);
  Record(line);
}

// A read-only file can be renamed, but a file in use cannot. The moved file keeps its content and
// attributes and takes the new spelling.
void FakeSystemServices::RenameFile(const std::string& oldPath, const std::string& newPath) {
  const std::string line = "RenameFile " + oldPath + " -> " + newPath;
  if (FailureDue("RenameFile")) Fail("RenameFile", line, "injected failure");
  const auto found = files_.find(Fold(oldPath));
  const std::string target = Fold(newPath);
  if (found == files_.end()) Fail("RenameFile", line, "no such file");
  if (found->second.attributes.inUse) Fail("RenameFile", line, "the file is in use");
  if (files_.count(target) != 0 || folders_.count(target) != 0) Fail("RenameFile", line, "the new name exists already");
  if (folders_.count(ParentOf(target)) == 0) Fail("RenameFile", line, "the new name's folder is missing");
  File moved = std::move(found->second);
  moved.path = newPath;
  files_.erase(found);
  files_[target] = std::move(moved);
  Record(line);
}

// This method logs its own line; RunCommand then logs the rd command as well. When the command
// cannot be started, the result is null.
std::unique_ptr<IStartedProcess> FakeSystemServices::RemoveFolder(const std::string& path) {
  Record("RemoveFolder " + path);
  try {
    return RunCommand(RemoveFolderCommand(path), CommandWindow::kHidden);
  } catch (const ServiceFailure&) {
    return nullptr;  // not reported, as the command's outcome is not
  }
}

// Failures return false and are logged, never thrown. An existing file is overwritten unless it is
// read-only or in use. A path that names a folder is refused. The written file gets default
// attributes.
bool FakeSystemServices::ExtractResource(int32_t id, const std::string& type, const std::string& path) {
  const auto written = [&]() {
    if (FailureDue("ExtractResource")) return false;
    const auto resource = resources_.find({id, UpperAscii(type)});
    if (resource == resources_.end()) return false;
    const std::string folded = Fold(path);
    if (folders_.count(ParentOf(folded)) == 0 || folders_.count(folded) != 0) return false;
    const auto existing = files_.find(folded);
    if (existing != files_.end() && (existing->second.attributes.readOnly || existing->second.attributes.inUse)) {
      return false;
    }
    files_[folded] = File{path, resource->second, {}};
    return true;
  }();
  Record("ExtractResource " + std::to_string(id) + " " + type + " " + path + " -> " + Bool(written));
  return written;
}

bool FakeSystemServices::ReadResource(int32_t id, const std::string& type, const ResourceSink& consume) {
  const auto resource = resources_.find({id, UpperAscii(type)});
  const bool read = !FailureDue("ReadResource") && resource != resources_.end();
  if (read) {
    const std::string& bytes = resource->second;
    // A piece size of 0 means pieces of one byte. Example: 10 bytes in pieces of 4 reach the sink
    // as 4, 4 and 2. An empty resource never calls the sink but still counts as read.
    const std::size_t piece = resourcePieceBytes_ == 0 ? 1 : resourcePieceBytes_;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
      const std::size_t length = std::min(piece, bytes.size() - at);
      consume(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()) + at, length));
    }
  }
  Record("ReadResource " + std::to_string(id) + " " + type + " -> " + Bool(read));
  return read;
}

// ---- Profile strings.

std::string FakeSystemServices::ReadIniValue(const std::string& section, const std::string& key, const std::string& path) {
  std::string value;
  if (!FailureDue("ReadIniValue")) {
    const auto found = files_.find(Fold(path));
    // A missing file or key gives "". CutToProfileBuffer then shortens the value the way the
    // profile-reading buffer would.
    if (found != files_.end()) value = CutToProfileBuffer(ReadProfileText(found->second.content, section, key).value_or(""));
  }
  Record("ReadIniValue [" + section + "] " + key + " " + path + " -> \"" + value + "\"");
  return value;
}

bool FakeSystemServices::WriteIniValue(const std::string& section, const std::string& key, const std::string& value,
                                       const std::string& path) {
  const auto written = [&]() {
    if (FailureDue("WriteIniValue")) return false;
    const std::string folded = Fold(path);
    if (folders_.count(ParentOf(folded)) == 0 || folders_.count(folded) != 0) return false;
    // operator[] makes a missing file an empty one, which is then written. A file that already
    // exists keeps its path spelling and is refused when it is read-only or in use.
    File& file = files_[folded];
    if (file.path.empty()) file.path = path;
    if (file.attributes.readOnly || file.attributes.inUse) return false;
    file.content = WriteProfileText(file.content, section, key, value);
    return true;
  }();
  Record("WriteIniValue [" + section + "] " + key + "=\"" + value + "\" " + path + " -> " + Bool(written));
  return written;
}

// ---- Shell.

std::string FakeSystemServices::GetSpecialFolder(int32_t csidl) {
  const std::string line = "GetSpecialFolder " + std::to_string(csidl);
  if (FailureDue("GetSpecialFolder")) Fail("GetSpecialFolder", line, "injected failure");
  const auto found = specialFolders_.find(csidl);
  // An unknown CSIDL gives "\", not an empty string.
  const std::string folder = found != specialFolders_.end() ? found->second : std::string("\\");
  Record(line + " -> " + folder);
  return folder;
}

void FakeSystemServices::MakeShortcut(const std::string& name, const std::string& iconLocation,
                                      const std::string& workingFolder, const std::string& targetFile,
                                      const std::string& arguments, const std::string& hotkey,
                                      const std::string& description, const std::string& folder) {
  std::string where = folder;
  if (where.empty()) {
    where = specialFolders_[kCsidlDesktopDirectory];
    if (!where.empty() && where.back() == '\\') where.pop_back();
  }
  const std::string file = ShortcutFilePath(where, name);
  const std::string target = ShortcutTargetPath(workingFolder, targetFile);
  const std::string line = "MakeShortcut " + file + " -> " + target;
  if (FailureDue("MakeShortcut")) Fail("MakeShortcut", line, "injected failure");
  if (folders_.count(ParentOf(Fold(file))) == 0) Fail("MakeShortcut", line, "the folder is missing");
  const auto existing = files_.find(Fold(file));
  if (existing != files_.end() && (existing->second.attributes.readOnly || existing->second.attributes.inUse)) {
    Fail("MakeShortcut", line, "the shortcut file cannot be written");
  }
  // The world gets a file for the shortcut, and the shortcut's details are kept under its path as
  // spelled.
  files_[Fold(file)] = File{file, "shortcut to " + target, {}};
  shortcuts_[file] = Shortcut{target, arguments, workingFolder, iconLocation, hotkey, description};
  Record(line);
}

void FakeSystemServices::NotifyShellAssocChanged() { Record("NotifyShellAssocChanged"); }

bool FakeSystemServices::ComponentAvailable() {
  // Becomes true after SetComponentRegistered or after regsvr32 /s on a file that exists.
  const bool available = !FailureDue("ComponentAvailable") && componentRegistered_;
  Record(std::string("ComponentAvailable -> ") + Bool(available));
  return available;
}

std::string FakeSystemServices::DiskSpaceText(const std::string& path, int32_t thresholdMb) {
  std::string text;
  if (!FailureDue("DiskSpaceText")) {
    const auto drive = drives_.find(UpperAscii(DriveNameOf(path)));
    // An unknown drive, or an injected failure, gives an empty text, which is still logged. The
    // destination test relies on this for drive E:.
    if (drive != drives_.end()) text = FormatDiskSpaceText(path, drive->second.first, drive->second.second, thresholdMb);
  }
  Record("DiskSpaceText " + path + " " + std::to_string(thresholdMb) + " -> \"" + text + "\"");
  return text;
}

// ---- The user and the window system.

void FakeSystemServices::WaitMs(uint32_t milliseconds) {
  const std::string line = "WaitMs " + std::to_string(milliseconds);
  if (FailureDue("WaitMs")) Fail("WaitMs", line, "injected failure");
  Record(line);
  // The call is logged, then the window system's clock is advanced; that advance is what ends
  // processes that have a run time. The namespace qualifier selects the free function, not this
  // method.
  tarvix::WaitMs(Windows(), milliseconds);
}

int32_t FakeSystemServices::ShowMessage(WindowHandle /*owner*/, const std::string& text, uint32_t style,
                                        const std::string& title) {
  // With no queued answer the user just confirms, so the box gives the first button of its style.
  int32_t answer = FirstButton(style);
  if (!messageAnswers_.empty()) {
    const MessageAnswer scripted = std::move(messageAnswers_.front());
    messageAnswers_.pop_front();
    answer = scripted.answer;
    if (scripted.meanwhile) scripted.meanwhile(*this);
  }
  Record("ShowMessage " + std::to_string(style) + " \"" + OneLine(title) + "\" \"" + OneLine(text) + "\" -> " +
         std::to_string(answer));
  return answer;
}

void FakeSystemServices::Beep() { Record("Beep"); }

std::string FakeSystemServices::BrowseForFolder(WindowHandle /*owner*/, const std::string& title) {
  std::string chosen;
  if (!folderAnswers_.empty()) {
    // Nothing queued, or a queued nullopt, gives "", which callers treat as a cancelled picker.
    // Other answers get a final backslash, so "C:\Program Files" is logged as "C:\Program Files\".
    chosen = WithFinalBackslash(folderAnswers_.front().value_or(""));
    folderAnswers_.pop_front();
  }
  Record("BrowseForFolder \"" + title + "\" -> \"" + chosen + "\"");
  return chosen;
}

// ---- The program itself.

std::string FakeSystemServices::EnvironmentVariable(const std::string& name) {
  const auto found = environment_.find(UpperAscii(name));
  // A variable that is not set gives an empty string, and the lookup is logged either way.
  const std::string value = found != environment_.end() ? found->second : std::string();
  Record("EnvironmentVariable " + name + " -> \"" + value + "\"");
  return value;
}

std::string FakeSystemServices::CommandLineText() {
  Record("CommandLineText -> \"" + commandLine_ + "\"");
  return commandLine_;
}

ProgramLocation FakeSystemServices::Location() {
  Record("Location -> " + location_.folder + " " + location_.fileTitle);
  return location_;
}

bool FakeSystemServices::AnotherInstanceRunning() {
  Record(std::string("AnotherInstanceRunning -> ") + Bool(anotherInstance_));
  return anotherInstance_;
}

// ---- The log.

bool FakeSystemServices::StartLog(const std::string& fileName) {
  // The log path is cleared first, so a failed start leaves AppendLog refusing every line.
  logPath_.clear();
  if (FailureDue("StartLog")) return false;
  const std::string path = kTempFolder + fileName;
  const std::string folded = Fold(path);
  if (folders_.count(ParentOf(folded)) == 0 || folders_.count(folded) != 0) return false;
  const auto existing = files_.find(folded);
  if (existing != files_.end()) {
    // The previous log is kept as ".1", replacing an older one.
    const std::string kept = path + ".1";
    const auto older = files_.find(Fold(kept));
    // The rotation fails when either the current log or an older ".1" is in use.
    if (existing->second.attributes.inUse || (older != files_.end() && older->second.attributes.inUse)) return false;
    // The previous content moves to ".1", replacing any older ".1"; the current log then starts
    // empty with default attributes.
    files_[Fold(kept)] = File{kept, existing->second.content, {}};
  }
  files_[folded] = File{path, {}, {}};
  logPath_ = path;
  return true;
}

bool FakeSystemServices::AppendLog(const std::string& line) {
  if (logPath_.empty() || FailureDue("AppendLog")) return false;
  const auto file = files_.find(Fold(logPath_));
  if (file == files_.end() || file->second.attributes.readOnly || file->second.attributes.inUse) return false;
  std::string written = line;
  // CR and LF become blanks, so each call adds exactly one line ending in CRLF. The same text is
  // kept in logLines_ for tests.
  for (char& c : written) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  file->second.content += written + "\r\n";
  logLines_.push_back(written);
  return true;
}

FakeSystemServices& DefaultFakeSystemServices() {
  // A function-local static is built on first use, so the default world exists before any other
  // static that asks for it.
  static FakeSystemServices services;
  return services;
}

namespace {
// The test program's services when no test installed others.
const bool g_defaultInstalled = (InstallDefaultSystemServices(&DefaultFakeSystemServices()), true);
}  // namespace

}  // namespace tarvix
