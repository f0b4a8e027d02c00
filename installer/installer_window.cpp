// frmInstl: building the window, the start-up with its two launch modes, and the main button's
// Next / Install / Finish actions.
#include "installer/installer_window.h"

#include <installer_form.h>

#include <stdexcept>

#include "installer/destination.h"
#include "installer/settings.h"
#include "installer/version.h"
#include "platform/form_data.h"

namespace tarvix {
namespace {

using namespace installer_text;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

template <typename T>
T* Need(Form& form, const char* name, int32_t index = -1) {
  T* control = form.FindControlAs<T>(name, index);
  if (control == nullptr) {
    throw std::runtime_error(std::string("the installer window has no ") + name +
                             (index >= 0 ? "(" + std::to_string(index) + ")" : std::string()));
  }
  return control;
}

std::unique_ptr<Form> BuildInstallerForm() {
  RegisterInstallerControlClasses();
  const std::span<const uint8_t> data = InstallerFormData();
  ControlRecord record;
  std::string error;
  if (!DecodeFormData(data.data(), data.size(), record, &error)) {
    throw std::runtime_error("the installer window's stored data cannot be read: " + error);
  }
  std::unique_ptr<Form> form = Form::FromFormData(record);
  if (!form) throw std::runtime_error("the installer window cannot be built");
  return form;
}

}  // namespace

void RegisterInstallerControlClasses() {
  RegisterPngImageClass();
  RegisterButtonClass();
  RegisterSwitchClass();
}

LaunchMode ReadLaunchMode(const std::string& commandLine) {
  LaunchMode mode;
  const std::size_t separator = commandLine.find("@@");
  if (commandLine.empty() || separator == std::string::npos) return mode;
  const std::string field0 = commandLine.substr(0, separator);
  // Characters 2 and 3 are ":\" and the last one is "\"; a field too short for the test fails it.
  if (field0.size() < 3 || field0.compare(1, 2, ":\\") != 0 || field0.back() != '\\') return mode;
  // A quote or a control character would change what the commands built from the folder do.
  if (!HoldsOnlyPathCharacters(field0)) return mode;
  const std::size_t field1Start = separator + 2;
  const std::size_t field1End = commandLine.find("@@", field1Start);
  mode.update = true;
  mode.installDir = field0;
  mode.relaunchCommand = commandLine.substr(field1Start, field1End == std::string::npos ? std::string::npos
                                                                                        : field1End - field1Start);
  return mode;
}

frmInstl::frmInstl(ISystemServices& services)
    : log_(services), loggedServices_(services, log_), services_(loggedServices_), form_(BuildInstallerForm()) {
  Form& form = *form_;
  lblCap_ = Need<Label>(form, "lblCap");
  lblDir_ = Need<Label>(form, "lblDir");
  lblSpace_ = Need<Label>(form, "lblSpace");
  lblPro_ = Need<Label>(form, "lblPro");
  for (int32_t i = 0; i < 12; ++i) lblShow_[i] = Need<Label>(form, "lblShow", i);
  for (int32_t i = 0; i < 5; ++i) {
    lblStep_[i] = Need<Label>(form, "lblStep", i);
    picFrm_[i] = Need<Panel>(form, "picFrm", i);
  }
  picSel_ = Need<Panel>(form, "picSel");
  tmrSel_ = Need<Timer>(form, "tmrSel");
  btnUnl_ = Need<ucBtn>(form, "btnUnl");
  btnSel_ = Need<ucBtn>(form, "btnSel");
  for (int32_t i = 0; i < 3; ++i) swiOpt_[i] = Need<ucSwitch>(form, "swiOpt", i);
  swiRun_ = Need<ucSwitch>(form, "swiRun");
  pngLogo_ = Need<PngImage>(form, "pngLogo");
  for (int32_t i = 0; i < 2; ++i) pngCtrl_[i] = Need<PngImage>(form, "pngCtrl", i);

  form.Load = [this] { Form_Load(); };
  form.Unload = [this] {
    ended_ = true;
    log_.Line("end: " + outcome_ + " (exit code " + std::to_string(exitCode_) + ")");
    shadow_.reset();
    if (ProgramEnded) {
      const auto ended = ProgramEnded;
      ended();
    }
  };
  // The window closes when the system asks (Alt+F4) only while nothing is being installed: the
  // title bar's close button is disabled then as well.
  form.QueryUnload = [this] { return !installing_; };
  btnUnl_->Click = [this] { btnUnl_Click(); };
  btnSel_->Click = [this] { btnSel_Click(); };
  WireFrame();
}

frmInstl::~frmInstl() {
  // The window's handlers point here: the window goes first.
  if (form_) {
    form_->Unload = nullptr;
    form_->Close();
    form_.reset();
  }
}

void frmInstl::Show() {
  if (!ended_) form_->Show();
}

std::string frmInstl::InstallDir() const { return lblDir_->Caption(); }
bool frmInstl::SpaceShort() const { return Contains(lblSpace_->Caption(), kShortMark); }
bool frmInstl::UpdateMode() const { return Contains(lblCap_->Caption(), kUpdateMark); }
void frmInstl::ShowPage(int32_t index) { picFrm_[index]->ZOrder(0); }

void frmInstl::GoToStep(int32_t index) {
  stepIndex_ = index;
  ShowPage(index);
  SlideStepBar(index);
}

void frmInstl::EndProgram() {
  if (ended_) return;
  form_->Close();
  ended_ = true;
}

// ---- Start-up.

void frmInstl::Form_Load() {
  // 1. One installer at a time: a second copy ends at once, silently.
  if (services_.AnotherInstanceRunning()) {
    EndProgram();
    return;
  }
  // The log starts here: a second copy, which ends above, leaves the running one's log alone.
  log_.Start();
  log_.Line(std::string("Tarvix setup ") + TARVIX_VERSION_TEXT + " (" + std::to_string(sizeof(void*) * 8) +
            "-bit)");
  // 2. The title sits in the middle of the 480-twip band.
  lblCap_->SetTop((480 - lblCap_->Height()) / 2);
  // 3. The soft shadow under the borderless window.
  shadow_ = std::make_unique<cShadow>();
  shadow_->SetTransparency(120);
  shadow_->SetDepth(10);
  shadow_->Shadow(*form_);
  // 4. The launch mode.
  const std::string commandLine = services_.CommandLineText();
  log_.Line("command line: " + commandLine);
  const LaunchMode mode = ReadLaunchMode(commandLine);
  if (mode.update) {
    StartUpdate(mode.installDir, mode.relaunchCommand);
  } else {
    StartNormal();
  }
}

void frmInstl::StartUpdate(const std::string& installDir, const std::string& relaunchCommand) {
  log_.Line("launch mode: update");
  log_.Line("destination: " + installDir);
  log_.Line("relaunch command: " + relaunchCommand);
  form_->Hide();
  if (Contains(services_.DiskSpaceText(installDir, kRequiredSpaceMb), kShortMark)) {
    outcome_ = "update refused: less than " + std::to_string(kRequiredSpaceMb) + " MB free on the drive of " + installDir;
    services_.ShowMessage(form_->Window(), "您的磁盘空间不足，无法完成此次更新！",
                          message_box::kOk | message_box::kIconExclamation, "磁盘空间不足");
    try {
      services_.RunCommand(relaunchCommand, CommandWindow::kNormal);
    } catch (const ServiceFailure&) {
      // The relaunch is not checked: the program ends all the same.
    }
    EndProgram();
    return;
  }
  lblDir_->SetCaption(installDir);
  // No shortcuts in an update; the settings are kept when both files are there.
  swiOpt_[0]->Checked(false);
  swiOpt_[1]->Checked(false);
  if (SettingsFilesPresent(services_, installDir)) {
    swiOpt_[2]->SetVisible(true);
    swiOpt_[2]->Checked(true);
  }
  lblCap_->SetCaption("更新 Tarvix");
  lblShow_[6]->SetCaption("Tarvix 已完成更新");
  lblShow_[7]->SetCaption("点击“完成”结束更新");
  btnUnl_->Caption(kInstall);
  // The window appears on the installing page: no other page may be in front for its first frame.
  stepIndex_ = 3;
  ShowPage(3);
  form_->Show();
  if (ended_) return;
  btnUnl_Click();
}

void frmInstl::StartNormal() {
  stepIndex_ = 0;
  ShowPage(0);
  const bool wow64 = services_.FolderExists(services_.EnvironmentVariable("Windir") + "\\SysWOW64\\");
  const std::string dir = wow64 ? "C:\\Program Files (x86)\\Tarvix\\" : "C:\\Program Files\\Tarvix\\";
  log_.Line("launch mode: wizard");
  log_.Line("destination (default): " + dir);
  lblDir_->SetCaption(dir);
  lblDir_->SetToolTipText(dir);
  lblSpace_->SetCaption(services_.DiskSpaceText(dir, kRequiredSpaceMb));
  pngLogo_->Opacity(0);
  pngLogo_->FadeInOut(100, 3);
}

// ---- The main button.

void frmInstl::btnUnl_Click() {
  if (ended_) return;
  const std::string caption = btnUnl_->Caption();
  if (caption == kNext) {
    NextPage();
  } else if (caption == kInstall) {
    RunInstallSequence();
  } else if (caption == kFinish) {
    FinishAction();
  }
}

void frmInstl::NextPage() {
  if (SpaceShort() && stepIndex_ == 1) {
    services_.Beep();
    return;
  }
  GoToStep(stepIndex_ + 1);
  if (stepIndex_ == 2) {
    btnUnl_->Caption(kInstall);
    if (SettingsFilesPresent(services_, InstallDir())) {
      lblShow_[10]->SetVisible(true);
      swiOpt_[2]->SetVisible(true);
    }
  }
}

void frmInstl::FinishAction() {
  const std::string dir = InstallDir();
  const std::string application = dir + "Tarvix.exe";
  outcome_ = "installed";
  try {
    if (services_.FileExists(application) && swiRun_->Checked()) {
      services_.RunProgram(application, "", CommandWindow::kNormal);
      outcome_ = "installed; Tarvix started";
    }
  } catch (const ServiceFailure&) {
    outcome_ = "installed; Tarvix could not be started";
    services_.ShowMessage(form_->Window(), "无法启动 Tarvix，请稍后手动运行。\r\n" + application,
                          message_box::kOk | message_box::kIconExclamation, "Tarvix");
    if (ended_) return;
  }
  if (!UpdateMode()) {
    EndProgram();
    return;
  }
  // The installer's own file goes once it has ended: the hidden command must get there after
  // the program has let go of it, so the window closes (and the program winds down) before the
  // command starts rather than after.
  const ProgramLocation self = services_.Location();
  EndProgram();
  try {
    services_.RunCommand(DeleteFileCommand(WithFinalBackslash(self.folder) + self.fileTitle + ".exe"),
                         CommandWindow::kHidden);
  } catch (const ServiceFailure&) {
    // Not started: the file stays, as when the command runs too early.
  }
}

// ---- The folder button.

void frmInstl::btnSel_Click() {
  if (ended_) return;
  const std::optional<PickedDestination> picked = PickDestination(services_, form_->Window());
  if (!picked || ended_) return;
  log_.Line("destination chosen: " + picked->installDir);
  lblDir_->SetCaption(picked->installDir);
  lblDir_->SetToolTipText(picked->installDir);
  lblSpace_->SetCaption(picked->spaceText);
}

}  // namespace tarvix
