/*
 * Starts a copy job in one of two places and hides which one behind an MPCopyRef. QueueFilesToCopy
 * decides once and records the choice in record.remote; the controls, queries and disposal branch
 * on that word, going through the shared block or to the local engine. A caller queues the job,
 * uses the controls and queries while the run lasts, and disposes of the reference last. Apart
 * from the runs, gJobArrays holds scan arrays by job address until a run takes them or the job is
 * dropped.
 */
#include "CopyFrontEnd.h"

#include <unistd.h>

#include <cstring>
#include <map>
#include <new>

#include "CopyRequestParams.h"
#include "DateTimeUtils.h"
#include "AppHooks.h"
#include "DebugLog.h"
#include "FolderPath.h"
#include "MacMemory.h"
#include "EngineGlobals.h"
#include "Gestalt.h"
#include "KPPrefsCore.h"
#include "LogRH.h"
#include "MPCopyInterface.h"
#include "QueueFiles.h"
#include "RHComm.h"
#include "ScanFrontEnd.h"
#include "ShmSupport.h"
#include "VerifyQueue.h"

namespace {

constexpr UInt32 kRemoteControlLogClass = 16;
constexpr SInt32 kAliasCopyErrorMessage = 1001;  // an alias left without its update

// When Gestalt fails, a fixed version stands in, so the local engines get a number either way.
SInt32 SystemVersion() {
  SInt32 version = 0;
  return Gestalt(gestaltSystemVersion, &version) == noErr ? version : kReportedSystemVersion;
}

// Either pointer may be null but not both, because AttachCopyJobArrays makes no entry for two
// nulls. The arrays belong to the entry while it exists.
struct JobArrays {
  FolderArray* folders;
  FileArray* files;
};
// The key is the job's address, not its contents. An entry has to be taken or disposed of before
// the job's memory is reused, or a new job at that address would inherit the old arrays.
std::map<const CopyJob*, JobArrays> gJobArrays;

bool IsRemote(const MPCopyRef* ref) { return ref->record.remote != 0; }

// One control of a run: a code for the helper, a call of the engine here.
void Control(MPCopyRef* ref, UInt32 code, const char* line, void (*local)(MPCopyContext*)) {
  if (ref == nullptr) return;
  // A local reference without an engine falls through both branches, so the control does nothing.
  if (IsRemote(ref)) {
    LogMessage(kRemoteControlLogClass, line, TickCount());
    SetRemoteCopyControl(&ref->record, code);
  } else if (ref->engine != nullptr) {
    local(ref->engine);
  }
}

}  // namespace

// The real user ID counts here: a process started by root runs the job itself even when the job
// asks for root.
bool CopiesInRootHelper(const CopyJob* job) { return getuid() != 0 && job->runAsRoot != 0; }

MPCopyRef* QueueFilesToCopy(FolderArray* folders, FileArray* files, CopyJob* job, SyncInfoArray** syncInfo) {
  *syncInfo = nullptr;
  // Without a preferences record both flags keep the values that the previous job left.
  if (const PrefsRecord* prefs = GetPrefsRecord()) {
    gLogEachItem = prefs->pLogCopiedFiles;
    gLogFullPaths = prefs->pLogFullPaths;
  }
  BuildSyncHeaderLine(job);
  if (CopiesInRootHelper(job)) {
    SharedMemBlock* block = QueueFilesRemote(folders, files, job, syncInfo);
    if (block == nullptr) return nullptr;
    const SInt32 result = ShmLoad(block->request.result);
    if (result != 0) {
      LogMessage(kLogClassError, "FSInterface:QueueFilesToCopy: ERROR ^1 returned from 'QueueFilesRemote'.", result);
      // The result and errNo are read from the block before the disconnect, because that call
      // unmaps it and the pointer is dead afterwards.
      ReportRootHelperError(2005, 5, result, ShmLoad(block->request.errNo));
      DisconnectFromRootHelper(block, false);
      return nullptr;
    }
    auto* ref = new (std::nothrow) MPCopyRef{};
    if (ref == nullptr) return nullptr;
    ref->record.remote = 1;
    ref->record.block = block;
    return ref;
  }
  auto* ref = new (std::nothrow) MPCopyRef{};
  if (ref == nullptr) return nullptr;
  ref->record.remote = 0;
  // A verify run returns from this branch, so *syncInfo stays NULL and the alias question below is
  // not installed for it. The holder carries just verifyPtr, and both allocations are undone when
  // the verify engine can't start.
  if (job->syncKind == kSyncKindVerify) {
    auto* holder = new (std::nothrow) MPCopyContext{};
    if (holder != nullptr)
      holder->verifyPtr = QueueFilesToVerifyLocal(folders, files, job, job->verifyFlags, job->verifyLong,
                                                  SystemVersion());
    if (holder == nullptr || holder->verifyPtr == nullptr) {
      delete holder;
      delete ref;
      return nullptr;
    }
    ref->engine = holder;
    return ref;
  }
  ref->engine = QueueFilesToCopyLocal(folders, files, job, syncInfo, SystemVersion());
  if (ref->engine == nullptr) {
    delete ref;
    return nullptr;
  }
  // Installed after the engine is known to exist. The reference goes along as refCon, which
  // AskAboutAliasCopyError ignores.
  SetMPCopyAliasErrorProc(ref->engine, AskAboutAliasCopyError, ref);
  return ref;
}

