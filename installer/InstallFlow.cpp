/*
 * Runs an install or uninstall as a chain of short steps driven by the host's timer, so that the
 * main thread never blocks in a waiting loop. Start arms a first tick, and Fire sends each later
 * tick to the poll for the current step_. The order is: application quits, helper tool runs, its
 * done file appears, Dock quits, favourites change, completion sheet, application launches. Every
 * poll shares step_ and waitTimeoutCount_, so one wait runs at a time and must be stopped before
 * the next begins.
 */
#include "InstallFlow.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "AppProcess.h"
#include "CommandRunner.h"
#include "DockFavorites.h"
#include "MachineRoot.h"
#include "MessageLog.h"
#include "PrivilegedRun.h"

namespace {

constexpr const char* kToolLogName = "install_talvane log.txt";

// "/Users/me" and "/Users/me/" both give "/Users/me/Desktop/<name>".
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
  // This has to read the member, as the parameter of the same meaning was moved from above.
  SetErrorFilePath(home_.c_str());
}

// The name goes into the paths, logs and texts, and the creator into the process search, so this
// belongs before Start and not in the middle of a flow.
void InstallFlow::SetEdition(bool isTalvane) {
  isTalvane_ = isTalvane;
  appName_ = isTalvane ? "Talvane" : "Kestrane";
  creator_ = isTalvane ? kTalvaneCreator : kKestraneCreator;
}

std::string InstallFlow::InstallerLogName() const {
  return isTalvane_ ? "Talvane Install Log.txt" : "Kestrane Install Log.txt";
}

// Both editions use this one name, so a file left by either would be taken for the current tool's
// result if Start did not remove it.
std::string InstallFlow::DoneFilePath() const { return home_ + "/.talvane_installer_done"; }

std::string InstallFlow::InstalledApp() const { return "/Applications/" + appName_ + "/" + appName_ + ".app"; }

// Each call flips the switch, so two calls leave it as it was.
void InstallFlow::EnableInstallLog() { saveLogAlways_ = !saveLogAlways_; }

void InstallFlow::Start(bool uninstall) {
  if (!MessageLogBytes().empty()) AddToMessageLog("---");
  // A flow still waiting is given up, and whatever result an earlier tool
  // left is never taken for this one's.
  StopWait();
  // Any value but 0 counts as failure, so -1 holds until a result has really been read.
  doneFileResult_ = -1;
  removeDoneFile();
  disableButtons();
  // A separate one-shot timer gives the buttons back after 40 seconds, even if the flow is still
  // waiting by then.
  host_.StartTimer(true, 40.0, false);
  removeLogFiles();
  uninstallInProgress_ = uninstall;
  if (!uninstall) LogLine("Starting install of %s", appName_.c_str());
  // The step is set before its timer starts, since Fire goes by step_ alone. The short delay lets
  // Start return before the real work begins.
  step_ = Step::start;
  host_.StartTimer(false, 0.1, false);
}

// Polls times seconds is the time limit: 100 polls at 0.1 s give the application 10 seconds to
// quit. The timer repeats until StopWait.
void InstallFlow::Wait(Step step, int polls, double seconds) {
  waitTimeoutCount_ = polls;
  step_ = step;
  host_.StartTimer(false, seconds, true);
}

// Can be called at any time: with no step active it leaves the timer alone.
void InstallFlow::StopWait() {
  if (step_ != Step::none) host_.StopTimer(false);
  step_ = Step::none;
}

void InstallFlow::reenableButtons() { host_.SetButtonsEnabled(true); }

void InstallFlow::disableButtons() { host_.SetButtonsEnabled(false); }

void InstallFlow::reenableTimedOut() { reenableButtons(); }

void InstallFlow::startInstall() { installAfterTalvaneQuits(); }

void InstallFlow::Fire(bool reenableTimer) {
  if (reenableTimer) {
    reenableTimedOut();
    return;
  }
  switch (step_) {
    case Step::none: break;
    case Step::start:
      // The one-shot timer is spent, so the step is cleared first. Clearing it after startInstall
      // would wipe out the wait that startInstall may have begun.
      step_ = Step::none;
      startInstall();
      break;
    case Step::quitWait: waitForTalvaneToQuit(); break;
    case Step::toolWait: waitForBGInstaller(); break;
    case Step::dockWait: waitForDockToQuit(); break;
    case Step::launchWait: waitForTalvaneToBeRunning(); break;
  }
}

void InstallFlow::installAfterTalvaneQuits() {
  // With no running copy there is nothing to wait for, and the helper is started at once.
  if (!FindAppProcess(nullptr, creator_)) {
    ci();
    return;
  }
  AddToMessageLog("App is running, sending quit event.");
  SendQuitEventToCreator(creator_);
  std::string text = host_.Text("kWaitingForTalvaneToQuit");
  if (const std::size_t at = text.find("^0"); at != std::string::npos) text.replace(at, 2, appName_);
  host_.SetInstructions(text);
  Wait(Step::quitWait, 100, 0.1);
}

