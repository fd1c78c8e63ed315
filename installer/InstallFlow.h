// The installer's install and uninstall flow: ask a running copy to quit, run
// the install tool as root, wait for its done file, update the Dock, show
// completion, open the installed application and quit. Every step runs on the
// main thread as a chain of timers that the host schedules and fires back
// through Fire().
#pragma once

#include <cstdint>
#include <string>

// What the flow asks of the window and the event loop it runs in.
class InstallerHost {
 public:
  virtual ~InstallerHost() = default;
  virtual void SetButtonsEnabled(bool enabled) = 0;
  virtual void SetInstructions(const std::string& text) = 0;
  // Shows a sheet with the text of `messageKey` and, when not empty, that of
  // `explanationKey`; "^0" in either becomes `caret0`. `completion` is the
  // completion sheet, whose OK calls CompletionSheetDone().
  virtual void ShowSheet(const std::string& messageKey, const std::string& explanationKey, const std::string& caret0,
                         bool completion) = 0;
  // The localized text of `key`.
  virtual std::string Text(const std::string& key) = 0;
  // Starts (replacing) or stops one of the two timers.
  virtual void StartTimer(bool reenableTimer, double seconds, bool repeats) = 0;
  virtual void StopTimer(bool reenableTimer) = 0;
  // Opens the installed application; false when it can't.
  virtual bool OpenApplication(const std::string& path) = 0;
  // Quits the installer (through its termination handler).
  virtual void Terminate() = 0;
};

class InstallFlow {
 public:
  // `support`: the SharedSupport folder; `home`: the home folder;
  // `preferences`: the home's preferences folder; `applications`: the home's
  // desktop-entry folder. All host paths.
  InstallFlow(InstallerHost& host, std::string support, std::string home, std::string preferences,
              std::string applications);

  void SetEdition(bool isTalvane);
  void DoInstall() { Start(false); }
  void DoUninstall() { Start(true); }
  void EnableInstallLog();
  bool SaveLogAlways() const { return saveLogAlways_; }
  // The host's timer fired.
  void Fire(bool reenableTimer);
  void CompletionSheetDone();
  // The termination handler: writes the message log when asked to.
  void WillTerminate();

  std::uint32_t InstallerError() const { return installerError_; }
  std::int32_t DoneFileResult() const { return doneFileResult_; }
  int WaitTimeoutCount() const { return waitTimeoutCount_; }
  const std::string& AppName() const { return appName_; }
  std::string InstallerLogName() const;
  std::string DoneFilePath() const;

 private:
  enum class Step { none, start, quitWait, toolWait, dockWait, launchWait };

  void Start(bool uninstall);
  void Wait(Step step, int polls, double seconds);
  void StopWait();
  void reenableButtons();
  void disableButtons();
  void reenableTimedOut();
  void startInstall();
  void installAfterTalvaneQuits();
  void waitForTalvaneToQuit();
  void ci();
  void waitForBGInstaller();
  bool doneFileExists();
  void removeDoneFile();
  void cci();
  void quitDock();
  void waitForDockToQuit();
  void updateTLVInDockPrefs();
  void relaunchDock();
  void showInstallComplete();
  void waitForTalvaneToBeRunning();
  void writeMessageLog();
  void appendBGInstallLog();
  void removeInstallFiles();
  void removeLogFiles();
  std::string InstalledApp() const;

  InstallerHost& host_;
  std::string support_, home_, preferences_, applications_;
  std::string appName_ = "Talvane";
  std::uint32_t creator_;
  bool isTalvane_ = true;
  bool saveLogAlways_ = false;
  bool uninstallInProgress_ = false;
  bool bgInstallLogAppended_ = false;
  Step step_ = Step::none;
  int waitTimeoutCount_ = 0;
  std::uint32_t installerError_ = 0;
  std::int32_t doneFileResult_ = -1;
};
