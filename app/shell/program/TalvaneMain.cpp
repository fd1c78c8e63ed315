// Start-up, the main loop with its heartbeat, the application's commands and
// shut-down.
#include "TalvaneMain.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "AEvent.h"
#include "AppGlobals.h"
#include "AppInterfaces.h"
#include "AppMenus.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "DenySleep.h"
#include "DialogHelpers.h"
#include "Dialogs.h"
#include "DocDefaults.h"
#include "DocWindows.h"
#include "EditConflict.h"
#include "DrawingUtils.h"
#include "FileM.h"
#include "Files.h"
#include "Gestalt.h"
#include "KPPrefsCore.h"
#include "ListedDocsOpen.h"
#include "LogRH.h"
#include "MPCopyQueue.h"
#include "MultipleItemsSearch.h"
#include "ProcessClock.h"
#include "QuickDraw.h"
#include "ShellAppHooks.h"
#include "Utility.h"
#include "WindowPositions.h"
#include "WindowsM.h"

ProcessIdentity gIdentity{};
// Quitting has two stages. QuitPending is the request, which MAIN_LOOP takes to the quit dialog
// when there is a run controller; quittingTime makes the loop close the windows and end. A window
// that refuses to close resets both.
Boolean quittingTime = false;
Boolean QuitPending = false;
// A set of bits, so code that raises one must clear only its own, as AppCommandHandler does with
// kSettingsDialogBusy.
UInt32 gBusyFlags = 0;

namespace {

constexpr SInt16 kStartupErrorStrings = 201;  // ErrorDlog 201: item 2 the system is too old
constexpr SInt16 kLowMemoryDialogID = 2004;
constexpr UInt32 kTempFileAge = 86400;        // seconds between two temp-folder cleans
constexpr UInt32 kTextEncodingMacRoman = 0;

// Shared by DoEvent and the updateWindow hook. Handlers receive it by reference, so an update
// drawn from a nested modal loop can change what they see.
EventRecord gEvent{};                  // the current event
Boolean gInDoEventOnce = false;        // DoEventOnce's re-entrancy
Boolean gBackground = false;           // suspended (a suspend came last)
SInt32 gPeriodicTicks = 0;             // 0.1-second ticks since the last once-a-second block
// Starts at 0, so the first once-a-second block of DoPeriodicTasks cleans the folder without
// waiting a day.
UInt32 gNextCleanTime = 0;             // seconds since 1904 of the next temp-folder clean
EventLoopTimerRef gPeriodicTimer = nullptr;
DialogRef gLowMemoryDialog = nullptr;

void PeriodicTaskSchedule(EventLoopTimerRef, void*) { DoPeriodicTasks(); }

// The hooks through which the document code reaches the application's
// registry, its documents and its waiting list.
Handle HookCopyDocumentList() { return CopyDocumentList(); }
OSErr HookOpenListedDocument(const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID) {
  OpenDocument(name, vRefNum, SInt32(dirID), false, false, 0, true);
  // The result of opening is judged by whether the document now has a window. Any failure,
  // whatever its cause, is reported as fnfErr.
  return FindOpenDocumentWindow(name, vRefNum, SInt32(dirID)) != nullptr ? noErr : fnfErr;
}
void HookQueueDocument(DocWinInfo* doc, UInt8 option1, UInt8 option2) {
  // Without a run controller entry the request is dropped.
  if (RunController().queueDocument) RunController().queueDocument(doc, option1, option2);
}

void InstallProgramHooks() {
  InstallShellAppHooks();
  // The shell's hooks are installed first and the whole table is then read back and extended.
  // Starting from an empty table here would lose them. The two Add calls come last and so can
  // replace entries set above.
  AppHooks hooks = GetAppHooks();
  hooks.copyDocumentList = HookCopyDocumentList;
  hooks.openListedDocument = HookOpenListedDocument;
  hooks.queueDocument = HookQueueDocument;
  // Scans handed to the root helper check their edit conflicts here.
  hooks.checkConflicts = CheckConflicts;
  AddMainLoopHooks(&hooks);
  AddProgramHooks(&hooks);
  InstallAppHooks(hooks);
}

// The preferences know the application by its resource file's location.
PrefsAppInfo ApplicationInfo() {
  PrefsAppInfo app{};
  const char name[] = "Talvane";
  // Builds a Pascal string: `name` takes 8 bytes with its terminating zero, so the length byte is
  // 7 and 7 characters are copied after it.
  app.appName[0] = sizeof name - 1;
  std::memcpy(app.appName + 1, name, sizeof name - 1);
  app.appDirID = UInt32(gAppFileLocation.dirID);
  app.appVolCreateDate = gAppFileLocation.volumeCreateDate;
  return app;
}

void DoMouseDown(const EventRecord& event) {
  WindowRef window = nullptr;
  const WindowPartCode part = FindWindow(event.where, &window);
  const bool scanning = DocumentWindows().scanInProgress && DocumentWindows().scanInProgress();
  // During a scan, a click in a window gets through only if that window shows the scan's progress;
  // others beep. The menu bar and clicks outside any window still reach the switch.
  if (scanning && part != inMenuBar && window != nullptr) {
    const DocWinInfo* doc = static_cast<const DocWinInfo*>(GetWindowRefConPtr(window));
    if (doc == nullptr || doc->windowKind != kScanProgressWindowKind) {
      SysBeep(5);
      return;
    }
  }
  switch (part) {
    case inMenuBar: DoMenuCommand(MenuSelect(event.where)); break;
    case inContent:
      (void)SetCurrentDocument(window);
      DoContentClick(window, event);
      break;
    case inDrag:
      (void)SetCurrentDocument(window);
      DragWindow(window, event.where, nullptr);
      WindowMovedByKind(window);
      break;
    case inGoAway: (void)DoCloseWindow(window); break;
    default: break;
  }
}

void DoActivate(const EventRecord& event) {
  WindowRef window = reinterpret_cast<WindowRef>(event.message);
  // Windows without a record attached are skipped. For the rest the current document must be set
  // first, because ActivateByKind is not told which window is meant. Bit 0 of the modifiers is 1
  // for activate and 0 for deactivate.
  if (window == nullptr || GetWindowRefConPtr(window) == nullptr) return;
  (void)SetCurrentDocument(window);
  ActivateByKind((event.modifiers & 1) != 0);
}

}  // namespace

