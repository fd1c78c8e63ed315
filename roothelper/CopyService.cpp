/*
 * Runs one copy or verify request from the shared block to its end. CallQueueFiles takes the
 * request apart, builds an engine, and then loops: it publishes a status, obeys the application's
 * control code and waits. The param-file calls report through `request.result`, so that word is
 * cleared before a step, tested after it, and saved wherever a later call could overwrite it.
 * While a copy error waits for an answer no new status is published. The flags that announce the
 * end are held back until the results are written and `done` is set.
 */
#include "CopyService.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "CopyJob.h"
#include "CopyRequestParams.h"
#include "DebugLog.h"
#include "EngineGlobals.h"
#include "LogRH.h"
#include "MPCopy.h"
#include "MPCopyInterface.h"
#include "MacMemory.h"
#include "QueueFiles.h"
#include "VerifyQueue.h"
#include "RHSupport.h"
#include "ScanRequestParams.h"
#include "ScanService.h"
#include "ShmCallbacks.h"
#include "ShmSupport.h"
#include "SyncInfo.h"

// The status is copied whole into a fixed area of the block, so a larger struct would run over
// what follows it.
static_assert(sizeof(CopyStatus) <= kShmCopyStatusLength);

namespace {

// Tells about the steps since `result` was last cleared, so callers have to clear it first.
bool CopyFailed(SharedMemBlock* block) { return ShmLoad(block->request.result) != 0; }

// One status publication: the sequence words around the status and flags.
void Publish(SharedMemBlock* block, UInt32 flags, const CopyStatus* status) {
  // The start word moves on before the contents change and the end word catches up after them.
  // From 7/7 it reads 8/7 during the write and 8/8 after it, so unequal words mark a half-written
  // publication. Flags are added to those already there, and a null status leaves the last one in
  // place.
  ShmStore(block->statusSeqStart, ShmLoad(block->statusSeqStart) + 1);
  if (status != nullptr) std::memcpy(block->copyStatus, status, sizeof *status);
  ShmOr(block->statusFlags, flags);
  ShmStore(block->statusSeqEnd, ShmLoad(block->statusSeqStart));
}

// A request that ends before any engine runs still ends visibly: done, and
// a last publication with the stopped flag.
void EndUnstarted(SharedMemBlock* block) {
  if (ShmParamFileReadOpen()) {
    // Closing the file may overwrite both words, and they hold the reason the request failed, so
    // they are saved and put back.
    const SInt32 result = ShmLoad(block->request.result), errNo = ShmLoad(block->request.errNo);
    CloseShmParamFileRead(block, kShmParamFileId);
    ShmStore(block->request.result, result);
    ShmStore(block->request.errNo, errNo);
  }
  ShmStore(block->request.done, UInt32(1));
  Publish(block, kCopyStopped, nullptr);
}

// The sync log is opened with the rights of the user who asked, never as root.
OSErr OpenLogAsUser(Handle path) {
  const uid_t user = getuid();
  // Only the effective ID changes, so the process can return to it afterwards. If the switch to
  // the user fails, the log isn't opened at all.
  const uid_t effective = geteuid();
  if (effective != user && seteuid(user) != 0) return permErr;
  const OSErr err = OpenRemoteLogFile(path);
  if (effective != user && seteuid(effective) != 0) {
    LogMessage(kLogClassError, "QueueFilesIntfcRH:CallQueueFiles: couldn't take back root, errno = ^1.", errno);
    // The rest of the run needs the former rights, so the helper ends here rather than carry on
    // without them.
    _exit(1);
  }
  return err;
}

// Hands the engine's current error to the application: the numbers go into the block and the path
// into the param file. A failure to write the path is only logged and `result` is cleared at the
// end, so the error still arrives, just without its path.
void PostCopyError(SharedMemBlock* block, MPCopyContext* engine) {
  SInt32 code = 0, number = 0;
  Handle path = nullptr;
  Boolean isFile = false;
  GetMPCopyErrors(engine, &code, &number, &path, &isFile);
  ShmStore(block->copyError.isFile, UInt32(isFile ? 1 : 0));
  ShmStore(block->copyError.code, code);
  ShmStore(block->copyError.messageId, number);
  ShmStore(block->request.result, SInt32(0));
  OpenShmParamFileForWrite(block, kShmParamFileId);
  if (CopyFailed(block)) {
    LogMessage(kLogClassError, "QueueFilesIntfcRH:CallQueueFiles: Couldn't open param file for write, error = ^1.",
               ShmLoad(block->request.result));
  } else {
    // A run can post several errors, so the path of an earlier one is taken out first. The clear
    // that follows keeps a failed removal from being taken for a failed write.
    RemoveShmParam(block, COPY_ERROR_PATH_ID, 1);
    ShmStore(block->request.result, SInt32(0));
    PutShmParamFileHandle(block, kShmParamFileId, COPY_ERROR_PATH_ID, 1, path);
    if (CopyFailed(block))
      LogMessage(kLogClassError, "QueueFilesIntfcRH:CallQueueFiles: Couldn't write COPY_ERROR_PATH_ID param, error = ^1.",
                 ShmLoad(block->request.result));
    CloseShmParamFileWrite(block, kShmParamFileId);
  }
  ShmStore(block->request.result, SInt32(0));
  if (path != nullptr) DisposeHandle(path);
}

// The pause between two turns of the run's loop: a publication every 100 ms,
// but a control code from the application ends the pause at once, and while
// a stop or pause is under way the turns come every few milliseconds, so
// the application sees the outcome well within 100 ms.
void WaitForNextTurn(SharedMemBlock* block, bool hurry) {
  constexpr useconds_t kSlice = 5000;
  // 20 slices of 5 ms make the normal 100 ms, and 2 make 10 ms when hurrying.
  const int slices = hurry ? 2 : 20;
  for (int i = 0; i < slices; ++i) {
    const UInt32 control = ShmLoad(block->copyControl);
    // The awaiting-answer value isn't a command, so it doesn't cut the pause short.
    if (control != 0 && control != kCopyControlAwaitingAnswer) return;
    usleep(kSlice);
  }
}

}  // namespace

