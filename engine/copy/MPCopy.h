// The copy engine: one run's operation queue carried out by two tasks.
//
// The read task walks the queue and reads source forks into a ring buffer;
// the write task writes each piece into a temporary file beside the
// destination and puts the finished file in place. Both share one
// MPCopyContext by reference with the caller's thread, which polls
// GetCopyStatus and answers posted errors (skip, retry, cancel).
//
// Threads: MPCopyContext is made of one part per owner thread (read task,
// write task, caller's status and answers) and the shared part; the status
// fields change only inside statusRegion; words read across threads are
// atomics. The locks carry annotations for clang's thread-safety analysis
// (scripts/check-thread-safety).
#pragma once

#include <atomic>
#include <chrono>
#include <climits>
#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "AliasFixup.h"

#include "CopyJob.h"
#include "DebugLog.h"
#include "Files.h"
#include "LogRH.h"
#include "MPArchive.h"
#include "MPCopyInterface.h"
#include "MPCopyQueue.h"
#include "MacTypes.h"
#include "Multiprocessing.h"
#include "ThreadSafety.h"

struct FolderRecord;
struct MPVerifyContext;


inline constexpr OSType kMPCopySignature = FourCC("MPCP");
inline constexpr UInt32 kDefaultCopyRingSize = 0x1400000;  // 20,971,520 bytes
inline constexpr SInt32 kFileDescriptionSize = 752;
inline constexpr SInt32 kForkRecordSize = 520;

// CopyAction: what the status window shows.
enum CopyAction : SInt32 {
  DELETING_FILES_ACTION = 1,
  DELETING_FOLDERS_ACTION = 2,
  CREATING_FOLDERS_ACTION = 3,
  COPYING_FILE_ACTION = 4,
  COPYING_PERMISSIONS_ACTION = 5,
  VERIFYING_ACTION = 6,
  UPDATING_ALIASES_ACTION = 7,
  DELETING_ARCHIVE_ACTION = 8,
  COPYING_EXT_ATTRS_ACTION = 9,
  COPYING_ACLS_ACTION = 10,
  COPYING_LABELS_ACTION = 11,
  UPDATING_DYLD_CACHE_ACTION = 12,
};

// Control messages (first parameter of a control-queue message).
inline constexpr UInt32 kStartCopyMessage = FourCC("strt");
inline constexpr UInt32 kRestartCopyMessage = FourCC("rsrt");
inline constexpr UInt32 kPauseCopyMessage = FourCC("paus");
inline constexpr UInt32 kResumeCopyMessage = FourCC("rsme");
inline constexpr UInt32 kWriteErrorMessage = FourCC("errr");
inline constexpr UInt32 kStopCopyMessage = FourCC("stop");
inline constexpr UInt32 kRetryLastFileMessage = 7;
inline constexpr UInt32 kSkipLastFileMessage = 8;
inline constexpr UInt32 kDeleteTempFileMessage = 9;

// Write messages (writeMessageQueue) and the read task's answers.
enum CopyWriteMessage : UInt32 {
  START_WRITING_FILE_MSG = 1,
  OPEN_NEXT_FORK_MSG = 2,
  WRITE_FILE_DATA_MSG = 3,
  FILE_IS_DONE_MSG = 4,
  FILE_IS_DONE_ALIAS_MSG = 5,
  WRITE_FILE_OWNER_GROUP_MSG = 6,
  STOP_WRITING_CURRENT_FILE_MSG = 8,
  RESUME_WRITING_MSG = 9,
  COPYING_DONE_MSG = 10,
  NEW_GROUP_FOLDER_MSG = 11,
  RECORD_MOVE_TO_ARCHIVE_MSG = 12,
  DELETE_EX_FILES_MSG = 13,
  START_COPYING_FILE_XATTRS = 14,
  START_WRITING_FILE_XATTRS = 15,
  WRITE_XATTR_KEYS_MSG = 16,
  UPDATE_DYLD_CACHE_MSG = 17,
};
enum : UInt32 {
  RELEASE_BUFFER_MEMORY = 5,  // read message queue: a piece was consumed
  WRITE_COMPLETE_MSG = 6,     // read message queue: the announced piece is written
};

