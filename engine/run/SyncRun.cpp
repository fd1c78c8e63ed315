// RunSync and its set-up steps: the document of the sync kind, its copy job,
// the two-sided scan and the copy queue.
#include "SyncRun.h"

#include <unistd.h>

#include <cstring>

#include "CheckFoldersRH.h"
#include "DateTimeUtils.h"
#include "DocDefaults.h"
#include "EngineGlobals.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "FolderSearchRH.h"
#include "LogRH.h"
#include "MPCopy.h"
#include "MPCopyInterface.h"
#include "QueueFiles.h"
#include "Resources.h"
#include "ScanAttrCounts.h"
#include "SyncDB.h"
#include "SyncInfo.h"
#include "SyncRunSteps.h"

namespace {

// The system version the scan and the queue builder are told (10.6.8).
constexpr SInt32 kRunSysVersion = 0x1068;

struct KindName {
  SyncRunKind kind;  // the kind
  const char* name;  // its name on the command line and in reports
};
// Parsing and printing share this table, so a name printed for a kind parses back to it. A new
// kind needs a row here, or it prints as "?" and can't be parsed.
constexpr KindName kKindNames[] = {
    {SyncRunKind::kMirror, "mirror"},
    {SyncRunKind::kUpdate, "update"},
    {SyncRunKind::kTwoWay, "two-way"},
};

// True only for an existing directory; a path to a plain file fails the flag test. The volume and
// node ID fetched here are what the scan and the log use to address the folder.
bool LookUpFolder(const std::string& path, FSRef* ref, FSCatalogInfo* info) {
  if (FSPathMakeRef(reinterpret_cast<const UInt8*>(path.c_str()), ref, nullptr) != noErr)
    return false;
  return FSGetCatalogInfo(ref, kFSCatInfoVolume | kFSCatInfoNodeID | kFSCatInfoNodeFlags, info,
                          nullptr, nullptr, nullptr) == noErr &&
         (info->nodeFlags & kFSNodeIsDirectoryMask) != 0;
}

}  // namespace

bool ParseSyncRunKind(const std::string& name, SyncRunKind* kind) {
  for (const KindName& k : kKindNames) {
    if (name == k.name) {
      *kind = k.kind;
      return true;
    }
  }
  // *kind is left untouched for an unknown name. The comparison is exact, so "Mirror" is not
  // accepted.
  return false;
}

const char* SyncRunKindName(SyncRunKind kind) {
  for (const KindName& k : kKindNames)
    if (k.kind == kind) return k.name;
  return "?";
}

// Builds the settings the later steps read: MakeRunCopyJob copies side, kind and permissions from
// this document, and the scan receives it whole. InitNewDocWinInfo fills in a new document's
// defaults first, then the fields that depend on the run's options are overwritten.
OSErr MakeRunDocument(const SyncRunOptions& options, RunState* run) {
  const SyncRunKind kind = options.kind;
  run->doc = std::make_unique<DocWinInfo>();
  std::memset(static_cast<void*>(run->doc.get()), 0, sizeof(DocWinInfo));
  const UInt16 syncKind = kind == SyncRunKind::kMirror   ? kSyncKindMasterCopy
                          : kind == SyncRunKind::kUpdate ? kSyncKindMaster
                                                         : kSyncKindNoMaster;
  UInt32 now = 0;
  GetDateTime(&now);
  // Pascal strings, with the length 8 in front. The literal is split because F is a hex digit:
  // joined, the escape would be read as \x08F.
  static const UInt8 kFolderA[] = "\x08" "Folder A";
  static const UInt8 kFolderB[] = "\x08" "Folder B";
  OSErr err = InitNewDocWinInfo(run->doc.get(), syncKind, 0, now, NewDocumentTexts{kFolderA, kFolderB});
  if (err != noErr) return err;
  DocWinInfo* doc = run->doc.get();
  if (kind == SyncRunKind::kTwoWay) {
    // masterSide 0 is also what makes MakeRunCopyJob ask for sync entries, as long as the document
    // checks conflicts.
    doc->noMaster = 1;
    doc->masterSide = 0;
    doc->masterCopyFlag = 0;
    // Headless: the conflict handling a new document has (move the replaced
    // copy aside) applies without the dialog that would ask first.
    doc->askEditConflicts = 0;
    doc->askTypeConflicts = 0;
  } else {
    doc->noMaster = 0;
    doc->masterSide = 1;
    // Mirror and update both have side 1 as master; this flag and the sync kind tell them apart.
    doc->masterCopyFlag = kind == SyncRunKind::kMirror ? 1 : 0;
  }
  if (options.copyPermissions) {
    // permissionOptions[0] is the flags word of the permission settings; a
    // new document has "none" (only execute bits are carried).
    doc->permissionOptions[0] &= UInt16(~kPermCopyNone);
    // The "none" bit is cleared before these are set, so the word never asks for both.
    doc->permissionOptions[0] |= kPermCopyFilePerms | kPermCopyFolderPerms;
    if (geteuid() == 0) {
      // A run of a root process is a root run; the queue builders take the
      // document's run-as-root byte as their leave to copy owners.
      doc->permissionOptions[0] |= kPermCopyOwner;
      doc->runAsRoot = 1;
    }
  }
  return noErr;
}

