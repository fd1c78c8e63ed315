/*
 * Runs copy jobs one at a time as a state machine that CheckFileCopy advances by one step per
 * call. An idle step starts the next prepared job, or failing that the next waiting document, or
 * failing that applies a pending quit; a copying step polls the engine; a finishing step reports,
 * ejects and cleans up. The job itself is disposed of once its engine has started, so what later
 * steps need is kept in the run record. The rest of the program is reached through the installed
 * hooks, and everything shares file-level state without locks, so calls must come from one thread.
 */
#include "RunControl.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "CopyJobs.h"
#include "DebugLog.h"
#include "DocWinInfo.h"
#include "MacMemory.h"
#include "RunWindows.h"

namespace {

// Null entries are tolerated at each use: a missing checkVolumes counts as passed, a missing
// bootVolume as 0, and a missing makeEngine as a failed start.
RunControlHooks gHooks{};

void DisposeIfAny(Handle h) {
  if (h != nullptr) DisposeHandle(h);
}
// These two stand in when the hooks supply no flags of their own.
Boolean gOwnQuitPending = false;
Boolean gOwnQuittingTime = false;

// The alias handle is owned but has no destructor here, so whoever takes an entry off the queue
// must dispose of the handle or pass it on.
struct QueuedJob {
  std::unique_ptr<CopyJob> job;
  Handle afterRunAlias = nullptr;
};
std::deque<QueuedJob> gJobs;
// Entries hold document IDs, not pointers, so a document may close while it waits;
// DequeueFirstDocument checks for that.
std::deque<WaitingDocument> gWaiting;

// The run record: what the controller keeps of the running job.
struct RunRecord {
  RunControlState state = sIdle;
  UInt32 outcome = 0;  // 0 none, 1 stopped after a copy error, 2 completed
  SInt16 afterRunAction = 0;
  UInt32 uniqueID = 0;
  SInt16 vRefNumA = 0;
  SInt16 vRefNumB = 0;
  SInt16 diskFlags = 0;
  UInt8 waitForEjected = 0;
  // With waitForEjected also set, the wait for the disks is put off until both queues are empty.
  UInt8 deferWait = 0;
  Handle afterRunAlias = nullptr;  // owned by the record
  HFSUniStr255 afterRunName{};
  UInt8 startAfterRunFile = 0;
};

RunRecord gRun;
// Set only while a run is being started or copied; the stop-and-quit loop uses it as its test for
// a run still going.
std::unique_ptr<RunEngine> gEngine;
// Zero between runs, whereas the record's uniqueID keeps the last job's value.
UInt32 gRunningUniqueID = 0;
SInt16 gPendingRunAction = 0;
Boolean gSleepRequest = false;
Boolean gDeferredDiskWait = false;
bool gInTick = false;

// The field is addressed by byte offset, and memcpy avoids alignment and aliasing trouble. T must
// have exactly the width of the field at that offset.
template <typename T>
T JobValue(const CopyJob& job, size_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const UInt8*>(&job) + offset, sizeof v);
  return v;
}

template <typename T>
void SetJobValue(CopyJob& job, size_t offset, T v) {
  std::memcpy(reinterpret_cast<UInt8*>(&job) + offset, &v, sizeof v);
}

// Returned by reference so that callers can set the flag wherever it lives.
Boolean& QuitPendingFlag() { return gHooks.quitPending ? *gHooks.quitPending : gOwnQuitPending; }
Boolean& QuittingTimeFlag() {
  return gHooks.quittingTime ? *gHooks.quittingTime : gOwnQuittingTime;
}

bool OptionKey() { return gHooks.optionKeyDown != nullptr && gHooks.optionKeyDown(); }
// ID 0 means no document. Without a findDocument hook every document counts as closed, so waiting
// ones are dropped instead of started.
DocWinInfo* FindDocument(UInt32 id) {
  return gHooks.findDocument != nullptr && id != 0 ? gHooks.findDocument(id) : nullptr;
}
bool DocumentOpen(UInt32 id) { return FindDocument(id) != nullptr; }
void EnableStart(UInt32 id, Boolean on) {
  if (gHooks.enableStartButton != nullptr && id != 0) gHooks.enableStartButton(id, on);
}
void DenySleep(Boolean deny) {
  if (gHooks.setDenySleep != nullptr) gHooks.setDenySleep(deny);
}
SInt16 BootVolume() { return gHooks.bootVolume != nullptr ? gHooks.bootVolume() : 0; }
// The running job is not counted; callers use this when a run has ended or none is active.
bool NothingQueued() { return gJobs.empty() && gWaiting.empty(); }

