// The real installer services under the system: INI files, free space, shortcuts, special
// folders, processes we start (a small child program of this build), the component probe,
// resources of this test program, files and folders, and the single-instance mark.
#include "installer/services/win32/win32_system_services.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/win32/utf16.h"
#include "platform/win32/win32_platform.h"
#include "tests/installer/win32/component_registration.h"

namespace tarvix::win32 {
namespace {

namespace fs = std::filesystem;

// Goes through UTF-8 to wide text so that names such as the Chinese shortcut name reach the file
// system whole, not through the narrow code page.
fs::path PathOf(const std::string& utf8) { return fs::path(WideFromUtf8(utf8)); }
std::string Utf8Of(const fs::path& path) { return Utf8FromWide(path.wstring()); }

// Binary mode keeps CR LF as written, so tests can compare "\r\n" literally; a file that cannot be
// opened reads as an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(PathOf(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With no newline, find gives npos and substr returns the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The folder of this running test program, where the child program is built beside it.
fs::path TestProgramFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return fs::path(self).parent_path();
}

// A fresh folder of the test's own under the temporary folder, removed afterwards.
class Win32ServicesTest : public ::testing::Test {
 protected:
  // The folder name carries the process id and the test's name, so separate tests and parallel
  // runs never share files; remove_all first clears what an interrupted run left.
  void SetUp() override {
    // The real window system: the services pause on its clock and pump its messages.
    InstallWin32Platform();
    folder_ = fs::temp_directory_path() / ("tarvix_services_" + std::to_string(GetCurrentProcessId()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // The error_code overload keeps a removal that fails, for example on a file still held open,
  // from throwing out of TearDown.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
    // Clears the window system installed in SetUp, so the next test starts from none.
    InstallWindowSystem(nullptr);
  }
  // A path in the test's folder.
  std::string In(const std::string& name) const { return Utf8Of(folder_) + "\\" + name; }
  // A copy of the child program at `name` in the test's folder (folders made as needed).
  std::string Child(const std::string& name) const {
    // Each copy gets its own name and folder, so IsProcessRunning can tell the tests' children
    // apart by executable name.
    const fs::path to = PathOf(In(name));
    fs::create_directories(to.parent_path());
    // overwrite_existing lets a test place the same name again without failing.
    fs::copy_file(TestProgramFolder() / TARVIX_INSTALLER_TEST_CHILD, to, fs::copy_options::overwrite_existing);
    return Utf8Of(to);
  }

  fs::path folder_;
  // The name given here is the single-instance mark; tests that check it build their own services
  // with other names.
  Win32SystemServices services{"Local\\TarvixServicesTest"};
};

TEST_F(Win32ServicesTest, APauseLastsItsTimeOnTheSystemClockAndRunsTheTimersMeanwhile) {
  int32_t ticks = 0;
  // Over 200 ms a 20 ms timer could fire about 10 times; asking for at least 3 leaves room for
  // coarse timer resolution while still proving that the pause pumped messages.
  const TimerHandle timer = WindowSystem().SetTimer(20, [&] { ++ticks; });
  const DWORD start = GetTickCount();
  services.WaitMs(200);
  // Unsigned DWORD subtraction stays right even if the tick count wraps during the pause.
  const DWORD elapsed = GetTickCount() - start;
  WindowSystem().KillTimer(timer);
  EXPECT_GE(elapsed, 200u);
  EXPECT_GE(ticks, 3);
  // A pause of 0 handles what is pending and returns.
  ticks = 0;
  // While Sleep blocks, nothing is pumped; the system keeps at most one pending timer message per
  // timer, so WaitMs(0) runs the callback exactly once however many 1 ms periods passed.
  const TimerHandle once = WindowSystem().SetTimer(1, [&] { ++ticks; });
  Sleep(30);
  services.WaitMs(0);
  WindowSystem().KillTimer(once);
  EXPECT_EQ(ticks, 1);
}

TEST_F(Win32ServicesTest, ProfileStringsCreateReplaceAndComeBackCutTo127Characters) {
  const std::string ini = In("TarvixCfg.ini");
  // Reading from a file that does not exist gives an empty string, not a failure.
  EXPECT_EQ(services.ReadIniValue("Settings", "PswWait", ini), "");  // no file
  EXPECT_TRUE(services.WriteIniValue("Settings", "PswWait", "45", ini));
  EXPECT_TRUE(services.WriteIniValue("Settings", "BGPic", "1", ini));
  EXPECT_EQ(services.ReadIniValue("Settings", "PswWait", ini), "45");
  // Section and key names match without regard to case.
  EXPECT_EQ(services.ReadIniValue("settings", "pswwait", ini), "45");
  EXPECT_EQ(services.ReadIniValue("Settings", "Psw", ini), "");   // missing key
  EXPECT_EQ(services.ReadIniValue("Psws", "PswWait", ini), "");   // missing section

  EXPECT_TRUE(services.WriteIniValue("Settings", "PswWait", "50", ini));
  EXPECT_TRUE(services.WriteIniValue("Psws", "USB", "E:", ini));
  const std::string text = ReadText(ini);
  // The old value must be replaced in place: no "PswWait=45" remains and the key appears only
  // once, as first and last find agree.
  EXPECT_EQ(text.find("PswWait=45"), std::string::npos);
  EXPECT_EQ(text.find("PswWait"), text.rfind("PswWait")) << text;
  EXPECT_EQ(services.ReadIniValue("Settings", "PswWait", ini), "50");
  EXPECT_EQ(services.ReadIniValue("Psws", "USB", ini), "E:");
  EXPECT_EQ(services.ReadIniValue("Settings", "BGPic", ini), "1");

  std::string value;
  // 200 characters cycling a to z; only the first 127 come back from a profile read.
  for (int i = 0; i < 200; ++i) value += static_cast<char>('a' + i % 26);
  EXPECT_TRUE(services.WriteIniValue("Settings", "Txt", value, ini));
  EXPECT_EQ(services.ReadIniValue("Settings", "Txt", ini), value.substr(0, 127));

  // The write fails when the folder holding the file does not exist.
  EXPECT_FALSE(services.WriteIniValue("Settings", "A", "1", In("missing\\x.ini")));
}

TEST_F(Win32ServicesTest, DiskSpaceTextOfARealDriveAndOfAMissingDriveLetter) {
  const std::string line = services.DiskSpaceText("C:\\Program Files\\Tarvix\\", kRequiredSpaceMb);
  // Free and total sizes both appear with one decimal in gigabytes.
  EXPECT_TRUE(std::regex_match(line, std::regex("磁盘 C: 可用空间 [0-9]+\\.[0-9]GB 总大小 [0-9]+\\.[0-9]GB"))) << line;
  // The size of that drive (it does not change while the test runs, unlike its free space).
  ULARGE_INTEGER available = {}, total = {}, free = {};
  ASSERT_TRUE(GetDiskFreeSpaceExW(L"C:\\", &available, &total, &free));
  EXPECT_TRUE(line.ends_with(" 总大小 " + GigabytesText(total.QuadPart) + "GB")) << line;
  // No drive has 0x7FFFFFFF MB free, so this forces the shortage message, which states the amount
  // in megabytes.
  EXPECT_EQ(services.DiskSpaceText("C:\\", 0x7FFFFFFF), "磁盘 C: 的空间不足，至少需要 2147483647MB 的空间");
  // An empty path gives an empty line rather than a message.
  EXPECT_EQ(services.DiskSpaceText("", kRequiredSpaceMb), "");

  const DWORD drives = GetLogicalDrives();
  char missing = 0;
  // Bit (letter - 'A') of GetLogicalDrives marks a drive in use, so 'E' tests bit 4; the loop
  // stops at the first free letter from Y down to D.
  for (char letter = 'Y'; letter >= 'D' && missing == 0; --letter) {
    if ((drives & (1u << (letter - 'A'))) == 0) missing = letter;
  }
  ASSERT_NE(missing, 0) << "every drive letter is in use";
  EXPECT_EQ(services.DiskSpaceText(std::string(1, missing) + ":\\Tarvix\\", kRequiredSpaceMb), "");
}

// What a shortcut file holds, read back through the shell.
struct ShortcutRead {
  std::string target, arguments, workingFolder, description, icon;
  // -1 stays only when the shortcut could not be loaded, since a loaded one reports its index.
  int iconIndex = -1;
  WORD hotkey = 0;
  int showCmd = 0;
};

ShortcutRead ReadShortcut(const std::string& file) {
  ShortcutRead read;
  // COM must be initialized on this thread before creating the shell link; the matching
  // CoUninitialize runs on every path, because initialization counts even when already done.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  IShellLinkW* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
      // On any failure before or during the load, every field keeps its default and the test's
      // comparisons fail instead of crashing.
      if (SUCCEEDED(persist->Load(WideFromUtf8(file).c_str(), STGM_READ))) {
        wchar_t text[MAX_PATH] = {};
        // SLGP_RAWPATH gives the target as stored, without expanding environment variables.
        link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
        read.target = Utf8FromWide(text);
        // The one buffer is reused; each getter overwrites it before the next conversion.
        link->GetArguments(text, MAX_PATH);
        read.arguments = Utf8FromWide(text);
        link->GetWorkingDirectory(text, MAX_PATH);
        read.workingFolder = Utf8FromWide(text);
        link->GetDescription(text, MAX_PATH);
        read.description = Utf8FromWide(text);
        link->GetIconLocation(text, MAX_PATH, &read.iconIndex);
        read.icon = Utf8FromWide(text);
        link->GetHotkey(&read.hotkey);
        link->GetShowCmd(&read.showCmd);
      }
      persist->Release();
    }
    link->Release();
  }
  CoUninitialize();
  return read;
}

TEST_F(Win32ServicesTest, ShortcutsWithAndWithoutTheirExtensionInAFolderOrOnTheDesktop) {
  const std::string dir = In("Tarvix\\");
  fs::create_directories(PathOf(dir));
  const std::string menu = In("Brenmoor Tarvix");
  fs::create_directories(PathOf(menu));

  // The test expects the target to be the working folder plus the program name, and the icon taken
  // from the second argument with index 0.
  services.MakeShortcut("Tarvix", dir + "Tarvix.exe", dir, "Tarvix.exe", "", "", "启动 Tarvix", menu);
  const ShortcutRead first = ReadShortcut(menu + "\\Tarvix.lnk");
  EXPECT_EQ(first.target, dir + "Tarvix.exe");
  EXPECT_EQ(first.workingFolder, dir);
  EXPECT_EQ(first.description, "启动 Tarvix");
  EXPECT_EQ(first.icon, dir + "Tarvix.exe");
  EXPECT_EQ(first.iconIndex, 0);
  EXPECT_EQ(first.showCmd, SW_SHOWNORMAL);

  // The same file again, through the name with its extension; the shortcut is overwritten.
  services.MakeShortcut("Tarvix.LNK", dir + "Uninstall.exe,2", dir, "Uninstall.exe", "/quiet", "Ctrl+Alt+T",
                        "卸载 Tarvix", menu);
  // One entry only: "Tarvix.LNK" was taken as already ending in the extension, case aside, so no
  // "Tarvix.LNK.lnk" appeared beside the first file.
  EXPECT_EQ(std::distance(fs::directory_iterator(PathOf(menu)), fs::directory_iterator()), 1);
  const ShortcutRead second = ReadShortcut(menu + "\\Tarvix.lnk");
  EXPECT_EQ(second.target, dir + "Uninstall.exe");
  EXPECT_EQ(second.arguments, "/quiet");
  EXPECT_EQ(second.icon, dir + "Uninstall.exe");
  // The ",2" at the end of the icon location becomes icon index 2 and is cut from the icon path.
  EXPECT_EQ(second.iconIndex, 2);
  // Modifiers sit in the high byte and the key in the low byte: Ctrl 0x02 with Alt 0x04 gives
  // 0x06, so the value is 0x0654.
  EXPECT_EQ(second.hotkey, (HOTKEYF_CONTROL | HOTKEYF_ALT) << 8 | 'T');

  services.MakeShortcut("卸载 Tarvix", dir + "Uninstall.exe", dir, "Uninstall.exe", "", "", "卸载 Tarvix", menu);
  EXPECT_TRUE(fs::exists(PathOf(menu + "\\卸载 Tarvix.lnk")));

  // No folder: the current user's desktop.
  wchar_t desktop[MAX_PATH] = {};
  // The real desktop, not the test folder, so the shortcut made there is removed at the end by
  // hand; TearDown would not reach it.
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop)));
  const fs::path onDesktop = fs::path(desktop) / L"Tarvix services test.lnk";
  services.MakeShortcut("Tarvix services test", dir + "Tarvix.exe", dir, "Tarvix.exe", "", "", "启动 Tarvix", "");
  EXPECT_TRUE(fs::exists(onDesktop));
  EXPECT_EQ(ReadShortcut(Utf8Of(onDesktop)).target, dir + "Tarvix.exe");
  fs::remove(onDesktop);

  // A shortcut into a folder that does not exist throws.
  EXPECT_THROW(services.MakeShortcut("Tarvix", "", dir, "Tarvix.exe", "", "", "", In("missing")), ServiceFailure);
  // A hotkey text with an unknown modifier throws rather than being dropped.
  EXPECT_THROW(services.MakeShortcut("Tarvix", "", dir, "Tarvix.exe", "", "Hyper+T", "", menu), ServiceFailure);
}