// Needs the document from MakeRunDocument and must come before FindRunFolders, which writes the
// folder names into the job. keepSyncInfo ends up 0 for mirror and update, whose masterSide is 1.
void MakeRunCopyJob(RunState* run) {
  run->job = std::make_unique<CopyJob>();
  std::memset(static_cast<void*>(run->job.get()), 0, sizeof(CopyJob));
  CopyJob* job = run->job.get();
  const DocWinInfo* doc = run->doc.get();
  job->masterSide = SInt16(doc->masterSide);
  job->syncKind = SInt16(doc->syncKind);
  UInt32 now = 0;
  GetDateTime(&now);
  job->runStartTime = now;
  // The two permission fields are copied as raw bytes, so a size difference must stop the build
  // rather than cut or overrun the copy.
  static_assert(sizeof job->permissionOptions == sizeof doc->permissionOptions);
  std::memcpy(&job->permissionOptions, doc->permissionOptions, sizeof job->permissionOptions);
  job->runAsRoot = doc->runAsRoot;
  // The engine builds the entries of the sync database when the document
  // checks conflicts and has no master side.
  job->keepSyncInfo = doc->dontCheckConflicts == 0 && doc->masterSide == 0 ? 1 : 0;
}

// Index 0 is folder A and index 1 folder B throughout the run state. Either folder missing, or not
// being a directory, ends with dirNFErr, and nothing is written to the job.
bool FindRunFolders(const std::string& folderA, const std::string& folderB, RunState* run,
                    SyncResult* result) {
  if (!LookUpFolder(folderA, &run->tops[0], &run->topInfo[0]) ||
      !LookUpFolder(folderB, &run->tops[1], &run->topInfo[1])) {
    result->err = dirNFErr;
    return false;
  }
  // The copy job names the two folders (folder A at 528, folder B at 1040).
  for (int side = 0; side < 2; ++side) {
    // Starts cleared, so a failed name look-up, which is ignored, leaves an empty name in the job.
    HFSUniStr255 name{};
    (void)FSGetCatalogInfo(&run->tops[side], kFSCatInfoNone, nullptr, &name, nullptr, nullptr);
    // Each name takes 512 bytes, a 2-byte length and 255 two-byte characters, so A's field ends at
    // 528 + 512 = 1040, just where B's begins.
    std::memcpy(run->job->head + (side == 0 ? 528 : 1040), &name, sizeof name);
  }
  return true;
}