// ---- start-up ------------------------------------------------------------------

void InitUID() {
  gIdentity.realUID = getuid();
  gIdentity.effectiveUID = geteuid();
  gIdentity.effectiveGID = getegid();
  gIdentity.savedEffectiveUID = geteuid();
  LogMessage(kLogClassProgress, "TalvaneMain:InitUID: Running on Intel, system version ^x1.", gSystemInfo.systemVersion);
  // The inherited file-creation mask stays: a mask of 0 would make every file
  // and folder created without an explicit mode writable by every user.
}

// A false return means the application must not go on to its main loop. The steps depend on their
// order: the log opens before the first message, and the hooks are in place before the parts that
// use them.
Boolean Initialize() {
  GetAppFileLocation();
  InitStandardModalFilter();
  ReadLoggingKeywords();
  InitDebugLog("talvaneApp.log", "Talvane 6.8.2");
  // Logged once the log is up: a line logged before it would be dropped.
  LogMessage(kLogClassProgress, "TalvaneMain:Initialize: App text encoding = ^1.", kTextEncodingMacRoman);
  CheckSystemFeatures();
  // The limit itself is refused: 0x103F stops the start, and 0x1040 is the first value let
  // through.
  if (gSystemInfo.systemVersion <= 0x103F) {
    (void)ErrorDlog(kStartupErrorStrings, 2);
    return false;
  }
  InitAppGlobals();
  // Must come before initRunControl below, which reads the installed table, adds a volume dialog
  // only if none is there, and installs the table again.
  InstallProgramHooks();
  gLowMemoryDialog = GetNewDialog(kLowMemoryDialogID, nullptr, reinterpret_cast<WindowRef>(-1));
  if (gLowMemoryDialog != nullptr) HideWindow(GetDialogWindow(gLowMemoryDialog));
  if (!SetUpMenuBar()) return false;
  SInt32 appearance = 0;
  if (Gestalt(gestaltAppearanceAttr, &appearance) != noErr) return false;
  // The headless toolkit draws every control in the appearance already: nothing to register.
  if (gSystemInfo.hasAppleEvents) InstallAppleEventHandlers();
  InitCursor();
  InitUID();
  // Entries of the interface tables may be null, here and in the steps below; a part that is not
  // supplied is skipped and the start goes on.
  if (RunController().initRunControl) RunController().initRunControl();
  LoadBusyCursors();
  if (gFeatures.dragMgr && DocumentWindows().installDragHandlers) DocumentWindows().installDragHandlers();
  UInt32 now = 0;
  GetDateTime(&now);
  // Without a Preferences folder the preferences stay beside the program,
  // never in the shared temp folder where other users could read them.
  KeepWindowPositionsInPrefs();
  InitPrefs(GetApplicationFolder().c_str(), ApplicationInfo(), now);
  RemoveAllNeverIndexFiles();
  if (DocumentWindows().openMainLogWindow) DocumentWindows().openMainLogWindow();
  AddMainLogMenuItem();
  if (gIdentity.effectiveUID == 0) {
    const UInt8 empty[1] = {0};
    PutLog(empty);
    LogMessageByNumberP(80, 0, 0, nullptr, nullptr, nullptr);
  }
  if (Companion().initWendralLink) Companion().initWendralLink();
  if (DocumentWindows().initStatus) DocumentWindows().initStatus();
  if (RunController().createWaitingListWindow) RunController().createWaitingListWindow();
  if (DocumentWindows().openScanWindow) DocumentWindows().openScanWindow();
  if (Companion().createScheduleListWindow) Companion().createScheduleListWindow();
  InitDenySleep();
  (void)OpenDocumentsAtLaunch();
  // Cleared at the very end, so a bit raised while opening the launch documents does not carry
  // over into the main loop.
  gBusyFlags = 0;
  return true;
}