// Copied because StartNextCopyJob disposes of the job when its pass ends, while the run goes on
// over later ticks. State and alias are left alone; the caller sets them.
void CopyJobToRunRecord(const CopyJob& job) {
  gRun.outcome = 0;
  gRun.afterRunAction = JobAfterRunAction(job);
  gRun.uniqueID = JobUniqueID(job);
  gRun.vRefNumA = JobVRefNum(job, 1);
  gRun.vRefNumB = JobVRefNum(job, 2);
  gRun.diskFlags = JobDiskFlags(job);
  gRun.waitForEjected = job.scanOption6;
  gRun.deferWait = job.scanOption7;
  std::memcpy(&gRun.afterRunName, reinterpret_cast<const UInt8*>(&job) + kJobAfterRunNameOffset,
              sizeof gRun.afterRunName);
  gRun.startAfterRunFile = job.completionByte3;
}

bool CheckVolumesForJob(CopyJob& job) {
  // Sleep is denied before the check and stays denied when it fails; the caller lifts the denial
  // once nothing else is queued.
  DenySleep(true);
  const bool ok = gHooks.checkVolumes == nullptr || gHooks.checkVolumes(job);
  if (ok) CopyJobToRunRecord(job);
  return ok;
}

// The order matters: volumes are flushed before they are ejected, and the after-run file opens
// only once any wait for the disks is over. Finished runs and failed starts both end here; a run
// stopped by the user does not.
void PostRunActions() {
  if (gHooks.flushVolume != nullptr) {
    gHooks.flushVolume(gRun.vRefNumA);
    if (gRun.vRefNumB != gRun.vRefNumA) gHooks.flushVolume(gRun.vRefNumB);
  }
  EjectDisks(gRun.diskFlags, gRun.vRefNumA, gRun.vRefNumB);
  if (gRun.waitForEjected != 0 && gRun.deferWait != 0) gDeferredDiskWait = true;
  // While the deferred flag is up, even a job that asks for an immediate wait is held back. If job
  // 1 defers and job 2 does not, neither waits as long as something is queued; the run that
  // empties the queues does.
  if ((gDeferredDiskWait && NothingQueued()) || (!gDeferredDiskWait && gRun.waitForEjected != 0)) {
    WaitForEjectedDisks(gRun.diskFlags, gRun.vRefNumA, gRun.vRefNumB);
    gDeferredDiskWait = false;
  }
  EnableStart(gRun.uniqueID, true);
  gRunningUniqueID = 0;
  if (gRun.afterRunAlias != nullptr) {
    if (gHooks.openFileByAlias != nullptr)
      gHooks.openFileByAlias(gRun.afterRunAlias, &gRun.afterRunName, gRun.startAfterRunFile);
    // The hook only borrows the handle; the record still owns it and disposes of it here.
    DisposeIfAny(gRun.afterRunAlias);
    gRun.afterRunAlias = nullptr;
  }
  if (NothingQueued()) DenySleep(false);
}

void StartNextQueuedDocument() {
  WaitingDocument doc{};
  if (!DequeueFirstDocument(&doc)) return;
  if (OptionKey()) return;  // taken off the list without starting
  if (gHooks.startDocument != nullptr) gHooks.startDocument(doc.uniqueID, doc.option1, doc.option2);
}

// Reached only from an idle tick with both queues empty, so an after-run action noted by one job
// waits until all the others have run.
void ApplyPendingQuit() {
  if (gPendingRunAction == kAfterRunShutDown || gSleepRequest) gSleepRequest = false;
  // A quit already asked for: the main loop sees it next and, with nothing
  // running or waiting, quits at once (logging that it does).
  if (QuitPendingFlag()) return;
  if (gPendingRunAction <= 0) return;
  if (OptionKey()) {
    gPendingRunAction = 0;
    return;
  }
  // A missing hook counts as consent. The action stays set after the quit is flagged, and the
  // QuitPendingFlag test above keeps later ticks from doing this again.
  if (gHooks.openQuitTimeDocuments == nullptr || gHooks.openQuitTimeDocuments()) {
    QuitPendingFlag() = true;
    if (gPendingRunAction == kAfterRunShutDown && gHooks.openShutDownTool != nullptr)
      gHooks.openShutDownTool();
  } else {
    // Cleared on refusal, or the next idle tick would ask again.
    gPendingRunAction = 0;
  }
}