void CallQueueFiles(SharedMemBlock* block) {
  ShmStore(block->request.result, SInt32(0));
  FolderArray* folders = nullptr;
  FileArray* files = nullptr;
  // False means the read failed. True with a null array means the request brought none, and then
  // the one kept in the helper is used.
  if (!ReadFolderArrayHandle(block, FOLDER_ARRAY_ID, &folders)) return EndUnstarted(block);
  // Only an array that came with the request holds its names as offsets, so a kept one skips the
  // conversion. It may also be null, hence the null tests further down.
  if (folders == nullptr) folders = TakeKeptFolderArray();
  else ConvertFolderNameOffsetsToPtrs(folders);
  if (!ReadFileArrayHandle(block, FILE_ARRAY_ID, &files)) {
    if (folders != nullptr) DisposeFolderArray(&folders);
    return EndUnstarted(block);
  }
  if (files == nullptr) files = TakeKeptFileArray();
  else ConvertFileNameOffsetsToPtrs(files);

  auto globals = std::make_unique<GlobalsBlock>();
  // A failed read of the settings doesn't end the request: they are just not unpacked, and the
  // error is cleared.
  GetShmFileParamData(block, kShmParamFileId, GLOBALS_BLOCK_ID, 1, globals.get(), sizeof(GlobalsBlock));
  if (!CopyFailed(block)) UnpackGlobalsBlock(globals.get());
  ShmStore(block->request.result, SInt32(0));
  Handle logPath = nullptr;
  if (!GetShmFileParamHandle(block, kShmParamFileId, LOG_FILE_PATH_ID, 1, &logPath)) logPath = nullptr;
  // The first error wins: a failure reading the log path is kept here, and the copy job's result
  // counts only if there was none.
  SInt32 remembered = ShmLoad(block->request.result);
  auto job = std::make_unique<CopyJob>();
  std::memset(static_cast<void*>(job.get()), 0, sizeof(CopyJob));
  ShmStore(block->request.result, SInt32(0));
  GetShmFileParamData(block, kShmParamFileId, COPY_JOB_ID, 1, job.get(), sizeof(CopyJob));
  if (remembered == 0) remembered = ShmLoad(block->request.result);
  CloseShmParamFileRead(block, kShmParamFileId);
  if (remembered != 0) {
    // Closing the file may have changed `result`, so the remembered error is put back before the
    // request ends.
    ShmStore(block->request.result, remembered);
    if (logPath != nullptr) DisposeHandle(logPath);
    if (folders != nullptr) DisposeFolderArray(&folders);
    if (files != nullptr) DisposeFileArray(&files);
    return EndUnstarted(block);
  }
  AllocLogTemplateBuffer();
  bool logOpen = false;
  if (logPath != nullptr) {
    // A log that can't be opened is reported, but the run goes on without it.
    const OSErr err = OpenLogAsUser(logPath);
    logOpen = err == noErr;
    if (!logOpen) LogMessage(kLogClassError, "QueueFilesIntfcRH:CallQueueFiles: sync log not opened, error = ^1.", err);
  }
  SyncInfoArray* syncInfo = nullptr;
  MPCopyContext* engine = nullptr;
  if (job->syncKind == kSyncKindVerify) {
    // A verify-only run: a cleared context holding the verify engine, which
    // the copy engine's calls serve.
    engine = new (std::nothrow) MPCopyContext{};
    // Without memory this is null, which joins the common no-engine exit below. A context whose
    // verify engine couldn't be made is deleted and ends there too.
    if (engine != nullptr) {
      engine->verifyPtr = QueueFilesToVerifyLocal(folders, files, job.get(), job->verifyFlags, job->verifyLong,
                                                  SInt32(ShmLoad(block->systemVersion)));
      if (engine->verifyPtr == nullptr) {
        delete engine;
        engine = nullptr;
      }
    }
  } else {
    engine = QueueFilesToCopyLocal(folders, files, job.get(), &syncInfo, SInt32(ShmLoad(block->systemVersion)));
  }
  // The file array isn't needed once the engine has been built. The folder array stays, because it
  // is sent back at the end.
  if (files != nullptr) DisposeFileArray(&files);
  if (engine == nullptr) {
    ShmStore(block->request.result, kCopyNoEngine);
    if (logOpen) CloseRemoteLogFile();
    if (logPath != nullptr) DisposeHandle(logPath);
    if (folders != nullptr) DisposeFolderArray(&folders);
    return EndUnstarted(block);
  }

  // The engine's questions about aliases go to the application.
  SetMPCopyAliasErrorProc(
      engine,
      [](void* refCon, OSErr err, const FSRef* folder, const HFSUniStr255* name) {
        return ShowAliasCopyErrorRH(static_cast<SharedMemBlock*>(refCon), err, folder, name);
      },
      block);
  // Clears what an earlier run left, so the application can't take an old status for this run's
  // first one.
  std::memset(block->copyStatus, 0, kShmCopyStatusLength);
  ShmStore(block->statusSeqStart, UInt32(0));
  ShmStore(block->statusSeqEnd, UInt32(0));
  // While `errorPending` is set the loop leaves status and error as they are, until a cancel, skip
  // or retry code clears it.
  bool errorPending = false, finished = false, stopped = false;
  // `held` keeps the finished and stopped flags for the last publication.
  UInt32 held = 0, lastFlags = 0;
  bool abandoned = false;  // the application has gone
  int hurry = 0;  // turns left at the quick pace: a stop or pause is under way
  auto status = std::make_unique<CopyStatus>();
  while (!finished) {
    if (!errorPending) {
      // Written out here instead of calling Publish, because a copy error has to be posted between
      // the two sequence words. The application then finds the error's details in place once the
      // words match.
      ShmStore(block->statusSeqStart, ShmLoad(block->statusSeqStart) + 1);
      UInt32 flags = GetCopyStatus(engine, status.get());
      std::memcpy(block->copyStatus, status.get(), sizeof(CopyStatus));
      if ((flags & (kCopyReadErrorPosted | kCopyWriteErrorPosted | kCopyVerifyErrorPosted)) != 0) {
        errorPending = true;
        PostCopyError(block, engine);
      } else if ((flags & kCopyStopped) != 0) {
        stopped = finished = true;
      } else if ((flags & kCopyFinished) != 0) {
        finished = true;
      }
      // The end mustn't show yet: the sync info and folders are still to be written, and the
      // application could read them too early.
      if ((flags & (kCopyFinished | kCopyStopped)) != 0) {
        held = flags & (kCopyFinished | kCopyStopped);
        flags &= ~(kCopyFinished | kCopyStopped);
      }
      lastFlags = flags;
      ShmOr(block->statusFlags, flags);
      ShmStore(block->statusSeqEnd, ShmLoad(block->statusSeqStart));
    }
    const UInt32 control = ShmLoad(block->copyControl);
    if (control != 0 && control != kCopyControlAwaitingAnswer) {
      switch (control) {
        case kCopyControlStop:
          StopMPCopy(engine);
          // In effect for the rest of the run: at 10 ms a turn, 2^30 turns last about 124 days.
          hurry = 1 << 30;
          break;
        case kCopyControlPause:
          PauseMPCopy(engine);
          // 20 quick turns of 10 ms, about 200 ms, before the normal pace returns.
          hurry = 20;
          break;
        case kCopyControlContinue: ContinueMPCopy(engine); break;
        case kCopyControlCancel:
          errorPending = false;
          CancelMPCopy(engine);
          // A cancelled run ends with neither flag in its last publication, so `done` alone marks
          // its end.
          held = 0;
          finished = stopped = true;
          break;
        case kCopyControlSkip:
          errorPending = false;
          SkipMPCopy(engine);
          break;
        case kCopyControlRetry:
          errorPending = false;
          RetryMPCopy(engine);
          break;
        default: break;
      }
      // Without this the same code would be carried out again on the next turn, and the wait would
      // return at once.
      ShmStore(block->copyControl, UInt32(0));
    }
    if (!finished && HelperShouldStopWaiting() && ShmLoad(block->request.cancel) == 0) {
      // Nobody is left to follow the run or answer its error: it stops, and
      // its files in the temp folder go.
      LogMessage(kLogClassError, "QueueFilesIntfcRH:CallQueueFiles: the application has gone, stopping the run.");
      // With an error pending the engine is waiting for an answer, so it is cancelled; otherwise a
      // stop is enough.
      if (errorPending) CancelMPCopy(engine);
      else StopMPCopy(engine);
      errorPending = false;
      held = kCopyStopped;
      finished = stopped = true;
      abandoned = true;
    }
    if (!finished) WaitForNextTurn(block, hurry > 0);
    if (hurry > 0) --hurry;
  }
  (void)lastFlags;
  if (logOpen) CloseRemoteLogFile();
  if (logPath != nullptr) DisposeHandle(logPath);
  ShmStore(block->request.result, SInt32(0));
  // Only a run that finished by itself sends its arrays back.
  if (!stopped) {
    SyncInfoArray* info = GetMPCopySyncInfo(engine);
    if (info != nullptr) {
      // Pointers mean nothing in the other process, so names travel as offsets.
      ConvertSyncInfoNamePtrsToOffsets(info);
      OpenShmParamFileForWrite(block, kShmParamFileId);
      if (!CopyFailed(block) && WriteSyncInfoArrayHandle(block, SYNC_INFO_ARRAY_ID, info)) {
        // From here the folders hold offsets, so nothing below may read their names as pointers.
        if (folders != nullptr) ConvertFolderNamePtrsToOffsets(folders);
        if (WriteFolderArrayHandle(block, FOLDER_ARRAY_ID, folders)) CloseShmParamFileWrite(block, kShmParamFileId);
      }
    }
  }
  (void)DisposeMPCopy(engine);
  if (syncInfo != nullptr) DisposeSyncInfo(&syncInfo);
  if (folders != nullptr) DisposeFolderArray(&folders);
  // Nobody is left to read the param file, so the helper removes it.
  if (abandoned) DeleteShmParamFile(block, kShmParamFileId);
  // `done` comes before the last publication, so whoever sees the held flags finds the request
  // already complete.
  ShmStore(block->request.done, UInt32(1));
  Publish(block, held, nullptr);
}

void InstallCopyService() { SetHelperCommandHandler(RH_CMD_QUEUE_FILES, CallQueueFiles); }
