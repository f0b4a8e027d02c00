// The recording fake of the installer's services: its world must fail where the system fails,
// run the system programs the installer relies on, end processes on the virtual clock, and log
// every call in order, since the wizard's tests are read against that log.
#include "tests/installer/fake_system_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/headless/headless_window_system.h"

namespace tarvix {
namespace {

// The trailing backslash matters: the tests append file names directly and also pass the string as
// a folder path.
const std::string kDir = "C:\\Program Files (x86)\\Tarvix\\";

// Each test gets a fresh headless window system and a fake bound to it. The fake's waits and
// scripted processes run on that system's tick clock.
class FakeServicesTest : public ::testing::Test {
 protected:
  HeadlessWindowSystem windows;
  // This is declared after `windows` because members are built in declaration order, so the window
  // system exists when the fake receives its address.
  FakeSystemServices fake{&windows};

  // The operation named by the failure `call` throws, or "" when it does not throw.
  static std::string FailureOf(const std::function<void()>& call) {
    // Only ServiceFailure is caught, so any other exception escapes and fails the test instead of
    // passing as a named failure.
    try {
      call();
    } catch (const ServiceFailure& failure) {
      return failure.Operation();
    }
    return {};
  }
};

// Four files with different flags are seeded: a plain settings file, a read-only one, one in use,
// and a hidden system file.
TEST_F(FakeServicesTest, FileOperationsFailWhereTheSystemFails) {
  fake.AddFile(kDir + "TarvixCfg.ini", "[Settings]\r\n");
  fake.AddFile(kDir + "readonly.txt", "", {.readOnly = true});
  // It is added in lower case but removed as "MSWINSCK.OCX" in the table, so the in-use check has
  // to match names regardless of case.
  fake.AddFile(kDir + "mswinsck.ocx", "", {.inUse = true});
  fake.AddFile(kDir + "desktop.ini", "", {.hidden = true, .system = true});

  struct Case {
    const char* name;
    std::function<void()> call;
    const char* failure;  // the failing operation, "" when it succeeds
  };
  // The cases run in order against one shared world. The last one renames TarvixCfg.ini away, so
  // it must stay after the cases that need that file, such as creating a folder over it or
  // renaming onto it.
  const Case cases[] = {
      {"a folder that exists cannot be created", [&] { fake.CreateFolder(kDir); }, "CreateFolder"},
      {"nor one whose parent is missing", [&] { fake.CreateFolder("D:\\Apps\\Tarvix\\"); }, "CreateFolder"},
      {"nor a folder where a file is", [&] { fake.CreateFolder(kDir + "TarvixCfg.ini"); }, "CreateFolder"},
      {"one level below an existing folder", [&] { fake.CreateFolder(kDir + "sub\\"); }, ""},
      {"a missing file cannot be deleted", [&] { fake.RemoveFile(kDir + "7z.exe"); }, "RemoveFile"},
      {"nor a read-only one", [&] { fake.RemoveFile(kDir + "readonly.txt"); }, "RemoveFile"},
      {"nor one in use", [&] { fake.RemoveFile(kDir + "MSWINSCK.OCX"); }, "RemoveFile"},
      {"a rename onto an existing name fails", [&] { fake.RenameFile(kDir + "readonly.txt", kDir + "tarvixcfg.ini"); },
       "RenameFile"},
      {"a rename of a missing file fails", [&] { fake.RenameFile(kDir + "Tarvix.xm5", kDir + "Tarvix.xm5.bak"); },
       "RenameFile"},
      {"a rename to a free name works", [&] { fake.RenameFile(kDir + "TarvixCfg.ini", kDir + "TarvixCfg.ini.bak"); },
       ""},
  };
  // SCOPED_TRACE attaches the case's name to any failure reported in this iteration.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FailureOf(c.call), c.failure);
  }
  // The folder was created as "sub\\" and is found as "SUB" with no backslash, so folder lookup
  // ignores case and a trailing separator.
  EXPECT_TRUE(fake.FolderExists(kDir + "SUB"));
  EXPECT_FALSE(fake.FileExists(kDir + "TarvixCfg.ini"));
  EXPECT_EQ(fake.FileContent(kDir + "TarvixCfg.ini.bak"), "[Settings]\r\n");
  // Hidden and system files do not count as existing files, as the installer's test sees them.
  EXPECT_FALSE(fake.FileExists(kDir + "desktop.ini"));
  // HasFile sees the hidden system file that FileExists hides.
  EXPECT_TRUE(fake.HasFile(kDir + "desktop.ini"));
  EXPECT_FALSE(fake.FileExists(kDir));
}

TEST_F(FakeServicesTest, AnUnquotedProgramPathRunsTheFirstFileItNamesAndRunProgramRunsExactlyItsOwn) {
  fake.AddFile(kDir + "Tarvix.exe");
  EXPECT_EQ(FailureOf([&] { fake.RunCommand(kDir + "Tarvix.exe", CommandWindow::kNormal); }), "");
  fake.AddFile("C:\\Program.exe");
  EXPECT_EQ(FailureOf([&] { fake.RunCommand(kDir + "Tarvix.exe", CommandWindow::kNormal); }), "");
  // RunProgram quotes its path itself, as the log below shows, so the space in the path never
  // picks another file.
  EXPECT_EQ(FailureOf([&] { fake.RunProgram(kDir + "Tarvix.exe", "", CommandWindow::kNormal); }), "");
  // 7z.exe was never added, so RunProgram fails. The unquoted RunCommand on the next line still
  // succeeds because C:\\Program.exe matches first.
  EXPECT_EQ(FailureOf([&] { fake.RunProgram(kDir + "7z.exe", "x", CommandWindow::kHidden); }), "RunProgram");
  EXPECT_EQ(FailureOf([&] { fake.RunCommand(kDir + "7z.exe x", CommandWindow::kHidden); }), "");  // C:\Program.exe
  fake.RemoveFile("C:\\Program.exe");
  // With C:\\Program.exe gone and 7z.exe missing, no file matches and RunCommand throws.
  EXPECT_EQ(FailureOf([&] { fake.RunCommand(kDir + "7z.exe x", CommandWindow::kHidden); }), "RunCommand");
  // Log lines are joined by "\n" with no final newline. File changes such as RemoveFile appear
  // among the runs, failures end in "-> failed", and a successful RunCommand names the file that
  // actually ran.
  EXPECT_EQ(fake.Log(),
            "RunCommand C:\\Program Files (x86)\\Tarvix\\Tarvix.exe [normal] -> runs C:\\Program Files (x86)\\Tarvix\\Tarvix.exe\n"
            "RunCommand C:\\Program Files (x86)\\Tarvix\\Tarvix.exe [normal] -> runs C:\\Program.exe\n"
            "RunProgram \"C:\\Program Files (x86)\\Tarvix\\Tarvix.exe\" [normal]\n"
            "RunProgram \"C:\\Program Files (x86)\\Tarvix\\7z.exe\" x [hidden] -> failed\n"
            "RunCommand C:\\Program Files (x86)\\Tarvix\\7z.exe x [hidden] -> runs C:\\Program.exe\n"
            "RemoveFile C:\\Program.exe\n"
            "RunCommand C:\\Program Files (x86)\\Tarvix\\7z.exe x [hidden] -> failed");
}

TEST_F(FakeServicesTest, ScriptedProcessesDoTheirWorkAndEndOnTheClockWithTheirExitCode) {
  fake.AddFile(kDir + "7z.exe");
  // The final 1 limits the script to a single run. The effect is applied when the process starts.
  fake.ScriptCommand("7z.exe",
                     {.exitCode = 2, .runMs = 3000, .effect = [](FakeSystemServices& world, const std::string&) {
                        world.AddFile(kDir + "Tarvix.exe");
                      }},
                     1);
  // Elapsed time is taken as an unsigned difference of ticks.
  const uint32_t start = windows.TickCount();
  auto first = fake.RunProgram(kDir + "7z.exe", "x", CommandWindow::kHidden);
  // The effect has already run at start, before any virtual time has passed.
  EXPECT_TRUE(fake.HasFile(kDir + "Tarvix.exe"));
  uint32_t exitCode = 99;
  EXPECT_FALSE(first->HasEnded(exitCode));
  // After 2000 of the scripted 3000 ms the process is still running.
  fake.WaitMs(2000);
  EXPECT_FALSE(first->HasEnded(exitCode));
  // WaitForProcess moves the virtual clock on to the end of the run and returns the scripted exit
  // code 2. The two checks below require at least 3000 ms and less than 3100 ms in total.
  EXPECT_EQ(fake.WaitForProcess(*first), 2u);
  EXPECT_GE(windows.TickCount() - start, 3000u);
  EXPECT_LT(windows.TickCount() - start, 3100u);
  // The script was for one run; the next one ends at once with 0.
  auto second = fake.RunProgram(kDir + "7z.exe", "x", CommandWindow::kHidden);
  EXPECT_TRUE(second->HasEnded(exitCode));
  EXPECT_EQ(exitCode, 0u);

  // The script named "regsvr32" applies to the command "regsvr32.exe /s ...". failsToStart makes
  // the start itself throw, named as RunCommand.
  fake.ScriptCommand("regsvr32", {.failsToStart = true, .exitCode = 0, .runMs = 0, .effect = {}});
  EXPECT_EQ(FailureOf([&] { fake.RunCommand("regsvr32.exe /s \"x\"", CommandWindow::kHidden); }), "RunCommand");
  // Only the two 7z runs started, each recorded as a quoted program path plus arguments. The
  // regsvr32 run that failed to start is absent.
  EXPECT_EQ(fake.StartedCommands(), (std::vector<std::string>{"\"" + kDir + "7z.exe\" x", "\"" + kDir + "7z.exe\" x"}));
}

TEST_F(FakeServicesTest, TheUnpackingExtractorWritesThePayloadWhereItsCommandLineSays) {
  fake.AddFile(kDir + "7z.exe");
  fake.AddFile(kDir + "TarvixCfg.ini", "[Settings]\r\nPswWait=45\r\n");
  // The file names are relative to the folder given after -o. The extractor runs for 1500 ms and
  // exits with 0.
  fake.ScriptCommand("7z.exe", FakeSystemServices::UnpackingExtractor(
                                   {{"Tarvix.exe", "MZ"}, {"TarvixCfg.ini", "[Settings]\r\nPswWait=5\r\n"},
                                    {"Wallpaper\\1.jpg", "jpeg"}},
                                   1500, 0));
  const std::string arguments = "x \"" + kDir + "Tarvix.7z\" -y -o\"" + kDir + "\"";
  // Without the archive nothing is unpacked.
  auto first = fake.RunProgram(kDir + "7z.exe", arguments, CommandWindow::kHidden);
  EXPECT_FALSE(fake.HasFile(kDir + "Tarvix.exe"));
  fake.AddFile(kDir + "Tarvix.7z", "7z");
  auto second = fake.RunProgram(kDir + "7z.exe", arguments, CommandWindow::kHidden);
  // The lower-case lookup finds "Tarvix.exe", so file lookup ignores case.
  EXPECT_EQ(fake.FileContent(kDir + "tarvix.exe"), "MZ");
  EXPECT_EQ(fake.FileContent(kDir + "Wallpaper\\1.jpg"), "jpeg");
  // The payload's TarvixCfg.ini replaced the existing one, changing PswWait from 45 to 5.
  EXPECT_EQ(fake.ReadIniValue("Settings", "PswWait", kDir + "TarvixCfg.ini"), "5");
  EXPECT_EQ(fake.WaitForProcess(*second), 0u);
}

TEST_F(FakeServicesTest, TheSystemProgramsRemoveKillAndRegister) {
  fake.AddFile(kDir + "Tarvix.exe");
  fake.AddFile(kDir + "wallpaper\\1.jpg");
  fake.AddFile(kDir + "locked\\held.dat", "", {.inUse = true});
  fake.AddFile(kDir + "mswinsck.ocx");
  fake.AddFile("C:\\Setup\\TarvixSetup.exe");
  // Two processes whose names differ only in case are started; taskkill below has to end both.
  fake.StartRunningProcess("TARVIX.EXE");
  fake.StartRunningProcess("Tarvix.exe");

  // Any case, as a substring of the name.
  EXPECT_TRUE(fake.IsProcessRunning("tarvix.exe"));
  EXPECT_TRUE(fake.IsProcessRunning("arvix"));
  // After taskkill neither copy is running, so every matching process was ended.
  fake.RunCommand("taskkill /f /im Tarvix.exe", CommandWindow::kHidden);
  EXPECT_FALSE(fake.IsProcessRunning("Tarvix.exe"));

  EXPECT_FALSE(fake.ComponentAvailable());
  uint32_t exitCode = 0;
  // HasEnded fills `exitCode`. regsvr32 on a missing file gives 3 and registers nothing; on the
  // existing mswinsck.ocx it gives 0 and ComponentAvailable turns true.
  fake.RunCommand("regsvr32.exe /s \"" + kDir + "missing.ocx\"", CommandWindow::kHidden)->HasEnded(exitCode);
  EXPECT_EQ(exitCode, 3u);
  EXPECT_FALSE(fake.ComponentAvailable());
  fake.RunCommand("regsvr32.exe /s \"" + kDir + "mswinsck.ocx\"", CommandWindow::kHidden)->HasEnded(exitCode);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_TRUE(fake.ComponentAvailable());

  // The fake carries out the command line built by DeleteFileCommand as a real deletion.
  fake.RunCommand(DeleteFileCommand("C:\\Setup\\TarvixSetup.exe"), CommandWindow::kHidden);
  EXPECT_FALSE(fake.HasFile("C:\\Setup\\TarvixSetup.exe"));

  // The folder goes with everything in it, except what another program holds open.
  auto removal = fake.RemoveFolder(kDir);
  ASSERT_NE(removal, nullptr);
  // The removal's exit code is 1 because the held file could not be removed.
  EXPECT_EQ(fake.WaitForProcess(*removal), 1u);
  EXPECT_EQ(fake.FilesUnder(kDir), (std::vector<std::string>{kDir + "locked\\held.dat"}));
  EXPECT_FALSE(fake.HasFolder(kDir + "wallpaper"));
  EXPECT_TRUE(fake.HasFolder(kDir + "locked"));
  // Re-adding the file without flags clears its in-use state, so the second removal takes
  // everything.
  fake.AddFile(kDir + "locked\\held.dat");
  fake.RemoveFolder(kDir);
  EXPECT_FALSE(fake.HasFolder(kDir));
  // Only the named folder goes; its parent stays.
  EXPECT_TRUE(fake.HasFolder("C:\\Program Files (x86)"));
}

// Each injected failure hits one call of the named operation only. The count picks which call, and
// without a count the next call fails.
TEST_F(FakeServicesTest, InjectedFailuresHitTheNamedCallOnly) {
  fake.SetResource(101, "CUSTOM", "MZ");
  // The shifts give 20 GiB free of 100 GiB, shown below as "20.0GB" and "100.0GB".
  fake.SetDriveSpace("C:", 20ull << 30, 100ull << 30);
  fake.FailAt("CreateFolder", 2);
  fake.FailAt("ExtractResource");
  fake.FailAt("DiskSpaceText");
  fake.FailAt("RunCommand");

  // The first CreateFolder succeeds and the second fails by injection. Because that failure
  // created nothing, the third call on the same path succeeds.
  EXPECT_EQ(FailureOf([&] { fake.CreateFolder(kDir); }), "");
  EXPECT_EQ(FailureOf([&] { fake.CreateFolder(kDir + "a\\"); }), "CreateFolder");
  EXPECT_EQ(FailureOf([&] { fake.CreateFolder(kDir + "a\\"); }), "");
  // ExtractResource reports failure by returning false, not by throwing, and writes no file.
  EXPECT_FALSE(fake.ExtractResource(101, "CUSTOM", kDir + "7z.exe"));
  EXPECT_FALSE(fake.HasFile(kDir + "7z.exe"));
  // The resource type matches regardless of case.
  EXPECT_TRUE(fake.ExtractResource(101, "custom", kDir + "7z.exe"));
  // The injected failure makes DiskSpaceText return ""; the next call formats free and total
  // space.
  EXPECT_EQ(fake.DiskSpaceText(kDir, kRequiredSpaceMb), "");
  EXPECT_EQ(fake.DiskSpaceText(kDir, kRequiredSpaceMb), "磁盘 C: 可用空间 20.0GB 总大小 100.0GB");
  // The folder removal reports nothing, not even that it could not start.
  EXPECT_EQ(fake.RemoveFolder(kDir), nullptr);
  EXPECT_TRUE(fake.HasFolder(kDir));
}

TEST_F(FakeServicesTest, ResourcesAreReadInPiecesOfAtMostTheSetSize) {
  fake.SetResource(102, "CUSTOM", "0123456789");
  // With 4-byte pieces, the 10 bytes arrive as 4, 4 and 2.
  fake.SetResourcePieceBytes(4);
  std::vector<std::string> pieces;
  // Each piece is copied into its own string, so the comparisons work on bytes that persist after
  // the call returns.
  const auto collect = [&](std::span<const uint8_t> piece) {
    pieces.emplace_back(reinterpret_cast<const char*>(piece.data()), piece.size());
  };
  EXPECT_TRUE(fake.ReadResource(102, "custom", collect));
  EXPECT_EQ(pieces, (std::vector<std::string>{"0123", "4567", "89"}));
  pieces.clear();
  // An unknown id returns false and delivers no piece.
  EXPECT_FALSE(fake.ReadResource(103, "CUSTOM", collect));
  fake.FailAt("ReadResource");
  // An injected failure on an existing resource likewise returns false with no pieces.
  EXPECT_FALSE(fake.ReadResource(102, "CUSTOM", collect));
  EXPECT_TRUE(pieces.empty());
  // An empty resource is read, with no piece.
  fake.SetResource(105, "CUSTOM", "");
  EXPECT_TRUE(fake.ReadResource(105, "CUSTOM", collect));
  EXPECT_TRUE(pieces.empty());
  // Calls keeps the type as the caller spelled it, with each result.
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"ReadResource 102 custom -> true", "ReadResource 103 CUSTOM -> false",
                                                    "ReadResource 102 CUSTOM -> false",
                                                    "ReadResource 105 CUSTOM -> true"}));
}