void StartNextCopyJob() {
  if (!gJobs.empty()) {
    // Job and alias are taken out before the pop destroys the entry; from here the alias is either
    // disposed of or moved into the run record.
    std::unique_ptr<CopyJob> job = std::move(gJobs.front().job);
    Handle alias = gJobs.front().afterRunAlias;
    gJobs.pop_front();
    // The job goes when this pass ends, with the arrays its engine did not take.
    struct JobEnd {
      std::unique_ptr<CopyJob>* job;
      ~JobEnd() { DisposeCopyJob(job); }
    } jobEnd{&job};
    if (gJobs.empty() && gHooks.showWaitingList != nullptr) gHooks.showWaitingList(false);
    if (!CheckVolumesForJob(*job)) {
      // The volume is missing: the job is dropped, and the document can be
      // started again; sleep is allowed again when nothing else is to run.
      const UInt32 id = JobUniqueID(*job);
      LogMessage(kLogClassProgress,
                 "FileCopy:StartNextCopyJob: a volume of the job with unique ID = ^u1 is missing, so the "
                 "job was dropped.",
                 id);
      DisposeIfAny(alias);
      EnableStart(id, true);
      if (NothingQueued()) DenySleep(false);
      return;
    }
    // A run the user stopped leaves its alias in the record, so the old one is released before it
    // is replaced.
    DisposeIfAny(gRun.afterRunAlias);
    gRun.afterRunAlias = alias;
    gEngine = gHooks.makeEngine != nullptr ? gHooks.makeEngine(*job) : nullptr;
    gRunningUniqueID = gRun.uniqueID;
    gRun.state = sCopying;
    // A failed start goes through the same clean-up as a finished run, which restores the Start
    // button and the sleep setting. The job's after-run action is not noted.
    if (gEngine == nullptr || !gEngine->Start(*job)) {
      gEngine.reset();
      if (gHooks.engineFailed != nullptr) gHooks.engineFailed(*job);
      PostRunActions();
      gRun.state = sIdle;
    }
    return;
  }
  if (!gWaiting.empty()) {
    StartNextQueuedDocument();
    return;
  }
  ApplyPendingQuit();
}

// Polls the engine once and decides whether the run goes on. If no flag ends it, the state stays
// sCopying and the next tick polls again.
void DoMonitorMPCopy() {
  if (gEngine == nullptr) {
    LogMessage(8, "* FileCopy:DoMonitorMPCopy: fileCopyPtr is NULL, setting state to sIdle.");
    gRun.state = sIdle;
    return;
  }
  const UInt32 flags = gEngine->Poll();
  // The hook decides: true ends the run with outcome 1, false lets the copy continue.
  if ((flags & kRunCopyErrorFlags) != 0 && gHooks.handleCopyError != nullptr &&
      gHooks.handleCopyError(*gEngine))
    gRun.outcome = 1;
  if ((flags & kRunStopped) != 0) {
    // The user's Stop: no after-run action, eject or after-run file.
    gEngine.reset();
    // This also calls off an action noted by an earlier job, so a Stop keeps the program from
    // quitting afterwards.
    gPendingRunAction = 0;
    gRun.state = sIdle;
    if (gHooks.runFinished != nullptr && DocumentOpen(gRun.uniqueID))
      gHooks.runFinished(gRun.uniqueID, 1);
    EnableStart(gRun.uniqueID, true);
    gRunningUniqueID = 0;
    if (NothingQueued()) DenySleep(false);
    return;
  }
  // An error and the end of the run can arrive in one poll; the error outcome is kept.
  if ((flags & kRunFinished) != 0 && gRun.outcome != 1) gRun.outcome = 2;
  if (gRun.outcome == 1 || gRun.outcome == 2) {
    // The engine goes now, but the finishing work waits for the next tick.
    gEngine.reset();
    gRun.state = sFinishing;
  }
}

