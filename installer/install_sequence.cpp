// The installation: the work of the main button while it reads "安装". Each step shows its
// progress text first; fixed pauses give the started programs their time, and the window keeps
// its events through them (the step bar slides, the window can be dragged and minimised).
//
// Any failure stops the pass and goes to one recovery, which offers one retry:
// - a first installation into a folder this run created: the folder is removed with everything
//   in it;
// - a folder that held an installation before (a reinstall, and every update): it is never
//   removed, since it holds the user's application and settings. The settings files this run
//   moved aside get their names back, and the temporary files this run wrote (the extractor, its
//   library, the archive) are deleted; the earlier installation stays as it was.
// A failure of the retried pass gets the same recovery, a message, and the program ends.
//
// Two started programs are also waited for, beyond their pauses: the extractor (a broken
// extraction is a failure, not a finished installation) and the folder removal of the recovery
// (the retry must not create the folder while it is still being removed). The extractor is given
// ten minutes at most: the window cannot be closed while it installs, so a hung extractor would
// leave a window nobody can close. It is then ended and its step counts as failed.
//
// Before the first step, the payload's resources are checked against the SHA-256 record the build
// put into the program (payload_check.h): a damaged installer says so and ends, having written,
// removed, stopped and changed nothing. Each step, the recovery and the end go into the log.
#include <exception>

#include "installer/installer_window.h"
#include "installer/payload_check.h"
#include "installer/settings.h"