void InstallFlow::waitForTalvaneToQuit() {
  if (!FindAppProcess(nullptr, creator_)) {
    StopWait();
    host_.SetInstructions("");
    ci();
    return;
  }
  // The count drops before the test, so a count of 100 gives up on the 100th poll that still finds
  // the application.
  if (--waitTimeoutCount_ <= 0) {
    StopWait();
    host_.ShowSheet("kTLVDidntQuit", "kPleaseQuitTLVAndTryAgain", appName_, false);
    host_.SetInstructions("");
    reenableButtons();
  }
}

void InstallFlow::ci() {
  const std::string tool = support_ + "/install_talvane";
  // The helper gets the source and home folders as Mac paths, while the tool's own path stays a
  // host path.
  const std::string source = MacPathFromHostPath(support_ + "/" + appName_);
  const std::string home = MacPathFromHostPath(home_);
  const char* options = saveLogAlways_ ? "vs" : "v";
  // Logs of an earlier run go before the helper starts, so that appendBGInstallLog doesn't pick up
  // an old one.
  removeInstallFiles();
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
  // Zero means that the helper was started, not that it succeeded: the buttons stay off and its
  // done file is awaited for 200 x 0.1 = 20 seconds. Every other result ends the flow and falls
  // through to reenableButtons. Results 1 and 3 show a sheet, and on an install also set
  // installerError_, which makes the log be written at the end.
  switch (result) {
    case 0: Wait(Step::toolWait, 200, 0.1); return;
    case 1:
      if (!uninstallInProgress_) installerError_ = 1;
      host_.ShowSheet(uninstallInProgress_ ? "kCantFindHelperAppUninstall" : "kCantFindHelperAppInstall", "", "",
                      false);
      break;
    // Cancelling is the user's choice, so it brings no sheet and isn't recorded as an error.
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
  reenableButtons();
}

// True means that the tool has finished, well or badly; doneFileResult_ tells which. A link, a
// short file or a failed read gives true with -1, so the wait ends with the error sheet instead of
// running to its time limit.
bool InstallFlow::doneFileExists() {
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
    // The tool's result is four bytes, high byte first: 00 00 00 05 gives 5 and FF FF FF FF gives
    // -1.
    doneFileResult_ = static_cast<std::int32_t>(ntohl(raw));
    LogLine("bg installer is done, result code = %ld", static_cast<long>(doneFileResult_));
  } else {
    LogLine("doneFileExists; ERROR reading bg installer result code, actBytes = %ld, errno = %d", static_cast<long>(got),
            errno);
  }
  close(fd);
  return true;
}

void InstallFlow::removeDoneFile() {
  const std::string path = DoneFilePath();
  struct stat st;
  // lstat looks at the name itself, so a dangling link is removed as well, and a missing file
  // isn't logged as an error.
  if (lstat(path.c_str(), &st) == 0 && unlink(path.c_str()) != 0)
    LogLine("removeDoneFile: ERROR removing '.talvane_installer_done' done file, err = %d, path = '%s'", errno,
            path.c_str());
}

void InstallFlow::waitForBGInstaller() {
  if (doneFileExists()) {
    // The wait is stopped before cci, which may begin the Dock wait; stopping it afterwards would
    // cancel that new wait.
    StopWait();
    removeDoneFile();
    if (doneFileResult_ != 0)
      host_.ShowSheet("kBGInstallerError", "kSendInstallerLog", InstallerLogName(), false);
    else
      cci();
    return;
  }
  if (--waitTimeoutCount_ <= 0) {
    StopWait();
    host_.ShowSheet("kInstallHelperDidntFinish", "kInstallHelperDidntFinishExp", "", false);
    // Marks the run as failed, so WillTerminate writes the log even when the log switch is off.
    installerError_ = 1;
    AddToMessageLog("waitForBGInstaller: timed out waiting for installer helper to finish");
    reenableButtons();
  }
}

void InstallFlow::cci() {
  AddToMessageLog(uninstallInProgress_ ? "Removing app from dock..." : "Adding app to dock...");
  quitDock();
}

// The favourites are changed once the Dock is gone, or at once if it isn't running. The result of
// QuitProcess is ignored because the wait that follows shows whether the Dock went: 300 polls at
// 0.01 s, or 3 seconds.
void InstallFlow::quitDock() {
  ProcessSerialNumber dock;
  if (!IsDockRunning(&dock)) {
    AddToMessageLog("Dock is not running, proceed directly to update dock prefs,");
    updateTLVInDockPrefs();
    return;
  }
  (void)QuitProcess(&dock);
  Wait(Step::dockWait, 300, 0.01);
}

void InstallFlow::waitForDockToQuit() {
  if (!IsDockRunning(nullptr)) {
    AddToMessageLog(uninstallInProgress_ ? "Dock has quit, remove our app from the dock."
                                         : "Dock has quit, add our app to the dock.");
    StopWait();
    updateTLVInDockPrefs();
    return;
  }
  // A Dock that stays past the limit doesn't fail the run: the completion sheet is shown, with the
  // favourites and the desktop entry left as they were.
  if (--waitTimeoutCount_ <= 0) {
    StopWait();
    showInstallComplete();
  }
}