// Reports the outcome while the document is still open, then deals with the after-run action and
// cleans up. The state stays sFinishing throughout, so IsCopyIdle is false for hooks called from
// here.
void FinishCopy() {
  if (gHooks.runFinished != nullptr && DocumentOpen(gRun.uniqueID))
    gHooks.runFinished(gRun.uniqueID, gRun.outcome);
  if (gRun.afterRunAction == kAfterRunClose) {
    // The document stays open if Option is held or if it has been queued again, since its next run
    // needs it.
    if (DocumentOpen(gRun.uniqueID) && !OptionKey() && DocumentIsQueued(gRun.uniqueID) < 0 &&
        gHooks.closeDocument != nullptr)
      gHooks.closeDocument(gRun.uniqueID);
  } else if (gRun.afterRunAction > kAfterRunClose) {
    // Actions beyond closing concern the whole program, so they are only recorded here and applied
    // when the queues are empty.
    NoteAfterRunAction(gRun.afterRunAction);
  }
  PostRunActions();
  gRun.state = sIdle;
  gRun.afterRunAction = 0;
}

// Empties the queue only; a running job has already left it and is not touched.
void DisposeCopyJobs() {
  for (QueuedJob& queued : gJobs) {
    DisposeIfAny(queued.afterRunAlias);
    DisposeCopyJob(&queued.job);
  }
  gJobs.clear();
}

// Handed to the quit dialog so that copying goes on while the dialog is up; true tells the dialog
// that it is time to quit.
Boolean DialogTick() {
  CheckFileCopy();
  return QuittingTimeFlag();
}

}  // namespace

SInt16 JobAfterRunAction(const CopyJob& job) { return JobValue<SInt16>(job, kJobAfterRunActionOffset); }
SInt16 JobDiskFlags(const CopyJob& job) { return JobValue<SInt16>(job, kJobDiskFlagsOffset); }
UInt32 JobUniqueID(const CopyJob& job) { return JobValue<UInt32>(job, kJobUniqueIDOffset); }
// Any side other than 2 reads volume A.
SInt16 JobVRefNum(const CopyJob& job, int side) {
  return JobValue<SInt16>(job, (side == 2 ? kJobVolumeRecordBOffset : kJobVolumeRecordAOffset) +
                                   kJobVRefNumInRecord);
}

void SetJobDiskFlags(CopyJob& job, SInt16 flags) { SetJobValue<SInt16>(job, kJobDiskFlagsOffset, flags); }

SInt16 RunDiskFlags(UInt16 completionFlags, bool mountedA, bool mountedB) {
  // The two "now" bits are worked out afresh, so stale ones are cleared first. With
  // kEjectAAfterRuns and kEjectAOnlyMounted both set, A gets its bit only if mountedA is true;
  // without the second flag it gets it regardless.
  SInt16 flags = static_cast<SInt16>(completionFlags & ~(kEjectANow | kEjectBNow));
  if ((flags & kEjectAAfterRuns) != 0 && ((flags & kEjectAOnlyMounted) == 0 || mountedA))
    flags |= kEjectANow;
  if ((flags & kEjectBAfterRuns) != 0 && ((flags & kEjectBOnlyMounted) == 0 || mountedB))
    flags |= kEjectBNow;
  return flags;
}

