// frmInstl: the installer's window and everything it does. The window is built from its stored
// form data (the title band, the logo, five stacked pages, the step labels with their sliding
// marker, the main button); its logic moves through the pages, installs, and ends the program.
//
// The logic keeps its state where the user sees it: the install directory is the caption of
// lblDir, the main button's caption decides what a click does ("下一步", "安装", "完成"; anything
// else, such as "安装中..." while installing, does nothing), the update mode is the title reading
// "更新 Tarvix", and the user's choices are the switches swiOpt(0..2) and swiRun.
//
// Everything runs on the window's thread. The installation runs inside the main button's click and
// gives the window its events only during its pauses, so every handler here survives being
// re-entered, and nothing touches a control after the window has closed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "controls/button.h"
#include "controls/shadow.h"
#include "controls/switch.h"
#include "imagecontrol/png_image.h"
#include "installer/install_log.h"
#include "installer/services/system_services.h"
#include "platform/form.h"

namespace tarvix {

class SettingsKeeper;

class frmInstl {
 public:
  // Builds the window from its stored form data, hidden, with every control restored. The
  // services are used for the window's whole life.
  explicit frmInstl(ISystemServices& services);
  ~frmInstl();
  frmInstl(const frmInstl&) = delete;
  frmInstl& operator=(const frmInstl&) = delete;

  // Runs the start-up (single instance, shadow, launch mode, default folder, logo fade) and shows
  // the window. In the update mode the whole installation runs inside this call.
  void Show();

  // Raised once, when the window has closed: the program ends with it, with ExitCode().
  std::function<void()> ProgramEnded;
  bool Ended() const { return ended_; }
  // 0, or kExitDamagedInstaller when the installer refused its damaged payload.
  int32_t ExitCode() const { return exitCode_; }

  Form& Window() const { return *form_; }
  // The page shown (0 welcome, 1 location, 2 options, 3 installing, 4 finish).
  int32_t StepIndex() const { return stepIndex_; }
  // Whether "mswinsck.ocx" was in the install directory before this pass unpacked the payload.
  bool ComponentPresent() const { return componentPresent_; }

  // The click of the main button and of the folder button, as the buttons raise them.
  void btnUnl_Click();
  void btnSel_Click();

 private:
  struct WindowClosed {};  // thrown out of a pause when the window closed meanwhile

  // Start-up (installer_window.cpp).
  void Form_Load();
  void StartUpdate(const std::string& installDir, const std::string& relaunchCommand);
  void StartNormal();
  void NextPage();
  void FinishAction();
  // Closes the window; the program ends with it.
  void EndProgram();

  // The installation (install_sequence.cpp).
  void RunInstallSequence();
  // The payload's check before the first step; false when it is damaged.
  bool PayloadIntact();
  // The message that the installer file is damaged; then the program ends with its exit code.
  void RefuseDamagedInstaller();
  void Prepare();
  void MainSteps(SettingsKeeper& keeper);
  void StopRunningApplication();
  void CreateShortcuts(const std::string& dir);
  void FinishInstallation();
  // Undoes what a failed pass left (see the file's comment).
  void Recover(SettingsKeeper& keeper);
  void Progress(const std::string& text);
  // The log's record of the installation's steps: Step starts one (ending the one before as
  // done), StepsDone ends the last, StepFailed ends the open one with the failure.
  void Step(const char* name);
  void StepsDone();
  void StepFailed(const std::string& what);
  // A pause that keeps the window's events flowing; throws WindowClosed when the window closed.
  void Pause(uint32_t milliseconds);
  // Waits, events flowing, until `process` has ended; its exit code. Throws ServiceFailure when
  // `limitMs` pass first.
  uint32_t AwaitEnd(IStartedProcess& process, uint32_t limitMs = kNoTimeLimit);
  void ThrowIfClosed() const;

  // The window's frame (window_frame.cpp): dragging, the title-bar buttons, the step bar.
  void WireFrame();
  void DragMove(int32_t button, double x, double y);
  void SlideStepBar(int32_t stepIndex);
  void tmrSel_Timer();

  std::string InstallDir() const;
  bool SpaceShort() const;
  bool UpdateMode() const;
  void ShowPage(int32_t index);
  // The step index, its page in front and the step bar sliding under its label.
  void GoToStep(int32_t index);

  // The log, and the services the window uses: the given ones, with their failures noted there.
  InstallLog log_;
  LoggedServices loggedServices_;
  ISystemServices& services_;
  std::unique_ptr<Form> form_;
  std::unique_ptr<cShadow> shadow_;
  bool ended_ = false;
  bool installing_ = false;
  int32_t stepIndex_ = 0;
  bool componentPresent_ = false;
  // What the current installation did to the install directory, for the recovery.
  bool dirExistedBefore_ = false;
  // Whether the system had the component before this run registered its own copy: asked once
  // per run, since a retry after a failure would find the first pass's registration.
  std::optional<bool> componentOnSystem_;
  bool wroteTemporaryFiles_ = false;
  std::unique_ptr<IStartedProcess> folderRemoval_;
  int32_t exitCode_ = 0;
  // How the run ends, for the log's last line.
  std::string outcome_ = "closed by the user";
  // The step being logged (none when empty) and when it started, on the window system's clock.
  std::string step_;
  uint32_t stepStart_ = 0;
  // The drag anchor, twips.
  float anchorX_ = 0, anchorY_ = 0;

  // The controls the logic works on (owned by the form).
  Label* lblCap_ = nullptr;
  Label* lblDir_ = nullptr;
  Label* lblSpace_ = nullptr;
  Label* lblPro_ = nullptr;
  Label* lblShow_[12] = {};
  Label* lblStep_[5] = {};
  Panel* picFrm_[5] = {};
  Panel* picSel_ = nullptr;
  Timer* tmrSel_ = nullptr;
  ucBtn* btnUnl_ = nullptr;
  ucBtn* btnSel_ = nullptr;
  ucSwitch* swiOpt_[3] = {};
  ucSwitch* swiRun_ = nullptr;
  PngImage* pngLogo_ = nullptr;
  PngImage* pngCtrl_[2] = {};
};

// The window's texts that the logic compares or sets.
namespace installer_text {
inline constexpr char kNext[] = "下一步";
inline constexpr char kInstall[] = "安装";
inline constexpr char kInstalling[] = "安装中...";
inline constexpr char kFinish[] = "完成";
inline constexpr char kUpdateMark[] = "更新";
inline constexpr char kShortMark[] = "不足";
inline constexpr char kDamagedTitle[] = "安装程序已损坏";
// The message of a damaged installer: the wizard's, and the update mode's.
inline constexpr char kDamagedText[] = "安装程序文件已损坏，无法安装 Tarvix。\r\n请重新下载安装程序后再运行。";
inline constexpr char kDamagedUpdateText[] = "安装程序文件已损坏，无法更新 Tarvix。\r\n请重新下载安装程序后再运行。";
}  // namespace installer_text

// The program's exit code when it refused to install from a damaged file.
inline constexpr int32_t kExitDamagedInstaller = 2;

// The launch mode read from the command line (without the program's own path): the update mode
// when it holds "@@" and its field 0 names an existing installation's folder (a drive, ":\" in
// characters 2 and 3, a final backslash, and only characters a Windows path can hold).
struct LaunchMode {
  bool update = false;
  std::string installDir;       // field 0
  std::string relaunchCommand;  // field 1, empty when missing
};
LaunchMode ReadLaunchMode(const std::string& commandLine);

// Registers the window's control classes with the form runtime (done by frmInstl itself too).
void RegisterInstallerControlClasses();

}  // namespace tarvix