// CopyStatusFlags: the word GetCopyStatus returns.
enum : UInt32 {
  kCopyActionChanged = 0x1,
  kCopyItemChanged = 0x2,
  kCopyBytesChanged = 0x4,
  kCopyItemsDoneChanged = 0x8,
  kCopyReadErrorPosted = 0x10,
  kCopyWriteErrorPosted = 0x20,
  kCopyVerifyErrorPosted = 0x40,
  kCopyFinished = 0x100,
  kCopyStopped = 0x200,
  kCopyVerifiedItemChanged = 0x1000,
  kCopyTotalsSet = 0x2000,
};

// copyErrorFlags bits.
enum : UInt32 {
  kCopyErrorPosted = 0x1,
  kCopyErrorIsRead = 0x2,
  kCopyErrorIsWrite = 0x4,
};

// FileDescription.opFlags: the destination folder is a package or inside one.
inline constexpr UInt16 kFileDescPackageFlag = 0x0040;

#pragma pack(push, 2)
// The record that goes with START_WRITING_FILE_MSG (752 bytes, host order;
// never leaves the process). The catalog information is kept as its bytes.
struct FileDescription {
  UInt32 queueIndex;          // element index; becomes writeErrorIndex when this file fails
  HFSUniStr255 name;          // the source's name; the destination gets it
  UInt16 opFlags;             // op word & ~0x0FE0, plus kFileDescPackageFlag
  SInt16 destVRefNum;         // destination volume (0 from the queue; the write task fills it)
  SInt32 destFolderIndex;     // FolderArray index of the destination folder
  SInt32 syncInfoIndex;       // SyncInfoArray index, -1 none
  FSRef sourceRef;            // the source file
  UInt8 catInfo[144];         // the source's FSCatalogInfo (see DescCatInfo)
  UInt8 reserved[752 - 4 - 512 - 2 - 2 - 4 - 4 - 80 - 144];  // zero
};
#pragma pack(pop)
static_assert(sizeof(FileDescription) == kFileDescriptionSize);
static_assert(sizeof(FSCatalogInfo) <= 144);

// The OPEN_NEXT_FORK_MSG payload (520 bytes).
#pragma pack(push, 2)
struct ForkRecord {
  UInt64 forkSize;        // logical size of the fork
  HFSUniStr255 forkName;  // the fork's name
  UInt8 pad[520 - 8 - 512];  // zero
};
#pragma pack(pop)
static_assert(sizeof(ForkRecord) == kForkRecordSize);

// The engine fields of the run status record the status window shows.
struct CopyStatus {
  SInt32 action;              // CopyAction shown
  SInt32 itemNumber;          // ordinal of the current item
  SInt32 actionCount;         // count shown with CREATING_FOLDERS_ACTION
  HFSUniStr255 itemName;      // current item's name
  FSRef itemRef;              // current item (the source)
  UInt64 itemSize;            // current item's bytes
  UInt64 itemKB;              // its kilobytes, rounded up
  UInt32 itemDate;            // its content date, local seconds
  SInt32 filesToCopy;         // queue totals, set once per run
  UInt64 bytesToCopy;         // their bytes
  SInt32 compareItems;        // compare elements of the queue
  UInt64 compareBytes;        // their bytes
  SInt32 totalItems;          // files + compares; 0 until the first poll
  UInt64 totalKB;             // both byte totals in KB, rounded up
  SInt32 itemsShownDone;      // items shown as done
  SInt32 lastItemsDone;       // last items-done value seen
  SInt32 itemsLeft;           // total items - done
  SInt32 verifiedItems;       // verify pass: items verified
  UInt64 kbShownDone;         // KB shown as done
  UInt64 lastKBDone;          // last KB-done value seen
  UInt64 kbLeft;              // total KB - done
  UInt64 lastVerifiedKB;      // verify pass: KB verified
};

