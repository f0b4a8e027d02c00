// The installer's payload as this build made it: the archive unpacked by the carried extractor with
// the installer's own command line, the tree it gives, the default settings files, the stand-in
// Winsock control through regsvr32 and the component probe, the stand-in programs, and the
// resources, version information and manifest that installer_resources puts into a program.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/installer/win32/component_registration.h"
#include "installer/services/win32/win32_system_services.h"
#include "installer/settings.h"
#include "platform/win32/utf16.h"
#include "platform/win32/win32_platform.h"

#ifndef TARVIX_PAYLOAD_ARCHIVE
#error "The payload's paths come from resources/CMakeLists.txt, which builds the payload for this test."
#endif

namespace tarvix::win32 {
namespace {

namespace fs = std::filesystem;

constexpr bool kSamplePayload = TARVIX_PAYLOAD_IS_SAMPLE != 0;

fs::path PathOf(const char* utf8) { return fs::path(WideFromUtf8(utf8)); }

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::wstring Lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return text;
}

// The files below `root`, as relative paths with forward slashes.
std::set<std::wstring> FilesBelow(const fs::path& root) {
  std::set<std::wstring> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).generic_wstring());
  }
  return files;
}

struct Finished {
  bool started = false;
  DWORD exitCode = 0;
  std::string output;  // standard output and error together
};

// Runs `commandLine` as the installer does (no program name apart from the line), with its
// output captured, and waits up to `timeoutMs` for it to end.
Finished RunCommand(const std::wstring& commandLine, DWORD timeoutMs = 60000) {
  Finished result;
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr;
  HANDLE writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process = {};
  std::wstring line = commandLine;
  result.started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                  &startup, &process) != FALSE;
  CloseHandle(writeEnd);
  if (result.started) {
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) result.output.append(buffer, got);
    WaitForSingleObject(process.hProcess, timeoutMs);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(readEnd);
  return result;
}

// A folder of the test's own under the temporary folder, removed afterwards, and installs into it
// the way the install sequence does: the three resources written as files into the install
// directory, then the extractor run on its own command line.
class PayloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / (L"tarvix_payload_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                           WideFromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // The install directory `name` below the test's folder, with its final backslash.
  std::wstring InstallDir(const std::wstring& name) const {
    const fs::path dir = folder_ / name;
    fs::create_directories(dir);
    return dir.wstring() + L"\\";
  }

  // The install sequence's extractor command for the install directory `dir`:
  //   <dir>7z.exe x "<dir>Tarvix.7z" -y -o"<dir>"
  // (the extractor's path unquoted, the output folder's final backslash inside the quotes).
  static std::wstring ExtractCommand(const std::wstring& dir) {
    return dir + L"7z.exe x \"" + dir + L"Tarvix.7z\" -y -o\"" + dir + L"\"";
  }

  // Writes the extractor and the archive into `dir` and unpacks with the installer's command line.
  static Finished Unpack(const std::wstring& dir) {
    const fs::path extractor = PathOf(TARVIX_EXTRACTOR_DIR);
    fs::copy_file(extractor / L"7z.exe", dir + L"7z.exe", fs::copy_options::overwrite_existing);
    fs::copy_file(extractor / L"7z.dll", dir + L"7z.dll", fs::copy_options::overwrite_existing);
    fs::copy_file(PathOf(TARVIX_PAYLOAD_ARCHIVE), dir + L"Tarvix.7z", fs::copy_options::overwrite_existing);
    return RunCommand(ExtractCommand(dir));
  }

  fs::path folder_;
};

// ---- The archive and the extractor.

TEST_F(PayloadTest, TheInstallersCommandLineUnpacksThePayloadIntoTheInstallDirectoryWhole) {
  const fs::path tree = PathOf(TARVIX_PAYLOAD_TREE);
  const std::set<std::wstring> expected = FilesBelow(tree);
  ASSERT_FALSE(expected.empty());
  // The installer's default folder has spaces and parentheses; users pick CJK names too.
  const std::wstring names[] = {L"Tarvix", L"Program Files (x86)\\Tarvix", L"程序 文件\\Tarvix"};
  for (const std::wstring& name : names) {
    SCOPED_TRACE(Utf8FromWide(name));
    const std::wstring dir = InstallDir(name);
    const Finished unpacked = Unpack(dir);
    ASSERT_TRUE(unpacked.started);
    EXPECT_EQ(unpacked.exitCode, 0u) << unpacked.output;

    // Exactly the payload beside the three files written before: nothing in a folder named
    // after a stray quote, nothing one level too deep.
    std::set<std::wstring> wanted = expected;
    wanted.insert({L"7z.exe", L"7z.dll", L"Tarvix.7z"});
    EXPECT_EQ(FilesBelow(dir), wanted);
    for (const std::wstring& file : expected) {
      EXPECT_EQ(ReadBytes(dir + file), ReadBytes(tree / file)) << Utf8FromWide(file);
    }

    // A second run over an installation overwrites without asking ("-y").
    const fs::path settings = dir + L"TarvixCfg.ini";
    if (fs::exists(settings)) {
      std::ofstream(settings, std::ios::binary | std::ios::trunc) << "[Settings]\r\nPswWait=45\r\n";
      const Finished again = RunCommand(ExtractCommand(dir));
      EXPECT_EQ(again.exitCode, 0u) << again.output;
      EXPECT_EQ(ReadBytes(settings), ReadBytes(tree / L"TarvixCfg.ini"));
    }
  }
}