namespace tarvix {
namespace {

constexpr char kApplication[] = "Tarvix.exe";
constexpr char kUninstaller[] = "Uninstall.exe";
constexpr char kComponent[] = "mswinsck.ocx";
constexpr char kStartMenuFolder[] = "Brenmoor Tarvix";
// Far beyond any real unpacking of the payload, which takes seconds.
constexpr uint32_t kExtractorTimeLimitMs = 10 * 60 * 1000;

constexpr char kFailureTitle[] = "出错啦！";
constexpr char kFailureText[] = "安装过程中出现错误！\r\n请稍后运行安装程序或者关闭系统防护软件重试";

}  // namespace

void frmInstl::Progress(const std::string& text) { lblPro_->SetCaption(text); }

void frmInstl::Step(const char* name) {
  StepsDone();
  step_ = name;
  stepStart_ = WindowSystem().TickCount();
  log_.Line("step " + step_ + "...");
}

void frmInstl::StepsDone() {
  if (step_.empty()) return;
  log_.Line("step " + step_ + ": done in " + std::to_string(WindowSystem().TickCount() - stepStart_) + " ms");
  step_.clear();
}

void frmInstl::StepFailed(const std::string& what) {
  const std::string elapsed = std::to_string(WindowSystem().TickCount() - stepStart_);
  log_.Line("step " + (step_.empty() ? std::string("?") : step_) + ": FAILED after " + elapsed + " ms: " + what);
  step_.clear();
}

bool frmInstl::PayloadIntact() {
  const uint32_t start = WindowSystem().TickCount();
  const PayloadCheck check = CheckPayload(services_);
  log_.Line(std::string("payload check: ") + (check.intact ? "intact" : "DAMAGED") + " (" + check.finding + "; " +
            std::to_string(WindowSystem().TickCount() - start) + " ms)");
  return check.intact;
}

void frmInstl::RefuseDamagedInstaller() {
  exitCode_ = kExitDamagedInstaller;
  outcome_ = "the installer file is damaged; nothing was installed";
  services_.ShowMessage(form_->Window(), UpdateMode() ? installer_text::kDamagedUpdateText : installer_text::kDamagedText,
                        message_box::kOk | message_box::kIconCritical, installer_text::kDamagedTitle);
  EndProgram();
}

void frmInstl::ThrowIfClosed() const {
  if (ended_) throw WindowClosed{};
}

void frmInstl::Pause(uint32_t milliseconds) {
  services_.WaitMs(milliseconds);
  ThrowIfClosed();
}

uint32_t frmInstl::AwaitEnd(IStartedProcess& process, uint32_t limitMs) {
  const uint32_t exitCode = services_.WaitForProcess(process, limitMs);
  ThrowIfClosed();
  return exitCode;
}

void frmInstl::RunInstallSequence() {
  const std::string dir = InstallDir();
  const auto keepSettings = [this] { return swiOpt_[2]->Visible() && swiOpt_[2]->Checked(); };
  log_.Line("installation into " + dir + ": desktop shortcut " + YesNo(swiOpt_[0]->Checked()) +
            ", start-menu shortcuts " + YesNo(swiOpt_[1]->Checked()) + ", keep the settings " +
            YesNo(keepSettings()));
  // Before anything is written, removed, stopped or changed.
  if (!PayloadIntact()) {
    RefuseDamagedInstaller();
    return;
  }
  installing_ = true;
  // Until the folder has been looked at, it counts as someone's: nothing is removed wholesale.
  dirExistedBefore_ = true;
  wroteTemporaryFiles_ = false;
  componentOnSystem_.reset();
  folderRemoval_.reset();
  SettingsKeeper keeper(services_, dir);
  try {
    for (bool retry = false;; retry = true) {
      try {
        if (!retry) {
          Prepare();
          dirExistedBefore_ = services_.FolderExists(dir);
        } else {
          Progress("正在重试安装...");
        }
        MainSteps(keeper);
        FinishInstallation();
        break;
      } catch (const std::exception& failure) {
        StepFailed(failure.what());
        Recover(keeper);
        const uint32_t style = (retry ? message_box::kOk : message_box::kRetryCancel) | message_box::kIconExclamation;
        const int32_t answer = services_.ShowMessage(form_->Window(), kFailureText, style, kFailureTitle);
        log_.Line(std::string("failure message answered: ") +
                  (answer == message_box::kAnswerRetry ? "Retry" : answer == message_box::kAnswerCancel ? "Cancel" : "OK"));
        ThrowIfClosed();
        if (retry || answer != message_box::kAnswerRetry) {
          outcome_ = retry ? "the installation failed again after the retry" : "the installation failed; cancelled";
          EndProgram();
          break;
        }
        log_.Line("retrying the installation");
        if (folderRemoval_) {
          try {
            AwaitEnd(*folderRemoval_);
          } catch (const ServiceFailure&) {
            // Not known to have ended: the retry finds the folder in whatever state it is.
          }
          folderRemoval_.reset();
        }
      }
    }
  } catch (const WindowClosed&) {
    // The window is gone and the program ends with it: nothing may touch the controls.
    if (!step_.empty()) StepFailed("the window was closed");
  }
  installing_ = false;
}

void frmInstl::Prepare() {
  GoToStep(3);
  pngCtrl_[0]->SetEnabled(false);
  btnUnl_->Caption(installer_text::kInstalling);
}

void frmInstl::MainSteps(SettingsKeeper& keeper) {
  const std::string dir = InstallDir();
  const auto keepSettings = [this] { return swiOpt_[2]->Visible() && swiOpt_[2]->Checked(); };

  // 1-2. A running copy of the application would hold its files.
  Step("stop a running Tarvix");
  StopRunningApplication();
  Pause(1000);

  // 3-4. One folder level: a missing parent fails the step.
  Progress("正在创建文件夹...");
  Step("create the folder");
  if (!services_.FolderExists(dir)) services_.CreateFolder(dir);
  Pause(100);

  // 5. The user's settings files go aside, to be merged into the new ones afterwards.
  if (keepSettings()) {
    Progress("正在备份设置...");
    Step("set the settings files aside");
    if (keeper.BackUp()) Pause(100);
  }

  // 6. Whether this folder brought its own copy of the component.
  componentPresent_ = services_.FileExists(dir + kComponent);

  // 7-8. The extractor, the archive and the extractor's library from the program's resources. A
  // resource that is not written shows up as a failure of a later step.
  Progress("正在提取文件...");
  Step("write the extractor and the archive");
  wroteTemporaryFiles_ = true;
  for (const PayloadFile& payload : kPayloadFiles) {
    services_.ExtractResource(payload.resource, kPayloadResourceType, dir + payload.file);
  }
  Pause(500);

  // 9-10. Unpacking, hidden, overwriting what is there; the extractor is started by its own path.
  Progress("正在展开文件...");
  Step("unpack the archive");
  const std::unique_ptr<IStartedProcess> extractor = services_.RunProgram(
      dir + "7z.exe", "x \"" + dir + "Tarvix.7z\" -y -o\"" + dir + "\"", CommandWindow::kHidden);
  Pause(2000);
  uint32_t extractorExit = 0;
  try {
    extractorExit = AwaitEnd(*extractor, kExtractorTimeLimitMs);
  } catch (const ServiceFailure&) {
    // Still running (or not known to have ended): it must not write into the folder while the
    // recovery deals with it.
    extractor->Terminate();
    throw;
  }
  if (extractorExit != 0) {
    throw ServiceFailure("RunProgram", "the extractor ended with code " + std::to_string(extractorExit));
  }

  // 11-13. The temporary files go; a component the system already has needs no copy of its own.
  // A retry goes by the first pass's answer: the system may now offer the component only through
  // that pass's registration of a copy the recovery has removed since.
  Progress("正在删除临时文件...");
  Step("delete the temporary files");
  for (const PayloadFile& payload : kPayloadFiles) services_.RemoveFile(dir + payload.file);
  wroteTemporaryFiles_ = false;
  if (!componentOnSystem_) componentOnSystem_ = services_.ComponentAvailable();
  if (*componentOnSystem_ && !componentPresent_) services_.RemoveFile(dir + kComponent);
  Pause(500);

  // 14. The component, registered silently.
  if (services_.FileExists(dir + kComponent)) {
    Progress("正在注册组件...");
    Step("register the component");
    services_.RunCommand("regsvr32.exe /s \"" + dir + kComponent + "\"", CommandWindow::kHidden);
    Pause(500);
  }

  // 15. The user's values go into the newly unpacked settings files.
  if (keepSettings()) {
    Progress("正在还原设置...");
    Step("carry the settings over");
    if (keeper.Restore()) Pause(500);
  }

  // 16. Shortcuts, as chosen.
  CreateShortcuts(dir);
}

void frmInstl::StopRunningApplication() {
  if (!services_.IsProcessRunning(kApplication)) return;
  services_.ShowMessage(form_->Window(),
                        "安装程序检测到您的 Tarvix 正在运行。\r\n"
                        "为了安装进程的顺利进行，请先手动关闭 Tarvix。\r\n"
                        "若您不手动关闭 Tarvix，安装程序将在您点击“确定”后强制结束 Tarvix。",
                        message_box::kOk | message_box::kIconExclamation, "Tarvix 正在运行");
  ThrowIfClosed();
  // The user may have closed it meanwhile.
  if (services_.IsProcessRunning(kApplication)) {
    services_.RunCommand("taskkill /f /im Tarvix.exe", CommandWindow::kHidden);
  }
}

void frmInstl::CreateShortcuts(const std::string& dir) {
  const bool desktop = swiOpt_[0]->Checked();
  const bool startMenu = swiOpt_[1]->Checked();
  if (!desktop && !startMenu) return;
  Progress("正在创建快捷方式...");
  Step("create the shortcuts");
  const std::string application = dir + kApplication;
  if (desktop) {
    services_.MakeShortcut("Tarvix", application, dir, kApplication, "", "", "启动 Tarvix", "");
  }
  if (startMenu) {
    const std::string folder = services_.GetSpecialFolder(kCsidlCommonPrograms) + kStartMenuFolder;
    if (!services_.FolderExists(folder + "\\")) services_.CreateFolder(folder + "\\");
    Pause(100);
    services_.MakeShortcut("Tarvix", application, dir, kApplication, "", "", "启动 Tarvix", folder);
    services_.MakeShortcut("卸载 Tarvix", dir + kUninstaller, dir, kUninstaller, "", "", "卸载 Tarvix", folder);
  }
  Pause(100);
}

void frmInstl::FinishInstallation() {
  GoToStep(4);
  pngCtrl_[0]->SetEnabled(true);
  btnUnl_->Caption(installer_text::kFinish);
  Step("tell the shell");
  services_.NotifyShellAssocChanged();
  StepsDone();
  outcome_ = "installed";
  log_.Line("installation done");
}

void frmInstl::Recover(SettingsKeeper& keeper) {
  const std::string dir = InstallDir();
  // Each undo is tried on its own: one that fails must not keep the others from running.
  const auto attempt = [](auto&& undo) {
    try {
      undo();
    } catch (const std::exception&) {
    }
  };
  if (!dirExistedBefore_) {
    log_.Line("recovery: removing " + dir + ", which this run created");
    attempt([&] {
      if (services_.FolderExists(dir)) folderRemoval_ = services_.RemoveFolder(dir);
    });
    return;
  }
  log_.Line("recovery: " + dir + " held an installation before and stays; putting back the settings files set aside");
  attempt([&] { keeper.PutBack(); });
  if (wroteTemporaryFiles_) {
    log_.Line("recovery: deleting the temporary files");
    for (const PayloadFile& payload : kPayloadFiles) {
      attempt([&] {
        if (services_.FileExists(dir + payload.file)) services_.RemoveFile(dir + payload.file);
      });
    }
    wroteTemporaryFiles_ = false;
  }
}

}  // namespace tarvix