// The log is a file of the world's temporary folder; writing it is no call of the record.
TEST_F(FakeServicesTest, TheLogKeepsThePreviousOneAndIsNoCallOfTheRecord) {
  // kTempFolder is joined directly to the file name, so it ends with a separator.
  const std::string log = std::string(FakeSystemServices::kTempFolder) + "TarvixSetup.log";
  // Before StartLog there is no log to append to.
  EXPECT_FALSE(fake.AppendLog("nowhere"));
  ASSERT_TRUE(fake.StartLog("TarvixSetup.log"));
  EXPECT_EQ(fake.LogPath(), log);
  EXPECT_TRUE(fake.AppendLog("first"));
  EXPECT_TRUE(fake.AppendLog("two\r\nlines"));
  // Each entry ends in "\r\n", and an embedded CR LF becomes two spaces, so one entry stays one
  // line.
  EXPECT_EQ(fake.FileContent(log), "first\r\ntwo  lines\r\n");
  // Starting again moves the current file to ".1" and begins an empty one. Only one previous log
  // is kept: the third start replaces ".1" with the second run's text.
  ASSERT_TRUE(fake.StartLog("TarvixSetup.log"));
  EXPECT_TRUE(fake.AppendLog("second run"));
  EXPECT_EQ(fake.FileContent(log + ".1"), "first\r\ntwo  lines\r\n");
  ASSERT_TRUE(fake.StartLog("TarvixSetup.log"));
  EXPECT_EQ(fake.FileContent(log + ".1"), "second run\r\n");
  EXPECT_EQ(fake.FileContent(log), "");
  // LogLines holds every line appended across all three starts, not only the current file's lines.
  EXPECT_EQ(fake.LogLines(), (std::vector<std::string>{"first", "two  lines", "second run"}));
  fake.FailAt("AppendLog");
  EXPECT_FALSE(fake.AppendLog("lost"));
  fake.FailAt("StartLog");
  EXPECT_FALSE(fake.StartLog("TarvixSetup.log"));
  // After the failed StartLog even an uninjected append fails.
  EXPECT_FALSE(fake.AppendLog("lost too"));
  // Neither the log writes nor their failures reached the record of calls.
  EXPECT_TRUE(fake.Calls().empty());
}