// Fills a zeroed job from the document's settings, so fields not set here read as 0. The disk
// flags go in as the document has them; RunDiskFlags and SetJobDiskFlags are separate steps.
std::unique_ptr<CopyJob> MakeCopyJob(const DocWinInfo& doc, SInt16 vRefNumA, SInt16 vRefNumB,
                                     UInt32 runStartTime) {
  auto job = std::make_unique<CopyJob>();
  std::memset(job.get(), 0, sizeof(CopyJob));
  job->masterSide = static_cast<SInt16>(doc.masterSide);
  job->syncKind = static_cast<SInt16>(doc.syncKind);
  // A disabled action, or a number outside 1 to 4, becomes 0, meaning none.
  const SInt16 action = doc.afterRunEnabled != 0 && doc.afterRunAction >= 1 && doc.afterRunAction <= 4
                            ? static_cast<SInt16>(doc.afterRunAction)
                            : 0;
  SetJobValue<SInt16>(*job, kJobAfterRunActionOffset, action);
  SetJobValue<SInt16>(*job, kJobDiskFlagsOffset, static_cast<SInt16>(doc.completionFlags));
  SetJobValue<UInt32>(*job, kJobUniqueIDOffset, doc.uniqueID);
  SetJobValue<SInt16>(*job, kJobVolumeRecordAOffset + kJobVRefNumInRecord, vRefNumA);
  SetJobValue<SInt16>(*job, kJobVolumeRecordBOffset + kJobVRefNumInRecord, vRefNumB);
  job->runStartTime = runStartTime;
  job->scanOption6 = doc.scanOption6;
  job->scanOption7 = doc.scanOption7;
  job->completionByte7 = doc.completionByte7;
  // Only the file's name and option travel in the job; its alias is passed separately to
  // AppendCopyJob.
  if (doc.openFileAfterRun != 0 && doc.openFileAlias != nullptr) {
    std::memcpy(reinterpret_cast<UInt8*>(job.get()) + kJobAfterRunNameOffset, &doc.openFileName,
                sizeof doc.openFileName);
    job->completionByte3 = doc.completionByte3;
  }
  return job;
}

void InstallRunControlHooks(const RunControlHooks& hooks) { gHooks = hooks; }

// Takes ownership of both arguments in every case, so a null job still has its alias disposed of.
void AppendCopyJob(std::unique_ptr<CopyJob> job, Handle afterRunAlias) {
  if (job == nullptr) {
    DisposeIfAny(afterRunAlias);
    return;
  }
  gJobs.push_back({std::move(job), afterRunAlias});
}

// The caller receives the job without its after-run alias, which is disposed of here.
// StartNextCopyJob takes entries off by itself because it needs the alias.
std::unique_ptr<CopyJob> DequeueCopyJob() {
  if (gJobs.empty()) return nullptr;
  std::unique_ptr<CopyJob> job = std::move(gJobs.front().job);
  DisposeIfAny(gJobs.front().afterRunAlias);
  gJobs.pop_front();
  return job;
}

SInt16 CountCopyJobs() { return static_cast<SInt16>(gJobs.size()); }
void ClearCopyJobQueue() { DisposeCopyJobs(); }

void QueueDocument(UInt32 uniqueID, UInt8 option1, UInt8 option2) {
  // A second request is ignored and the options of the first one stand.
  if (DocumentIsQueued(uniqueID) >= 0) return;
  EnableStart(uniqueID, false);
  if (DocWinInfo* doc = FindDocument(uniqueID)) {
    doc->queuedStartOption1 = option1;
    doc->queuedStartOption2 = option2;
    doc->queuedFlag = 1;
  }
  gWaiting.push_back({uniqueID, option1, option2});
  SyncWaitingListWindow();
  if (gHooks.showWaitingList != nullptr) gHooks.showWaitingList(true);
}

DocWinInfo* FindRunDocument(UInt32 uniqueID) { return FindDocument(uniqueID); }

void ClearDocumentQueuedState(UInt32 uniqueID, Boolean enableStart) {
  if (DocWinInfo* doc = FindDocument(uniqueID)) {
    doc->queuedFlag = 0;
    doc->queuedStartOption1 = 0;
    doc->queuedStartOption2 = 0;
  }
  if (enableStart) EnableStart(uniqueID, true);
}

// Rows count from 0, so callers must compare with 0 or more: a result of 0 is a hit. The log entry
// is written only while the document is open.
SInt16 DocumentIsQueued(UInt32 uniqueID) {
  for (size_t row = 0; row < gWaiting.size(); ++row) {
    if (gWaiting[row].uniqueID == uniqueID) {
      if (const DocWinInfo* doc = FindDocument(uniqueID)) {
        LogUniStrings(&doc->docName, nullptr, nullptr);
        LogMessage(kLogClassProgress,
                   "WaitingList:DocumentIsQueued: document '^v1' w/ unique ID = ^u1 is already "
                   "queued - vRef = ^2, dirID = ^3.",
                   uniqueID, doc->docVRefNum, doc->docDirID);
      }
      return static_cast<SInt16>(row);
    }
  }
  return -1;
}