// The order matters: the heartbeat is removed before the preferences are closed, since
// DoPeriodicTasks may save them, and the debug log stops last so that the messages above still
// reach it.
void CloseApp() {
  LogMessage(kLogClassProgress, "TalvaneMain:CloseApp: quitting RootHelper, ^k1", EventTickCount());
  if (RootHelperLink().quitRootHelper) RootHelperLink().quitRootHelper();
  if (gFeatures.dragMgr && DocumentWindows().removeDragHandlers) DocumentWindows().removeDragHandlers();
  RemoveMultipleItemsTempFiles();
  StopDenySleep();
  RemovePeriodicTasks();
  LogMessage(kLogClassProgress, "TalvaneMain:CloseApp: closing logs, ^k1", EventTickCount());
  if (DocumentWindows().closeMainLogWindow) DocumentWindows().closeMainLogWindow();
  SaveAndClosePrefs();
  StopDebugLog();
}

// ---- the main loop ---------------------------------------------------------------

void MAIN_LOOP() {
  if (SetupPeriodicTasks() != noErr) {
    // Without the heartbeat no run would ever start or finish, and no queued
    // event would be carried out: say so and quit rather than sit idle.
    (void)ErrorDlog(kStartupErrorStrings, 3);
    return;
  }
  UpdateMenus();
  // A quittingTime set during start-up is discarded here. QuitPending is left alone and is acted
  // on after the first pass.
  quittingTime = false;
  while (!quittingTime) {
    if (DoEvent()) UpdateMenus();
    // Skipped when quittingTime is already set, so a quit that has been decided does not ask
    // again. The dialog may set quittingTime, which the next test then sees in the same pass.
    if (!quittingTime && QuitPending) {
      LogMessage(kLogClassProgress, "TalvaneMain:MAIN_LOOP: 'QuitPending' is = 1, ^k1", EventTickCount());
      if (RunController().quitWhileRunningDialog) RunController().quitWhileRunningDialog();
      else quittingTime = true;  // no run controller: nothing can be running
    }
    if (quittingTime) {
      LogMessage(kLogClassProgress, "TalvaneMain:MAIN_LOOP: 'quittingTime' is = 1, closing windows, ^k1",
                 EventTickCount());
      // One window that stays open calls off the whole quit. QuitPending has to be cleared as
      // well, or the next pass would start the quit again, and the action planned for after the
      // run is dropped with it.
      if (!CloseAllWindows()) {
        quittingTime = false;
        QuitPending = false;
        if (RunController().clearPendingAfterRunAction) RunController().clearPendingAfterRunAction();
      }
    }
  }
}