TEST_F(FakeServicesTest, ResourcesProfileStringsAndShortcutsLandInTheWorld) {
  // The explicit length 8 keeps the bytes after the embedded zero byte.
  fake.SetResource(102, "CUSTOM", std::string("7z\xBC\xAF\x27\x1C\0\x04", 8));
  fake.AddFolder(kDir);
  EXPECT_TRUE(fake.ExtractResource(102, "CUSTOM", kDir + "Tarvix.7z"));
  EXPECT_EQ(fake.FileContent(kDir + "Tarvix.7z"), std::string("7z\xBC\xAF\x27\x1C\0\x04", 8));
  EXPECT_FALSE(fake.ExtractResource(104, "CUSTOM", kDir + "none.bin"));
  EXPECT_FALSE(fake.HasFile(kDir + "none.bin"));
  // A destination folder that does not exist makes extraction fail.
  EXPECT_FALSE(fake.ExtractResource(102, "CUSTOM", "D:\\Missing\\Tarvix.7z"));

  const std::string ini = kDir + "TarvixCfg.ini";
  // A missing file reads as "".
  EXPECT_EQ(fake.ReadIniValue("Settings", "PswWait", ini), "");
  EXPECT_TRUE(fake.WriteIniValue("Settings", "PswWait", "45", ini));
  EXPECT_TRUE(fake.WriteIniValue("Settings", "Txt", std::string(200, 'x'), ini));
  // The key matches regardless of case. The stored name becomes "pswwait" and keeps its place
  // before Txt.
  EXPECT_TRUE(fake.WriteIniValue("Settings", "pswwait", "50", ini));
  EXPECT_EQ(fake.FileContent(ini), "[Settings]\r\npswwait=50\r\nTxt=" + std::string(200, 'x') + "\r\n");
  // The section matches regardless of case, and only 127 of the 200 characters come back.
  EXPECT_EQ(fake.ReadIniValue("SETTINGS", "Txt", ini), std::string(127, 'x'));
  EXPECT_FALSE(fake.WriteIniValue("Settings", "A", "1", "D:\\Missing\\x.ini"));

  // An empty last argument puts the shortcut on the desktop with ".lnk" added, as the HasFile
  // check at the end shows.
  fake.MakeShortcut("Tarvix", kDir + "Tarvix.exe", kDir, "Tarvix.exe", "", "", "启动 Tarvix", "");
  fake.MakeShortcut("Tarvix.LNK", kDir + "Tarvix.exe", kDir, "Tarvix.exe", "", "", "启动 Tarvix", "");
  const std::string menu = fake.GetSpecialFolder(kCsidlCommonPrograms) + "Brenmoor Tarvix";
  // The start-menu folder does not exist yet, so MakeShortcut throws.
  EXPECT_EQ(FailureOf([&] {
              fake.MakeShortcut("卸载 Tarvix", kDir + "Uninstall.exe", kDir, "Uninstall.exe", "", "", "卸载 Tarvix", menu);
            }),
            "MakeShortcut");
  fake.CreateFolder(menu + "\\");
  fake.MakeShortcut("卸载 Tarvix", kDir + "Uninstall.exe", kDir, "Uninstall.exe", "", "", "卸载 Tarvix", menu);
  ASSERT_EQ(fake.Shortcuts().size(), 3u);
  // Shortcuts are keyed by the folder, a backslash and the name with ".lnk" added.
  const auto& uninstall = fake.Shortcuts().at(menu + "\\卸载 Tarvix.lnk");
  EXPECT_EQ(uninstall.target, kDir + "Uninstall.exe");
  EXPECT_EQ(uninstall.workingFolder, kDir);
  EXPECT_TRUE(fake.HasFile("C:\\users\\tester\\Desktop\\Tarvix.lnk"));
  EXPECT_EQ(fake.GetSpecialFolder(7), "\\");
}