TEST_F(Win32ServicesTest, TheAllUsersProgramsFolderEndsInABackslash) {
  const std::string programs = services.GetSpecialFolder(kCsidlCommonPrograms);
  wchar_t expected[MAX_PATH] = {};
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, SHGFP_TYPE_CURRENT, expected)));
  // The shell reports the folder without a trailing backslash; the service adds one so names can
  // be appended directly.
  EXPECT_EQ(programs, Utf8FromWide(expected) + "\\");
  EXPECT_TRUE(services.FolderExists(programs));
}

TEST_F(Win32ServicesTest, ProcessesStartedAreSeenRunningAndGiveTheirExitCode) {
  const std::string child = Child("probe\\TvxProbeChild.exe");
  EXPECT_FALSE(services.IsProcessRunning("TvxProbeChild.exe"));
  // The child's arguments are how many milliseconds to stay running and then the exit code to
  // return; here 1500 ms and 0.
  auto process = services.RunProgram(child, "1500 0", CommandWindow::kHidden);
  ASSERT_NE(process, nullptr);
  // Any case, as a substring of the executable's name.
  EXPECT_TRUE(services.IsProcessRunning("tvxprobechild.EXE"));
  EXPECT_TRUE(services.IsProcessRunning("PROBECHILD"));
  uint32_t exitCode = 99;
  // Still within its 1500 ms, so the child has not ended yet.
  EXPECT_FALSE(process->HasEnded(exitCode));
  EXPECT_EQ(services.WaitForProcess(*process), 0u);
  EXPECT_FALSE(services.IsProcessRunning("TvxProbeChild.exe"));

  auto failing = services.RunProgram(child, "0 7", CommandWindow::kHidden);
  EXPECT_EQ(services.WaitForProcess(*failing), 7u);
  // A missing program throws from both RunProgram and RunCommand rather than returning null.
  EXPECT_THROW(services.RunProgram(In("probe\\missing.exe"), "", CommandWindow::kHidden), ServiceFailure);
  EXPECT_THROW(services.RunCommand(In("probe\\missing.exe") + " 0 0", CommandWindow::kHidden), ServiceFailure);
}