// The destination volume's free space as last asked, and what the files
// started since have claimed of it (write task; see CopyDestSpaceOK).
struct DestSpaceEstimate {
  FSVolumeRefNum volume = 0;  // 0: nothing asked yet
  UInt64 freeBytes = 0;
  UInt64 claimed = 0;
  std::chrono::steady_clock::time_point askedAt{};
};

// The copy engine's context, split by the thread that writes each field. A
// field is in the part of its owner; the others only read it, at the moments
// the part's comment names. Setting up and tearing down (InitMPCopy,
// StartMPCopy before the tasks run, DisposeMPCopy after they ended) happen on
// the caller's thread and may touch every part.

// Written by the caller's thread before the tasks start and only read while
// they run (the job's settings, the ring, the queues, the tasks), and the
// words the threads share, each an atomic that any of them may change.
struct MPCopyShared {
  OSType signature;                      // 'MPCP'
  SInt32 initialized;                    // 1 once InitMPCopy allocated it
  MPCriticalRegionID logRegion;          // guards sync-log writes of the two tasks
  SInt32 sysVersionNo;                   // system version as 0x10M0
  SInt32 syncKind;                       // the job's sync kind
  Handle copyBufferH;                    // the ring's locked handle
  UInt8* copyBuffer;                     // the ring's bytes
  SInt32 copyBufferSize;                 // the ring's size
  std::atomic<SInt32> copyAction;        // CopyAction (written in statusRegion)
  MPQueueID readMessageQueue;            // releases and write-complete answers
  MPTaskID readTaskID;                   // the read task (cleared when it ends)
  std::atomic<SInt32> readTaskDone;      // the read task's loop-exit word
  MPQueueID readControlQueue;            // 'strt', 'rsrt', 'paus', 'rsme', 'errr', 'stop'
  std::atomic<UInt32> copyErrorFlags;    // kCopyError* bits
  std::atomic<SInt32> postedError;                    // 0 none, 2 read, 4 write
  UInt32 changedFileOptions;             // source-change options
  std::atomic<SInt32> readErrorCode;                  // posted read error's code
  std::atomic<SInt32> readErrorType;                  // posted read error's message number
  std::atomic<SInt32> readErrorIndex;                 // failing element, -1 none
  std::atomic<SInt32> writeErrorIndex;                // failing element, -1 none
  std::atomic<SInt32> pendingReadError;               // a read error arrived while another was answered
  std::atomic<SInt32> pendingWriteError;              // a write error arrived while another was answered
  // Restarts. Each 'rsrt' carries the number of restarts posted so far, the
  // read task hands it on with RESUME_WRITING_MSG, and the error bookkeeping
  // compares it with these, so that a restart still on its way when a task
  // fails is never taken for the answer to that failure.
  std::atomic<UInt32> restartsPosted;    // caller (errorPostLock): 'rsrt' messages posted
  std::atomic<UInt32> writeErrorRestarts;  // restartsPosted when discardWrites was last set
  // Postings. Every error that becomes posted (by a task, or promoted from
  // pending by an answer) gets the next number; an answer is for the posting
  // a status poll has reported, never for one posted after it.
  std::atomic<UInt32> errorPostings;     // errorPostLock: errors posted so far
  std::atomic<SInt32> writeTempRetry;    // 0, 1 waiting, 2 skip, 3 retry the finished file
  std::atomic<SInt32> writeTaskDone;     // the write task's loop-exit word
  FolderArray* folderArrayH;             // the run's folders
  SyncInfoArray* syncInfoArrayH;         // the run's sync entries, or NULL
  std::atomic<SInt32> waitingForSpace;   // the read task waits for ring space
  SInt32 waitEachWrite;                  // wait after every piece
  std::atomic<SInt32> waitForWrite;      // the read task waits for the piece just announced
  std::atomic<SInt32> endPhase;          // 0 copying, 1 queue done, 2 stop tasks, 4 stopped
  std::atomic<SInt32> copyStopped;       // the write task stopped before the end
  UInt32 copyOptions;                    // the job's archive options word
  SInt32 masterSide;                     // direction bits 0..3
  SInt32 moveItems;                      // move mode: delete the source after copying
  SInt32 deleteEmptySourceFolders;       // remove emptied source folders at the end
  SInt16 keepFirstLevelFolders;          // spare the first level of folders
  SInt32 copyLockState;                  // copy the locked attribute
  SInt32 setOwners;                      // set owners and groups on the destination
  UInt32 xattrMode;                      // the job's extended-attribute mode
  SInt32 aclMode;                        // 1 or 2: copy ACLs with the items
  SInt32 skipResourceForks;              // leave resource forks out
  HFSUniStr255 resourceForkName;         // the system's resource fork name
  std::atomic<SInt32> aliasProgress;     // count shown with the folder and alias actions (read task and caller)
  std::atomic<SInt32> writeErrorCode;                 // posted write error's code
  std::atomic<SInt32> writeErrorType;                 // posted write error's kind
  SInt32 keepFolderDates;                // sync kinds 2 and 4
  SInt32 verifyAfterCopy;                // run a verify pass after the copy
  UInt32 verifyOptions[4];               // the job's verify settings: options, dump bytes, hour switch, seconds
  HFSUniStr255 tempFileName;             // base name of temporary files
  PermissionSettings permOptions;        // the job's permission switches
  std::atomic<SInt32> writeMsgPending;   // messages posted to the write task, not yet handled
  // The ARCHIVE_FILE elements whose copy the write task put in place, for
  // the read task's ArchiveCopyGate.
  AnnotatedMutex archiveCopiesLock;
  std::vector<SInt32> archiveCopiesPlaced GUARDED_BY(archiveCopiesLock);
  MPQueueID writeMessageQueue;           // the write task's messages
  MPTaskID writeTaskID;                  // the write task (cleared when it ends)
  MPQueueID writeControlQueue;           // 7, 8, 9, 'paus', 'rsme', 'stop'
  MPQueueID readTerminationQueue;        // the read task posts here when it ends
  MPQueueID writeTerminationQueue;       // the write task posts here when it ends
  MPQueue copyQueue;                     // the run's operation queue
  // ---- archives (set by StartMPCopy; see MPArchiveEngine.h) ----
  UInt32 archiveFreeMBA;                 // megabytes to keep free on side A's archive volume
  UInt32 archiveFreeMBB;                 // the same for side B
  SInt32 archiveFolderIndexA;            // FolderArray index of side A's archive folder (-1 none)
  SInt32 archiveFolderIndexB;            // the same for side B
  UInt32 archiveRefTime;                 // the run's reference time of archive ages, Mac seconds
  UInt32 archiveKeepDays;                // archives younger than this are spared when making room
  UInt32 archivePruneDays;               // archives older than this are pruned
};