// The extractor reads its own command line: a quote ends a quoted part even after a backslash, so
// an output folder written as -o"<dir>\" is <dir> with its backslash, and what follows it stays a
// switch of its own. (Under the C run-time's rules, \" would be a literal quote and swallow the
// rest of the line: here the "-y" after it, and the second run below would stop at its question.)
TEST_F(PayloadTest, TheExtractorTakesAQuotedFolderEndingInABackslashAsItIsWhateverFollowsIt) {
  const std::wstring dir = InstallDir(L"Program Files (x86)\\Tarvix");
  ASSERT_EQ(Unpack(dir).exitCode, 0u);
  const std::wstring out = dir + L"copy\\";
  const std::wstring line = dir + L"7z.exe x \"" + dir + L"Tarvix.7z\" -o\"" + out + L"\" -y";
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    const Finished unpacked = RunCommand(line);
    EXPECT_EQ(unpacked.exitCode, 0u) << unpacked.output;
    EXPECT_EQ(FilesBelow(out), FilesBelow(PathOf(TARVIX_PAYLOAD_TREE)));
  }
}

TEST_F(PayloadTest, TheArchiveIsOneSolidLzmaBlockHoldingTheFilesTheInstallerRelieson) {
  const std::wstring dir = InstallDir(L"listing");
  fs::copy_file(PathOf(TARVIX_EXTRACTOR_DIR) / L"7z.exe", dir + L"7z.exe");
  fs::copy_file(PathOf(TARVIX_EXTRACTOR_DIR) / L"7z.dll", dir + L"7z.dll");
  const Finished listed =
      RunCommand(L"\"" + dir + L"7z.exe\" l -slt \"" + WideFromUtf8(TARVIX_PAYLOAD_ARCHIVE) + L"\"");
  ASSERT_TRUE(listed.started);
  ASSERT_EQ(listed.exitCode, 0u) << listed.output;
  const std::string& out = listed.output;
  EXPECT_NE(out.find("Type = 7z"), std::string::npos) << out;
  EXPECT_NE(out.find("Solid = +"), std::string::npos) << out;
  EXPECT_NE(out.find("Blocks = 1"), std::string::npos) << out;
  // Every stored file is compressed with LZMA and nothing else.
  size_t methods = 0;
  for (size_t at = out.find("Method = "); at != std::string::npos; at = out.find("Method = ", at + 1)) {
    const std::string method = out.substr(at + 9, out.find_first_of("\r\n", at) - at - 9);
    if (method.empty()) continue;  // a folder
    ++methods;
    EXPECT_EQ(method.rfind("LZMA:", 0), 0u) << method;
  }
  EXPECT_GT(methods, 0u);

  // What the install sequence relies on; names compare without regard to case.
  std::set<std::wstring> paths;
  for (size_t at = out.find("\nPath = "); at != std::string::npos; at = out.find("\nPath = ", at + 1)) {
    paths.insert(Lower(WideFromUtf8(out.substr(at + 8, out.find_first_of("\r\n", at + 1) - at - 8))));
  }
  for (const wchar_t* file : {L"tarvix.exe", L"uninstall.exe", L"mswinsck.ocx", L"tarvixcfg.ini", L"tarvix.xm5"}) {
    EXPECT_EQ(paths.count(file), 1u) << Utf8FromWide(file);
  }
}