Boolean DoEvent() {
  // The wait is in ticks of 1/60 second, so the main loop sleeps up to 2 seconds. Under
  // DoEventOnce it is 0, because the caller has work of its own to return to.
  const UInt32 sleep = gInDoEventOnce ? 0 : 120;
  const Boolean got = WaitNextEvent(everyEvent, &gEvent, sleep, nullptr);
  if (!got) return false;
  // A suspend or resume event has 1 in the top byte and the direction in bit 0. It is turned into
  // an activate event for the front window: 0x01000001 gives modifiers 1, activate, and 0x01000000
  // gives 0, deactivate. The modifiers must be taken before the message is overwritten with the
  // window.
  if (gEvent.what == osEvt && (gEvent.message >> 24) == 1) {
    gBackground = (gEvent.message & 1) == 0;
    WindowRef front = FrontWindow();
    if (front == nullptr) return true;  // dropped
    gEvent.what = activateEvt;
    gEvent.modifiers = UInt16(gEvent.message & 1);
    gEvent.message = reinterpret_cast<uintptr_t>(front);
  }
  if (IsDialogEvent(&gEvent)) {
    // Update and activate events carry their window in the message. For other events the message
    // holds something else, so the front window is used.
    const bool ownWindow = gEvent.what == updateEvt || gEvent.what == activateEvt;
    WindowRef window = ownWindow ? reinterpret_cast<WindowRef>(gEvent.message) : FrontWindow();
    SetPort(window);
    // Command keys are taken out before DialogSelect, which would treat them as typing, so menu
    // shortcuts work while a dialog is in front.
    if ((gEvent.what == keyDown || gEvent.what == autoKey) && (gEvent.modifiers & cmdKey) != 0) {
      DoCommandKey(char(gEvent.message & 0xFF), gEvent.modifiers, gEvent.what == autoKey);
    } else {
      DialogRef dialog = nullptr;
      DialogItemIndex item = 0;
      (void)DialogSelect(&gEvent, &dialog, &item);
    }
    return true;
  }
  switch (gEvent.what) {
    case mouseDown: DoMouseDown(gEvent); break;
    case keyDown:
    case autoKey:
      DoCommandKey(char(gEvent.message & 0xFF), gEvent.modifiers, gEvent.what == autoKey);
      break;
    case updateEvt: DoUpdate(gEvent); break;
    case activateEvt: DoActivate(gEvent); break;
    case kHighLevelEvent:
      if (gSystemInfo.hasAppleEvents) (void)AEProcessAppleEvent(&gEvent);
      break;
    default: break;
  }
  return true;
}

void DoUpdate(const EventRecord& event) {
  WindowRef window = reinterpret_cast<WindowRef>(event.message);
  // The window may have been closed after the event was queued, so the pointer is checked before
  // anything touches it.
  if (!IsValidWindowPtr(window)) return;
  GrafPtr savedPort = nullptr;
  GetPort(&savedPort);
  WindowRef savedWindow = gCurrentWindow;
  (void)SetCurrentDocument(window);
  SetPort(window);
  // Must be paired with EndUpdate. BeginUpdate also empties the window's update region; without it
  // the same update event would keep coming back.
  BeginUpdate(window);
  Rect bounds;
  EraseRect(GetPortBounds(window, &bounds));
  UpdateByKind();
  DrawControls(window);
  EndUpdate(window);
  // The window drawn may have closed the one that was current meanwhile.
  (void)SetCurrentDocument(IsValidWindowPtr(savedWindow) ? savedWindow : nullptr);
  SetPort(IsValidWindowPtr(savedPort) ? savedPort : nullptr);
}

