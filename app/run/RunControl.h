// The run controller: copy runs one at a time. The Start path queues a copy
// job; the heartbeat ticks the controller, which takes the oldest job, starts
// the engine on it, polls it, finishes the run (after-run action, ejects) and
// goes back to idle. With no job queued it starts the first document of the
// waiting list, and with nothing waiting it applies a pending quit.
//
// The controller asks the program for everything else through RunControlHooks
// and reaches the copy engine through RunEngine, so the engine may run here or
// in the root helper. A tick never runs inside another tick: a tick that
// arrives from the controller's own callbacks (an engine that serves events
// while it runs, a dialog's filter) does nothing.
//
// Main thread only.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "CopyJob.h"
#include "MacTypes.h"

struct DocWinInfo;

// Controller states.
enum RunControlState : SInt16 { sIdle = 0, sCopying = 99, sFinishing = 18 };

// After-run actions.
enum : SInt16 {
  kAfterRunNone = 0,
  kAfterRunClose = 1,
  kAfterRunQuit = 2,
  kAfterRunShutDown = 3,
  kAfterRunSleep = 4,
};

// Disk flags of a run.
enum : SInt16 {
  kEjectAAfterRuns = 0x01,
  kEjectBAfterRuns = 0x02,
  kEjectAOnlyMounted = 0x04,
  kEjectBOnlyMounted = 0x08,
  kEjectANow = 0x10,
  kEjectBNow = 0x20,
  kForceUnmountA = 0x40,
  kForceUnmountB = 0x80,
};

// Change flags an engine reports.
enum : UInt32 {
  kRunCopyErrorFlags = 0x70,
  kRunFinished = 0x100,
  kRunStopped = 0x200,
};

// Byte offsets of the job fields the controller reads.
inline constexpr size_t kJobAfterRunActionOffset = 2626;
inline constexpr size_t kJobDiskFlagsOffset = 2632;
inline constexpr size_t kJobUniqueIDOffset = 2640;
inline constexpr size_t kJobVolumeRecordAOffset = 2644;
inline constexpr size_t kJobVolumeRecordBOffset = 3252;
inline constexpr size_t kJobVRefNumInRecord = 512;
inline constexpr size_t kJobAfterRunNameOffset = 3864;

[[nodiscard]] SInt16 JobAfterRunAction(const CopyJob& job);
[[nodiscard]] SInt16 JobDiskFlags(const CopyJob& job);
[[nodiscard]] UInt32 JobUniqueID(const CopyJob& job);
[[nodiscard]] SInt16 JobVRefNum(const CopyJob& job, int side);  // side 1 or 2
void SetJobDiskFlags(CopyJob& job, SInt16 flags);

// The disk flags of a run from the document's: eject A (B) after this run
// when it ejects after runs, unless only disks the run mounted are ejected
// and this run did not mount it.
[[nodiscard]] SInt16 RunDiskFlags(UInt16 completionFlags, bool mountedA, bool mountedB);

// A zeroed job for a document: the after-run file's name and start flag when
// it opens a file after the run (its alias is given to AppendCopyJob);: its unique ID, kinds, the after-run action
// (0 unless enabled and 1 to 4), the disk flags, the wait flags, the two
// volumes and the run-complete switch.
[[nodiscard]] std::unique_ptr<CopyJob> MakeCopyJob(const DocWinInfo& doc, SInt16 vRefNumA,
                                                   SInt16 vRefNumB, UInt32 runStartTime);

// The copy engine of one run (local, or a front end choosing the root helper).
class RunEngine {
 public:
  virtual ~RunEngine() = default;
  // Starts the job's run; false when the engine could not start.
  virtual bool Start(CopyJob& job) = 0;
  // The change flags since the last poll (kRun*).
  virtual UInt32 Poll() = 0;
  // Stops the run (the user's Stop or a stop after a copy error).
  virtual void Stop() = 0;
};

