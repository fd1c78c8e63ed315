/*
 * Connects the copy-run machinery to the application. AppRunControllerUI fills the table through
 * which the main loop and windows reach the run, and InitAppRunControl, called later through that
 * table, hands the run control its hooks. A start goes from StartRun or StartWaitingDocument to
 * the installed start path, or else to QueueJobFor, which turns the document into a copy job. The
 * job carries the document's unique ID, by which the local engine finds the document again when
 * the run begins. The last part shows a modal window while a server volume mounts; its callbacks
 * share one state record on the caller's stack.
 */
#include "RunControlUI.h"

#include <memory>
#include <string>
#include <utility>

#include "AEvent.h"
#include "AfterRun.h"
#include "CopyJobs.h"
#include "DateTimeUtils.h"
#include "DenySleep.h"
#include "DialogHelpers.h"
#include "Dialogs.h"
#include "EngineRunController.h"
#include "FileM.h"
#include "Files.h"
#include "FilesClassic.h"
#include "FinderOpenDocs.h"
#include "FormatUtils.h"
#include "FrontEndRunEngine.h"
#include "GeneralWindow.h"
#include "HFSUniUtils.h"
#include "KPPrefsCore.h"
#include "MacMemory.h"
#include "PathPopUps.h"
#include "RemoteMount.h"
#include "RunControl.h"
#include "RunWindows.h"
#include "TalvaneMain.h"
#include "Utility.h"
#include "VolumeAskShellUI.h"
#include "Volumes.h"
#include "WakeOnLan.h"
#include "WindowPositions.h"
#include "WindowsM.h"

namespace {

// The engine on this machine: the run goes to its end inside Start, serving
// events meanwhile (a tick from inside it does nothing), and the next poll
// reports the end.
class LocalRunEngine : public RunEngine {
 public:
  explicit LocalRunEngine(UInt32 uniqueID) : uniqueID_(uniqueID) {}
  bool Start(CopyJob& job) override {
    // The whole document is run again: the scan's arrays the job carries are not needed.
    CopyJobArrays arrays = TakeCopyJobArrays(job);
    // Once taken out of the job the arrays belong to this function, so both are disposed of here,
    // ahead of the early return for a document that is no longer found.
    if (arrays.folders != nullptr) DisposeFolderArray(&arrays.folders);
    if (arrays.files != nullptr) DisposeFileArray(&arrays.files);
    DocWinInfo* doc = FindDocumentByUniqueID(uniqueID_);
    if (doc == nullptr) return false;
    RunDocumentWithEngine(doc);
    return true;
  }
  // The end is reported once: the first poll gives kRunStopped if Stop was called before it and
  // kRunFinished otherwise, and later polls give 0. Stop only sets the flag read here.
  UInt32 Poll() override {
    if (reported_) return 0;
    reported_ = true;
    return stopped_ ? kRunStopped : kRunFinished;
  }
  void Stop() override { stopped_ = true; }

 private:
  UInt32 uniqueID_;
  bool reported_ = false;
  bool stopped_ = false;
};

std::unique_ptr<RunEngine> MakeLocalEngine(const CopyJob& job) {
  return std::make_unique<LocalRunEngine>(JobUniqueID(job));
}

// Returns 0 when the path cannot be resolved or its volume cannot be read. QueueJobFor uses the
// same 0 for folders it could not resolve, so a job sees one value for both cases.
SInt16 VolumeOfHostPath(const std::string& path) {
  FSRef ref;
  FSCatalogInfo info{};
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) != noErr)
    return 0;
  return info.volume;
}

void CloseDocument(UInt32 uniqueID) {
  // Counts down from the last window and returns after the first match, because closing a window
  // may change the list the loop is walking.
  for (SInt16 n = CountDocumentWindows(); n >= 1; --n) {
    WindowRef window = GetDocumentWindow(n);
    const auto* doc = window != nullptr ? static_cast<DocWinInfo*>(GetWindowRefConPtr(window)) : nullptr;
    if (doc != nullptr && doc->uniqueID == uniqueID) {
      (void)DoCloseWindow(window);
      return;
    }
  }
}

