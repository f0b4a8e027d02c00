// The installer's window driven like a user on the headless window system, over the recording
// fake services: the pages and the main button's state table, the two launch modes, the install
// sequence with its progress texts and pauses, the recovery with its one retry, the destination
// folder and the window's frame. The fixed pauses pass on the virtual clock, so a whole
// installation takes milliseconds.
#include "installer/installer_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "installer/payload_check.h"
#include "installer/sha256.h"
#include "platform/headless/headless_window_system.h"
#include "tests/installer/fake_system_services.h"

namespace tarvix {
namespace {

using namespace installer_text;

const std::string kDefaultDir = "C:\\Program Files (x86)\\Tarvix\\";
const std::string kDesktopLink = "C:\\users\\tester\\Desktop\\Tarvix.lnk";
const std::string kMenuFolder = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Brenmoor Tarvix";

// The payload's files as the extractor writes them.
std::map<std::string, std::string> PayloadFiles() {
  return {{"Tarvix.exe", "app"},
          {"Uninstall.exe", "uninstaller"},
          {"Update.exe", "updater"},
          {"MSWINSCK.OCX", "component"},
          {"TarvixCfg.ini", "[Settings]\r\nFirst=1\r\nPswWait=30\r\nTheme=Light\r\n"},
          {"Tarvix.xm5", "[Psws]\r\nPsw=\r\nUSB=0\r\n"},
          {"Wallpapers\\1.jpg", "jpeg"}};
}

// The services as the window sees them: the fake, with every change of the progress text noted
// among its calls just before the call that follows it.
class ProgressWatch final : public ISystemServices {
 public:
  explicit ProgressWatch(FakeSystemServices& fake) : fake_(fake) {}
  void Watch(const Label& progress) {
    progress_ = &progress;
    alive_ = progress.Liveness();
  }

  std::unique_ptr<IStartedProcess> RunCommand(const std::string& a, CommandWindow b) override { return W().RunCommand(a, b); }
  std::unique_ptr<IStartedProcess> RunProgram(const std::string& a, const std::string& b, CommandWindow c) override {
    return W().RunProgram(a, b, c);
  }
  uint32_t WaitForProcess(IStartedProcess& a, uint32_t b) override { return W().WaitForProcess(a, b); }
  bool IsProcessRunning(const std::string& a) override { return W().IsProcessRunning(a); }
  bool FileExists(const std::string& a) override { return W().FileExists(a); }
  bool FolderExists(const std::string& a) override { return W().FolderExists(a); }
  void CreateFolder(const std::string& a) override { W().CreateFolder(a); }
  void RemoveFile(const std::string& a) override { W().RemoveFile(a); }
  void RenameFile(const std::string& a, const std::string& b) override { W().RenameFile(a, b); }
  std::unique_ptr<IStartedProcess> RemoveFolder(const std::string& a) override { return W().RemoveFolder(a); }
  bool ExtractResource(int32_t a, const std::string& b, const std::string& c) override { return W().ExtractResource(a, b, c); }
  bool ReadResource(int32_t a, const std::string& b, const ResourceSink& c) override { return W().ReadResource(a, b, c); }
  std::string ReadIniValue(const std::string& a, const std::string& b, const std::string& c) override {
    return W().ReadIniValue(a, b, c);
  }
  bool WriteIniValue(const std::string& a, const std::string& b, const std::string& c, const std::string& d) override {
    return W().WriteIniValue(a, b, c, d);
  }
  std::string GetSpecialFolder(int32_t a) override { return W().GetSpecialFolder(a); }
  void MakeShortcut(const std::string& a, const std::string& b, const std::string& c, const std::string& d,
                    const std::string& e, const std::string& f, const std::string& g, const std::string& h) override {
    W().MakeShortcut(a, b, c, d, e, f, g, h);
  }
  void NotifyShellAssocChanged() override { W().NotifyShellAssocChanged(); }
  bool ComponentAvailable() override { return W().ComponentAvailable(); }
  std::string DiskSpaceText(const std::string& a, int32_t b) override { return W().DiskSpaceText(a, b); }
  void WaitMs(uint32_t a) override { W().WaitMs(a); }
  int32_t ShowMessage(WindowHandle a, const std::string& b, uint32_t c, const std::string& d) override {
    return W().ShowMessage(a, b, c, d);
  }
  void Beep() override { W().Beep(); }
  std::string BrowseForFolder(WindowHandle a, const std::string& b) override { return W().BrowseForFolder(a, b); }
  std::string EnvironmentVariable(const std::string& a) override { return W().EnvironmentVariable(a); }
  std::string CommandLineText() override { return W().CommandLineText(); }
  ProgramLocation Location() override { return W().Location(); }
  bool AnotherInstanceRunning() override { return W().AnotherInstanceRunning(); }
  // The log is no call of the record: it passes straight on.
  bool StartLog(const std::string& a) override { return fake_.StartLog(a); }
  bool AppendLog(const std::string& a) override { return fake_.AppendLog(a); }

  // Runs at each call, before it reaches the fake.
  std::function<void()> onCall;

 private:
  FakeSystemServices& W() {
    if (onCall) onCall();
    if (progress_ != nullptr && !alive_.expired() && progress_->Caption() != shown_) {
      shown_ = progress_->Caption();
      fake_.Note("Progress " + shown_);
    }
    return fake_;
  }
  FakeSystemServices& fake_;
  const Label* progress_ = nullptr;
  std::weak_ptr<void> alive_;  // the label goes with the window
  std::string shown_ = "准备中...";
};

class InstallerWindowTest : public ::testing::Test {
 protected:
  InstallerWindowTest() {
    InstallWindowSystem(&ws);
    fake.SetDriveSpace("C:", 40ull << 30, 100ull << 30);
    fake.SetDriveSpace("D:", 8ull << 20, 1ull << 30);  // less than 15 MB
    fake.SetDriveSpace("E:", 2ull << 30, 4ull << 30);
    for (const auto& [id, bytes] : kResources) fake.SetResource(id, "CUSTOM", bytes);
    fake.SetResource(kPayloadDigestResource, "CUSTOM", DigestRecord());
  }

  // The payload the program carries, and the record of its digests the build writes.
  static inline const std::map<int32_t, std::string> kResources = {
      {101, "extractor"}, {102, "archive"}, {103, "extractor library"}};
  static std::string DigestRecord() {
    std::string record;
    for (const auto& [id, bytes] : kResources) record += std::to_string(id) + " " + HexOf(Sha256Of(bytes)) + "\n";
    return record;
  }
  ~InstallerWindowTest() override {
    window.reset();
    InstallWindowSystem(nullptr);
  }

  // Builds the window and shows it: the start-up runs (in the update mode the whole installation).
  // An extractor a test scripts before Start comes before the working one.
  void Start(const std::string& commandLine = {}) {
    fake.ScriptCommand("7z.exe", FakeSystemServices::UnpackingExtractor(PayloadFiles(), 1200));
    fake.SetCommandLine(commandLine);
    window = std::make_unique<frmInstl>(watch);
    window->ProgramEnded = [this] { ++programEnds; };
    watch.Watch(Get<Label>("lblPro"));
    window->Show();
  }

  // Closes the window and removes the default install folder: the next row of a table starts
  // from a fresh system.
  void StartOver() {
    window.reset();
    fake.RemoveFolder(kDefaultDir);
  }

