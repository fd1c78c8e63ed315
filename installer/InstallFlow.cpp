#include "InstallFlow.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "AppProcess.h"
#include "DockFavorites.h"
#include "MachineRoot.h"
#include "MessageLog.h"
#include "PrivilegedRun.h"

namespace {

constexpr const char* kToolLogName = "install_talvane log.txt";

std::string DesktopPath(const std::string& home, const char* name) {
  return home + (home.empty() || home.back() != '/' ? "/" : "") + "Desktop/" + name;
}

}  // namespace

InstallFlow::InstallFlow(InstallerHost& host, std::string support, std::string home, std::string preferences,
                         std::string applications)
    : host_(host),
      support_(std::move(support)),
      home_(std::move(home)),
      preferences_(std::move(preferences)),
      applications_(std::move(applications)),
      creator_(kTalvaneCreator) {
  SetErrorFilePath(home_.c_str());
}

void InstallFlow::SetEdition(bool isTalvane) {
  isTalvane_ = isTalvane;
  appName_ = isTalvane ? "Talvane" : "Kestrane";
  creator_ = isTalvane ? kTalvaneCreator : kKestraneCreator;
}

std::string InstallFlow::InstallerLogName() const {
  return isTalvane_ ? "Talvane Install Log.txt" : "Kestrane Install Log.txt";
}

std::string InstallFlow::DoneFilePath() const { return home_ + "/.talvane_installer_done"; }

std::string InstallFlow::InstalledApp() const { return "/Applications/" + appName_ + "/" + appName_ + ".app"; }

void InstallFlow::EnableInstallLog() { saveLogAlways_ = !saveLogAlways_; }

void InstallFlow::Start(bool uninstall) {
  if (!MessageLogBytes().empty()) AddToMessageLog("---");
  // A flow still waiting is given up, and whatever result an earlier tool
  // left is never taken for this one's.
  StopWait();
  doneFileResult_ = -1;
  RemoveDoneFile();
  host_.SetButtonsEnabled(false);
  host_.StartTimer(true, 40.0, false);
  RemoveLogFiles();
  uninstallInProgress_ = uninstall;
  if (!uninstall) LogLine("Starting install of %s", appName_.c_str());
  step_ = Step::start;
  host_.StartTimer(false, 0.1, false);
}

void InstallFlow::Wait(Step step, int polls, double seconds) {
  waitTimeoutCount_ = polls;
  step_ = step;
  host_.StartTimer(false, seconds, true);
}

void InstallFlow::StopWait() {
  if (step_ != Step::none) host_.StopTimer(false);
  step_ = Step::none;
}

void InstallFlow::Fire(bool reenableTimer) {
  if (reenableTimer) {
    host_.SetButtonsEnabled(true);
    return;
  }
  switch (step_) {
    case Step::none: break;
    case Step::start:
      step_ = Step::none;
      InstallAfterTalvaneQuits();
      break;
    case Step::quitWait: WaitForTalvaneToQuit(); break;
    case Step::toolWait: WaitForBGInstaller(); break;
    case Step::dockWait: WaitForDockToQuit(); break;
    case Step::launchWait: WaitForTalvaneToBeRunning(); break;
  }
}

void InstallFlow::InstallAfterTalvaneQuits() {
  if (!FindAppProcess(nullptr, creator_)) {
    Ci();
    return;
  }
  AddToMessageLog("App is running, sending quit event.");
  SendQuitEventToCreator(creator_);
  std::string text = host_.Text("kWaitingForTalvaneToQuit");
  if (const std::size_t at = text.find("^0"); at != std::string::npos) text.replace(at, 2, appName_);
  host_.SetInstructions(text);
  Wait(Step::quitWait, 100, 0.1);
}

void InstallFlow::WaitForTalvaneToQuit() {
  if (!FindAppProcess(nullptr, creator_)) {
    StopWait();
    host_.SetInstructions("");
    Ci();
    return;
  }
  if (--waitTimeoutCount_ <= 0) {
    StopWait();
    host_.ShowSheet("kTLVDidntQuit", "kPleaseQuitTLVAndTryAgain", appName_, false);
    host_.SetInstructions("");
    host_.SetButtonsEnabled(true);
  }
}