void AddMainLoopHooks(AppHooks* hooks) {
  // Modal loops draw the other windows' updates as the main loop does; the
  // event becomes the current event.
  hooks->updateWindow = [](const EventRecord* event) {
    if (event == nullptr) return;
    gEvent = *event;
    DoUpdate(gEvent);
  };
}

void DoEventOnce() {
  // A handler started by DoEvent may end up here again. The nested call returns at once, so events
  // are not handled inside one another through this function.
  if (gInDoEventOnce) return;
  gInDoEventOnce = true;
  if (DoEvent()) UpdateMenus();
  gInDoEventOnce = false;
}

OSStatus SetupPeriodicTasks() {
  gPeriodicTicks = 0;
  // First fires after 2.0 seconds and then every 0.1. With the counter at 0, the tenth tick, and
  // so the first once-a-second block, falls about 2.9 seconds after installation.
  const OSStatus err = InstallEventLoopTimer(GetMainEventLoop(), 2.0, 0.1, NewEventLoopTimerUPP(PeriodicTaskSchedule),
                                             nullptr, &gPeriodicTimer);
  if (err != noErr)
    LogMessage(kLogClassError, "TalvaneMain:SetupPeriodicTasks: ERROR ^1 from 'InstallEventLoopTimer'!", err);
  return err;
}

void RemovePeriodicTasks() {
  if (gPeriodicTimer != nullptr) (void)RemoveEventLoopTimer(gPeriodicTimer);
  // Cleared so that a second call does nothing; both CloseApp and the test reset call this.
  gPeriodicTimer = nullptr;
}

void DoPeriodicTasks() {
  if (gPeriodicTicks < 0) gPeriodicTicks = 0;
  // Ticks 1 to 9 skip the block and the tenth enters it, so it runs about once a second, while
  // checkFileCopy at the end runs on each tick. The counter is reset before the tasks, so a tick
  // arriving from a nested event loop counts from 0 and does not enter the block again at once.
  if (++gPeriodicTicks > 9) {
    gPeriodicTicks = 0;
    if (gSystemInfo.hasAppleEvents) ProcessQueuedEvents();
    if (DocumentWindows().checkOpenDocuments) DocumentWindows().checkOpenDocuments();
    if (Companion().wendralPeriodicTask) Companion().wendralPeriodicTask();
    // Code that changes a preference only sets the flag; several changes within a second are thus
    // saved together.
    if (gPrefsChanged) SavePrefs();
    UInt32 now = 0;
    GetDateTime(&now);
    if (now > gNextCleanTime) {
      CleanTempFolder();
      // If the clean happens at second 1000, the next is due after second 87400.
      gNextCleanTime = now + kTempFileAge;
    }
  }
  if (RunController().checkFileCopy) RunController().checkFileCopy();
}

void DoCommandKey(char character, UInt16 modifiers, Boolean autoKey) {
  const bool scanning = DocumentWindows().scanInProgress && DocumentWindows().scanInProgress();
  // The modifiers are tested in a fixed order: Control wins over Command, and Command with Shift
  // is handled before plain Command. Command-Shift with a key other than L does nothing.
  if ((modifiers & controlKey) != 0) {
    DoControlKey(character);
    return;
  }
  if ((modifiers & cmdKey) != 0) {
    if ((modifiers & shiftKey) != 0) {
      if ((character == 'L' || character == 'l') && DocumentWindows().showLogWindow) DocumentWindows().showLogWindow();
      return;
    }
    // Stands before the scan test, so Command-period reaches the current window even during a
    // scan. A repeat from a held key fails this test and is swallowed by the next one.
    if (character == '.' && !autoKey) {
      KeyDownByKind(character, modifiers);
      return;
    }
    if (autoKey || scanning) return;
    // The cast through UInt8 keeps characters above 0x7F from being sign-extended: with a signed
    // char, 0x8E would otherwise become 0xFF8E.
    DoMenuCommand(MenuKeyWithModifiers(UInt16(UInt8(character)), modifiers));
    return;
  }
  if (gCurrentWindow != nullptr && !scanning) KeyDownByKind(character, modifiers);
  else SysBeep(1);
}