TEST_F(PayloadTest, TheSamplePayloadHasItsProgramsPagesAndWallpapers) {
  if (!kSamplePayload) GTEST_SKIP() << "TARVIX_PAYLOAD_DIR names a payload of its own";
  const fs::path tree = PathOf(TARVIX_PAYLOAD_TREE);
  const std::set<std::wstring> files = FilesBelow(tree);
  // The control keeps its upper-case name on disk.
  for (const wchar_t* file : {L"Tarvix.exe", L"Uninstall.exe", L"Update.exe", L"MSWINSCK.OCX", L"TarvixCfg.ini",
                              L"Tarvix.xm5", L"Tarvix.exe.manifest", L"Help/index.html", L"Help/about.html"}) {
    EXPECT_EQ(files.count(file), 1u) << Utf8FromWide(file);
  }
  int32_t wallpapers = 0;
  for (const auto& entry : fs::directory_iterator(tree / L"Wallpapers")) {
    const std::string bytes = ReadBytes(entry.path());
    EXPECT_EQ(bytes.substr(0, 3), std::string("\xFF\xD8\xFF", 3)) << entry.path().string();  // JPEG SOI + marker
    ++wallpapers;
  }
  EXPECT_EQ(wallpapers, 8);
  // The programs are Windows programs for this build's processor.
  for (const wchar_t* program : {L"Tarvix.exe", L"Uninstall.exe", L"Update.exe", L"MSWINSCK.OCX"}) {
    DWORD kind = 0;
    const bool executable = GetBinaryTypeW((tree / program).c_str(), &kind) != FALSE;
    const std::string header = ReadBytes(tree / program).substr(0, 2);
    EXPECT_EQ(header, "MZ") << Utf8FromWide(program);
    if (std::wstring(program).ends_with(L".exe")) {
      EXPECT_TRUE(executable) << Utf8FromWide(program);
    }
  }
}

// ---- The default settings files.

TEST_F(PayloadTest, TheDefaultSettingsHoldEveryCarriedKeyAndKeysThatAreNotCarried) {
  if (!kSamplePayload) GTEST_SKIP() << "TARVIX_PAYLOAD_DIR names a payload of its own";
  const fs::path tree = PathOf(TARVIX_PAYLOAD_TREE);
  struct FileOfSection {
    const char* section;
    const wchar_t* file;
  };
  const FileOfSection files[] = {{"Settings", L"TarvixCfg.ini"}, {"Psws", L"Tarvix.xm5"}};
  ASSERT_EQ(CarriedSettings().size(), std::size(files));
  for (size_t i = 0; i < std::size(files); ++i) {
    const CarriedSection& carried = CarriedSettings()[i];
    ASSERT_STREQ(carried.section, files[i].section);
    const std::string path = Utf8FromWide((tree / files[i].file).wstring());
    SCOPED_TRACE(path);
    // Written by the application through the profile-string functions: CRLF throughout.
    const std::string text = ReadBytes(tree / files[i].file);
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "a line ending without CR at byte " << at;
    }
    std::set<std::string> carriedKeys;
    for (const char* key : carried.keys) {
      char value[128] = {};
      GetPrivateProfileStringA(carried.section, key, nullptr, value, sizeof(value), path.c_str());
      EXPECT_STRNE(value, "") << key;
      carriedKeys.insert(Utf8FromWide(Lower(WideFromUtf8(key))));
    }
    // All keys of the section: NUL-separated, ending in two NULs.
    char names[4096] = {};
    GetPrivateProfileStringA(carried.section, nullptr, nullptr, names, sizeof(names), path.c_str());
    int32_t others = 0;
    for (const char* key = names; *key != '\0'; key += std::strlen(key) + 1) {
      if (carriedKeys.count(Utf8FromWide(Lower(WideFromUtf8(key)))) == 0) ++others;
    }
    EXPECT_GE(others, 1);
  }
}

// ---- The stand-in Winsock control.

// Removes the control's registration should a test stop half-way.
class ComponentTest : public PayloadTest {
 protected:
  void TearDown() override {
    if (!registered_.empty()) RunCommand(L"regsvr32.exe /u /s \"" + registered_ + L"\"");
    PayloadTest::TearDown();
  }
  static HRESULT CreateByClassId(REFIID iid) {
    CLSID clsid;
    CLSIDFromString(kWinsockClassId, &clsid);
    IUnknown* object = nullptr;
    const HRESULT result = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(&object));
    if (object != nullptr) object->Release();
    return result;
  }
  std::wstring registered_;
};