void InstallFlow::Ci() {
  const std::string tool = support_ + "/install_talvane";
  const std::string source = MacPathFromHostPath(support_ + "/" + appName_);
  const std::string home = MacPathFromHostPath(home_);
  const char* options = saveLogAlways_ ? "vs" : "v";
  RemoveInstallFiles();
  std::int32_t result;
  if (!uninstallInProgress_) {
    AddToMessageLog("Running install helper...");
    result = RunInstallHelper(appName_.c_str(), home.c_str(), tool.c_str(), source.c_str(), options);
    LogLine("ci: result from RunInstallHelper = %d.", result);
  } else {
    AddToMessageLog("Running uninstall helper...");
    result = RunHelperToUninstall(appName_.c_str(), home.c_str(), tool.c_str(), source.c_str(), options);
    LogLine("ci: result from RunHelperToUninstall = %d.", result);
  }
  switch (result) {
    case 0: Wait(Step::toolWait, 200, 0.1); return;
    case 1:
      if (!uninstallInProgress_) installerError_ = 1;
      host_.ShowSheet(uninstallInProgress_ ? "kCantFindHelperAppUninstall" : "kCantFindHelperAppInstall", "", "",
                      false);
      break;
    case 2:
      if (!uninstallInProgress_) AddToMessageLog("User cancelled running install helper.");
      break;
    case 3:
      if (!uninstallInProgress_) installerError_ = 1;
      if (uninstallInProgress_)
        host_.ShowSheet("kCouldntRunUninstallHelper", "kCouldntRunUninstallHelperExp", "", false);
      else
        host_.ShowSheet("kCouldntRunInstallHelper", "kCouldntRunInstallHelperExp", "", false);
      break;
    default: LogLine("RunInstallHelper returned %d.", result); break;
  }
  host_.SetButtonsEnabled(true);
}

bool InstallFlow::DoneFileExists() {
  const std::string path = DoneFilePath();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  // A done file that can't be read whole is a failure, never an earlier result.
  doneFileResult_ = -1;
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return true;
  std::uint32_t raw = 0;
  const ssize_t got = read(fd, &raw, sizeof raw);
  if (got == static_cast<ssize_t>(sizeof raw)) {
    doneFileResult_ = static_cast<std::int32_t>(ntohl(raw));
    LogLine("bg installer is done, result code = %ld", static_cast<long>(doneFileResult_));
  } else {
    LogLine("doneFileExists; ERROR reading bg installer result code, actBytes = %ld, errno = %d", static_cast<long>(got),
            errno);
  }
  close(fd);
  return true;
}

void InstallFlow::RemoveDoneFile() {
  const std::string path = DoneFilePath();
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && unlink(path.c_str()) != 0)
    LogLine("removeDoneFile: ERROR removing '.talvane_installer_done' done file, err = %d, path = '%s'", errno,
            path.c_str());
}

void InstallFlow::WaitForBGInstaller() {
  if (DoneFileExists()) {
    StopWait();
    RemoveDoneFile();
    if (doneFileResult_ != 0)
      host_.ShowSheet("kBGInstallerError", "kSendInstallerLog", InstallerLogName(), false);
    else
      Cci();
    return;
  }
  if (--waitTimeoutCount_ <= 0) {
    StopWait();
    host_.ShowSheet("kInstallHelperDidntFinish", "kInstallHelperDidntFinishExp", "", false);
    installerError_ = 1;
    AddToMessageLog("waitForBGInstaller: timed out waiting for installer helper to finish");
    host_.SetButtonsEnabled(true);
  }
}

void InstallFlow::Cci() {
  AddToMessageLog(uninstallInProgress_ ? "Removing app from dock..." : "Adding app to dock...");
  QuitDock();
}

void InstallFlow::QuitDock() {
  ProcessSerialNumber dock;
  if (!IsDockRunning(&dock)) {
    AddToMessageLog("Dock is not running, proceed directly to update dock prefs,");
    UpdateTLVInDockPrefs();
    return;
  }
  (void)QuitProcess(&dock);
  Wait(Step::dockWait, 300, 0.01);
}