// Problems with the favourites or the desktop entry don't stop the flow, as the application itself
// is already installed or removed by now.
void InstallFlow::updateTLVInDockPrefs() {
  UpdateAppInDockFavorites(preferences_, appName_, uninstallInProgress_);
  if (uninstallInProgress_)
    RemoveDesktopEntry(applications_, appName_);
  else
    (void)WriteDesktopEntry(applications_, appName_,
                            MachinePath((InstalledApp() + "/Contents/MacOS/" + appName_).c_str()));
  relaunchDock();
  showInstallComplete();
}

void InstallFlow::relaunchDock() {
  AddToMessageLog("Telling Dock to activate...");
  // The desktop takes in the changed entries of the applications folder once
  // its database of them is brought up to date; where no desktop keeps one,
  // it reads the folder by itself and there is nothing to start again.
  CommandOptions options;
  options.stdoutPath = "/dev/null";
  options.stderrPath = "/dev/null";
  // Just -1 is taken to mean that there is no such command; any other exit status is passed over
  // without a log line.
  if (RunCommand({"update-desktop-database", "-q", applications_}, options) == -1)
    AddToMessageLog("relaunchDock: no desktop database to update, the desktop reads its entries itself.");
  StopWait();
}

void InstallFlow::showInstallComplete() {
  AddToMessageLog(uninstallInProgress_ ? "Uninstall is complete, show completion sheet."
                                       : "Install is complete, show completion sheet.");
  // Written before the sheet appears, so the log is already on disk while the user reads it.
  // WillTerminate writes it again with the lines added since.
  if (saveLogAlways_ || installerError_ != 0) writeMessageLog();
  host_.ShowSheet(uninstallInProgress_ ? "kUninstallComplete" : "kInstallationComplete", "", "", true);
}

// Uninstall ends here. Install opens the new application and polls up to 50 x 0.1 = 5 seconds for
// it; a failed launch isn't checked here but shows up as that wait running out.
void InstallFlow::CompletionSheetDone() {
  reenableButtons();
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

void InstallFlow::waitForTalvaneToBeRunning() {
  ProcessSerialNumber psn;
  if (FindAppProcess(&psn, creator_)) {
    (void)SetFrontProcess(&psn);
    AddToMessageLog("App is running, quitting installer.");
    StopWait();
    host_.Terminate();
    return;
  }
  if (--waitTimeoutCount_ <= 0) {
    // Set before Terminate, because WillTerminate decides by it whether to write the log.
    installerError_ = 1;
    AddToMessageLog("Timed out waiting for app to launch, quitting installer.");
    StopWait();
    host_.Terminate();
  }
}

void InstallFlow::WillTerminate() {
  if (installerError_ != 0 || saveLogAlways_) writeMessageLog();
}

void InstallFlow::writeMessageLog() {
  // The log may be written twice in a run, but the tool's log is deleted once taken in. Without
  // this flag the second pass would add a line saying that it does not exist.
  if (!bgInstallLogAppended_) {
    appendBGInstallLog();
    bgInstallLogAppended_ = true;
  }
  WriteMessageLog(home_.c_str(), InstallerLogName().c_str());
}

void InstallFlow::appendBGInstallLog() {
  struct stat st;
  if (stat(home_.c_str(), &st) != 0)
    LogLine("appendBGInstallLog: Error %d getting stat info for user home folder at path '%s", errno, home_.c_str());
  const std::string path = DesktopPath(home_, kToolLogName);
  // The tool's log is moved rather than copied: its text goes into the message log and the file
  // leaves the Desktop.
  if (lstat(path.c_str(), &st) == 0) {
    AddToMessageLog("--- BG INSTALL LOG ---");
    AppendFileToMessageLog(path.c_str());
    unlink(path.c_str());
  } else {
    AddToMessageLog("--> BG install log does not exist.");
  }
}

void InstallFlow::removeInstallFiles() {
  struct stat st;
  if (stat(home_.c_str(), &st) != 0)
    LogLine("removeInstallFiles: Error getting stat info for user home folder at path '%s", home_.c_str());
  // Results are ignored, since on a first run neither file is there.
  unlink(DesktopPath(home_, InstallerLogName().c_str()).c_str());
  unlink(DesktopPath(home_, kToolLogName).c_str());
}

// Clears the same two names as removeInstallFiles, but directly in the home folder instead of on
// the Desktop.
void InstallFlow::removeLogFiles() {
  for (const std::string& name : {InstallerLogName(), std::string(kToolLogName)}) {
    const std::string path = home_ + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && unlink(path.c_str()) != 0)
      LogLine("removeLogFiles: ERROR removing installer file, err = %d, path = '%s'", errno, path.c_str());
  }
}
