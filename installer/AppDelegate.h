// TalvaneInstaller's application delegate: its main window (the nib
// "MainMenu"), menus, start-up for the edition carried, the host of the
// install flow, and the read-me window. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "ButtonHelp.h"
#include "CarbonEvents.h"
#include "Controls.h"
#include "InstallFlow.h"
#include "MacWindows.h"
#include "Menus.h"
#include "ReadMeWindow.h"
#include "TrackingAreas.h"

class AppDelegate;

// The Install and Uninstall buttons: each tells the delegate, when the mouse
// comes into it, which instructions to show.
class CursorButton {
 public:
  CursorButton() = default;
  ~CursorButton();
  CursorButton(const CursorButton&) = delete;
  CursorButton& operator=(const CursorButton&) = delete;

  // Takes the nib's button once it is made: createTrackingArea.
  void awakeFromNib(ControlRef button, AppDelegate* delegate);
  // The whole button, mouse entered and exited (a zero rectangle).
  void createTrackingArea();
  // The delegate shows the uninstall instructions for button 2, else the
  // install instructions.
  void mouseEntered();
  // The instructions stay as they are.
  void mouseExited() {}
  // Lets go of the button before its window goes.
  void release();

  ControlRef button = nullptr;  // the button in the window
  int whichButton = 0;          // 1 Install, 2 Uninstall

 private:
  static OSStatus HandleArea(EventHandlerCallRef, EventRef event, void* self);
  AppDelegate* delegate_ = nullptr;
  HIViewTrackingAreaRef area_ = nullptr;
  EventHandlerRef handler_ = nullptr;
};

class AppDelegate : public InstallerHost {
 public:
  // Loads the main nib: the window and the menus. `sharedSupport` is the
  // installer's SharedSupport folder, `home` the user's home (host paths),
  // `installerInfoPlist` the installer's own Info.plist.
  AppDelegate(std::string sharedSupport, std::string home, std::string installerInfoPlist);
  ~AppDelegate() override;
  AppDelegate(const AppDelegate&) = delete;
  AppDelegate& operator=(const AppDelegate&) = delete;

  // The start-up sequence: paths, the edition, titles, tool tips and the
  // install instructions.
  void applicationDidFinishLaunching();
  // Writes the message log when an error was met or the log switch is on.
  void applicationWillTerminate();
  void getAppNameAndVersion();
  void showInstallerVersion();
  void removeExtraMenuItems();
  void setupButtonNames();
  void setupToolTips();
  // The instructions field from showWhichHelp: 0 none, 2 uninstall, else install.
  void setInstallHelp();
  // Opens the read-me window, or brings it to the front.
  void showVersionHistory();

  int showWhichHelp = 0;  // which instructions the field shows
  bool Done() const { return done_; }
  WindowRef window() const { return window_; }
  InstallFlow& flow() { return flow_; }
  ButtonHelp& buttonHelp() { return *buttonHelp_; }
  ReadMeWindow* readMeWindow() const { return readMeWindow_.get(); }
  const CursorButton& installButton() const { return installButton_; }
  const CursorButton& uninstallButton() const { return uninstallButton_; }
  ControlRef productNameImage() const { return productNameImage_; }
  ControlRef taglineImage() const { return taglineImage_; }

  // InstallerHost
  void SetButtonsEnabled(bool enabled) override;
  void SetInstructions(const std::string& text) override;
  void ShowSheet(const std::string& messageKey, const std::string& explanationKey, const std::string& caret0,
                 bool completion) override;
  std::string Text(const std::string& key) override;
  void StartTimer(bool reenableTimer, double seconds, bool repeats) override;
  void StopTimer(bool reenableTimer) override;
  bool OpenApplication(const std::string& path) override;
  void Terminate() override;

 private:
  ControlRef Control(SInt32 id) const;
  void MakeMenus();
  static void FireReenable(EventLoopTimerRef, void* self);
  static void FireWait(EventLoopTimerRef, void* self);
  static OSStatus HandleEvent(EventHandlerCallRef, EventRef event, void* self);

  std::string sharedSupportPath_;
  std::string userHomeFolderPath_;
  std::string installerInfoPlist_;
  InstallFlow flow_;
  ButtonHelp* buttonHelp_ = nullptr;
  WindowRef window_ = nullptr;
  CursorButton installButton_, uninstallButton_;
  ControlRef installLogEnable_ = nullptr, instructionsTextField_ = nullptr;
  ControlRef versionLabel_ = nullptr, installerTextField_ = nullptr;
  ControlRef productNameImage_ = nullptr, taglineImage_ = nullptr;  // the edition's pictures
  std::unique_ptr<ReadMeWindow> readMeWindow_;
  EventLoopTimerRef reenableTimer_ = nullptr, waitTimer_ = nullptr;
  EventHandlerRef windowHandler_ = nullptr, appHandler_ = nullptr;
  bool done_ = false;
};

// Menus and commands of the installer.
inline constexpr MenuID kInstallerAppMenuID = 128;
inline constexpr MenuID kInstallerFileMenuID = 129;
inline constexpr MenuID kInstallerEditMenuID = 130;
