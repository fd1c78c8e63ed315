// Plugs the companion's link into the program, the preferences window and
// the document hooks.
#include "AppHooks.h"
#include "AppInterfaces.h"
#include "PrefsWindow.h"
#include "Wendral.h"

namespace {

// The window's integer becomes a plain yes or no, so 0 gives false and 2 gives true; the result is
// dropped because this slot returns nothing.
void ReadConfigAgain(SInt16 how) { (void)ReadWendralConfig(how != 0); }
Boolean RunningForPrefs() { return IsWendralRunning(nullptr); }
void InstallForPrefs(Boolean explicitRequest) { InstallWendralIfAllowed(explicitRequest, false); }

}  // namespace

void InstallCompanion() {
  // Starts from the table already installed, so entries not assigned below survive the
  // InstallCompanionUI call.
  CompanionUI ui = Companion();
  ui.scheduleListWindow = ScheduleListHandlers();
  ui.initWendralLink = InitWendralLink;
  ui.wendralPeriodicTask = WendralPeriodicTask;
  ui.readWendralConfig = ReadConfigAgain;
  ui.noteWendralDocOpened = NoteWendralDocOpened;
  ui.noteWendralDocClosed = NoteWendralDocClosed;
  ui.getNextStartTime = GetNextStartTime;
  ui.updateNextStartTimes = UpdateNextStartTimes;
  ui.createScheduleListWindow = CreateScheduleListWindow;
  ui.showScheduleListWindow = ShowScheduleListWindow;
  ui.uninstallAll = UninstallAll;
  InstallCompanionUI(ui);

  // This record is built fresh, not read back first, so it carries no entries over from an earlier
  // one.
  PrefsWindowServices services;
  services.enableWendral = EnableWendral;
  services.disableWendral = DisableWendral;
  services.isWendralRunning = RunningForPrefs;
  services.installWendralIfAllowed = InstallForPrefs;
  SetPrefsWindowServices(services);

  AppHooks hooks = GetAppHooks();
  hooks.keepWendralDocInfo = KeepWendralDocInfo;
  hooks.noteWendralDocChanged = NoteWendralDocChanged;
  InstallAppHooks(hooks);

  // Must run before the next line reads the prompts: a copy taken earlier would lack the defaults
  // set here and would wipe them when written back.
  InstallCompanionPrompts();
  WendralPrompts prompts = GetWendralPrompts();
  if (prompts.refreshPrefsPage == nullptr) prompts.refreshPrefsPage = RefreshWendralPrefsPage;
  SetWendralPrompts(prompts);
}