// A file the read task sent to be copied into an archive on another volume.
struct ArchiveCopySent {
  HFSUniStr255 name;   // its name in its folder
  SInt32 queueIndex;   // the ARCHIVE_FILE element last sent for it
  Boolean absent;      // it was not there: nothing to archive, nothing to keep
};

// A destination file the read task moved into a conflicts folder to make way
// for the newer copy of the other side.
struct ConflictMove {
  FSRef folder;       // the folder it was in
  FSRef moved;        // the file, now in the conflicts folder
  HFSUniStr255 name;  // its name in that folder, which it gets back
};

// A write message the read task holds back (see PostWriteMessage).
struct HeldWriteMessage {
  UInt32 code;    // CopyWriteMessage
  UInt32 second;  // ring offset or value
  UInt32 third;   // payload length or value
};
// The most messages held at once: the write queue's reserve (100) takes
// them all without growing.
inline constexpr SInt32 kHeldWriteMessages = 48;

// Owned by the read task: written only by it while the run lasts (and by
// the caller's thread before it starts). The write task reads the pieces at
// the offsets it is sent; the caller reads the read error's report (name and
// reference, written under errorPostLock) once postedError says it is there.
struct MPReadTaskState {
  SInt32 readBufStartOffset;             // read task: ring release offset
  SInt32 readBufEndOffset;               // read task: ring fill offset
  SInt32 readBufChunks;                  // read task: pieces out and not released
  SInt32 readFileIndex;                  // read task: current element (-1 before the first)
  SInt32 readState;                      // read task: CopyReadState
  SInt32 resetChangeRetries;             // read task: reload the retry count
  SInt32 changeRetriesLeft;              // read task: retries left for a changing source
  SInt32 checkSourceChange;              // read task: watch the current source
  UTCDateTime sourceModDate;             // read task: the date the source had when opened
  HFSUniStr255 readErrorName;            // item name of the read error (empty: the ref itself)
  FSRef readErrorRef;                    // folder (or item) of the read error
  SInt32 readErrorRefValid;              // readErrorRef is set
  UInt32 restartsTaken;                  // read task: the number carried by the last 'rsrt' it took
  FSRef readFileRef;                     // read task: the source item being read
  UInt64 forkBytesLeft;                  // read task: bytes of the fork still to read
  UInt64 forkSize;                       // read task: the fork's size
  HFSUniStr255 forkName;                 // read task: the fork's name
  CatPositionRec forkIterator;           // read task: fork iteration state
  SInt32 opWord;                         // read task: the element's op word, sign-extended
  alignas(8) FileDescription readFileDescription;  // read task: record for START_WRITING_FILE_MSG
  char pathBuffer[PATH_MAX];             // read task: POSIX path buffer
  char parentPathBuffer[PATH_MAX];       // read task: POSIX path buffer of a parent
  SInt32 readFolderIndex;                // read task: the element's source folder index
  SInt32 readFolderParentIndex;          // read task: its parent index
  HFSUniStr255 readFSSName;              // read task: the element's source name
  SInt32 readFSSParID;                   // read task: its parent ID (or folder index)
  SInt16 readFSSVRefNum;                 // read task: its volume (0: index)
  FSRef readFolderFSRef;                 // read task: the element's source folder
  FSIORefNum readForkRef;                // read task: open source fork (0 none)
  HFSUniStr255 readParentName;           // read task: source folder name for log lines
  std::vector<char> xattrNameList;       // read task: the item's attribute names (states 27, 28)
  size_t xattrNameCursor;                // read task: byte offset of the next name to send alone
  SInt32 xattrReturnState;               // read task: state after the attributes (12 file, 2 link)
  // read task: files that could not be moved into the conflicts folder or
  // the archive before being replaced or deleted (folder index, name); no
  // copy replaces them and no deletion removes them.
  std::vector<std::pair<SInt32, HFSUniStr255>> keptInPlace;
  // read task: the files sent to be copied into an archive on another
  // volume, by source folder index; the copy or deletion that replaces one
  // waits until its archive copy is in place (see ArchiveCopyGate).
  std::unordered_multimap<SInt32, ArchiveCopySent> archiveCopiesSent;
  // read task: the files moved into a conflicts folder; once both tasks have
  // ended, each whose place no newer copy took goes back there.
  std::vector<ConflictMove> conflictMoves;
  // The read task's own path text, for the items it deletes: the two tasks
  // log at the same time, so each builds its lines' paths in its own buffer.
  UniLine readItemPathText;              // read task: colon path of the item about to be deleted
  UInt16 readItemPathParentLen;          // read task: units of its folder part
  Boolean holdWriteMessages;             // read task: set by ReadTask for its run
  // The messages of the files being read, held back to be posted together
  // (see PostWriteMessage): the read task adds them; either task posts them,
  // the write task when it found nothing to do.
  AnnotatedMutex heldWriteLock;
  HeldWriteMessage heldWriteMessages[kHeldWriteMessages] GUARDED_BY(heldWriteLock);
  SInt32 heldWriteCount GUARDED_BY(heldWriteLock);   // messages held
  UInt64 heldWriteBytes GUARDED_BY(heldWriteLock);   // ring bytes their payloads hold
};