bool ScanRunFolders(RunState* run, SyncResult* result) {
  // The context stays in the run state after the scan, because the queue builder works on its
  // folder and file arrays; ReleaseRun disposes of them.
  run->scan = std::make_unique<FolderScanContext>();
  FolderScanContext* scan = run->scan.get();
  scan->sysVersion = kRunSysVersion;
  scan->copyOpenFiles = 1;
  const FSCatalogInfo* info = run->topInfo;
  if (!CheckFoldersRH(scan, &run->tops[0], info[0].volume, info[0].nodeID, &run->tops[1],
                      info[1].volume, info[1].nodeID, run->doc.get())) {
    result->scanErrType = scan->errType;
    result->scanErrNo = scan->errNo;
    // Error type 1 counts as a cancel whatever the number. Otherwise the scan's own number is
    // used, and ioErr stands in for 0, since a noErr here would let RunSync carry on after a
    // failed scan.
    result->err = scan->errType == 1 ? OSErr(userCanceledErr) : scan->errNo != 0 ? OSErr(scan->errNo) : OSErr(ioErr);
    return false;
  }
  return true;
}

// Splits the path at its last slash: "logs/run.txt" gives folder "logs" and name "run.txt", and a
// bare "run.txt" gives folder ".". The folder must already exist, since it is looked up and not
// created.
OSErr OpenRunSyncLog(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The name has to fit a Pascal string, whose length byte ends at 255. A path ending in a slash
  // has no name and fails here as well.
  if (name.empty() || name.size() > 255) return bdNamErr;
  FSRef ref;
  FSCatalogInfo info{};
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &ref, nullptr);
  if (err == noErr)
    err = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                           nullptr);
  if (err != noErr) return err;
  // The open call below receives only a name, so the folder is set in this global beforehand.
  gLogFolder = {info.volume, SInt32(info.nodeID)};
  // Takes whichever resource file is current, which is why RunSync calls InitSyncRunProcess before
  // opening the log.
  gMessageResFile = CurResFile();
  InitLogBuffers();
  AllocLogTemplateBuffer();
  Str255 pname;
  pname[0] = UInt8(name.size());
  std::memcpy(pname + 1, name.data(), name.size());
  UInt32 limitKB = 0;  // the size limit is off: the log is never trimmed
  return OpenLogFileForWrite(pname, false, &limitKB);
}

void CloseRunSyncLog() { CloseLogFile(&gLogFile); }

// Creates the engine and fills its queue without starting it, so the plan can be described and
// beforeCopy asked before anything is copied. On failure the engine may already exist in
// run->engine; EndRunEngine disposes of it.
OSErr BuildRunQueue(const SyncRunOptions& options, RunState* run) {
  gLogEachItem = options.logEachItem ? 1 : 0;
  gLogFullPaths = options.logFullPaths ? 1 : 0;
  // Written before the queue is built, since the run's header line has to come first in the log.
  BuildSyncHeaderLine(run->job.get());
  AliasUpdateEntry** aliasList = nullptr;
  OSStatus status = InitMPCopy(&run->engine, options.ringSize, &aliasList);
  // A zero status without an engine is still a failure, reported as memFullErr so that it isn't
  // taken for success.
  if (status != 0 || run->engine == nullptr) return status != 0 ? OSErr(status) : OSErr(memFullErr);
  SetMPCopySysVersion(run->engine, kRunSysVersion);
  SetBootVolumeRefs(run->job.get(), run->scan->folders);
  QueueBuildContext ctx{GetMPCopyQueue(run->engine), run->job.get(), run->scan->folders,
                        run->scan->files, aliasList, nullptr, kRunSysVersion, geteuid()};
  // A null second argument tells the builder that no sync entries are wanted; otherwise the new
  // array lands in run->syncInfo for SaveRunDatabase.
  return BuildCopyQueue(&ctx, run->job->keepSyncInfo ? &run->syncInfo : nullptr);
}

// May be called repeatedly: RunSync ends the engine before saving the database, and ReleaseRun
// calls this again, which then finds null.
void EndRunEngine(RunState* run) {
  if (run->engine != nullptr) (void)DisposeMPCopy(run->engine);
  run->engine = nullptr;
}