// A wait with a limit gives up on a program still running then, which can be ended; ending one
// that has ended already changes nothing.
TEST_F(Win32ServicesTest, AWaitWithALimitGivesUpOnARunningProgramWhichCanThenBeEnded) {
  const std::string child = Child("probe\\TvxHungChild.exe");
  // 60000 ms keeps the child running well past the 300 ms limit below.
  auto hung = services.RunProgram(child, "60000 0", CommandWindow::kHidden);
  ASSERT_NE(hung, nullptr);
  const DWORD start = GetTickCount();
  EXPECT_THROW(services.WaitForProcess(*hung, 300), ServiceFailure);
  // The wait throws only once the limit has passed, not early.
  EXPECT_GE(GetTickCount() - start, 300u);  // not before the limit
  EXPECT_TRUE(services.IsProcessRunning("TvxHungChild.exe"));
  hung->Terminate();
  uint32_t exitCode = 99;
  EXPECT_TRUE(hung->HasEnded(exitCode));
  // Terminate gives the ended program exit code 1.
  EXPECT_EQ(exitCode, 1u);
  EXPECT_FALSE(services.IsProcessRunning("TvxHungChild.exe"));

  auto quick = services.RunProgram(child, "0 7", CommandWindow::kHidden);
  EXPECT_EQ(services.WaitForProcess(*quick, 30000), 7u);
  // Ending a program that has already exited leaves its own exit code 7 in place.
  quick->Terminate();
  EXPECT_TRUE(quick->HasEnded(exitCode));
  EXPECT_EQ(exitCode, 7u);
}