// The path text is a 16-bit count followed by that many UniChars. With a folder text of 10 units
// and a name of 4, `added` is 5 and the handle grows to 32 bytes: the colon goes to offset 22, the
// name to 24, and the count becomes 15.
SInt32 AskAboutAliasCopyError(void*, OSErr error, const FSRef* folder, const HFSUniStr255* name) {
  // The path text: the folder's colon path, a colon and the alias's name.
  UniPathHandle path = nullptr;
  // Without a folder the dialog gets a null path; with a folder but no name it gets the folder's
  // path alone.
  if (folder != nullptr && MakeUniPath(folder, &path) == noErr && path != nullptr && name != nullptr) {
    UInt16 count = 0;
    std::memcpy(&count, *path, 2);
    const UInt16 added = UInt16(1 + name->length);
    // Resizing may move the block, so *path is read again in each later line. If it fails, the
    // count is untouched and the text still reads as the folder's path.
    SetHandleSize(path, Size(2 + 2 * (count + added)));
    if (MemError() == noErr) {
      const UniChar colon = ':';
      std::memcpy(*path + 2 + 2 * count, &colon, 2);
      std::memcpy(*path + 2 + 2 * (count + 1), name->unicode, 2u * name->length);
      count = UInt16(count + added);
      std::memcpy(*path, &count, 2);
    }
  }
  const UInt8 answer = GetAppHooks().copyErrorDialog(error, kAliasCopyErrorMessage, path, true);
  if (path != nullptr) DisposeHandle(path);
  // An answer outside the range, such as 0, becomes skip, so the engine doesn't receive a code it
  // has no case for.
  return answer >= kCopyControlCancel && answer <= kCopyControlRetry ? SInt32(answer) : SInt32(kCopyControlSkip);
}

void PauseMPCopyLocal(MPCopyRef* ref) {
  Control(ref, kCopyControlPause, "MPCopy:PauseMPCopyLocal: Pausing remote copy, ^k1", PauseMPCopy);
}
void ContinueMPCopyLocal(MPCopyRef* ref) {
  Control(ref, kCopyControlContinue, "MPCopy:ContinueMPCopyLocal: Continuing remote copy, ^k1", ContinueMPCopy);
}
void StopMPCopyLocal(MPCopyRef* ref) {
  Control(ref, kCopyControlStop, "MPCopy:StopMPCopyLocal: Stopping remote copy, ^k1", StopMPCopy);
}
void CancelMPCopyLocal(MPCopyRef* ref) {
  Control(ref, kCopyControlCancel, "MPCopy:CancelMPCopyLocal: Cancelling remote copy, ^k1", CancelMPCopy);
}
void SkipMPCopyLocal(MPCopyRef* ref) {
  Control(ref, kCopyControlSkip, "MPCopy:SkipMPCopyLocal: Tell remote copy to skip, ^k1", SkipMPCopy);
}
void RetryMPCopyLocal(MPCopyRef* ref) {
  Control(ref, kCopyControlRetry, "MPCopy:RetryMPCopyLocal: Tell remote copy to retry, ^k1", RetryMPCopy);
}

// Both kinds end with the reference deleted, so the caller's pointer is dead afterwards. For a
// remote run the block itself stays mapped and the next run can use it.
void DisposeMPCopyLocal(MPCopyRef* ref) {
  if (ref == nullptr) return;
  if (IsRemote(ref)) {
    LogMessage(kRemoteControlLogClass, "MPCopy:DisposeMPCopyLocal: Deleting parameter file, ^k1", TickCount());
    if (SharedMemBlock* block = ref->record.block) {
      DeleteShmParamFile(block, kShmParamFileId);
      ClearShmParams(block);
    }
  } else if (ref->engine != nullptr) {
    (void)DisposeMPCopy(ref->engine);
  }
  delete ref;
}

// Unlike the controls, this and GetMPCopyStatusLocal don't test for NULL, so the caller must hold
// a live reference.
void GetMPCopyErrorsLocal(MPCopyRef* ref, SInt32* code, SInt32* messageId, Handle* path, Boolean* isFile) {
  if (IsRemote(ref)) {
    GetCopyErrorsRemote(&ref->record, code, messageId, path, isFile);
    return;
  }
  GetMPCopyErrors(ref->engine, code, messageId, path, isFile);
}

void GetMPCopyStatusLocal(MPCopyRef* ref, CopyStatus* status, UInt32* flags) {
  if (IsRemote(ref)) {
    GetCopyStatusRemote(&ref->record, status, flags);
    return;
  }
  *flags = GetCopyStatus(ref->engine, status);
}

// Works on the block mapped at this moment rather than on a reference, so it can be called before
// a run exists.
void ResetRootHelperLink() {
  SharedMemBlock* block = GetSharedMemPtr();
  if (block == nullptr) return;
  DeleteShmParamFile(block, kShmParamFileId);
  ResetSharedMem(block);
}

// An earlier entry of the same job is disposed of first, so arrays already attached to this job
// must not be passed again: they would be freed here and then stored. Two nulls just drop the old
// entry.
void AttachCopyJobArrays(const CopyJob* job, FolderArray* folders, FileArray* files) {
  DisposeCopyJobArrays(job);
  if (folders != nullptr || files != nullptr) gJobArrays[job] = JobArrays{folders, files};
}

bool TakeCopyJobArrays(const CopyJob* job, FolderArray** folders, FileArray** files) {
  *folders = nullptr;
  *files = nullptr;
  const auto found = gJobArrays.find(job);
  if (found == gJobArrays.end()) return false;
  *folders = found->second.folders;
  *files = found->second.files;
  // Erasing the entry is what hands over ownership; a second call for the same job returns false
  // with both outputs null.
  gJobArrays.erase(found);
  return true;
}

void DisposeCopyJobArrays(const CopyJob* job) {
  FolderArray* folders = nullptr;
  FileArray* files = nullptr;
  if (!TakeCopyJobArrays(job, &folders, &files)) return;
  if (folders != nullptr) DisposeFolderArray(&folders);
  if (files != nullptr) DisposeFileArray(&files);
}