// Works for a run that stopped at any step, as each part is tested for being there. The engine
// goes first, because its queue and tasks use the data released after it. The structures
// themselves are freed with the RunState.
void ReleaseRun(RunState* run) {
  EndRunEngine(run);
  DisposeSyncInfo(&run->syncInfo);
  if (run->doc) ReleaseSyncDBResources(run->doc.get());
  if (run->scan) {
    DisposeFolderArray(&run->scan->folders);
    DisposeFileArray(&run->scan->files);
    DisposeScanContextLists(run->scan.get());
  }
}

// Each step runs only while err is noErr, so the first failure skips the rest and control falls
// through to the clean-up at the end, which is reached in every case. Their order matters:
// document, job, folders, database, scan, conflict check, queue, copy, each using what the earlier
// ones left in `run`.
OSErr RunSync(const std::string& folderA, const std::string& folderB,
              const SyncRunOptions& options, SyncPlan* plan, SyncResult* result) {
  *result = SyncResult{};
  *plan = SyncPlan{};
  RunState run;
  const UInt8 savedSkipSpace = gSkipSpaceCheck;
  if (options.skipSpaceCheck) gSkipSpaceCheck = 1;
  // A set-up error doesn't end the run by itself; it is returned only if a two-way run then finds
  // no conflicts folder name.
  const OSErr setUp = InitSyncRunProcess();
  const UInt8 savedLogEachItem = gLogEachItem, savedLogFullPaths = gLogFullPaths;
  OSErr err = options.syncLogPath.empty() ? OSErr(noErr) : OpenRunSyncLog(options.syncLogPath);
  // True only when a log was asked for and opened, so the clean-up doesn't close a log that this
  // run never opened.
  const bool logOpen = err == noErr && !options.syncLogPath.empty();
  if (err == noErr) err = MakeRunDocument(options, &run);
  // A two-way run may have to move a copy into the conflicts folder: without
  // its name every such move would fail, so nothing starts.
  if (err == noErr && options.kind == SyncRunKind::kTwoWay && gConflictsFolderName.length == 0)
    err = setUp != noErr ? setUp : OSErr(resNotFound);
  if (err == noErr) {
    MakeRunCopyJob(&run);
    if (!FindRunFolders(folderA, folderB, &run, result)) err = result->err;
  }
  if (err == noErr) err = FindRunDatabase(options, &run, plan);
  if (err == noErr) {
    if (!ScanRunFolders(&run, result)) {
      err = result->err;
      // Logged for every failed scan, not only for one that was cancelled.
      LogSyncCancelled(SInt16(run.doc->syncKind));
    }
  }
  if (err == noErr) {
    const std::string tops[2] = {folderA, folderB};
    NoteItemsLeftAlone(tops, &run, plan);
  }
  // Comes before the queue is built, so what the check decides can still shape the operations.
  if (err == noErr) err = CheckRunConflicts(&run, plan);
  if (err == noErr) err = BuildRunQueue(options, &run);
  if (err == noErr) {
    DescribeRunPlan(options, &run, plan);
    // The plan is complete at this point but no copying has started, so a refusal leaves the
    // planned operations undone.
    if (options.beforeCopy != nullptr && !options.beforeCopy(options.beforeCopyRefCon))
      err = userCanceledErr;
    else
      err = CopyUntilDone(options, &run, result);
  }
  // Ended before the save, so the engine's write task can no longer be filling sync entries while
  // they are stored.
  EndRunEngine(&run);
  // Both must be clean: an error held only in result->err, such as a posted issue's code, also
  // keeps the previous database.
  if (err == noErr && result->err == noErr) SaveRunDatabase(&run, result);
  ReleaseRun(&run);
  // Closed after saving and releasing, so those steps still have an open log.
  if (logOpen) CloseRunSyncLog();
  // The globals are process-wide, so they are put back for the next run, after failed runs too.
  gLogEachItem = savedLogEachItem;
  gLogFullPaths = savedLogFullPaths;
  gSkipSpaceCheck = savedSkipSpace;
  // An error already recorded in the result is kept; err fills it in only when no step has set
  // one.
  if (result->err == noErr) result->err = err;
  return result->err;
}