TEST_F(Win32ServicesTest, AProgramPathWithSpacesRunsThatProgramNotAShorterOne) {
  const std::string program = Child("My Apps\\child.exe");
  // "My.exe" in the test folder is what an unquoted "My Apps\child.exe" path would find first.
  const std::string planted = Child("My.exe");
  const std::string marker = In("marker.txt");

  // A third argument names a file where the child writes its own path on the first line and then
  // the command line it received.
  auto exact = services.RunProgram(program, "0 7 " + marker, CommandWindow::kHidden);
  EXPECT_EQ(services.WaitForProcess(*exact), 7u);
  const std::string seen = ReadText(marker);
  EXPECT_EQ(FirstLine(seen), program);
  // The program reads its own path whole, and the arguments unchanged.
  EXPECT_NE(seen.find("\"" + program + "\" 0 7 " + marker), std::string::npos) << seen;

  // What an unquoted command line does with the same text: the planted program runs instead.
  fs::remove(PathOf(marker));
  // Without quotes, CreateProcess tries the text up to the first space plus ".exe" first, so
  // "My.exe" runs and writes its own path.
  auto unquoted = services.RunCommand(program + " 0 5 " + marker, CommandWindow::kHidden);
  EXPECT_EQ(services.WaitForProcess(*unquoted), 5u);
  EXPECT_EQ(FirstLine(ReadText(marker)), planted);
}