// The minimal start path: the document's job, queued for the next tick.
void QueueJobFor(UInt32 uniqueID, UInt8, UInt8) {
  // An ID whose document is gone is dropped without a job. The two start options are unnamed
  // parameters because this path does not use them.
  if (DocWinInfo* doc = FindDocumentByUniqueID(uniqueID)) {
    // The disks' computers are woken before their volumes are looked for.
    SendWOLPacket(doc->wakeupA, false);
    SendWOLPacket(doc->wakeupB, false);
    UInt32 now = 0;
    GetDateTime(&now);
    std::string first, second, why;
    SInt16 volumeA = 0, volumeB = 0;
    // Folders that cannot be resolved do not stop the job: it is still queued, with both volume
    // numbers left at 0.
    if (ResolveDocumentFolders(doc, &first, &second, &why)) {
      // The folders in the order A, B (the run takes the master side first).
      if (doc->syncKind != kSyncKindNoMaster && doc->masterSide == 2) std::swap(first, second);
      // With a master on side 2 the resolver's pair came as B, A and has just been swapped, so
      // `first` is folder A here and its volume goes into volumeA.
      volumeA = VolumeOfHostPath(first);
      volumeB = VolumeOfHostPath(second);
    }
    std::unique_ptr<CopyJob> job = MakeCopyJob(*doc, volumeA, volumeB, now);
    SetJobDiskFlags(*job, RunDiskFlags(doc->completionFlags, false, false));
    Handle alias = nullptr;
    if (doc->openFileAfterRun != 0 && doc->openFileAlias != nullptr) {
      alias = doc->openFileAlias;
      // HandToHand replaces the handle with a copy, so the job does not depend on the document's
      // own alias. On failure the variable would still hold the document's handle, so it is
      // cleared and the job goes on without a file to open.
      if (HandToHand(&alias) != noErr) alias = nullptr;
    }
    AppendCopyJob(std::move(job), alias);
  }
}

// Both entries are null until InstallStartPathEntries is called. Each user tests its own entry, so
// a table with only one of them filled works too.
StartPathEntries gStartPathEntries{};

// The waiting list's next document goes through the start path's gate.
void StartWaitingDocument(UInt32 uniqueID, UInt8 option1, UInt8 option2) {
  // A document that is gone also takes the QueueJobFor branch, which looks the ID up again and
  // then does nothing.
  DocWinInfo* doc = FindDocumentByUniqueID(uniqueID);
  if (gStartPathEntries.tryStart != nullptr && doc != nullptr) gStartPathEntries.tryStart(doc, option1, option2);
  else QueueJobFor(uniqueID, option1, option2);
}

void StartRun(DocWinInfo* doc) {
  // An installed start button takes over the whole start. The idle test, the waiting list and the
  // sleep setting below belong to the minimal path alone.
  if (gStartPathEntries.startButton != nullptr) {
    gStartPathEntries.startButton(doc, 0, 0);
    return;
  }
  // Only one run at a time: a start while one runs or waits goes to the waiting list.
  if (!IsCopyIdle() || CountQueuedDocuments() > 0) {
    QueueDocument(doc->uniqueID, 0, 0);
    return;
  }
  SetDenySleep(true);
  QueueJobFor(doc->uniqueID, 0, 0);
}

void QueueDocumentUI(DocWinInfo* doc, UInt8 option1, UInt8 option2) {
  QueueDocument(doc->uniqueID, option1, option2);
}

// A modal filter has no parameter for the caller's own data, so the alert passes its tick function
// through this variable. It is set just before the dialog loop and cleared right after it.
Boolean (*gQuitTick)() = nullptr;

// Keeps the run going under the alert and ends it once the application may quit.
Boolean QuitAlertFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  // The tick runs on each call of the filter, which is what keeps the copy moving while the dialog
  // is up. Once it returns true, item 10 is reported as if hit, and that ends the loop in
  // RunQuitWhileRunningAlert.
  if (gQuitTick != nullptr && gQuitTick()) {
    *itemHit = 10;
    return true;
  }
  return StandardModalFilter(dialog, event, itemHit);
}