// Owned by the write task: written only by it while the run lasts. The caller
// reads the write error's report (name and reference, written under
// errorPostLock) once postedError says it is there.
struct MPWriteTaskState {
  HFSUniStr255 writeErrorName;           // item name of the write error
  FSRef writeErrorRef;                   // folder (or item) of the write error
  SInt32 writeErrorRefValid;             // writeErrorRef is set
  SInt32 writeTaskPaused;                // write task: waits on its control queue
  FSIORefNum writeForkRef;               // write task: open destination fork (0 none)
  alignas(8) FileDescription writeFileDescription;  // write task: the file being written
  HFSUniStr255 tempNameInUse;            // write task: the temporary file's name
  char writePathBuffer[PATH_MAX];        // write task: POSIX path buffer
  UInt64 writeForkSize;                  // write task: the destination fork's size
  HFSUniStr255 writeForkName;            // write task: its name
  UInt64 forkBytesWritten;               // write task: bytes written to it
  SInt32 discardWrites;                  // write task: consume messages until RESUME_WRITING_MSG
  FSRef destParentRef;                   // write task: the destination folder
  FolderRecord* destFolderPtr;           // write task: its folder record
  FSRef tempFileRef;                     // write task: the temporary file
  SInt32 tempFileCreated;                // write task: it exists and is ours to delete
  UInt64 tempSidecarWrites;              // write task: MetaSidecarWriteCount just after making it
  UInt64 tempItemWrites;                 // write task: MetaItemWriteCount just after making it
  DestSpaceEstimate destSpace;           // write task: free space last asked of the destination volume
  char parentModePath[PATH_MAX];         // write task: path of the folder made writable
  UInt16 parentSavedMode;                // write task: its mode before
  UInt16 parentChanges;                  // write task: 1 mode raised, 2 unlocked
  UInt16 parentSavedNodeFlags;           // write task: its node flags before
  FSRef parentRef;                       // write task: the folder unlocked
  SInt32 folderDatesPending;             // write task: folders marked to get their dates back
  SInt32 backdateModDate;                // write task: an alias file to date 2 s back
  UniLine itemPathText;                  // write task: colon path of the file last logged (MPCopyLog.h)
  UInt16 itemPathParentLen;              // write task: units of its folder part
  GroupSizeState groupSizes;             // both sides' current groups (write task while running)
};