void InstallFlow::WaitForDockToQuit() {
  if (!IsDockRunning(nullptr)) {
    AddToMessageLog(uninstallInProgress_ ? "Dock has quit, remove our app from the dock."
                                         : "Dock has quit, add our app to the dock.");
    StopWait();
    UpdateTLVInDockPrefs();
    return;
  }
  if (--waitTimeoutCount_ <= 0) {
    StopWait();
    ShowInstallComplete();
  }
}

void InstallFlow::UpdateTLVInDockPrefs() {
  UpdateAppInDockFavorites(preferences_, appName_, uninstallInProgress_);
  if (uninstallInProgress_)
    RemoveDesktopEntry(applications_, appName_);
  else
    (void)WriteDesktopEntry(applications_, appName_,
                            MachinePath((InstalledApp() + "/Contents/MacOS/" + appName_).c_str()));
  // The desktop reads its favourites anew by itself: nothing to start again.
  AddToMessageLog("Telling Dock to activate...");
  ShowInstallComplete();
}

void InstallFlow::ShowInstallComplete() {
  AddToMessageLog(uninstallInProgress_ ? "Uninstall is complete, show completion sheet."
                                       : "Install is complete, show completion sheet.");
  if (saveLogAlways_ || installerError_ != 0) WriteLog();
  host_.ShowSheet(uninstallInProgress_ ? "kUninstallComplete" : "kInstallationComplete", "", "", true);
}

void InstallFlow::CompletionSheetDone() {
  host_.SetButtonsEnabled(true);
  if (uninstallInProgress_) {
    AddToMessageLog("User clicked OK, time to quit installer.");
    host_.Terminate();
    return;
  }
  AddToMessageLog("User clicked OK, launch the app.");
  (void)host_.OpenApplication(MachinePath(InstalledApp().c_str()));
  LogLine("Bringing %s to the front...", appName_.c_str());
  Wait(Step::launchWait, 50, 0.1);
}

void InstallFlow::WaitForTalvaneToBeRunning() {
  ProcessSerialNumber psn;
  if (FindAppProcess(&psn, creator_)) {
    (void)SetFrontProcess(&psn);
    AddToMessageLog("App is running, quitting installer.");
    StopWait();
    host_.Terminate();
    return;
  }
  if (--waitTimeoutCount_ <= 0) {
    installerError_ = 1;
    AddToMessageLog("Timed out waiting for app to launch, quitting installer.");
    StopWait();
    host_.Terminate();
  }
}

void InstallFlow::WillTerminate() {
  if (installerError_ != 0 || saveLogAlways_) WriteLog();
}

void InstallFlow::WriteLog() {
  if (!bgInstallLogAppended_) {
    AppendBGInstallLog();
    bgInstallLogAppended_ = true;
  }
  WriteMessageLog(home_.c_str(), InstallerLogName().c_str());
}

void InstallFlow::AppendBGInstallLog() {
  struct stat st;
  if (stat(home_.c_str(), &st) != 0)
    LogLine("appendBGInstallLog: Error %d getting stat info for user home folder at path '%s", errno, home_.c_str());
  const std::string path = DesktopPath(home_, kToolLogName);
  if (lstat(path.c_str(), &st) == 0) {
    AddToMessageLog("--- BG INSTALL LOG ---");
    AppendFileToMessageLog(path.c_str());
    unlink(path.c_str());
  } else {
    AddToMessageLog("--> BG install log does not exist.");
  }
}

void InstallFlow::RemoveInstallFiles() {
  struct stat st;
  if (stat(home_.c_str(), &st) != 0)
    LogLine("removeInstallFiles: Error getting stat info for user home folder at path '%s", home_.c_str());
  unlink(DesktopPath(home_, InstallerLogName().c_str()).c_str());
  unlink(DesktopPath(home_, kToolLogName).c_str());
}

void InstallFlow::RemoveLogFiles() {
  for (const std::string& name : {InstallerLogName(), std::string(kToolLogName)}) {
    const std::string path = home_ + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && unlink(path.c_str()) != 0)
      LogLine("removeLogFiles: ERROR removing installer file, err = %d, path = '%s'", errno, path.c_str());
  }
}