OSStatus AppCommandHandler(EventHandlerCallRef, EventRef event, void*) {
  HICommand command{};
  if (GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr, &command) !=
      noErr)
    return eventNotHandledErr;
  const DocumentWindowsUI& windows = DocumentWindows();
  const SettingsDialogsUI& dialogs = SettingsDialogs();
  // The three option dialogs hold back the deferred events while they are up.
  auto optionDialog = [&](Boolean (*dialog)(DocWinInfo*)) {
    if (dialog == nullptr) return;
    gBusyFlags |= kSettingsDialogBusy;
    const Boolean ok = dialog(gCurrentDoc);
    gBusyFlags &= ~kSettingsDialogBusy;
    if (ok) gCurrentDoc->docModified = 1;
  };
  switch (command.commandID) {
    case FourCC("abou"):
      if (dialogs.showAboutWindow) dialogs.showAboutWindow(0);
      return noErr;
    case FourCC("pref"):
      if (dialogs.showPrefsWindow) dialogs.showPrefsWindow();
      return noErr;
    case FourCC("stat"):
      if (windows.showStatusWindow) windows.showStatusWindow();
      return noErr;
    case FourCC("log "):
      if (windows.selectLogWindow && windows.mainLogWindow && windows.mainLogWindow()) windows.selectLogWindow();
      return noErr;
    case FourCC("copy"):
      // Copy is taken here only when the main log window is in front. Otherwise the case breaks
      // out, and the general menu branch below can still handle it.
      if (windows.mainLogWindow && windows.mainLogWindow() != nullptr && windows.mainLogWindow() == FrontWindow() &&
          windows.copyLogSelection) {
        windows.copyLogSelection();
        return noErr;
      }
      break;
    case FourCC("Opnn"):
      // Opening through the File menu's item 3 holds back deferred events in the same way as the
      // option dialogs.
      gBusyFlags |= kSettingsDialogBusy;
      if (windows.doFileMenu) windows.doFileMenu(3);
      gBusyFlags &= ~kSettingsDialogBusy;
      return noErr;
    case FourCC("OACt"): optionDialog(dialogs.getAutoConnectInfo); return noErr;
    case FourCC("OStr"): optionDialog(dialogs.showStartOptions); return noErr;
    case FourCC("Cmpl"): optionDialog(dialogs.getCompletionOptions); return noErr;
    default: break;
  }
  // A menu item the toolkit sent as a command: the menu's own handler takes it.
  if ((command.attributes & kHICommandFromMenu) != 0 && command.menu.menuRef != nullptr) {
    // Packs the choice the way MenuSelect returns it, menu ID in the high 16 bits and item in the
    // low ones, since DoMenuCommand takes that form: menu 129, item 3 gives 0x00810003.
    DoMenuCommand((SInt32(GetMenuID(command.menu.menuRef)) << 16) | command.menu.menuItemIndex);
    return noErr;
  }
  return eventNotHandledErr;
}

void ResetTalvaneMainForTesting() {
  // The timer goes first, so a heartbeat from an earlier test does not go on counting in the reset
  // state. gEvent and gIdentity keep their values.
  RemovePeriodicTasks();
  quittingTime = QuitPending = false;
  gBusyFlags = 0;
  gPeriodicTicks = 0;
  gNextCleanTime = 0;
  gInDoEventOnce = false;
  gBackground = false;
  gLowMemoryDialog = nullptr;
}