TEST_F(Win32ServicesTest, TheComponentIsAvailableOnlyWhileItsClassIsRegistered) {
  ForgetWinsockComponent();
  // With the ProgID unregistered the probe reports the component as missing.
  EXPECT_FALSE(services.ComponentAvailable());
  // A stand-in: the component's ProgID naming a class every system can create (the shell link).
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, L"MSWinsock.Winsock\\CLSID", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  const wchar_t clsid[] = L"{00021401-0000-0000-C000-000000000046}";
  // sizeof includes the terminating null, which REG_SZ data carries.
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), sizeof(clsid));
  RegCloseKey(key);
  EXPECT_TRUE(services.ComponentAvailable());
  // RegDeleteTreeW removes the ProgID key with its CLSID subkey, so the probe reports it missing
  // again.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"MSWinsock.Winsock");
  EXPECT_FALSE(services.ComponentAvailable());
}

TEST_F(Win32ServicesTest, ResourcesOfTheProgramAreWrittenOutWhole) {
  EXPECT_TRUE(services.ExtractResource(101, "CUSTOM", In("7z.exe")));
  EXPECT_EQ(ReadText(In("7z.exe")), "extractor stand-in");
  EXPECT_TRUE(services.ExtractResource(103, "CUSTOM", In("7z.dll")));
  // The string is built with its length so the zero bytes count; ReadText reads in binary, so none
  // are lost.
  EXPECT_EQ(ReadText(In("7z.dll")), std::string("\x00\x01\x02\x03\x00\xFF", 6));
  // Written again over an existing file.
  EXPECT_TRUE(services.ExtractResource(101, "CUSTOM", In("7z.dll")));
  // An existing file is replaced whole, not appended to.
  EXPECT_EQ(ReadText(In("7z.dll")), "extractor stand-in");

  // A resource that cannot be written leaves no file behind, not even an empty one.
  EXPECT_FALSE(services.ExtractResource(102, "CUSTOM", In("Tarvix.7z")));
  EXPECT_FALSE(fs::exists(PathOf(In("Tarvix.7z"))));
  EXPECT_FALSE(services.ExtractResource(101, "OTHER", In("other.bin")));
  // Writing into a missing folder fails.
  EXPECT_FALSE(services.ExtractResource(101, "CUSTOM", In("missing\\7z.exe")));
}