// The quit-while-running dialog (DLOG 138): the run goes on under it.
SInt16 RunQuitWhileRunningAlert(Boolean (*tick)()) {
  if (RunningUniqueID() != 0 && DocumentWindows().showStatusWindow != nullptr) DocumentWindows().showStatusWindow();
  PostNMRequest();
  DialogRef dialog = GetNewDialog(kQuitWhileRunningDLOG, nullptr, reinterpret_cast<WindowRef>(-1));
  // Without a dialog the answer is 2, the same as Cancel, and the notification posted above is
  // taken back first.
  if (dialog == nullptr) {
    RemoveNMRequest();
    return 2;
  }
  (void)SetDialogDefaultItem(dialog, 1);
  (void)SetDialogCancelItem(dialog, 2);
  ShowDialogAtSavedPosition(dialog, FourCC("Wqut"));
  gQuitTick = tick;
  DialogItemIndex item = 0;
  do {
    ModalDialog(NewModalFilterUPP(QuitAlertFilter), &item);
  } while (item != 1 && item != 2 && item != 10 && item != 0);
  gQuitTick = nullptr;
  SaveDialogPosition(dialog, FourCC("Wqut"));
  DisposeDialog(dialog);
  RemoveNMRequest();
  // Items 1 and 10 are passed on as they are, so the caller can tell the user's choice from a run
  // that ended by itself. Both 2 and 0 come back as 2.
  return item == 1 || item == 10 ? item : 2;
}

// The open document of the n-th entry of the document list (from 1).
DocWinInfo* DocumentAt(SInt16 n) {
  WindowRef window = GetDocumentWindow(n);
  return window != nullptr ? static_cast<DocWinInfo*>(GetWindowRefConPtr(window)) : nullptr;
}

void BringDocumentForward(DocWinInfo* doc) {
  OpenDocument(&doc->docName, doc->docVRefNum, doc->docDirID, false, false, 0, true);
}

void EnableStartButtonOf(UInt32 uniqueID, Boolean on) {
  if (DocWinInfo* doc = FindDocumentByUniqueID(uniqueID)) GetAppHooks().enableDocStartButton(doc, on);
}

// The disk-gone wait with its dialog.
void WaitForDiskGoneWithDialog(SInt16 vRefNum) {
  // The three entries open, poll and close the dialog. The first also sets the waiting message, so
  // the text is there from the start.
  const DiskGoneDialog dialog{[] {
                                OpenDiskGoneDialog();
                                SetDiskGoneMessage(kDiskGoneWaitMessage);
                              },
                              PollDiskGoneDialog, CloseDiskGoneDialog};
  (void)WaitForDiskGone(vRefNum, dialog);
}

void InstallRunWindows() {
  RunWindowServices services{};
  services.modalFilter = StandardModalFilter;
  services.documentAt = DocumentAt;
  services.openDocument = BringDocumentForward;
  services.showDialogAtSavedPosition = ShowDialogAtSavedPosition;
  services.saveDialogPosition = SaveDialogPosition;
  services.setHelpIcon = SetDialogItemHelpIcon;
  services.showHelp = ShowHelpDialog;
  // The document keeps a Unicode name while FSMakeFSSpec takes a Pascal string, hence the
  // conversion. If the file is not found, no menu appears.
  services.popUpFolderPath = [](DocWinInfo* doc, Point where) {
    Str255 name;
    UniStrToUTF8PString(&doc->docName, name);
    FSSpec file;
    if (FSMakeFSSpec(doc->docVRefNum, doc->docDirID, name, &file) == noErr)
      (void)PopUpFolderPathMenuForFSSpec(&file, where.v, where.h);
  };
  InstallRunWindowServices(services);
}

void InitAppRunControl() {
  InstallRunWindows();
  ResetNMRequest();
  // The volume search answers through the program's dialogs, mounting a
  // server volume in the remote-mount window (unless the program has its own).
  if (GetAppHooks().volumeAskUI == nullptr) {
    // Static because the hook table keeps only a pointer to it, which must stay valid after this
    // function returns. The table is copied, changed in one field and installed again, so the
    // other hooks are preserved.
    static VolumeAskShellUI volumeAsk(RunRemoteMountWindow);
    AppHooks appHooks = GetAppHooks();
    appHooks.volumeAskUI = &volumeAsk;
    InstallAppHooks(appHooks);
  }
  RunControlHooks hooks{};
  // The local engine is passed as a factory, not as an object, so one is built only when the
  // factory is called.
  hooks.makeEngine = [](const CopyJob& job) { return MakeFrontEndEngine(job, MakeLocalEngine); };
  hooks.optionKeyDown = IsOptionKeyDown;
  hooks.findDocument = FindDocumentByUniqueID;
  hooks.closeDocument = CloseDocument;
  hooks.startDocument = StartWaitingDocument;
  hooks.setDenySleep = SetDenySleep;
  hooks.quitWhileRunningDialog = RunQuitWhileRunningAlert;
  hooks.openFileByAlias = OpenFileByAlias;
  hooks.openShutDownTool = OpenDusmar;
  hooks.bootVolume = BootVolumeRefNum;
  hooks.unmountVolume = UnmountADisk;
  hooks.waitForDiskGone = WaitForDiskGoneWithDialog;
  hooks.showWaitingList = ShowWaitingListWindow;
  hooks.enableStartButton = EnableStartButtonOf;
  // Addresses, not values: the run control works on the very flags that MAIN_LOOP tests.
  hooks.quitPending = &QuitPending;
  hooks.quittingTime = &quittingTime;
  InstallRunControlHooks(hooks);
  InstallAfterRunFileHooks({QueueOpenAndStart, [](const FSSpec* spec) { return SendFinderOpenDocs(1, spec); }});
  // Comes last, when the window services, the hooks and the after-run file hooks are all in place.
  InitRunControl();
}

}  // namespace