// What the controller asks of the program. Every entry may be null; a null
// entry does nothing and answers the safe value given.
struct RunControlHooks {
  std::unique_ptr<RunEngine> (*makeEngine)(const CopyJob& job);  // null: the job cannot run
  Boolean (*checkVolumes)(CopyJob& job);          // true: both volumes are there (default true)
  Boolean (*optionKeyDown)();                     // false
  DocWinInfo* (*findDocument)(UInt32 uniqueID);  // the open document, or null
  void (*closeDocument)(UInt32 uniqueID);         // closes its window
  void (*startDocument)(UInt32 uniqueID, UInt8 option1, UInt8 option2);  // its Start path
  void (*enableStartButton)(UInt32 uniqueID, Boolean on);
  void (*runFinished)(UInt32 uniqueID, UInt32 outcome);  // saves, reports (outcome 1 or 2)
  void (*engineFailed)(const CopyJob& job);       // the engine did not start: tell the user
  Boolean (*handleCopyError)(RunEngine& engine);  // true: the user stops the run (false)
  void (*showWaitingList)(Boolean show);
  Boolean (*openQuitTimeDocuments)();             // true: the quit may go on (true)
  void (*openShutDownTool)();                     // the shut-down action's helper
  void (*setDenySleep)(Boolean deny);
  SInt16 (*bootVolume)();                         // the boot volume's reference (0)
  void (*flushVolume)(SInt16 vRefNum);
  void (*unmountVolume)(SInt16 vRefNum, Boolean force);
  Boolean (*volumeIsMounted)(SInt16 vRefNum);     // false
  // The disk-gone wait: polls until the volume is gone or 60 s passed or
  // the user cancels; null waits for nothing.
  void (*waitForDiskGone)(SInt16 vRefNum);
  // The quit-while-running dialog: runs until the user answers 1 (stop
  // and quit) or 2 (cancel), calling `tick` on every pass; answers 10 when
  // `tick` reports the application may quit. Null answers 2.
  SInt16 (*quitWhileRunningDialog)(Boolean (*tick)());
  // Opens the run's after-run file (the alias stays the controller's).
  void (*openFileByAlias)(Handle alias, const HFSUniStr255* name, Boolean startIfDocument);
  // The main loop's quit state: a quit was asked for, and the loop may end.
  // Null: the controller's own flags.
  Boolean* quitPending;
  Boolean* quittingTime;
};
void InstallRunControlHooks(const RunControlHooks& hooks);

// --- copy jobs ----------------------------------------------------------------
// Queues the job with its after-run file's alias (the queue owns it; none
// when null), whose name and start flag are in the job.
void AppendCopyJob(std::unique_ptr<CopyJob> job, Handle afterRunAlias = nullptr);
[[nodiscard]] std::unique_ptr<CopyJob> DequeueCopyJob();
[[nodiscard]] SInt16 CountCopyJobs();
void ClearCopyJobQueue();

// --- the waiting list -----------------------------------------------------------
struct WaitingDocument {
  UInt32 uniqueID;
  UInt8 option1;
  UInt8 option2;
};
// Puts the document at the end unless it is there already (then nothing changes).
void QueueDocument(UInt32 uniqueID, UInt8 option1, UInt8 option2);
// Its row, or -1.
[[nodiscard]] SInt16 DocumentIsQueued(UInt32 uniqueID);
// The first waiting document, taken off the list; false when none.
[[nodiscard]] bool DequeueFirstDocument(WaitingDocument* out);
[[nodiscard]] SInt16 CountQueuedDocuments();
// Takes the document off the list, enabling its Start button.
void RemoveQueuedDocument(UInt32 uniqueID);
// Clears the open document's queued flag and start options and, when asked,
// enables its Start button.
void ClearDocumentQueuedState(UInt32 uniqueID, Boolean enableStart);
// The open document of that unique ID (through the program), or null.
[[nodiscard]] DocWinInfo* FindRunDocument(UInt32 uniqueID);
void ClearWaitingList();
void MoveQueuedDocument(SInt16 row, SInt16 delta);  // -1 up, +1 down; nothing at an end
[[nodiscard]] const std::deque<WaitingDocument>& WaitingList();

// --- the controller -------------------------------------------------------------
void InitRunControl();
void CheckFileCopy();
[[nodiscard]] Boolean IsCopyIdle();
[[nodiscard]] RunControlState GetRunState();
[[nodiscard]] UInt32 RunningUniqueID();
[[nodiscard]] SInt16 PendingRunAction();
void ClearPendingRunAction();
[[nodiscard]] Boolean SleepRequested();
void NoteAfterRunAction(SInt16 action);
// The user's Stop of the running run.
void StopRun();
void EjectDisks(SInt16 diskFlags, SInt16 vRefNumA, SInt16 vRefNumB);
void WaitForEjectedDisks(SInt16 diskFlags, SInt16 vRefNumA, SInt16 vRefNumB);

// The main loop's answer to a pending quit: quits at once when nothing runs
// or waits; otherwise the dialog (stop and quit, or cancel).
void QuitWhileRunningDialog();
[[nodiscard]] Boolean QuitPendingNow();
[[nodiscard]] Boolean QuittingTimeNow();