TEST_F(ComponentTest, RegisteringTheControlMakesTheComponentAvailableAndUnregisteringUndoesIt) {
  if (!kSamplePayload) GTEST_SKIP() << "TARVIX_PAYLOAD_DIR names a payload of its own";
  InstallWin32Platform();
  Win32SystemServices services{"Local\\TarvixPayloadTest"};
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ForgetWinsockComponent();

  const std::wstring dir = InstallDir(L"Program Files (x86)\\Tarvix");
  ASSERT_EQ(Unpack(dir).exitCode, 0u);
  EXPECT_EQ(CreateByClassId(IID_IUnknown), REGDB_E_CLASSNOTREG);
  EXPECT_FALSE(services.ComponentAvailable());

  // The install sequence's command, with the name in lower case as it writes it.
  const std::wstring control = dir + L"mswinsck.ocx";
  registered_ = control;
  EXPECT_EQ(RunCommand(L"regsvr32.exe /s \"" + control + L"\"").exitCode, 0u);
  EXPECT_TRUE(services.ComponentAvailable());
  // The probe lets go of the control's file: the install sequence deletes the unpacked copy right
  // after asking, when the system has a copy of its own.
  const std::wstring kept = dir + L"mswinsck.kept";
  ASSERT_TRUE(CopyFileW(control.c_str(), kept.c_str(), FALSE));
  EXPECT_TRUE(DeleteFileW(control.c_str())) << GetLastError();
  ASSERT_TRUE(MoveFileExW(kept.c_str(), control.c_str(), MOVEFILE_REPLACE_EXISTING));
  CLSID byName = {};
  ASSERT_EQ(CLSIDFromProgID(L"MSWinsock.Winsock", &byName), S_OK);
  wchar_t byNameText[40] = {};
  StringFromGUID2(byName, byNameText, 40);
  EXPECT_STREQ(byNameText, kWinsockClassId);
  CLSID versioned = {};
  EXPECT_EQ(CLSIDFromProgID(L"MSWinsock.Winsock.1", &versioned), S_OK);
  EXPECT_TRUE(IsEqualCLSID(versioned, byName));
  // An automation client (late binding) gets IDispatch; the control has no members.
  EXPECT_EQ(CreateByClassId(IID_IDispatch), S_OK);
  EXPECT_EQ(CreateByClassId(IID_IClassFactory), E_NOINTERFACE);
  // The server is the file in the install directory, apartment threaded.
  const std::wstring serverKey = std::wstring(L"CLSID\\") + kWinsockClassId + L"\\InprocServer32";
  wchar_t server[MAX_PATH] = {};
  DWORD bytes = sizeof(server);
  ASSERT_EQ(RegGetValueW(HKEY_CLASSES_ROOT, serverKey.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, server, &bytes),
            ERROR_SUCCESS);
  EXPECT_EQ(Lower(server), Lower(control));
  wchar_t threading[32] = {};
  bytes = sizeof(threading);
  RegGetValueW(HKEY_CLASSES_ROOT, serverKey.c_str(), L"ThreadingModel", RRF_RT_REG_SZ, nullptr, threading, &bytes);
  EXPECT_STREQ(threading, L"Apartment");

  EXPECT_EQ(RunCommand(L"regsvr32.exe /u /s \"" + control + L"\"").exitCode, 0u);
  registered_.clear();
  EXPECT_FALSE(services.ComponentAvailable());
  EXPECT_EQ(CLSIDFromProgID(L"MSWinsock.Winsock", &byName), CO_E_CLASSSTRING);
  EXPECT_EQ(CreateByClassId(IID_IUnknown), REGDB_E_CLASSNOTREG);

  CoUninitialize();
  InstallWindowSystem(nullptr);
}

// ---- The stand-in programs.

