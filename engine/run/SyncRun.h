// One synchronisation of two folders, driven end to end through the engine's
// own entry points: the document settings of the sync kind, the two-sided
// scan (CheckFoldersRH), for a two-way run the edit-conflict check against
// the pair's sync database (CheckConflicts), the copy queue
// (BuildCopyQueue), the copy engine (InitMPCopy, StartMPCopy) polled with
// GetCopyStatus until it ends, the answers to the errors it posts, and the
// new sync database. It decides nothing itself: what is copied, replaced,
// moved aside or deleted is the scan's, the check's and the queue builder's.
//
// Runs are headless: a question the check would put to the user gets the
// handling a new document has without asking (an edit or type conflict's
// replaced copy is moved into the conflicts folder first, never dropped).
//
// Threads: one run at a time per process (the scan is process-wide), on the
// caller's thread; the engine's two tasks live only inside RunSync. The
// machine root must be set before the call (SetMachineRoot or SandboxRoot).
#pragma once

#include <string>
#include <vector>

#include "FolderScanContext.h"
#include "MacTypes.h"

// What one run does, as the sync kinds of a document name it.
enum class SyncRunKind {
  kMirror,  // folder A is the master; B becomes its copy, B's extras are deleted
  kUpdate,  // folder A is the master; B gets A's new and changed items, keeps its extras
  kTwoWay,  // neither side is master; each side gets what the other has newer
};

// How the run answers an error the engine posts.
enum class SyncErrorAnswer {
  kSkip,  // report it, skip the item and go on
  kStop,  // report it and stop the run
};

struct SyncRunOptions {
  SyncRunKind kind = SyncRunKind::kMirror;       // the sync kind
  SyncErrorAnswer onError = SyncErrorAnswer::kSkip;  // the answer to a posted error
  bool listOperations = true;   // fill SyncPlan::operations (one line per queue element)
  // Copy modes of files and folders (and owners and groups when run as
  // root), as the document's permission options ask.
  bool copyPermissions = true;
  bool skipSpaceCheck = false;  // the write task skips its free-space check (gSkipSpaceCheck)
  UInt32 ringSize = 0x1400000;  // bytes of the engine's ring buffer
  // Called on the caller's thread after the queue is built, before the
  // engine starts; the run stops with userCanceledErr when it returns false.
  bool (*beforeCopy)(void* refCon) = nullptr;
  void* beforeCopyRefCon = nullptr;  // handed to beforeCopy
  // Host path of the pair's sync database file, for a kind that keeps one
  // (two-way); empty: DefaultSyncDatabasePath of the two folders.
  std::string syncDatabasePath;
  // Host path of the sync log the run appends its lines to (made when
  // missing, in an existing folder); empty: the run writes no sync log.
  // The run's header line comes first, with the operations and kilobytes
  // it plans; then the conflict check's lines and the engine's.
  std::string syncLogPath;
  bool logEachItem = false;   // a line per copied, moved, deleted or moved-aside item
  bool logFullPaths = false;  // those lines name items by their colon paths
};

// An item of a run: its side and its path below that side's top folder.
struct SyncItem {
  SInt16 side = 0;   // 1: folder A's side, 2: folder B's; 0: not known
  std::string path;  // the names below the top folder, '/' between them; empty: the top folder
};

// Why a run left an item alone.
enum class SyncLeftAloneReason {
  kNameClash,       // its name and a sibling's count as one name
  kNameClashAcross, // its name counts as one with names that clash in the other side's folder
  kFifo,            // a FIFO (named pipe)
  kSocket,          // a socket
  kDevice,          // a character or block device
};

// One item the run neither copied, replaced nor deleted, on purpose; a folder
// with everything in it.
struct SyncLeftAlone {
  SyncItem item;
  SyncLeftAloneReason why = SyncLeftAloneReason::kNameClash;
  bool folder = false;  // a folder (else a file or a special file)
};

// What the scan and the queue builder planned.
struct SyncPlan {
  ScanTotals totals{};            // the scan's per-side counts and sizes
  SInt32 filesToCopy = 0;         // files marked for copying
  SInt32 filesToDelete = 0;       // files marked for deletion
  SInt32 itemsToRename = 0;       // items whose counterpart only needs a new name
  SInt32 foldersToCreate = 0;     // folders to create on the other side
  SInt32 foldersToDelete = 0;     // folders marked for deletion
  SInt32 filesNotAccessible = 0;  // files left unmarked for lack of access
  SInt32 queueElements = 0;       // operations in the copy queue
  UInt64 bytesToCopy = 0;         // bytes of the queue's file copies
  std::vector<std::string> foldersNotRead;  // folders the scan could not read whole ("A/sub")
  // The items of the two trees the run leaves alone: names that clash, and
  // special files (FIFOs, sockets, devices) in the folders the scan read; in
  // folder order, side A's first.
  std::vector<SyncLeftAlone> leftAlone;
  std::vector<std::string> operations;  // "COPY_FILE A/sub/x -> B/sub", when listed
  // The pair's sync database file; empty for a kind that keeps none.
  std::string syncDatabase;
  // A database was read; without one every difference counts as new (no
  // edit conflict is found and no deletion spreads).
  bool syncDatabaseRead = false;
  SInt32 editConflicts = 0;  // files edited or made on both sides since the last run
  SInt32 typeConflicts = 0;  // files about to replace a counterpart of another file type
  // Each edit conflict as the copy that replaces the other side's ("A/sub/x");
  // the replaced copy goes into that side's conflicts folder first.
  std::vector<std::string> conflicts;
};