// Read piece by piece from the program's file: the same bytes the loader maps, in pieces of the
// full size but the last.
TEST_F(Win32ServicesTest, ResourcesAreReadInPiecesAsTheProgramCarriesThem) {
  const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(105), L"CUSTOM");
  ASSERT_NE(found, nullptr);
  const std::string mapped(static_cast<const char*>(LockResource(LoadResource(nullptr, found))),
                           SizeofResource(nullptr, found));
  // More than two pieces guarantees at least one full piece between the first and the last.
  ASSERT_GT(mapped.size(), 2 * kResourcePieceBytes);
  // The resource matches the test-data bitmap byte for byte, so a wrong resource cannot match
  // itself.
  EXPECT_TRUE(mapped == ReadText(std::string(TARVIX_TESTDATA) + "/extra/bmp32_v5_straight_alpha.bmp"));
  std::string read;
  std::vector<std::size_t> pieces;
  const auto collect = [&](std::span<const uint8_t> piece) {
    pieces.push_back(piece.size());
    read.append(reinterpret_cast<const char*>(piece.data()), piece.size());
  };
  EXPECT_TRUE(services.ReadResource(105, "CUSTOM", collect));
  EXPECT_TRUE(read == mapped);
  // Ceiling division: a 10-byte resource in 4-byte pieces gives (10 + 3) / 4 = 3 pieces, of 4, 4
  // and 2 bytes.
  ASSERT_EQ(pieces.size(), (mapped.size() + kResourcePieceBytes - 1) / kResourcePieceBytes);
  // Every piece but the last has the full size.
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) EXPECT_EQ(pieces[i], kResourcePieceBytes);
  // Written out whole as well.
  EXPECT_TRUE(services.ExtractResource(105, "CUSTOM", In("large.bin")));
  EXPECT_TRUE(ReadText(In("large.bin")) == mapped);

  read.clear();
  pieces.clear();
  EXPECT_TRUE(services.ReadResource(103, "CUSTOM", collect));
  EXPECT_EQ(read, std::string("\x00\x01\x02\x03\x00\xFF", 6));
  read.clear();
  EXPECT_FALSE(services.ReadResource(102, "CUSTOM", collect));
  EXPECT_FALSE(services.ReadResource(101, "OTHER", collect));
  EXPECT_FALSE(services.ReadResource(0, "CUSTOM", collect));
  // Failing reads never call the callback, so nothing was collected.
  EXPECT_TRUE(read.empty());
}

// The log in the temporary folder: each line after the local time, with CR LF; a new start keeps
// the previous log as ".1", replacing the one before.
TEST_F(Win32ServicesTest, TheLogStartsAfreshKeepingThePreviousOne) {
  const std::string name = "TarvixServicesTest" + std::to_string(GetCurrentProcessId()) + ".log";
  const std::string log = Utf8Of(fs::temp_directory_path() / name);
  // Removes both the log and its ".1" copy, before the test and after it, ignoring files that are
  // not there.
  const auto cleanUp = [&] {
    std::error_code ignored;
    fs::remove(PathOf(log), ignored);
    fs::remove(PathOf(log + ".1"), ignored);
  };
  cleanUp();
  {
    // Scoped so the services, and with them the open log, are gone before cleanUp removes the
    // files.
    Win32SystemServices logging{"Local\\TarvixServicesTestLog"};
    // Appending before any StartLog fails instead of writing somewhere.
    EXPECT_FALSE(logging.AppendLog("before the start"));
    ASSERT_TRUE(logging.StartLog(name));
    EXPECT_TRUE(logging.AppendLog("first 安装"));
    EXPECT_TRUE(logging.AppendLog("two\r\nlines"));
    // Local date and time to the millisecond, then two spaces before the text.
    const std::string stamp = "\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}\\.\\d{3}  ";
    const std::string first = ReadText(log);  // readable while it is written
    // CR and LF inside a message each become a space, so one entry stays on one line; each entry
    // ends in CR LF.
    EXPECT_TRUE(std::regex_match(first, std::regex(stamp + "first 安装\r\n" + stamp + "two  lines\r\n"))) << first;
    ASSERT_TRUE(logging.StartLog(name));
    EXPECT_TRUE(logging.AppendLog("second"));
    // Starting again moved the first log to ".1" unchanged.
    EXPECT_EQ(ReadText(log + ".1"), first);
    ASSERT_TRUE(logging.StartLog(name));
    // A third start replaced the old ".1" with the second log, and the new log is empty.
    EXPECT_TRUE(std::regex_match(ReadText(log + ".1"), std::regex(stamp + "second\r\n")));
    EXPECT_EQ(ReadText(log), "");
  }
  cleanUp();
}