TEST_F(PayloadTest, EachProgramLogsItsStartShowsItsWindowAndEndsOnItsOwn) {
  if (!kSamplePayload) GTEST_SKIP() << "TARVIX_PAYLOAD_DIR names a payload of its own";
  const std::wstring dir = InstallDir(L"Tarvix");
  ASSERT_EQ(Unpack(dir).exitCode, 0u);
  const fs::path log = fs::temp_directory_path() / L"tarvix-started.log";
  const std::wstring token = L"run-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());

  struct Started {
    const wchar_t* file;
    const wchar_t* title;
    PROCESS_INFORMATION process;
  };
  Started programs[] = {{L"Tarvix.exe", L"Tarvix", {}}, {L"Uninstall.exe", L"Uninstall", {}}, {L"Update.exe", L"Update", {}}};
  for (Started& program : programs) {
    // Started the way the install sequence's Finish starts the application: full path, quoted.
    std::wstring line = L"\"" + dir + program.file + L"\" " + token;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &startup,
                               &program.process));
  }
  // Each one's window, titled after the program, shows up while it runs (they run at once, so
  // look for all of them together)...
  bool seen[std::size(programs)] = {};
  for (int round = 0; round < 200 && std::count(std::begin(seen), std::end(seen), true) < std::ssize(seen); ++round) {
    for (size_t i = 0; i < std::size(programs); ++i) {
      seen[i] = seen[i] || FindWindowW(L"TarvixStandInWindow", programs[i].title) != nullptr;
    }
    Sleep(25);
  }
  for (size_t i = 0; i < std::size(programs); ++i) {
    Started& program = programs[i];
    SCOPED_TRACE(Utf8FromWide(program.file));
    EXPECT_TRUE(seen[i]);
    // ...and it ends by itself with exit code 0.
    EXPECT_EQ(WaitForSingleObject(program.process.hProcess, 20000), WAIT_OBJECT_0);
    DWORD exitCode = 1;
    GetExitCodeProcess(program.process.hProcess, &exitCode);
    EXPECT_EQ(exitCode, 0u);
    CloseHandle(program.process.hThread);
    CloseHandle(program.process.hProcess);
  }

  // One line per start: the program's full path, a tab, its command line.
  const std::string text = ReadBytes(log);
  for (const Started& program : programs) {
    const std::string start = Utf8FromWide(Lower(dir + program.file)) + "\t";
    bool found = false;
    for (size_t at = 0; at < text.size() && !found;) {
      const size_t end = text.find("\r\n", at);
      const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      const std::string lower = Utf8FromWide(Lower(WideFromUtf8(line)));
      found = lower.rfind(start, 0) == 0 && line.find(Utf8FromWide(token)) != std::string::npos;
      at = end == std::string::npos ? text.size() : end + 2;
    }
    EXPECT_TRUE(found) << Utf8FromWide(program.file) << " in\n" << text;
  }
}

// ---- The installer's own resources, read from a program that links installer_resources.

class InstallerResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = LoadLibraryExW(PathOf(TARVIX_INSTALLER_RESOURCES_PROBE).c_str(), nullptr,
                            LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(probe_, nullptr);
  }
  void TearDown() override {
    if (probe_ != nullptr) FreeLibrary(probe_);
  }
  std::string Resource(const wchar_t* type, WORD id) const {
    const HRSRC found = FindResourceW(probe_, MAKEINTRESOURCEW(id), type);
    if (found == nullptr) return "<missing>";
    const HGLOBAL loaded = LoadResource(probe_, found);
    const char* bytes = static_cast<const char*>(LockResource(loaded));
    return std::string(bytes, SizeofResource(probe_, found));
  }
  HMODULE probe_ = nullptr;
};

TEST_F(InstallerResourcesTest, CustomResourcesAreTheExtractorTheArchiveAndTheExtractorLibrary) {
  struct Case {
    WORD id;
    fs::path file;
  };
  const Case cases[] = {{101, PathOf(TARVIX_EXTRACTOR_DIR) / L"7z.exe"},
                        {102, PathOf(TARVIX_PAYLOAD_ARCHIVE)},
                        {103, PathOf(TARVIX_EXTRACTOR_DIR) / L"7z.dll"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string expected = ReadBytes(c.file);
    ASSERT_FALSE(expected.empty());
    EXPECT_TRUE(Resource(L"CUSTOM", c.id) == expected) << "resource differs from " << c.file.string();
  }
}

TEST_F(InstallerResourcesTest, TheManifestAsksForAdministratorRightsAndCommonControlsSix) {
  const std::string manifest = Resource(MAKEINTRESOURCEW(24), 1);  // RT_MANIFEST, the process's own
  EXPECT_NE(manifest.find("level=\"requireAdministrator\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifest.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest.find("<dpiAware"), std::string::npos);
  EXPECT_NE(manifest.find("supportedOS"), std::string::npos);
}

TEST_F(InstallerResourcesTest, TheVersionInformationNamesTheProductAndTheShippedFile) {
  const std::wstring path = PathOf(TARVIX_INSTALLER_RESOURCES_PROBE).wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> data(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, data.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00020000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00020000u);

  struct Entry {
    const wchar_t* name;
    const wchar_t* value;
  };
  // The Chinese texts check that the UTF-8 resource script was read as UTF-8.
  const Entry entries[] = {{L"CompanyName", L"Brenmoor"},
                           {L"FileDescription", L"Tarvix 安装程序"},
                           {L"ProductName", L"Tarvix 安装程序"},
                           {L"FileVersion", L"2.0.0.0"},
                           {L"OriginalFilename", L"TarvixSetup.exe"}};
  for (const Entry& entry : entries) {
    SCOPED_TRACE(Utf8FromWide(entry.name));
    const std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + entry.name;
    wchar_t* value = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length));
    EXPECT_STREQ(value, entry.value);
  }
}

}  // namespace
}  // namespace tarvix::win32