// Owned by the caller's thread (status polls, answers to posted errors, the
// end of the run), and the status fields the write task updates inside
// statusRegion for the polls to read.
struct MPCopyStatusState {
  // Held while an error is posted (read or write task) and while the caller
  // answers one, so that an error arriving during an answer is either seen
  // as pending by it or posted after it, never lost between the two.
  AnnotatedMutex errorPostLock;
  MPCriticalRegionID statusRegion;       // guards the status fields below (made by InitMPCopy)
  MPVerifyContext* verifyPtr;            // caller: the verify pass's context; NULL while copying
  AliasUpdateEntry* aliasUpdateList;     // alias files queued for fix-up (first)
  AliasUpdateEntry* aliasUpdateTail;     // (last)
  SInt32 curItemIndex GUARDED_BY(statusRegion);  // statusRegion: ordinal of the file being written
  UTCDateTime curItemModDate GUARDED_BY(statusRegion);  // statusRegion: its content date
  UInt64 curItemSize GUARDED_BY(statusRegion);  // statusRegion: its size
  HFSUniStr255 curItemName GUARDED_BY(statusRegion);  // statusRegion: its name
  FSRef curItemRef GUARDED_BY(statusRegion);  // statusRegion: the source file
  SInt32 restartPending;                 // the read task is to be restarted
  SInt32 restartIndex;                   // at this index, -1 none
  UInt32 errorPostingReported;           // caller: the posting the status poll reported last
  UInt64 bytesWritten GUARDED_BY(statusRegion);  // statusRegion: bytes written in the run
  SInt32 itemsDone GUARDED_BY(statusRegion);  // statusRegion: files finished in the run
  AliasErrorProc aliasErrorProc;         // caller: asks the user about an alias not updated (NULL: skip)
  void* aliasErrorRefCon;                // caller: passed to aliasErrorProc
  SInt32 readTaskStarted;                // caller: the read task was made and not yet waited for
  SInt32 writeTaskStarted;               // caller: the same for the write task
  SInt32 endReported;                    // caller: 0x100 was reported once already
};