TEST_F(Win32ServicesTest, FilesAndFoldersFailWhereTheInstallerExpectsAndTreesGo) {
  const std::string dir = In("Tarvix\\");
  services.CreateFolder(dir);
  EXPECT_TRUE(services.FolderExists(dir));
  // Creating a folder that exists already throws.
  EXPECT_THROW(services.CreateFolder(dir), ServiceFailure);
  // Missing parent folders are not created; the call throws.
  EXPECT_THROW(services.CreateFolder(In("a\\b\\")), ServiceFailure);

  std::ofstream(PathOf(dir + "TarvixCfg.ini")) << "[Settings]\r\n";
  std::ofstream(PathOf(dir + "Tarvix.xm5")) << "[Psws]\r\n";
  std::ofstream(PathOf(dir + "hidden.dat")) << "x";
  SetFileAttributesW(WideFromUtf8(dir + "hidden.dat").c_str(), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(services.FileExists(dir + "tarvixcfg.INI"));
  // A hidden file counts as absent.
  EXPECT_FALSE(services.FileExists(dir + "hidden.dat"));
  EXPECT_FALSE(services.FileExists(dir));
  EXPECT_FALSE(services.FolderExists(dir + "TarvixCfg.ini"));

  // Renaming onto an existing file throws rather than replacing it.
  EXPECT_THROW(services.RenameFile(dir + "TarvixCfg.ini", dir + "Tarvix.xm5"), ServiceFailure);
  services.RenameFile(dir + "TarvixCfg.ini", dir + "TarvixCfg.ini.bak");
  EXPECT_TRUE(services.FileExists(dir + "TarvixCfg.ini.bak"));
  EXPECT_THROW(services.RemoveFile(dir + "TarvixCfg.ini"), ServiceFailure);
  SetFileAttributesW(WideFromUtf8(dir + "Tarvix.xm5").c_str(), FILE_ATTRIBUTE_READONLY);
  // A read-only file cannot be removed until its attribute is cleared.
  EXPECT_THROW(services.RemoveFile(dir + "Tarvix.xm5"), ServiceFailure);
  SetFileAttributesW(WideFromUtf8(dir + "Tarvix.xm5").c_str(), FILE_ATTRIBUTE_NORMAL);
  services.RemoveFile(dir + "Tarvix.xm5");
  EXPECT_FALSE(services.FileExists(dir + "Tarvix.xm5"));

  // The update mode's removal of the installer: a hidden command deleting a file by its path.
  std::ofstream(PathOf(dir + "Tarvix Setup.exe")) << "MZ";
  // The path holds a space, so the command must delete the file by its full path in one piece.
  auto deletion = services.RunCommand(DeleteFileCommand(dir + "Tarvix Setup.exe"), CommandWindow::kHidden);
  services.WaitForProcess(*deletion);
  EXPECT_FALSE(services.FileExists(dir + "Tarvix Setup.exe"));

  fs::create_directories(PathOf(dir + "wallpaper"));
  std::ofstream(PathOf(dir + "wallpaper\\1.jpg")) << "jpeg";
  // Removal runs as a process that takes the whole tree, subfolders and files included; the folder
  // is gone only once it has been waited for.
  auto removal = services.RemoveFolder(dir);
  ASSERT_NE(removal, nullptr);
  services.WaitForProcess(*removal);
  EXPECT_FALSE(services.FolderExists(dir));
}

TEST_F(Win32ServicesTest, TheFirstInstanceHoldsTheNameUntilItEnds) {
  const std::string name = "Local\\TarvixServicesTest.Instance." + std::to_string(GetCurrentProcessId());
  {
    Win32SystemServices first(name);
    Win32SystemServices second(name);
    // The first to ask gets the mark and keeps answering no; any later one with the same name sees
    // it taken.
    EXPECT_FALSE(first.AnotherInstanceRunning());
    EXPECT_TRUE(second.AnotherInstanceRunning());
    EXPECT_FALSE(first.AnotherInstanceRunning());  // asked again, the same answer
  }
  // With both destroyed the name is free, so a new instance is first again.
  Win32SystemServices later(name);
  EXPECT_FALSE(later.AnotherInstanceRunning());
}

TEST_F(Win32ServicesTest, TheProgramItsCommandLineAndEnvironment) {
  const ProgramLocation location = services.Location();
  // The file title comes without its extension.
  EXPECT_EQ(location.fileTitle, "installer_tests");
  EXPECT_EQ(location.folder, Utf8Of(TestProgramFolder()));
  // The command line text leaves out the program's own name.
  EXPECT_EQ(services.CommandLineText().find("installer_tests"), std::string::npos);
  // Variable names match regardless of case; a missing one gives an empty string.
  const std::string windir = services.EnvironmentVariable("Windir");
  EXPECT_FALSE(windir.empty());
  EXPECT_TRUE(services.FolderExists(windir + "\\"));
  EXPECT_EQ(services.EnvironmentVariable("TARVIX_NO_SUCH_VARIABLE"), "");
}

}  // namespace
}  // namespace tarvix::win32