// Takes one entry per call. It is popped before the check, so a closed document cannot block the
// list, and the next idle tick tries the one behind it. On false, *out is left unchanged.
bool DequeueFirstDocument(WaitingDocument* out) {
  while (!gWaiting.empty()) {
    const WaitingDocument first = gWaiting.front();
    gWaiting.pop_front();
    SyncWaitingListWindow();
    if (first.uniqueID != 0 && DocumentOpen(first.uniqueID)) {
      if (DocWinInfo* doc = FindDocument(first.uniqueID)) doc->queuedFlag = 0;
      *out = first;
      return true;
    }
    return false;  // a document that closed yields none this turn
  }
  return false;
}

SInt16 CountQueuedDocuments() { return static_cast<SInt16>(gWaiting.size()); }

void RemoveQueuedDocument(UInt32 uniqueID) {
  const auto it = std::find_if(gWaiting.begin(), gWaiting.end(),
                               [uniqueID](const WaitingDocument& d) { return d.uniqueID == uniqueID; });
  if (it == gWaiting.end()) return;
  gWaiting.erase(it);
  ClearDocumentQueuedState(uniqueID, true);
  SyncWaitingListWindow();
}

void ClearWaitingList() {
  while (!gWaiting.empty()) {
    // The ID is copied and the entry popped before the hooks are called, so they never see a
    // half-removed row. The window is updated once, after the loop.
    const UInt32 id = gWaiting.front().uniqueID;
    gWaiting.pop_front();
    ClearDocumentQueuedState(id, true);
  }
  SyncWaitingListWindow();
}

void MoveQueuedDocument(SInt16 row, SInt16 delta) {
  // Computed as int, so extreme values cannot wrap before the range test.
  const int other = row + delta;
  if (row < 0 || other < 0 || static_cast<size_t>(row) >= gWaiting.size() ||
      static_cast<size_t>(other) >= gWaiting.size())
    return;
  // This exchanges two rows and does not shift those between: with A, B, C, D, row 0 and delta 2
  // give C, B, A, D.
  std::swap(gWaiting[static_cast<size_t>(row)], gWaiting[static_cast<size_t>(other)]);
  SyncWaitingListWindow();
}

const std::deque<WaitingDocument>& WaitingList() { return gWaiting; }

// Returns the controller to its starting state but keeps the installed hooks. Only the fallback
// quit flags are reset, not flags supplied through the hooks.
void InitRunControl() {
  gPendingRunAction = 0;
  gDeferredDiskWait = false;
  gSleepRequest = false;
  // Must come before the record is overwritten, or its handle would be lost.
  DisposeIfAny(gRun.afterRunAlias);
  gRun = RunRecord{};
  gEngine.reset();
  gRunningUniqueID = 0;
  DisposeCopyJobs();
  gWaiting.clear();
  SyncWaitingListWindow();
  gOwnQuitPending = false;
  gOwnQuittingTime = false;
  gInTick = false;
}

void CheckFileCopy() {
  if (gInTick) return;  // a tick from inside the controller's own callbacks
  gInTick = true;
  // A job therefore needs at least three ticks to start, be polled to its end and finish; the next
  // one starts on a later tick.
  switch (gRun.state) {
    case sIdle: StartNextCopyJob(); break;
    case sCopying: DoMonitorMPCopy(); break;
    case sFinishing: FinishCopy(); break;
  }
  gInTick = false;
}

// Waiting documents are not counted, which is why QuitWhileRunningDialog tests them as well.
Boolean IsCopyIdle() { return gRun.state == sIdle && gJobs.empty(); }
RunControlState GetRunState() { return gRun.state; }
UInt32 RunningUniqueID() { return gRunningUniqueID; }
SInt16 PendingRunAction() { return gPendingRunAction; }
void ClearPendingRunAction() { gPendingRunAction = 0; }
Boolean SleepRequested() { return gSleepRequest; }
Boolean QuitPendingNow() { return QuitPendingFlag(); }
Boolean QuittingTimeNow() { return QuittingTimeFlag(); }

void NoteAfterRunAction(SInt16 action) {
  if (action <= 0) return;
  if (action == kAfterRunSleep) {
    gSleepRequest = true;
    return;
  }
  // The largest action number wins, so a later job cannot lower what an earlier one asked for.
  // Sleep is kept apart above and does not compete.
  gPendingRunAction = std::max(gPendingRunAction, action);
}