// The whole context; code reaches every field as ctx->field, whichever part
// holds it.
struct MPCopyContext : MPCopyShared, MPReadTaskState, MPWriteTaskState, MPCopyStatusState {};

// ---- context and control (caller's thread) ---------------------------------
OSStatus StopMPCopyTasks(MPCopyContext* ctx);
void PauseMPCopy(MPCopyContext* ctx);
void ContinueMPCopy(MPCopyContext* ctx);
void StopMPCopy(MPCopyContext* ctx);
void SkipMPCopy(MPCopyContext* ctx);
void RetryMPCopy(MPCopyContext* ctx);
void CancelMPCopy(MPCopyContext* ctx);
void RestartMPCopy(MPCopyContext* ctx, Boolean skip) EXCLUDES(ctx->errorPostLock);
// Fills the engine fields of `status`; the CopyStatusFlags of this poll.
// An answer (skip, retry) is for the error a poll reported last: one given
// when no reported error waits for it is ignored.
UInt32 GetCopyStatus(MPCopyContext* ctx, CopyStatus* status);
// The posted error: code, message number (or kind), the item's path text as a
// new handle (u16 count + UTF-16 units; the caller disposes of it) and
// whether the item is a file.
void GetMPCopyErrors(MPCopyContext* ctx, SInt32* code, SInt32* number, Handle* path,
                     Boolean* isFile);
// The queue element of the posted error (the one a skip passes over); -1
// when none is posted, and during a verify pass.
[[nodiscard]] SInt32 GetMPCopyErrorElement(MPCopyContext* ctx);
[[nodiscard]] FolderArray* GetMPCopyFolderArray(MPCopyContext* ctx);
[[nodiscard]] SyncInfoArray* GetMPCopySyncInfo(MPCopyContext* ctx);

// ---- end of the run (caller's thread) -----------------------------------------
// The end of a run as GetCopyStatus drives it: once the write task has
// finished the queue, one poll shows the alias action, the next stops the
// tasks, the next runs the alias pass and then starts the verify pass (when
// the job asks for one), moves on to the document-revisions clean-up, or
// reports the run finished. While the verify pass runs (verifyPtr set), every
// control call, status poll and error report of this engine is the verify
// engine's.

// Address of the run's alias list; NULL for NULL.
[[nodiscard]] AliasUpdateEntry** GetMPCopyAliasList(MPCopyContext* ctx);
// Shows the alias action with `count` entries done.
void SetAliasUpdateProgress(MPCopyContext* ctx, SInt32 count);
// Frees every entry of the alias list.
void DisposeAliasUpdateList(MPCopyContext* ctx);
// The alias pass over the list: 0 when worked through, 4 when the user
// answered stop (the rest of the list stays until DisposeMPCopy).
[[nodiscard]] SInt32 UpdateAliasFiles(MPCopyContext* ctx);
// Installs the question the alias pass asks about an alias it could not
// update (the copy-error dialog of the application or the root helper's
// link). Caller's thread, before the end of the run.
void SetMPCopyAliasErrorProc(MPCopyContext* ctx, AliasErrorProc proc, void* refCon);
// Asks about an alias file `name` in `folder` that could not be updated:
// 4 stop, 5 skip, 6 retry. Without an installed question the alias is
// skipped (it keeps pointing at its source-side target; the failure is in
// the debug log).
[[nodiscard]] SInt32 ShowAliasCopyError(MPCopyContext* ctx, OSErr err, const FSRef* folder,
                                        const HFSUniStr255* name);