  template <typename T>
  T& Get(const char* name, int32_t index = -1) {
    T* control = window->Window().FindControlAs<T>(name, index);
    EXPECT_NE(control, nullptr) << name;
    return *control;
  }

  // A node's centre on the screen, and a click there through the window system.
  Point ScreenCentre(const Node& node) {
    const Rect window_rect = ws.WindowRect(window->Window().Window());
    const Rect r = node.FormPixelRect();
    return {window_rect.left + (r.left + r.right) / 2, window_rect.top + (r.top + r.bottom) / 2};
  }
  // A second apart, so that two clicks never make a double click.
  void ClickOn(const Node& node) {
    ws.AdvanceTime(1000);
    ws.Click(ScreenCentre(node));
  }
  void ClickMain() { ClickOn(Get<ucBtn>("btnUnl")); }
  // From the welcome page to the options page.
  void GoToOptions() {
    ClickMain();
    ClickMain();
  }
  void Install() {
    GoToOptions();
    ClickMain();
  }

  std::string Caption() { return Get<ucBtn>("btnUnl").Caption(); }
  std::string Text(const char* label, int32_t index = -1) { return Get<Label>(label, index).Caption(); }
  // The page in front of the stack.
  int32_t FrontPage() {
    const auto& children = window->Window().Children();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      if ((*it)->Name() == "picFrm") return (*it)->Index();
    }
    return -1;
  }
  bool Closed() { return window->Ended(); }