// One error the engine posted, as the run answered it.
struct SyncIssue {
  bool isWrite = false;  // a write error (else a read error)
  SInt32 code = 0;       // the error code
  SInt32 number = 0;     // the message number (read) or error kind (write)
  SInt32 element = -1;   // the queue element it stopped (-1 not known)
  std::string item;      // the item's path text as the engine gives it, in UTF-8
  // The item as its queue element names it: the destination of a write
  // error (the source when the operation has none), the source of a read
  // error; side 0 when the element is not known.
  SyncItem where;
  bool copiesAFile = false;  // the element is a file copy (one of the plan's files to copy)
};

// How the run ended. `finished` says only that the engine reached the end
// of the queue: the run did all it planned when, besides, notDone is empty
// (an error's code may be 0, so err alone does not tell).
struct SyncResult {
  OSErr err = noErr;        // noErr, or the first failure (scan, queue, start, or an issue's code)
  SInt16 scanErrType = 0;   // the scan's error type when the scan failed (1: cancelled)
  SInt32 scanErrNo = 0;     // its error number
  bool finished = false;    // the engine reported the end of the queue
  bool stopped = false;     // the engine stopped before the end
  SInt32 itemsDone = 0;     // files the engine finished
  UInt64 bytesWritten = 0;  // bytes it wrote
  std::vector<SyncIssue> issues;  // the errors posted, in order
  // The run's sync database replaced the pair's previous one. It is written
  // only after a run that finished without an error; otherwise, or when the
  // write fails (syncDatabaseErr), the previous database stays.
  bool syncDatabaseSaved = false;
  OSErr syncDatabaseErr = noErr;
  // The items an error stopped, once each (an item can fail both its read
  // and its write), named by their first issue: what the run did not do.
  std::vector<std::string> notDone;
};

// The sync kind of a name: "mirror", "update" or "two-way"; false otherwise.
[[nodiscard]] bool ParseSyncRunKind(const std::string& name, SyncRunKind* kind);
// The name of a sync kind.
[[nodiscard]] const char* SyncRunKindName(SyncRunKind kind);

// Synchronises host folders `folderA` and `folderB` (both under the machine
// root), with the settings of a new document of the kind (and its
// permission options as `options` asks). Sets the process up first
// (InitSyncRunProcess); a two-way run without a conflicts folder name, or
// without a place for its sync database, ends there with that error and
// touches nothing. Fills *plan once the queue is built and *result in every
// case; the same error as result->err.
[[nodiscard]] OSErr RunSync(const std::string& folderA, const std::string& folderB,
                            const SyncRunOptions& options, SyncPlan* plan, SyncResult* result);

// What the application's start-up sets up for the engine, from the same
// resources: the application's resource file (when none is open, the
// program's own "<program>.rsrc"), the engine's global strings, the
// conflicts folder's name ('STR#' 670 item 1; item 2 is the temporary-file
// name the copy engine reads itself) and the creator and GMT offset the
// volume ID file records. RunSync calls it; a program may call it first to
// report a missing resource file. resNotFound (or the open's error) when
// the conflicts folder's name is missing.
[[nodiscard]] OSErr InitSyncRunProcess();

// The sync database file of a pair when the options name none:
// "Sync DB <64 hex digits>" in the folder "Talvane" of the user's
// Application Support folder under the machine root (both made, private to
// the user, when missing), the digits the SHA-256 of the two folders' paths
// as the platform finds them (A's, a zero byte, B's), so two pairs never
// share one. Errors: the look-up's, or the folder's creation's.
[[nodiscard]] OSErr DefaultSyncDatabasePath(const std::string& folderA, const std::string& folderB,
                                            std::string* path);

// Printable forms: the counts (and the operations, when listed), and the
// outcome with one line per issue and one per item not done. A run that
// finished with items not done says so in its first line.
[[nodiscard]] std::string FormatSyncPlan(const SyncPlan& plan);
[[nodiscard]] std::string FormatSyncResult(const SyncResult& result);
