// The run's log and the services that note their failures in it.
#include "installer/install_log.h"

namespace tarvix {

// Remembers whether the log file could be started; every later line depends on this flag.
void InstallLog::Start() { started_ = services_.StartLog(kLogFileName); }

void InstallLog::Line(const std::string& text) {
  // Lines written before Start, or after a Start that failed, are dropped without an error, so
  // logging never stops the installation.
  if (started_) services_.AppendLog(text);
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// Runs the wrapped call and returns its result unchanged, with the call's own return type, so void
// calls fit too. A ServiceFailure is first written to the log with its text, then rethrown by the
// bare throw, which keeps the exception's original type for the caller. Any other exception passes
// through without a log line.
template <typename Call>
auto LoggedServices::Noted(Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const ServiceFailure& failure) {
    Failed(failure.what());
    throw;
  }
}

// Every failure line has the same prefix, so the log's failures can be found by it.
void LoggedServices::Failed(const std::string& what) { log_.Line("service call failed: " + what); }

std::unique_ptr<IStartedProcess> LoggedServices::RunCommand(const std::string& commandLine, CommandWindow window) {
  // The lambda captures by reference; it runs inside Noted before this call returns, so the
  // arguments are still alive.
  return Noted([&] { return services_.RunCommand(commandLine, window); });
}

std::unique_ptr<IStartedProcess> LoggedServices::RunProgram(const std::string& programPath, const std::string& arguments,
                                                            CommandWindow window) {
  return Noted([&] { return services_.RunProgram(programPath, arguments, window); });
}

uint32_t LoggedServices::WaitForProcess(IStartedProcess& process, uint32_t limitMs) {
  return Noted([&] { return services_.WaitForProcess(process, limitMs); });
}

bool LoggedServices::FileExists(const std::string& path) {
  return Noted([&] { return services_.FileExists(path); });
}

bool LoggedServices::FolderExists(const std::string& path) {
  return Noted([&] { return services_.FolderExists(path); });
}

void LoggedServices::CreateFolder(const std::string& path) {
  Noted([&] { services_.CreateFolder(path); });
}

void LoggedServices::RemoveFile(const std::string& path) {
  Noted([&] { services_.RemoveFile(path); });
}

void LoggedServices::RenameFile(const std::string& oldPath, const std::string& newPath) {
  Noted([&] { services_.RenameFile(oldPath, newPath); });
}

std::unique_ptr<IStartedProcess> LoggedServices::RemoveFolder(const std::string& path) {
  // This call and the three after it report failure by their result (null or false) instead of
  // throwing. Noted would never see these failures, so each result is checked here, logged on
  // failure and returned as it is.
  std::unique_ptr<IStartedProcess> removal = services_.RemoveFolder(path);
  if (!removal) Failed("RemoveFolder: the removal of " + path + " could not be started");
  return removal;
}

bool LoggedServices::ExtractResource(int32_t id, const std::string& type, const std::string& path) {
  const bool written = services_.ExtractResource(id, type, path);
  if (!written) Failed("ExtractResource: " + type + " " + std::to_string(id) + " was not written to " + path);
  return written;
}

bool LoggedServices::ReadResource(int32_t id, const std::string& type, const ResourceSink& consume) {
  const bool read = services_.ReadResource(id, type, consume);
  if (!read) Failed("ReadResource: " + type + " " + std::to_string(id) + " is missing or could not be read");
  return read;
}

bool LoggedServices::WriteIniValue(const std::string& section, const std::string& key, const std::string& value,
                                   const std::string& path) {
  const bool written = services_.WriteIniValue(section, key, value, path);
  // The key's name, never its value.
  if (!written) Failed("WriteIniValue: [" + section + "] " + key + " was not written to " + path);
  return written;
}

std::string LoggedServices::GetSpecialFolder(int32_t csidl) {
  return Noted([&] { return services_.GetSpecialFolder(csidl); });
}

void LoggedServices::MakeShortcut(const std::string& name, const std::string& iconLocation,
                                  const std::string& workingFolder, const std::string& targetFile,
                                  const std::string& arguments, const std::string& hotkey,
                                  const std::string& description, const std::string& folder) {
  Noted([&] {
    services_.MakeShortcut(name, iconLocation, workingFolder, targetFile, arguments, hotkey, description, folder);
  });
}

std::string LoggedServices::DiskSpaceText(const std::string& path, int32_t thresholdMb) {
  // An empty text means the drive's free space is unknown; it is logged and still returned, so the
  // caller decides what to show.
  std::string text = services_.DiskSpaceText(path, thresholdMb);
  if (text.empty()) Failed("DiskSpaceText: the drive of " + path + " could not be queried");
  return text;
}

void LoggedServices::WaitMs(uint32_t milliseconds) {
  Noted([&] { services_.WaitMs(milliseconds); });
}

ProgramLocation LoggedServices::Location() {
  // Wrapped like the other throwing calls, so a failing Location is logged before it reaches the
  // caller.
  return Noted([&] { return services_.Location(); });
}

}  // namespace tarvix