  // The logged calls from the first one starting with `from` on (all of them without one).
  std::vector<std::string> CallsFrom(const std::string& from) {
    const auto& calls = fake.Calls();
    auto it = std::find_if(calls.begin(), calls.end(), [&](const std::string& l) { return l.rfind(from, 0) == 0; });
    return {it, calls.end()};
  }
  int32_t Count(const std::string& prefix) {
    return static_cast<int32_t>(std::count_if(fake.Calls().begin(), fake.Calls().end(),
                                              [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
  }
  bool Logged(const std::string& line) { return Count(line) > 0; }

  HeadlessWindowSystem ws;
  FakeSystemServices fake{&ws};
  ProgressWatch watch{fake};
  std::unique_ptr<frmInstl> window;
  int32_t programEnds = 0;
};

// ---- Start-up and the pages.

TEST_F(InstallerWindowTest, StartsOnTheWelcomePageWithTheDefaultFolderAndItsFreeSpace) {
  Start();
  EXPECT_EQ(window->StepIndex(), 0);
  EXPECT_EQ(FrontPage(), 0);
  EXPECT_EQ(Caption(), kNext);
  EXPECT_EQ(Text("lblDir"), kDefaultDir);
  EXPECT_EQ(Get<Label>("lblDir").ToolTipText(), kDefaultDir);
  EXPECT_EQ(Text("lblSpace"), "磁盘 C: 可用空间 40.0GB 总大小 100.0GB");
  EXPECT_EQ(Text("lblCap"), "安装 Tarvix");
  EXPECT_TRUE(window->Window().Visible());
  // The title is centred in the 480-twip band.
  const Label& title = Get<Label>("lblCap");
  EXPECT_DOUBLE_EQ(title.Top(), (480 - title.Height()) / 2);
  // The logo fades in from nothing in steps of 3.
  PngImage& logo = Get<PngImage>("pngLogo");
  EXPECT_LE(logo.Opacity(), 3);
  ws.AdvanceTime(40 * 30);
  EXPECT_EQ(logo.Opacity(), 100);
}

TEST_F(InstallerWindowTest, DefaultFolderFollowsWhetherTheSystemHasA32BitProgramsFolder) {
  fake.SetEnvironmentVariable("Windir", "C:\\Win32Only");
  Start();
  EXPECT_EQ(Text("lblDir"), "C:\\Program Files\\Tarvix\\");
  EXPECT_TRUE(Logged("FolderExists C:\\Win32Only\\SysWOW64\\"));
}

TEST_F(InstallerWindowTest, MainButtonFollowsTheStateTable) {
  Start();
  ClickMain();
  EXPECT_EQ(window->StepIndex(), 1);
  EXPECT_EQ(FrontPage(), 1);
  EXPECT_EQ(Caption(), kNext);
  ClickMain();
  EXPECT_EQ(window->StepIndex(), 2);
  EXPECT_EQ(FrontPage(), 2);
  EXPECT_EQ(Caption(), kInstall);
  ClickMain();
  EXPECT_EQ(window->StepIndex(), 4);
  EXPECT_EQ(FrontPage(), 4);
  EXPECT_EQ(Caption(), kFinish);
  EXPECT_FALSE(Closed());
  ClickMain();
  EXPECT_TRUE(Closed());
  EXPECT_EQ(programEnds, 1);
}

TEST_F(InstallerWindowTest, NextOnTheLocationPageOnlyBeepsWhileTheDriveIsShort) {
  fake.QueueFolderAnswer("D:\\");
  Start();
  ClickMain();
  ClickOn(Get<ucBtn>("btnSel"));
  EXPECT_EQ(Text("lblDir"), "D:\\Tarvix\\");
  ASSERT_NE(Text("lblSpace").find(kShortMark), std::string::npos);
  for (int i = 0; i < 4; ++i) ClickMain();
  EXPECT_EQ(Count("Beep"), 4);
  EXPECT_EQ(window->StepIndex(), 1);
  EXPECT_EQ(FrontPage(), 1);
  // Another folder on a roomier drive lets the user go on.
  fake.QueueFolderAnswer("E:\\Apps");
  ClickOn(Get<ucBtn>("btnSel"));
  EXPECT_EQ(Text("lblDir"), "E:\\Apps\\Tarvix\\");
  EXPECT_EQ(Text("lblSpace"), "磁盘 E: 可用空间 2.0GB 总大小 4.0GB");
  ClickMain();
  EXPECT_EQ(window->StepIndex(), 2);
  EXPECT_EQ(Count("Beep"), 4);
}

TEST_F(InstallerWindowTest, FolderButtonAddsTheProductFolderAndCancelChangesNothing) {
  Start();
  ClickMain();
  fake.QueueFolderAnswer(std::nullopt);
  ClickOn(Get<ucBtn>("btnSel"));
  EXPECT_EQ(Text("lblDir"), kDefaultDir);
  fake.QueueFolderAnswer("E:\\Tarvix");
  ClickOn(Get<ucBtn>("btnSel"));
  EXPECT_EQ(Text("lblDir"), "E:\\Tarvix\\Tarvix\\");
  EXPECT_EQ(Get<Label>("lblDir").ToolTipText(), "E:\\Tarvix\\Tarvix\\");
  EXPECT_TRUE(Logged("BrowseForFolder \"选择 Tarvix 的安装位置\""));
}

TEST_F(InstallerWindowTest, KeepSettingsSwitchAppearsOnlyWhenBothSettingsFilesExist) {
  struct Row {
    const char* name;
    bool cfg, xm5, shown;
  };
  const Row rows[] = {{"neither", false, false, false},
                      {"only TarvixCfg.ini", true, false, false},
                      {"only Tarvix.xm5", false, true, false},
                      {"both", true, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartOver();
    fake.ClearCalls();
    if (row.cfg) fake.AddFile(kDefaultDir + "TarvixCfg.ini", "[Settings]\r\n");
    if (row.xm5) fake.AddFile(kDefaultDir + "Tarvix.xm5", "[Psws]\r\n");
    Start();
    EXPECT_FALSE(Get<ucSwitch>("swiOpt", 2).Visible());
    GoToOptions();
    EXPECT_EQ(Get<ucSwitch>("swiOpt", 2).Visible(), row.shown);
    EXPECT_EQ(Get<Label>("lblShow", 10).Visible(), row.shown);
    EXPECT_TRUE(Get<ucSwitch>("swiOpt", 2).Checked());
  }
}

TEST_F(InstallerWindowTest, SecondInstanceEndsAtOnceWithoutAWord) {
  fake.SetAnotherInstanceRunning(true);
  Start();
  EXPECT_TRUE(Closed());
  EXPECT_EQ(programEnds, 1);
  EXPECT_EQ(fake.Log(), "AnotherInstanceRunning -> true");
  EXPECT_TRUE(ws.Dialogs().empty());
  // The running copy's log is left alone.
  EXPECT_TRUE(fake.LogPath().empty());
}

// ---- The installation.

TEST_F(InstallerWindowTest, FreshInstallRunsEveryStepInOrderWithItsProgressTextAndPause) {
  Start();
  GoToOptions();
  fake.ClearCalls();
  ClickMain();
  const std::string dir = kDefaultDir;
  const std::vector<std::string> expected = {
      // The payload's check, before anything else.
      "ReadResource 104 CUSTOM -> true",
      "ReadResource 101 CUSTOM -> true",
      "ReadResource 102 CUSTOM -> true",
      "ReadResource 103 CUSTOM -> true",
      "FolderExists " + dir + " -> false",
      "IsProcessRunning Tarvix.exe -> false",
      "WaitMs 1000",
      "Progress 正在创建文件夹...",
      "FolderExists " + dir + " -> false",
      "CreateFolder " + dir,
      "WaitMs 100",
      "FileExists " + dir + "mswinsck.ocx -> false",
      "Progress 正在提取文件...",
      "ExtractResource 101 CUSTOM " + dir + "7z.exe -> true",
      "ExtractResource 102 CUSTOM " + dir + "Tarvix.7z -> true",
      "ExtractResource 103 CUSTOM " + dir + "7z.dll -> true",
      "WaitMs 500",
      "Progress 正在展开文件...",
      "RunProgram \"" + dir + "7z.exe\" x \"" + dir + "Tarvix.7z\" -y -o\"" + dir + "\" [hidden]",
      "WaitMs 2000",
      "WaitForProcess \"" + dir + "7z.exe\" x \"" + dir + "Tarvix.7z\" -y -o\"" + dir + "\" -> exit 0",
      "Progress 正在删除临时文件...",
      "RemoveFile " + dir + "7z.exe",
      "RemoveFile " + dir + "Tarvix.7z",
      "RemoveFile " + dir + "7z.dll",
      "ComponentAvailable -> false",
      "WaitMs 500",
      "FileExists " + dir + "mswinsck.ocx -> true",
      "Progress 正在注册组件...",
      "RunCommand regsvr32.exe /s \"" + dir + "mswinsck.ocx\" [hidden]",
      "WaitMs 500",
      "Progress 正在创建快捷方式...",
      "MakeShortcut " + kDesktopLink + " -> " + dir + "Tarvix.exe",
      "GetSpecialFolder 23 -> C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\",
      "FolderExists " + kMenuFolder + "\\ -> false",
      "CreateFolder " + kMenuFolder + "\\",
      "WaitMs 100",
      "MakeShortcut " + kMenuFolder + "\\Tarvix.lnk -> " + dir + "Tarvix.exe",
      "MakeShortcut " + kMenuFolder + "\\卸载 Tarvix.lnk -> " + dir + "Uninstall.exe",
      "WaitMs 100",
      "NotifyShellAssocChanged",
  };
  EXPECT_EQ(fake.Calls(), expected) << fake.Log();
  // The outcome on disk: the application in place, the temporary files gone, the component
  // registered, three shortcuts.
  EXPECT_TRUE(fake.HasFile(dir + "Tarvix.exe"));
  EXPECT_TRUE(fake.HasFile(dir + "Wallpapers\\1.jpg"));
  for (const char* temporary : {"7z.exe", "Tarvix.7z", "7z.dll"}) EXPECT_FALSE(fake.HasFile(dir + temporary));
  EXPECT_TRUE(fake.ComponentRegistered());
  EXPECT_EQ(fake.Shortcuts().size(), 3u);
  EXPECT_EQ(fake.Shortcuts().at(kMenuFolder + "\\卸载 Tarvix.lnk").description, "卸载 Tarvix");
  EXPECT_EQ(fake.Shortcuts().at(kDesktopLink).workingFolder, dir);
  EXPECT_EQ(Caption(), kFinish);
  EXPECT_TRUE(Get<PngImage>("pngCtrl", 0).Enabled());
}

TEST_F(InstallerWindowTest, ShortcutChoicesDecideTheShortcutsAndTheirPauses) {
  struct Row {
    const char* name;
    bool desktop, startMenu;
    std::vector<std::string> links;
  };
  const Row rows[] = {
      {"neither", false, false, {}},
      {"desktop only", true, false, {kDesktopLink}},
      {"start menu only", false, true, {kMenuFolder + "\\Tarvix.lnk", kMenuFolder + "\\卸载 Tarvix.lnk"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartOver();
    Start();
    GoToOptions();
    Get<ucSwitch>("swiOpt", 0).Checked(row.desktop);
    Get<ucSwitch>("swiOpt", 1).Checked(row.startMenu);
    fake.ClearCalls();
    ClickMain();
    std::vector<std::string> links;
    for (const std::string& line : fake.Calls()) {
      if (line.rfind("MakeShortcut ", 0) == 0) links.push_back(line.substr(13, line.find(" -> ") - 13));
    }
    EXPECT_EQ(links, row.links);
    EXPECT_EQ(Logged("Progress 正在创建快捷方式..."), row.desktop || row.startMenu);
    EXPECT_EQ(Caption(), kFinish);
  }
}

TEST_F(InstallerWindowTest, ComponentIsKeptAndRegisteredUnlessTheSystemHasItAndTheFolderDidNot) {
  struct Row {
    const char* name;
    bool systemHasIt, folderHadIt;
    bool kept;
  };
  const Row rows[] = {{"system lacks it", false, false, true},
                      {"system has it, new copy", true, false, false},
                      {"system has it, folder had it", true, true, true},
                      {"system lacks it, folder had it", false, true, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    StartOver();
    fake.SetComponentRegistered(row.systemHasIt);
    if (row.folderHadIt) fake.AddFile(kDefaultDir + "mswinsck.ocx", "old copy");
    fake.ClearCalls();
    Start();
    Install();
    EXPECT_EQ(window->ComponentPresent(), row.folderHadIt);
    EXPECT_EQ(fake.HasFile(kDefaultDir + "mswinsck.ocx"), row.kept);
    EXPECT_EQ(Logged("RunCommand regsvr32.exe /s"), row.kept);
    EXPECT_EQ(Logged("Progress 正在注册组件..."), row.kept);
  }
}

TEST_F(InstallerWindowTest, RunningApplicationIsWarnedAboutAndEndedUnlessTheUserClosedIt) {
  for (const bool userClosesIt : {false, true}) {
    SCOPED_TRACE(userClosesIt ? "closed by the user" : "still running");
    StartOver();
    fake.StartRunningProcess("Tarvix.exe");
    Start();
    GoToOptions();
    // The user reads the warning, and either closes the application before pressing OK or not.
    fake.QueueMessageAnswer(message_box::kAnswerOk, [&](FakeSystemServices& world) {
      if (userClosesIt) world.EndRunningProcess("Tarvix.exe");
    });
    fake.ClearCalls();
    ClickMain();
    const std::vector<std::string> calls = CallsFrom("IsProcessRunning");
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0], "IsProcessRunning Tarvix.exe -> true");
    EXPECT_EQ(calls[1],
              "ShowMessage 48 \"Tarvix 正在运行\" \"安装程序检测到您的 Tarvix 正在运行。\\n"
              "为了安装进程的顺利进行，请先手动关闭 Tarvix。\\n"
              "若您不手动关闭 Tarvix，安装程序将在您点击“确定”后强制结束 Tarvix。\" -> 1");
    EXPECT_EQ(calls[2], std::string("IsProcessRunning Tarvix.exe -> ") + (userClosesIt ? "false" : "true"));
    EXPECT_EQ(Logged("RunCommand taskkill /f /im Tarvix.exe [hidden]"), !userClosesIt);
    EXPECT_FALSE(fake.IsProcessRunning("Tarvix.exe"));
    EXPECT_EQ(Caption(), kFinish);
  }
}

TEST_F(InstallerWindowTest, ClicksDuringTheInstallationDoNothing) {
  Start();
  GoToOptions();
  // A click on the main button in the middle of the extractor's pause, and the close button.
  int32_t clicks = 0;
  ws.SetTimer(2500, [&] {
    if (clicks++ > 0) return;
    EXPECT_EQ(Caption(), kInstalling);
    EXPECT_FALSE(Get<PngImage>("pngCtrl", 0).Enabled());
    ClickMain();
    ClickOn(Get<PngImage>("pngCtrl", 0));
    ws.RequestClose(window->Window().Window());
  });
  ClickMain();
  EXPECT_GT(clicks, 0);
  EXPECT_FALSE(Closed());
  EXPECT_EQ(Caption(), kFinish);
  EXPECT_EQ(Count("RunProgram"), 1);
  // Once installed, the system may close the window.
  ws.RequestClose(window->Window().Window());
  EXPECT_TRUE(Closed());
}

TEST_F(InstallerWindowTest, KeptSettingsCarryTheUsersValuesIntoTheNewFilesAndLeaveNoCopies) {
  fake.AddFile(kDefaultDir + "TarvixCfg.ini", "[Settings]\r\nFirst=0\r\nPswWait=45\r\nTheme=Dark\r\n");
  fake.AddFile(kDefaultDir + "Tarvix.xm5", "[Psws]\r\nPsw=5e21\r\nUSB=1\r\n");
  Start();
  Install();
  EXPECT_EQ(Caption(), kFinish);
  EXPECT_EQ(fake.ReadIniValue("Settings", "PswWait", kDefaultDir + "TarvixCfg.ini"), "45");
  EXPECT_EQ(fake.ReadIniValue("Settings", "First", kDefaultDir + "TarvixCfg.ini"), "0");
  // A key outside the carried list keeps the new file's value.
  EXPECT_EQ(fake.ReadIniValue("Settings", "Theme", kDefaultDir + "TarvixCfg.ini"), "Light");
  EXPECT_EQ(fake.ReadIniValue("Psws", "Psw", kDefaultDir + "Tarvix.xm5"), "5e21");
  EXPECT_FALSE(fake.HasFile(kDefaultDir + "TarvixCfg.ini.bak"));
  EXPECT_FALSE(fake.HasFile(kDefaultDir + "Tarvix.xm5.bak"));
  const std::vector<std::string> progress = [&] {
    std::vector<std::string> texts;
    for (const std::string& line : fake.Calls()) {
      if (line.rfind("Progress ", 0) == 0) texts.push_back(line.substr(9));
    }
    return texts;
  }();
  EXPECT_EQ(progress, (std::vector<std::string>{"正在创建文件夹...", "正在备份设置...", "正在提取文件...",
                                                "正在展开文件...", "正在删除临时文件...", "正在注册组件...",
                                                "正在还原设置...", "正在创建快捷方式..."}));
}

TEST_F(InstallerWindowTest, SettingsAreNotKeptWhenTheUserSwitchesItOff) {
  fake.AddFile(kDefaultDir + "TarvixCfg.ini", "[Settings]\r\nPswWait=45\r\n");
  fake.AddFile(kDefaultDir + "Tarvix.xm5", "[Psws]\r\nPsw=5e21\r\n");
  Start();
  GoToOptions();
  Get<ucSwitch>("swiOpt", 2).Checked(false);
  ClickMain();
  EXPECT_FALSE(Logged("Progress 正在备份设置..."));
  EXPECT_EQ(fake.ReadIniValue("Settings", "PswWait", kDefaultDir + "TarvixCfg.ini"), "30");
}

// ---- Failures, the recovery and the one retry.

TEST_F(InstallerWindowTest, FailureThenRetryRemovesTheNewFolderAndRunsTheMainStepsAgain) {
  Start();
  GoToOptions();
  fake.FailAt("RemoveFile");  // deleting "7z.exe" after the extraction
  fake.QueueMessageAnswer(message_box::kAnswerRetry);
  fake.ClearCalls();
  ClickMain();
  const std::vector<std::string> recovery = CallsFrom("RemoveFile");
  ASSERT_GE(recovery.size(), 6u);
  EXPECT_EQ(recovery[0], "RemoveFile " + kDefaultDir + "7z.exe -> failed");
  EXPECT_EQ(recovery[1], "FolderExists " + kDefaultDir + " -> true");
  EXPECT_EQ(recovery[2], "RemoveFolder " + kDefaultDir);
  EXPECT_EQ(recovery[3], "RunCommand cmd.exe /c rd /s /q \"" + kDefaultDir + "\" [hidden]");
  EXPECT_EQ(recovery[4], "ShowMessage 53 \"出错啦！\" \"安装过程中出现错误！\\n请稍后运行安装程序或者关闭系统防护软件重试\" -> 4");
  EXPECT_EQ(recovery[5].rfind("WaitForProcess cmd.exe /c rd /s /q", 0), 0u) << recovery[5];
  EXPECT_EQ(recovery[6], "Progress 正在重试安装...");
  EXPECT_EQ(recovery[7], "IsProcessRunning Tarvix.exe -> false");
  // The retried pass runs every main step again and finishes.
  EXPECT_EQ(Count("CreateFolder " + kDefaultDir), 2);
  EXPECT_EQ(Count("RunProgram"), 2);
  EXPECT_EQ(Caption(), kFinish);
  EXPECT_TRUE(fake.HasFile(kDefaultDir + "Tarvix.exe"));
  EXPECT_FALSE(Closed());
}

// The window cannot be closed while it installs, so a hung extractor must not be waited for
// without end: after ten minutes it is ended, its step fails and the recovery offers the retry.
TEST_F(InstallerWindowTest, AHungExtractorIsEndedAfterTenMinutesAndItsStepFails) {
  // Hung: it would run for an hour, and writes nothing meanwhile.
  fake.ScriptCommand("7z.exe", FakeSystemServices::UnpackingExtractor({}, 60 * 60 * 1000), 1);
  fake.QueueMessageAnswer(message_box::kAnswerRetry);
  Start();
  GoToOptions();
  fake.ClearCalls();
  const uint32_t clicked = ws.TickCount();
  ClickMain();
  const std::string extractor =
      "\"" + kDefaultDir + "7z.exe\" x \"" + kDefaultDir + "Tarvix.7z\" -y -o\"" + kDefaultDir + "\"";
  const std::vector<std::string> ended = CallsFrom("WaitForProcess " + extractor);
  ASSERT_GE(ended.size(), 4u);
  EXPECT_EQ(ended[0], "WaitForProcess " + extractor + " -> still running after 600000 ms");
  EXPECT_EQ(ended[1], "EndProcess " + extractor);
  EXPECT_EQ(ended[2], "FolderExists " + kDefaultDir + " -> true");
  EXPECT_EQ(ended[3], "RemoveFolder " + kDefaultDir);
  // Ten minutes of waiting beside the fixed pauses of the two passes, not an hour.
  EXPECT_GE(ws.TickCount() - clicked, 600000u);
  EXPECT_LT(ws.TickCount() - clicked, 660000u);
  // The retried pass, with a working extractor, finishes.
  EXPECT_EQ(Count("RunProgram"), 2);
  EXPECT_EQ(Caption(), kFinish);
  EXPECT_TRUE(fake.HasFile(kDefaultDir + "Tarvix.exe"));
}

// The first pass registered its copy of the component and then failed; the recovery removed the
// folder. The retry must not take that registration for the system's own component: its fresh
// copy stays and is registered again.
TEST_F(InstallerWindowTest, RetryAfterTheComponentWasRegisteredKeepsAndRegistersTheNewCopy) {
  Start();
  GoToOptions();
  fake.FailAt("MakeShortcut");  // step 16, after the registration
  fake.QueueMessageAnswer(message_box::kAnswerRetry);
  ClickMain();
  EXPECT_EQ(Caption(), kFinish);
  EXPECT_EQ(Count("RemoveFolder " + kDefaultDir), 1);
  EXPECT_TRUE(fake.HasFile(kDefaultDir + "mswinsck.ocx"));
  EXPECT_EQ(Count("RunCommand regsvr32.exe /s \"" + kDefaultDir + "mswinsck.ocx\""), 2);
  EXPECT_TRUE(fake.ComponentRegistered());
}

TEST_F(InstallerWindowTest, FailureThenCancelInANewFolderRemovesItAndEnds) {
  fake.AddFolder("E:\\");
  fake.QueueFolderAnswer("E:\\");
  Start();
  ClickMain();
  ClickOn(Get<ucBtn>("btnSel"));
  ClickMain();
  fake.FailAt("MakeShortcut");
  fake.QueueMessageAnswer(message_box::kAnswerCancel);
  ClickMain();
  EXPECT_TRUE(Closed());
  EXPECT_EQ(programEnds, 1);
  EXPECT_FALSE(fake.HasFolder("E:\\Tarvix"));
  EXPECT_EQ(Count("ShowMessage"), 1);
}

TEST_F(InstallerWindowTest, FailureInAnEarlierInstallationKeepsItsFilesAndTheUsersSettings) {
  const std::string userCfg = "[Settings]\r\nPswWait=45\r\n";
  const std::string userXm5 = "[Psws]\r\nPsw=5e21\r\n";
  fake.AddFile(kDefaultDir + "Tarvix.exe", "old app");
  fake.AddFile(kDefaultDir + "TarvixCfg.ini", userCfg);
  fake.AddFile(kDefaultDir + "Tarvix.xm5", userXm5);
  fake.AddFile(kDefaultDir + "Wallpapers\\mine.jpg", "user's picture");
  // The extractor breaks down half-way: it has written the new files and ends with an error.
  fake.ScriptCommand("7z.exe", FakeSystemServices::UnpackingExtractor(PayloadFiles(), 800, 2), 1);
  fake.QueueMessageAnswer(message_box::kAnswerCancel);
  Start();
  Install();
  EXPECT_TRUE(Closed());
  EXPECT_FALSE(Logged("RemoveFolder"));
  EXPECT_TRUE(fake.HasFolder(kDefaultDir));
  EXPECT_EQ(fake.FileContent(kDefaultDir + "TarvixCfg.ini"), userCfg);
  EXPECT_EQ(fake.FileContent(kDefaultDir + "Tarvix.xm5"), userXm5);
  EXPECT_FALSE(fake.HasFile(kDefaultDir + "TarvixCfg.ini.bak"));
  EXPECT_TRUE(fake.HasFile(kDefaultDir + "Wallpapers\\mine.jpg"));
  for (const char* temporary : {"7z.exe", "Tarvix.7z", "7z.dll"}) EXPECT_FALSE(fake.HasFile(kDefaultDir + temporary));
}

TEST_F(InstallerWindowTest, FailedRetryRollsBackTooAndEndsAfterAMessage) {
  fake.ScriptCommand("7z.exe", FakeSystemServices::UnpackingExtractor({}, 100, 7), 2);
  fake.QueueMessageAnswer(message_box::kAnswerRetry);
  Start();
  Install();
  EXPECT_TRUE(Closed());
  EXPECT_EQ(Count("RunProgram"), 2);
  EXPECT_EQ(Count("RemoveFolder " + kDefaultDir), 2);
  EXPECT_FALSE(fake.HasFolder(kDefaultDir));
  EXPECT_EQ(Count("ShowMessage 53"), 1);
  EXPECT_EQ(Count("ShowMessage 48 \"出错啦！\""), 1);
}

TEST_F(InstallerWindowTest, MissingParentFolderFailsTheFolderStep) {
  fake.AddFolder("E:\\");
  fake.QueueFolderAnswer("E:\\Missing\\Deeper");
  fake.QueueMessageAnswer(message_box::kAnswerCancel);
  Start();
  ClickMain();
  ClickOn(Get<ucBtn>("btnSel"));
  ClickMain();
  ClickMain();
  EXPECT_TRUE(Logged("CreateFolder E:\\Missing\\Deeper\\Tarvix\\ -> failed"));
  EXPECT_FALSE(Logged("ExtractResource"));
  EXPECT_TRUE(Closed());
}

// ---- Finish.

TEST_F(InstallerWindowTest, FinishStartsTheApplicationByItsQuotedPathWhenAskedAndNeverDeletesTheInstaller) {
  for (const bool run : {true, false}) {
    SCOPED_TRACE(run ? "run switch on" : "run switch off");
    StartOver();
    Start();
    Install();
    Get<ucSwitch>("swiRun").Checked(run);
    fake.ClearCalls();
    ClickMain();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(Logged("RunProgram \"" + kDefaultDir + "Tarvix.exe\" [normal]"), run) << fake.Log();
    EXPECT_FALSE(Logged("RunCommand cmd.exe /c del"));
  }
}

TEST_F(InstallerWindowTest, CloseButtonEndsAndMinimiseKeepsTheInstallationGoing) {
  Start();
  GoToOptions();
  bool minimisedDuringInstall = false;
  ws.SetTimer(1500, [&] {
    if (minimisedDuringInstall) return;
    ClickOn(Get<PngImage>("pngCtrl", 1));
    minimisedDuringInstall = ws.IsMinimised(window->Window().Window());
  });
  ClickMain();
  EXPECT_TRUE(minimisedDuringInstall);
  EXPECT_EQ(Caption(), kFinish);
  window->Window().Restore();
  ClickOn(Get<PngImage>("pngCtrl", 0));
  EXPECT_TRUE(Closed());
  EXPECT_FALSE(Logged("RunProgram \"" + kDefaultDir + "Tarvix.exe\""));
}

// ---- The update mode.

TEST_F(InstallerWindowTest, CommandLineDecidesTheLaunchMode) {
  struct Row {
    const char* name;
    const char* commandLine;
    bool update;
    const char* dir;
    const char* relaunch;
  };
  const Row rows[] = {
      {"folder and relaunch command", "D:\\Apps\\Tarvix\\@@D:\\Apps\\Tarvix\\Tarvix.exe", true, "D:\\Apps\\Tarvix\\",
       "D:\\Apps\\Tarvix\\Tarvix.exe"},
      {"more fields are ignored", "E:\\T\\@@run.exe@@extra", true, "E:\\T\\", "run.exe"},
      {"no relaunch command", "E:\\T\\@@", true, "E:\\T\\", ""},
      {"drive root", "E:\\@@x", true, "E:\\", "x"},
      {"no final backslash", "D:\\Apps\\Tarvix@@x", false, "", ""},
      {"empty field 0", "@@D:\\Apps\\Tarvix\\", false, "", ""},
      {"no separator", "D:\\Apps\\Tarvix\\", false, "", ""},
      {"empty", "", false, "", ""},
      {"too short", "D:@@x", false, "", ""},
      {"no drive", "\\\\srv\\share\\@@x", false, "", ""},
      {"a double quote", "D:\\A\" & calc & \"\\@@x", false, "", ""},
      {"a control character", "D:\\A\tB\\@@x", false, "", ""},
      {"a pipe", "D:\\A|B\\@@x", false, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const LaunchMode mode = ReadLaunchMode(row.commandLine);
    EXPECT_EQ(mode.update, row.update);
    EXPECT_EQ(mode.installDir, row.dir);
    EXPECT_EQ(mode.relaunchCommand, row.relaunch);
  }
}

TEST_F(InstallerWindowTest, RejectedUpdateCommandLineGivesTheNormalWizard) {
  Start("D:\\A\"B\\@@x");
  EXPECT_EQ(Text("lblCap"), "安装 Tarvix");
  EXPECT_EQ(window->StepIndex(), 0);
  EXPECT_EQ(Text("lblDir"), kDefaultDir);
  EXPECT_FALSE(Logged("RunCommand"));
}

TEST_F(InstallerWindowTest, UpdateInstallsAtOnceWithoutQuestionsOrShortcutsAndDeletesTheInstallerAtFinish) {
  const std::string dir = "E:\\Apps\\Tarvix\\";
  const std::string installer = "C:\\users\\tester\\Downloads\\TarvixSetup.exe";
  fake.AddFile(installer, "installer");
  fake.AddFile(dir + "Tarvix.exe", "old app");
  fake.AddFile(dir + "TarvixCfg.ini", "[Settings]\r\nPswWait=45\r\n");
  fake.AddFile(dir + "Tarvix.xm5", "[Psws]\r\nPsw=5e21\r\n");
  Start(dir + "@@" + dir + "Tarvix.exe");
  EXPECT_EQ(window->StepIndex(), 4);
  EXPECT_EQ(FrontPage(), 4);
  EXPECT_EQ(Caption(), kFinish);
  EXPECT_EQ(Text("lblCap"), "更新 Tarvix");
  EXPECT_EQ(Text("lblShow", 6), "Tarvix 已完成更新");
  EXPECT_EQ(Text("lblShow", 7), "点击“完成”结束更新");
  EXPECT_EQ(Text("lblDir"), dir);
  EXPECT_EQ(Text("lblSpace"), "可用空间未计算");
  EXPECT_TRUE(window->Window().Visible());
  EXPECT_EQ(Count("ShowMessage"), 0);
  EXPECT_EQ(Count("BrowseForFolder"), 0);
  EXPECT_EQ(Count("MakeShortcut"), 0);
  EXPECT_FALSE(Get<Label>("lblShow", 10).Visible());
  // Both settings files were there: the user's values are kept.
  EXPECT_EQ(fake.ReadIniValue("Settings", "PswWait", dir + "TarvixCfg.ini"), "45");
  EXPECT_EQ(fake.ReadIniValue("Psws", "Psw", dir + "Tarvix.xm5"), "5e21");
  fake.ClearCalls();
  ClickMain();
  EXPECT_TRUE(Closed());
  EXPECT_EQ(fake.Calls(), (std::vector<std::string>{
                              "FileExists " + dir + "Tarvix.exe -> true",
                              "RunProgram \"" + dir + "Tarvix.exe\" [normal]",
                              "Location -> C:\\users\\tester\\Downloads TarvixSetup",
                              "RunCommand " + DeleteFileCommand(installer) + " [hidden]",
                          }));
  EXPECT_FALSE(fake.HasFile(installer));
}

// The update shows the window directly on the installing page: the first frame the window
// presents shows that page, not the finish page lying in front in the stored form.
TEST_F(InstallerWindowTest, UpdatesFirstFrameShowsTheInstallingPage) {
  const std::string dir = "E:\\Apps\\Tarvix\\";
  fake.AddFile(dir + "Tarvix.exe", "old app");
  // The screen as it stands at the first call after the window presented something: no event was
  // pumped in between, so it is the first frame.
  std::vector<uint8_t> frame;
  int32_t frameWidth = 0;
  watch.onCall = [&] {
    if (!window || !frame.empty()) return;
    HeadlessWindowSystem::WindowRecord* record = ws.Window(window->Window().Window());
    if (record == nullptr || record->presented.empty()) return;
    frameWidth = record->screen.Width();
    for (int32_t y = 0; y < record->screen.Height(); ++y) {
      frame.insert(frame.end(), record->screen.Row(y), record->screen.Row(y) + frameWidth * 4);
    }
  };
  Start(dir + "@@" + dir + "Tarvix.exe");
  ASSERT_FALSE(frame.empty());
  // Whether anything but the page's own colour (240, 240, 240) shows inside a label's place.
  const auto inked = [&](const Label& label) {
    const Rect r = label.FormPixelRect();
    for (int32_t y = r.top; y < r.bottom; ++y) {
      for (int32_t x = r.left; x < r.right; ++x) {
        const uint8_t* p = &frame[(static_cast<std::size_t>(y) * frameWidth + x) * 4];
        if (p[0] != 240 || p[1] != 240 || p[2] != 240) return true;
      }
    }
    return false;
  };
  const Label& installing = Get<Label>("lblShow", 5);  // "正在安装 Tarvix"
  const Label& finished = Get<Label>("lblShow", 6);    // "Tarvix 已完成更新"
  ASSERT_TRUE(installing.FormPixelRect().Intersect(finished.FormPixelRect()).Empty());
  EXPECT_TRUE(inked(installing));
  EXPECT_FALSE(inked(finished));
}

TEST_F(InstallerWindowTest, UpdateOnAShortDriveOnlyWarnsRunsTheRelaunchCommandAndEnds) {
  const std::string dir = "D:\\Apps\\Tarvix\\";
  fake.AddFile(dir + "Tarvix.exe", "old app");
  Start(dir + "@@" + dir + "Tarvix.exe");
  EXPECT_TRUE(Closed());
  EXPECT_EQ(CallsFrom("DiskSpaceText"),
            (std::vector<std::string>{
                "DiskSpaceText " + dir + " 15 -> \"磁盘 D: 的空间不足，至少需要 15MB 的空间\"",
                "ShowMessage 48 \"磁盘空间不足\" \"您的磁盘空间不足，无法完成此次更新！\" -> 1",
                "RunCommand " + dir + "Tarvix.exe [normal] -> runs " + dir + "Tarvix.exe",
            }));
  EXPECT_FALSE(Logged("CreateFolder"));
  EXPECT_FALSE(Logged("ExtractResource"));
}

TEST_F(InstallerWindowTest, UpdateFailureNeverRemovesTheInstallation) {
  const std::string dir = "E:\\Apps\\Tarvix\\";
  fake.AddFile(dir + "Tarvix.exe", "old app");
  fake.FailAt("ExtractResource");
  fake.FailAt("RunProgram");
  fake.QueueMessageAnswer(message_box::kAnswerCancel);
  Start(dir + "@@x");
  EXPECT_TRUE(Closed());
  EXPECT_FALSE(Logged("RemoveFolder"));
  EXPECT_EQ(fake.FileContent(dir + "Tarvix.exe"), "old app");
  EXPECT_FALSE(fake.HasFile(dir + "Tarvix.7z"));
}

// ---- A damaged installer.

// Every way the payload can fail its check: a byte changed in each resource, a resource or the
// record that cannot be read, a record that is not one. In both modes the check comes before the
// first step: nothing is written, removed, stopped or changed; the message says the file is
// damaged, and the program ends with its exit code.
TEST_F(InstallerWindowTest, DamagedPayloadRefusesBeforeTheFirstStepInBothModes) {
  struct Damage {
    const char* name;
    std::function<void(FakeSystemServices&)> apply;
    const char* finding;
  };
  const Damage damages[] = {
      {"a byte of the archive", [](FakeSystemServices& w) { w.SetResource(102, "CUSTOM", "archivf"); },
       "resource 102 has the SHA-256 "},
      {"a byte of the extractor", [](FakeSystemServices& w) { w.SetResource(101, "CUSTOM", "extractoR"); },
       "resource 101 has the SHA-256 "},
      {"a byte of its library", [](FakeSystemServices& w) { w.SetResource(103, "CUSTOM", "extractor librarz"); },
       "resource 103 has the SHA-256 "},
      {"the archive unreadable", [](FakeSystemServices& w) { w.FailAt("ReadResource", 3); },
       "resource 102 is missing or cannot be read"},
      {"the record unreadable", [](FakeSystemServices& w) { w.FailAt("ReadResource"); },
       "the digest record (resource 104) is missing or cannot be read"},
      {"a record without the library's line",
       [](FakeSystemServices& w) { w.SetResource(104, "CUSTOM", DigestRecord().substr(0, 2 * 68)); },
       "the digest record (resource 104) is not a record of the payload's digests"},
  };
  const std::string userCfg = "[Settings]\r\nPswWait=45\r\n";
  const std::string userXm5 = "[Psws]\r\nPsw=5e21\r\n";
  fake.StartRunningProcess("Tarvix.exe");
  for (const bool update : {false, true}) {
    for (const Damage& damage : damages) {
      SCOPED_TRACE(std::string(update ? "update: " : "wizard: ") + damage.name);
      StartOver();
      const std::string dir = update ? "E:\\Apps\\Tarvix\\" : kDefaultDir;
      fake.AddFile(dir + "Tarvix.exe", "old app");
      fake.AddFile(dir + "TarvixCfg.ini", userCfg);
      fake.AddFile(dir + "Tarvix.xm5", userXm5);
      for (const auto& [id, bytes] : kResources) fake.SetResource(id, "CUSTOM", bytes);
      fake.SetResource(kPayloadDigestResource, "CUSTOM", DigestRecord());
      damage.apply(fake);
      fake.ClearCalls();
      if (update) {
        Start(dir + "@@" + dir + "Tarvix.exe");
      } else {
        Start();
        Install();
      }
      EXPECT_TRUE(Closed());
      EXPECT_EQ(programEnds, 1);
      programEnds = 0;
      EXPECT_EQ(window->ExitCode(), kExitDamagedInstaller);
      // From the check on: the resources read, then the message, and nothing else.
      const std::vector<std::string> calls = CallsFrom("ReadResource 104");
      ASSERT_FALSE(calls.empty());
      for (std::size_t i = 0; i + 1 < calls.size(); ++i) EXPECT_EQ(calls[i].rfind("ReadResource ", 0), 0u) << calls[i];
      EXPECT_EQ(calls.back(), std::string("ShowMessage 16 \"安装程序已损坏\" \"安装程序文件已损坏，无法") +
                                  (update ? "更新" : "安装") + " Tarvix。\\n请重新下载安装程序后再运行。\" -> 1");
      for (const char* change : {"IsProcessRunning", "CreateFolder", "ExtractResource", "RemoveFile", "RenameFile",
                                 "WriteIniValue", "RunCommand", "RunProgram", "RemoveFolder", "MakeShortcut"}) {
        EXPECT_FALSE(Logged(change)) << change;
      }
      EXPECT_EQ(fake.FilesUnder(dir), (std::vector<std::string>{dir + "Tarvix.exe", dir + "Tarvix.xm5",
                                                                dir + "TarvixCfg.ini"}));
      EXPECT_EQ(fake.FileContent(dir + "TarvixCfg.ini"), userCfg);
      EXPECT_EQ(fake.FileContent(dir + "Tarvix.xm5"), userXm5);
      EXPECT_EQ(fake.FileContent(dir + "Tarvix.exe"), "old app");
      EXPECT_TRUE(fake.IsProcessRunning("Tarvix.exe"));
      const std::vector<std::string>& log = fake.LogLines();
      ASSERT_GE(log.size(), 2u);
      EXPECT_EQ(log[log.size() - 2].rfind(std::string("payload check: DAMAGED (") + damage.finding, 0), 0u)
          << log[log.size() - 2];
      EXPECT_EQ(log.back(), "end: the installer file is damaged; nothing was installed (exit code 2)");
    }
  }
}

// The check reads the resources in pieces and hashes them whole, whatever the pieces' size.
TEST_F(InstallerWindowTest, PayloadReadInSmallPiecesPassesItsCheck) {
  fake.SetResourcePieceBytes(3);
  Start();
  Install();
  EXPECT_EQ(Caption(), kFinish);
  EXPECT_EQ(window->ExitCode(), 0);
}

// ---- The log.

// A successful reinstall keeping the settings: the version, the command line, the launch mode,
// the destination, the check, each step with its time, the end; no settings value anywhere.
TEST_F(InstallerWindowTest, TheLogTellsTheRunStepByStepWithoutTheSettingsValues) {
  fake.AddFile(kDefaultDir + "TarvixCfg.ini", "[Settings]\r\nFirst=0\r\nPswWait=4711\r\n");
  fake.AddFile(kDefaultDir + "Tarvix.xm5", "[Psws]\r\nPsw=5e21cafe\r\nUSB=1\r\n");
  Start();
  Install();
  ClickMain();
  EXPECT_TRUE(Closed());
  EXPECT_EQ(fake.LogPath(), std::string(FakeSystemServices::kTempFolder) + "TarvixSetup.log");
  const std::vector<std::string>& log = fake.LogLines();
  const std::vector<std::string> expected = {
      std::string("Tarvix setup 2.0.0.0 (") + std::to_string(sizeof(void*) * 8) + "-bit)",
      "command line: ",
      "launch mode: wizard",
      "destination (default): " + kDefaultDir,
      "installation into " + kDefaultDir + ": desktop shortcut yes, start-menu shortcuts yes, keep the settings yes",
      "payload check: intact (3 resources, 33 bytes, as recorded; 0 ms)",
      "step stop a running Tarvix...",
      "step stop a running Tarvix: done in 1000 ms",
      "step create the folder...",
      "step create the folder: done in 100 ms",
      "step set the settings files aside...",
      "step set the settings files aside: done in 100 ms",
      "step write the extractor and the archive...",
      "step write the extractor and the archive: done in 500 ms",
      "step unpack the archive...",
      "step unpack the archive: done in 2000 ms",
      "step delete the temporary files...",
      "step delete the temporary files: done in 500 ms",
      "step register the component...",
      "step register the component: done in 500 ms",
      "step carry the settings over...",
      "step carry the settings over: done in 500 ms",
      "step create the shortcuts...",
      "step create the shortcuts: done in 200 ms",
      "step tell the shell...",
      "step tell the shell: done in 0 ms",
      "installation done",
      "end: installed; Tarvix started (exit code 0)",
  };
  EXPECT_EQ(log, expected);
  for (const std::string& line : log) {
    EXPECT_EQ(line.find("4711"), std::string::npos) << line;
    EXPECT_EQ(line.find("5e21cafe"), std::string::npos) << line;
  }
  EXPECT_EQ(fake.FileContent(fake.LogPath())->substr(0, 22), "Tarvix setup 2.0.0.0 (");
}

// A failure answered with Cancel: the failed call with its error, the step it broke, the
// recovery's actions, the answer and the end; the run before is kept as ".1".
TEST_F(InstallerWindowTest, TheLogOfAFailureTellsTheFailedCallTheRecoveryAndTheAnswer) {
  Start();
  ClickOn(Get<PngImage>("pngCtrl", 0));  // closed at once
  ASSERT_TRUE(Closed());
  Start();
  GoToOptions();
  fake.FailAt("RemoveFile");  // deleting "7z.exe" after the extraction
  fake.QueueMessageAnswer(message_box::kAnswerCancel);
  ClickMain();
  EXPECT_TRUE(Closed());
  const std::vector<std::string>& log = fake.LogLines();
  const auto from = std::find(log.begin(), log.end(), "step delete the temporary files...");
  ASSERT_NE(from, log.end());
  EXPECT_EQ(std::vector<std::string>(from, log.end()),
            (std::vector<std::string>{
                "step delete the temporary files...",
                "service call failed: RemoveFile: injected failure",
                "step delete the temporary files: FAILED after 0 ms: RemoveFile: injected failure",
                "recovery: removing " + kDefaultDir + ", which this run created",
                "failure message answered: Cancel",
                "end: the installation failed; cancelled (exit code 0)",
            }));
  // The first run, closed at once by its close button, is the previous log.
  const std::optional<std::string> previous = fake.FileContent(fake.LogPath() + ".1");
  ASSERT_TRUE(previous.has_value());
  EXPECT_NE(previous->find("end: closed by the user (exit code 0)\r\n"), std::string::npos) << *previous;
}

// A log that cannot be started, or loses lines, changes nothing of the installation.
TEST_F(InstallerWindowTest, ALogThatCannotBeWrittenFailsNothing) {
  for (const bool start : {false, true}) {
    SCOPED_TRACE(start ? "lines lost" : "no log");
    StartOver();
    if (start) {
      for (int32_t n = 1; n <= 40; ++n) fake.FailAt("AppendLog", n);
    } else {
      fake.FailAt("StartLog");
    }
    fake.ClearCalls();
    Start();
    Install();
    EXPECT_EQ(Caption(), kFinish);
    EXPECT_TRUE(fake.HasFile(kDefaultDir + "Tarvix.exe"));
    EXPECT_EQ(Count("ShowMessage"), 0);
    ClickMain();
    EXPECT_TRUE(Closed());
    EXPECT_EQ(window->ExitCode(), 0);
  }
}

// ---- The frame: the step bar and dragging.

TEST_F(InstallerWindowTest, StepBarSlidesAFifthOfTheRestPerTickAndStopsShortOfTheLabel) {
  Start();
  Panel& bar = Get<Panel>("picSel");
  Timer& timer = Get<Timer>("tmrSel");
  ASSERT_DOUBLE_EQ(bar.Left(), 360);
  ClickMain();
  EXPECT_DOUBLE_EQ(bar.Width(), Get<Label>("lblStep", 1).Width());
  std::vector<int32_t> steps;
  double last = bar.Left();
  for (int tick = 0; tick < 100 && timer.Enabled(); ++tick) {
    timer.Tick();
    steps.push_back(static_cast<int32_t>(bar.Left() - last));
    last = bar.Left();
  }
  EXPECT_EQ(steps, (std::vector<int32_t>{144, 115, 92, 74, 59, 47, 38, 30, 24, 19, 16, 12, 10, 8, 6, 5, 4, 3, 3, 2, 2,
                                         1, 1, 1, 1, 1}));
  EXPECT_DOUBLE_EQ(bar.Left(), 1078);
  EXPECT_FALSE(timer.Enabled());
}

TEST_F(InstallerWindowTest, DraggingWithTheLeftButtonKeepsTheGrabbedPointUnderThePointer) {
  Start();
  Form& form = window->Window();
  const double left = form.Left(), top = form.Top();
  // The anchor comes from moves without the left button alone; the right button only refreshes it.
  form.MouseMove(0, 0, 300, 150);
  form.MouseMove(1, 0, 450, 240);
  EXPECT_DOUBLE_EQ(form.Left(), left + 150);
  EXPECT_DOUBLE_EQ(form.Top(), top + 90);
  form.MouseMove(2, 0, 900, 900);
  EXPECT_DOUBLE_EQ(form.Left(), left + 150);
  // Over the title, the label's own coordinates count.
  Label& title = Get<Label>("lblCap");
  title.MouseMove(0, 0, 30, 30);
  title.MouseMove(1, 0, 60, 15);
  EXPECT_DOUBLE_EQ(form.Left(), left + 180);
  EXPECT_DOUBLE_EQ(form.Top(), top + 75);
}

// The system moves the window too (the system menu's Move, Win+Shift+Arrow, a display change): a
// drag afterwards starts from where the system put it.
TEST_F(InstallerWindowTest, DragAfterTheSystemMovedTheWindowStartsFromTheNewPlace) {
  Start();
  Form& form = window->Window();
  const WindowHandle handle = form.Window();
  const Rect placed = ws.WindowRect(handle).Offset(-37, 52);
  ws.MoveWindow(handle, placed);
  form.MouseMove(0, 0, 300, 150);
  form.MouseMove(mouse_button::kLeft, 0, 315, 150);
  EXPECT_EQ(ws.WindowRect(handle), placed.Offset(1, 0));
}

TEST_F(InstallerWindowTest, TitleBarHighlightFadesOnHoverAndPress) {
  Start();
  PngImage& close = Get<PngImage>("pngCtrl", 0);
  ws.MoveMouse(ScreenCentre(close));
  ws.AdvanceTime(1000);
  EXPECT_EQ(close.Opacity(), 50);
  ws.PressButton(mouse_button::kLeft);
  ws.AdvanceTime(1000);
  EXPECT_EQ(close.Opacity(), 80);
  // Released away from it: the highlight fades out and nothing closes.
  ws.MoveMouse({ScreenCentre(close).x - 200, ScreenCentre(close).y + 200});
  ws.ReleaseButton(mouse_button::kLeft);
  ws.AdvanceTime(1000);
  EXPECT_EQ(close.Opacity(), 0);
  EXPECT_FALSE(Closed());
}

}  // namespace
}  // namespace tarvix