// Only asks. The engine is released when a later poll reports that it has stopped or finished.
void StopRun() {
  if (gEngine != nullptr) gEngine->Stop();
}

// Volume 0 and the boot volume are skipped, and a volume that serves as both sides is unmounted
// once: with A and B both -5 and both flagged, only the A branch runs, with A's force setting.
void EjectDisks(SInt16 diskFlags, SInt16 vRefNumA, SInt16 vRefNumB) {
  if (diskFlags == 0) return;
  const SInt16 boot = BootVolume();
  SInt16 ejectedA = 0;
  if ((diskFlags & kEjectANow) != 0 && vRefNumA != 0 && vRefNumA != boot) {
    LogMessage(kLogClassProgress,
               "FileCopy: EjectDisks: Eject of 'A' disk has been requested, vRef = ^1", vRefNumA);
    LogMessage(kLogClassProgress,
               "FileCopy: EjectDisks: Using DiskArb 'UnmountADisk' to eject 'A' disk with vRef = ^1.",
               vRefNumA);
    if (gHooks.unmountVolume != nullptr)
      gHooks.unmountVolume(vRefNumA, (diskFlags & kForceUnmountA) != 0);
    ejectedA = vRefNumA;
  }
  if ((diskFlags & kEjectBNow) != 0 && vRefNumB != 0 && vRefNumB != boot && vRefNumB != ejectedA) {
    LogMessage(kLogClassProgress,
               "FileCopy: EjectDisks: Eject of 'B' disk has been requested, vRef = ^1", vRefNumB);
    LogMessage(kLogClassProgress,
               "FileCopy: EjectDisks: Using DiskArb 'UnmountADisk' to eject 'B' disk with vRef = ^1.",
               vRefNumB);
    if (gHooks.unmountVolume != nullptr)
      gHooks.unmountVolume(vRefNumB, (diskFlags & kForceUnmountB) != 0);
  }
}

// The tests mirror those in EjectDisks and must be kept in step with them, or the wait could be
// for a disk nobody asked to leave.
void WaitForEjectedDisks(SInt16 diskFlags, SInt16 vRefNumA, SInt16 vRefNumB) {
  if (diskFlags == 0 || gHooks.waitForDiskGone == nullptr) return;
  const SInt16 boot = BootVolume();
  SInt16 waitedA = 0;
  if ((diskFlags & kEjectANow) != 0 && vRefNumA != 0 && vRefNumA != boot) {
    gHooks.waitForDiskGone(vRefNumA);
    waitedA = vRefNumA;
  }
  if ((diskFlags & kEjectBNow) != 0 && vRefNumB != 0 && vRefNumB != boot && vRefNumB != waitedA)
    gHooks.waitForDiskGone(vRefNumB);
}

void QuitWhileRunningDialog() {
  if (IsCopyIdle() && gWaiting.empty()) {
    QuittingTimeFlag() = true;
    return;
  }
  if (!gWaiting.empty() && gHooks.showWaitingList != nullptr) gHooks.showWaitingList(true);
  // Without a dialog hook the answer is 2, which calls the quit off and lets the run continue.
  // Answers other than 1 and 2 change nothing.
  const SInt16 item =
      gHooks.quitWhileRunningDialog != nullptr ? gHooks.quitWhileRunningDialog(DialogTick) : 2;
  if (item == 2) {
    QuitPendingFlag() = false;
    gPendingRunAction = 0;
  } else if (item == 1) {
    // Stop and quit: nothing more starts, and the quit waits for the engine to end.
    DisposeCopyJobs();
    // Both queues are emptied before the stop; otherwise the idle tick after it could start the
    // next job.
    ClearWaitingList();
    StopRun();
    // Inside a tick CheckFileCopy returns at once, so without the gInTick test this loop would
    // never end.
    while (gEngine != nullptr && !gInTick) {
      CheckFileCopy();
      if (gEngine != nullptr) usleep(10000);
    }
    // If the engine finished instead of stopping, one more tick is needed for FinishCopy to report
    // and eject.
    if (gRun.state == sFinishing) CheckFileCopy();
    QuittingTimeFlag() = true;
  }
}
