#include "RunControlUI.h"

#include <memory>
#include <string>
#include <utility>

#include "AEvent.h"
#include "AfterRun.h"
#include "DateTimeUtils.h"
#include "DenySleep.h"
#include "Dialogs.h"
#include "EngineRunController.h"
#include "Files.h"
#include "FinderOpenDocs.h"
#include "FormatUtils.h"
#include "FrontEndRunEngine.h"
#include "MacMemory.h"
#include "RunControl.h"
#include "TalvaneMain.h"
#include "Utility.h"
#include "Volumes.h"
#include "WakeOnLan.h"
#include "WindowsM.h"

namespace {

// The engine on this machine: the run goes to its end inside Start, serving
// events meanwhile (a tick from inside it does nothing), and the next poll
// reports the end.
class LocalRunEngine : public RunEngine {
 public:
  explicit LocalRunEngine(UInt32 uniqueID) : uniqueID_(uniqueID) {}
  bool Start(CopyJob&) override {
    DocWinInfo* doc = FindDocumentByUniqueID(uniqueID_);
    if (doc == nullptr) return false;
    RunDocumentWithEngine(doc);
    return true;
  }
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

SInt16 VolumeOfHostPath(const std::string& path) {
  FSRef ref;
  FSCatalogInfo info{};
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), &ref, nullptr) != noErr ||
      FSGetCatalogInfo(&ref, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr) != noErr)
    return 0;
  return info.volume;
}

void CloseDocument(UInt32 uniqueID) {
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
  if (DocWinInfo* doc = FindDocumentByUniqueID(uniqueID)) {
    // The disks' computers are woken before their volumes are looked for.
    SendWOLPacket(doc->wakeupA, false);
    SendWOLPacket(doc->wakeupB, false);
    UInt32 now = 0;
    GetDateTime(&now);
    std::string first, second, why;
    SInt16 volumeA = 0, volumeB = 0;
    if (ResolveDocumentFolders(doc, &first, &second, &why)) {
      // The folders in the order A, B (the run takes the master side first).
      if (doc->syncKind != kSyncKindNoMaster && doc->masterSide == 2) std::swap(first, second);
      volumeA = VolumeOfHostPath(first);
      volumeB = VolumeOfHostPath(second);
    }
    std::unique_ptr<CopyJob> job = MakeCopyJob(*doc, volumeA, volumeB, now);
    SetJobDiskFlags(*job, RunDiskFlags(doc->completionFlags, false, false));
    Handle alias = nullptr;
    if (doc->openFileAfterRun != 0 && doc->openFileAlias != nullptr) {
      alias = doc->openFileAlias;
      if (HandToHand(&alias) != noErr) alias = nullptr;
    }
    AppendCopyJob(std::move(job), alias);
  }
}

void StartRun(DocWinInfo* doc) {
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

Boolean (*gQuitTick)() = nullptr;

// Keeps the run going under the alert and ends it once the application may quit.
Boolean QuitAlertFilter(DialogRef dialog, EventRecord* event, DialogItemIndex* itemHit) {
  if (gQuitTick != nullptr && gQuitTick()) {
    *itemHit = 10;
    return true;
  }
  return StandardModalFilter(dialog, event, itemHit);
}

SInt16 RunQuitWhileRunningAlert(Boolean (*tick)()) {
  AlertStdCFStringAlertParamRec param;
  (void)GetStandardAlertDefaultParams(&param, kStdCFStringAlertVersionOne);
  param.movable = true;
  param.defaultText = CFSTR("Stop and Quit");
  param.cancelText = CFSTR("Cancel");
  param.defaultButton = kAlertStdAlertOKButton;
  param.cancelButton = kAlertStdAlertCancelButton;
  DialogRef alert = nullptr;
  if (CreateStandardAlert(kAlertCautionAlert, CFSTR("A synchronisation is running."),
                          CFSTR("Stop it and quit, or cancel the quit and let it finish."), &param,
                          &alert) != noErr)
    return 2;
  gQuitTick = tick;
  DialogItemIndex item = 0;
  (void)RunStandardAlert(alert, NewModalFilterUPP(QuitAlertFilter), &item);
  gQuitTick = nullptr;
  return item == 1 || item == 10 ? item : 2;
}

void InitAppRunControl() {
  RunControlHooks hooks{};
  hooks.makeEngine = [](const CopyJob& job) { return MakeFrontEndEngine(job, MakeLocalEngine); };
  hooks.optionKeyDown = IsOptionKeyDown;
  hooks.findDocument = FindDocumentByUniqueID;
  hooks.closeDocument = CloseDocument;
  hooks.startDocument = QueueJobFor;
  hooks.setDenySleep = SetDenySleep;
  hooks.quitWhileRunningDialog = RunQuitWhileRunningAlert;
  hooks.openFileByAlias = OpenFileByAlias;
  hooks.openShutDownTool = OpenDusmar;
  hooks.bootVolume = BootVolumeRefNum;
  hooks.unmountVolume = UnmountADisk;
  hooks.waitForDiskGone = [](SInt16 vRefNum) { (void)WaitForDiskGone(vRefNum); };
  hooks.quitPending = &QuitPending;
  hooks.quittingTime = &quittingTime;
  InstallRunControlHooks(hooks);
  InstallAfterRunFileHooks({QueueOpenAndStart, [](const FSSpec* spec) { return SendFinderOpenDocs(1, spec); }});
  InitRunControl();
}

}  // namespace

RunControllerUI AppRunControllerUI(FILE* progress) {
  RunControllerUI ui = EngineRunControllerUI(progress);  // the engine's progress stream
  ui.initRunControl = InitAppRunControl;
  ui.checkFileCopy = CheckFileCopy;
  ui.quitWhileRunningDialog = QuitWhileRunningDialog;
  ui.clearPendingAfterRunAction = ClearPendingRunAction;
  ui.isCopyIdle = IsCopyIdle;
  ui.startRun = StartRun;
  ui.queueDocument = QueueDocumentUI;
  return ui;
}