void InstallStartPathEntries(const StartPathEntries& entries) { gStartPathEntries = entries; }

RunControllerUI AppRunControllerUI(FILE* progress) {
  // Starts from the engine's own table; entries not assigned below stay as it filled them.
  RunControllerUI ui = EngineRunControllerUI(progress);  // the engine's progress stream
  ui.initRunControl = InitAppRunControl;
  ui.checkFileCopy = CheckFileCopy;
  ui.quitWhileRunningDialog = QuitWhileRunningDialog;
  ui.clearPendingAfterRunAction = ClearPendingRunAction;
  ui.isCopyIdle = IsCopyIdle;
  ui.startRun = StartRun;
  ui.queueDocument = QueueDocumentUI;
  ui.createWaitingListWindow = CreateWaitingListWindow;
  ui.showWaitingListWindow = [] {
    ShowWaitingListWindow(true);
    SelectWindow(WaitingListWindow());
  };
  // Closing does not dispose of the window, so the one created at start-up can be shown again.
  ui.waitingListWindow.close = [](WindowRef) { ShowWaitingListWindow(false); };
  ui.waitingListWindow.controlClick = WaitingListControlClick;
  ui.waitingListWindow.contentClick = WaitingListContentClick;
  ui.waitingListWindow.keyDown = WaitingListKeyDown;
  ui.waitingListWindow.update = WaitingListUpdate;
  ui.waitingListWindow.activate = WaitingListActivate;
  ui.waitingListWindow.moved = [](WindowRef window, DocWinInfo*) { WaitingListMoved(window); };
  return ui;
}

namespace {

// Lives in RunRemoteMountWindow's frame and is reached by the callbacks through info->userData, so
// it is valid only while ShowGeneralWindow is running.
struct MountWindowState {
  MountWaitContext* context;
  Point topLeft;  // where the window was placed
  bool shown;     // the window was made
};

Point WindowTopLeft(WindowRef window) {
  Rect bounds{};
  (void)GetWindowBounds(window, kWindowContentRgn, &bounds);
  return Point{bounds.top, bounds.left};
}

void SaveMountWindowPosition(GeneralWindowInfo* info) {
  auto* state = static_cast<MountWindowState*>(info->userData);
  const Point now = WindowTopLeft(info->window);
  PrefsRecord* prefs = GetPrefsRecord();
  // Only a window that was moved changes the preferences. Placed at (100, 200) and still there, it
  // writes nothing; at (120, 200) both coordinates are stored and gPrefsChanged makes the
  // heartbeat save them.
  if (prefs == nullptr || (now.v == state->topLeft.v && now.h == state->topLeft.h)) return;
  prefs->pDiskGoneDialogTop = now.v;
  prefs->pDiskGoneDialogLeft = now.h;
  gPrefsChanged = true;
}

OSStatus MountWindowKeyHandler(EventHandlerCallRef, EventRef event, void* data) {
  auto* info = static_cast<GeneralWindowInfo*>(data);
  char key = 0;
  UInt32 modifiers = 0;
  (void)GetEventParameter(event, kEventParamKeyMacCharCodes, typeChar, nullptr, 1, nullptr, &key);
  (void)GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, 4, nullptr, &modifiers);
  // Takes Command-period alone. Other keys are returned as not handled so that the toolkit passes
  // them on, and a missing parameter leaves a zero that ends up here too.
  if (key != '.' || (modifiers & cmdKey) == 0) return eventNotHandledErr;
  KillMounterProcess(static_cast<MountWindowState*>(info->userData)->context);
  SaveMountWindowPosition(info);
  (void)QuitAppModalLoopForWindow(info->window);
  return noErr;
}