// ---- shared services ---------------------------------------------------------
// The folder record of `index`, or NULL (logged with `location`).
[[nodiscard]] FolderRecord* mpcGetFolderPtr(MPCopyContext* ctx, SInt32 index, SInt16 location);
// Posts one message on the write queue, counting it in writeMsgPending.
// While the read task runs (holdWriteMessages), the messages that stream a
// file to the write task are held back and posted together, so that a write
// task waiting for work is woken once for many messages rather than for
// each; see FlushWriteMessages for when they leave.
OSStatus PostWriteMessage(MPCopyContext* ctx, UInt32 code, UInt32 second, UInt32 third)
    EXCLUDES(ctx->heldWriteLock);
// Posts the held messages, in the order they were given. The read task
// calls it before anything that waits, so it never waits on the write task
// with messages of its own held back; the write task calls it when its wait
// for a message ran out, so that what a read task busy elsewhere (a slow
// source) holds is written meanwhile.
void FlushWriteMessages(MPCopyContext* ctx) EXCLUDES(ctx->heldWriteLock);
// The catalog information inside a description; the description must be
// 8-byte aligned (the context's two descriptions are).
inline FSCatalogInfo* DescCatInfo(FileDescription* d) {
  return reinterpret_cast<FSCatalogInfo*>(d->catInfo);
}

// ---- ring buffer (read task) ----------------------------------------------
[[nodiscard]] UInt64 GetReadBufferBytesAvailable(MPCopyContext* ctx, UInt64 wanted,
                                                 UInt64 minimum, SInt32* offset);
[[nodiscard]] OSErr SaveDataToBuffer(MPCopyContext* ctx, SInt32 offset, const void* data,
                                     SInt32 length);
void CommitBufferData(MPCopyContext* ctx, SInt32 offset, SInt32 length);
void ReleaseBufferChunk(MPCopyContext* ctx, SInt32 offset, SInt32 length);
// Read task: takes back the piece committed last (at offset, length bytes),
// never announced to the write task, as if it had not been committed. The
// pieces before it stay out; releasing it instead would mark them free.
void UncommitBufferData(MPCopyContext* ctx, SInt32 offset, SInt32 length);

// ---- read task ---------------------------------------------------------------
OSStatus ReadTask(void* ctx);
void SetCopyReadError(MPCopyContext* ctx, OSErr code, SInt32 message, const FSRef* ref,
                      const HFSUniStr255* name) EXCLUDES(ctx->errorPostLock);

// ---- write task --------------------------------------------------------------
OSStatus WriteTask(void* ctx);
void WriteTaskStep(MPCopyContext* ctx);
void SetCopyWriteError(MPCopyContext* ctx, OSErr error, SInt32 kind, const FSRef* item,
                       const HFSUniStr255* name) EXCLUDES(ctx->errorPostLock);
void StopWritingCurrentFile(MPCopyContext* ctx);
void DoWriteForkIsDone(MPCopyContext* ctx);
void DoDeleteTempFile(MPCopyContext* ctx);
void RestoreWriteParentWriteMode(MPCopyContext* ctx);
UInt16 AddWriteParentWriteMode(MPCopyContext* ctx, const FSRef* folder);
void ReleaseBufferMemory(MPCopyContext* ctx, SInt32 offset, SInt32 length);

// ---- finishing ---------------------------------------------------------------
void DoFileWriteIsDone(MPCopyContext* ctx);
[[nodiscard]] Boolean ModDatesMatch(UTCDateTime a, UTCDateTime b);

// ---- permissions -------------------------------------------------------------
// Corrects the catalog info's mode, owner and group with lstat of the item.
// `catInfoJustRead`: the caller's FSGetCatalogInfo read the permissions from
// its own look at the item (lstat's view) and nothing came between, so the
// item is not looked at again.
[[nodiscard]] UInt16 GetSourcePermissions(MPCopyContext* ctx, const FSRef* ref,
                                          FSCatalogInfo* catInfo, const HFSUniStr255* name,
                                          Boolean catInfoJustRead = false);
// Copies the source's extended ACL to the destination; 0 or an errno.
[[nodiscard]] int CopyObjectACLs(const FSRef* source, const FSRef* dest, char* pathBuffer,
                                 UInt32 pathSize, Boolean isLink);