TEST_F(FakeServicesTest, TheLogReadsAsTheSequenceOfCalls) {
  // D: has 15 MiB less one byte free, just under the 15 MB the log shows as required, so the
  // shortage text is returned.
  fake.SetDriveSpace("D:", (15ull << 20) - 1, 8ull << 30);
  fake.QueueMessageAnswer(message_box::kAnswerCancel);
  fake.QueueFolderAnswer("D:\\Apps");
  // The nullopt answer stands for a cancelled dialog; BrowseForFolder then returns "".
  fake.QueueFolderAnswer(std::nullopt);
  fake.SetCommandLine("D:\\Apps\\Tarvix\\@@D:\\Apps\\Tarvix\\Tarvix.exe");

  fake.CommandLineText();
  fake.DiskSpaceText("D:\\Apps\\Tarvix\\", kRequiredSpaceMb);
  // No space was set for E:, so the query yields "".
  fake.DiskSpaceText("E:\\Tarvix\\", kRequiredSpaceMb);
  fake.Beep();
  fake.Note("progress 正在创建文件夹...");
  fake.WaitMs(100);
  // In the log, the flags are recorded as the number 53 and the text's CR LF as an escaped \n.
  EXPECT_EQ(fake.ShowMessage(0, "安装过程中出现错误！\r\n请稍后运行安装程序或者关闭系统防护软件重试",
                             message_box::kIconExclamation | message_box::kRetryCancel, "出错啦！"),
            message_box::kAnswerCancel);
  // An empty script confirms the box: OK, or Retry for Retry/Cancel.
  EXPECT_EQ(fake.ShowMessage(0, "x", 48, "t"), message_box::kAnswerOk);
  EXPECT_EQ(fake.ShowMessage(0, "x", 53, "t"), message_box::kAnswerRetry);
  // The chosen folder comes back with a trailing backslash.
  EXPECT_EQ(fake.BrowseForFolder(0, "选择 Tarvix 的安装位置"), "D:\\Apps\\");
  EXPECT_EQ(fake.BrowseForFolder(0, "选择 Tarvix 的安装位置"), "");
  EXPECT_EQ(fake.EnvironmentVariable("windir"), "C:\\windows");
  fake.AnotherInstanceRunning();

  EXPECT_EQ(fake.Log(),
            "CommandLineText -> \"D:\\Apps\\Tarvix\\@@D:\\Apps\\Tarvix\\Tarvix.exe\"\n"
            "DiskSpaceText D:\\Apps\\Tarvix\\ 15 -> \"磁盘 D: 的空间不足，至少需要 15MB 的空间\"\n"
            "DiskSpaceText E:\\Tarvix\\ 15 -> \"\"\n"
            "Beep\n"
            "progress 正在创建文件夹...\n"
            "WaitMs 100\n"
            "ShowMessage 53 \"出错啦！\" \"安装过程中出现错误！\\n请稍后运行安装程序或者关闭系统防护软件重试\" -> 2\n"
            "ShowMessage 48 \"t\" \"x\" -> 1\n"
            "ShowMessage 53 \"t\" \"x\" -> 4\n"
            "BrowseForFolder \"选择 Tarvix 的安装位置\" -> \"D:\\Apps\\\"\n"
            "BrowseForFolder \"选择 Tarvix 的安装位置\" -> \"\"\n"
            "EnvironmentVariable windir -> \"C:\\windows\"\n"
            "AnotherInstanceRunning -> false");
}

// This uses no fixture, because it tests the process-wide choice of services.
TEST(SystemServicesChoice, TheInstalledServicesServeUntilRemoved) {
  FakeSystemServices own;
  EXPECT_EQ(&SystemServices(), &DefaultFakeSystemServices());
  InstallSystemServices(&own);
  EXPECT_EQ(&SystemServices(), &own);
  // Resetting to nullptr before `own` is destroyed at the end of the test leaves the global
  // pointing at the default fake rather than a dead object.
  InstallSystemServices(nullptr);
  EXPECT_EQ(&SystemServices(), &DefaultFakeSystemServices());
}

}  // namespace
}  // namespace tarvix