void MountWindowSetup(GeneralWindowInfo* info) {
  auto* state = static_cast<MountWindowState*>(info->userData);
  (void)GWSetControlBold(info, 1);
  CFStringRef name = CFStringCreateWithCharacters(nullptr, state->context->record->name.unicode,
                                                  state->context->record->name.length);
  GWSetCFString(info, 1, name);
  // The Create call made this function the owner of the string, and CFRelease must not be given
  // null.
  if (name != nullptr) CFRelease(name);
  if (const PrefsRecord* prefs = GetPrefsRecord())
    MoveWindowToSavedTopLeft(info->window, Point{prefs->pDiskGoneDialogTop, prefs->pDiskGoneDialogLeft});
  // Read back from the window instead of copied from the preferences, so an adjustment made while
  // placing it does not later count as a move by the user.
  state->topLeft = WindowTopLeft(info->window);
  state->shown = true;
  static const EventTypeSpec kKey{kEventClassKeyboard, kEventRawKeyDown};
  (void)InstallEventHandler(GetWindowEventTarget(info->window), MountWindowKeyHandler, 1, &kKey, info, nullptr);
}

void MountWindowCommand(GeneralWindowInfo* info, HICommand* command, EventRef, OSStatus*) {
  if (command->commandID != kHICommandCancel) return;
  KillMounterProcess(static_cast<MountWindowState*>(info->userData)->context);
  SaveMountWindowPosition(info);
}

void MountWindowPoll(GeneralWindowInfo* info) {
  // Called by the window's timer. False means keep waiting; true means the wait is over, so the
  // position is saved and the modal loop ended.
  if (!MountVolumeTimerCallback(static_cast<MountWindowState*>(info->userData)->context)) return;
  SaveMountWindowPosition(info);
  (void)QuitAppModalLoopForWindow(info->window);
}

}  // namespace

Boolean RunRemoteMountWindow(VolumeRecord* record, Boolean* cancelled) {
  Boolean result = false;
  *cancelled = false;
  MountWaitContext context;
  const PrefsRecord* prefs = GetPrefsRecord();
  // The limit is counted in polls, and the timer below fires every 0.5 seconds, hence the factor
  // 2: 30 seconds become 60 polls. Change the factor together with timerInterval.
  context.remainingPolls = 2 * MountWaitSeconds(prefs != nullptr ? prefs->pMountWaitSeconds : 0);
  context.cancelled = cancelled;
  // The outcome is written through pointers to this function's result and the caller's flag, so
  // the context must not be used after the return.
  context.result = &result;
  context.record = record;
  (void)InitiateVolumeMount(*record, &context);
  MountWindowState state{&context, {}, false};
  GeneralControl controls[4]{};
  const SInt32 ids[4] = {2, 3, 4, 5};
  // Controls 2, 3 and 4 are texts and control 5 is the button, whose command is the one
  // MountWindowCommand looks for.
  for (int i = 0; i < 4; ++i) {
    controls[i].id = ids[i];
    controls[i].kind = i < 3 ? kGCStaticText : kGCPushButton;
  }
  controls[3].command = kHICommandCancel;
  GeneralWindowInfo info{};
  info.userData = &state;
  info.nibName = CFSTR("ConnectRemote");
  info.windowName = CFSTR("MountRemoteVolume");
  info.controlSignature = FourCC("ctmr");
  info.controlCount = 4;
  info.controls = controls;
  info.setupProc = MountWindowSetup;
  info.commandProc = MountWindowCommand;
  info.idleProc = MountWindowPoll;
  info.useTimer = 1;
  info.timerDelay = 0.5;
  info.timerInterval = 0.5;
  (void)ShowGeneralWindow(&info);
  // The flag is set by MountWindowSetup, so false means that the setup never ran. *cancelled is
  // put back to false after the kill, so the caller sees a failed mount and not a user who gave
  // up.
  if (!state.shown) {
    // Without its window nothing polls: the mount is given up at once.
    KillMounterProcess(&context);
    *cancelled = false;
  }
  return result;
}
