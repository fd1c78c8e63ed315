/*
 * Copies a job from the arrays its scan left, by queueing them with the copy front end and
 * following the run by polling. Start gives the arrays over and keeps the run reference; Poll
 * reads the status, has a posted error answered, and reports the end once, as stopped or finished.
 * On a finish the sync information is saved before Poll returns, and the run reference is gone
 * from then on. Whatever is still held when the engine goes is released by its destructor.
 */
#include "FrontEndRunEngine.h"

#include <memory>

#include "AppHooks.h"
#include "CopyFrontEnd.h"
#include "DebugLog.h"
#include "MacMemory.h"
#include "SyncDB.h"
#include "WindowsM.h"

namespace {

class FrontEndRunEngine : public RunEngine {
 public:
  FrontEndRunEngine(UInt32 uniqueID, FolderArray* folders, FileArray* files)
      : uniqueID_(uniqueID), folders_(folders), files_(files) {}
  // A run that has not ended is stopped before its reference is disposed. Each pointer is tested
  // because Start and KeepSyncInformation clear those they have given up.
  ~FrontEndRunEngine() override {
    if (ref_ != nullptr) {
      if (!ended_) StopMPCopyLocal(ref_);
      DisposeMPCopyLocal(ref_);
    }
    if (syncInfo_ != nullptr) DisposeSyncInfo(&syncInfo_);
    if (folders_ != nullptr) DisposeFolderArray(&folders_);
    if (files_ != nullptr) DisposeFileArray(&files_);
  }

  bool Start(CopyJob& job) override {
    ResetRootHelperLink();
    ref_ = QueueFilesToCopy(folders_, files_, &job, &syncInfo_);
    // The queue holds what it needs of the files; a run in the helper has
    // both arrays and hands the folder array back at its end.
    if (files_ != nullptr) DisposeFileArray(&files_);
    if (ref_ != nullptr && ref_->record.remote != 0 && folders_ != nullptr) DisposeFolderArray(&folders_);
    return ref_ != nullptr;
  }

  UInt32 Poll() override {
    if (ref_ == nullptr || ended_) return 0;
    CopyStatus status{};
    UInt32 flags = 0;
    GetMPCopyStatusLocal(ref_, &status, &flags);
    // Answered before the end flags are tested; those come from the status read above, so the
    // effect of a cancel shows in a later Poll.
    if ((flags & (kCopyReadErrorPosted | kCopyWriteErrorPosted | kCopyVerifyErrorPosted)) != 0) AnswerCopyError();
    if ((flags & kCopyStopped) != 0) {
      ended_ = true;
      return kRunStopped;
    }
    if ((flags & kCopyFinished) != 0) {
      ended_ = true;
      KeepSyncInformation();
      return kRunFinished;
    }
    return 0;
  }

  void Stop() override { StopMPCopyLocal(ref_); }

 private:
  // The copy-error question for the posted error; its answer goes to the run.
  void AnswerCopyError() {
    SInt32 code = 0, messageId = 0;
    Handle path = nullptr;
    Boolean isFile = false;
    GetMPCopyErrorsLocal(ref_, &code, &messageId, &path, &isFile);
    const UInt8 answer = GetAppHooks().copyErrorDialog(code, messageId, path, isFile);
    if (path != nullptr) DisposeHandle(path);
    // Code 5 skips the item and 6 retries it; any other answer cancels the run.
    switch (answer) {
      case 5: SkipMPCopyLocal(ref_); break;
      case 6: RetryMPCopyLocal(ref_); break;
      default: CancelMPCopyLocal(ref_); break;
    }
  }

  // A finished run's sync information into the document's sync database.
  void KeepSyncInformation() {
    // Has to happen before the reference is disposed, since the helper's results are fetched
    // through its record.
    if (ref_->record.remote != 0) {
      if (folders_ != nullptr) DisposeFolderArray(&folders_);
      syncInfo_ = GetRemoteSyncInfo(&ref_->record, &folders_);
    }
    DisposeMPCopyLocal(ref_);
    ref_ = nullptr;
    DocWinInfo* doc = FindDocumentByUniqueID(uniqueID_);
    // With the document closed meanwhile nothing is saved, and the destructor frees the arrays.
    if (syncInfo_ == nullptr || folders_ == nullptr || doc == nullptr) return;
    SyncInfoArray* sync = syncInfo_;
    // Cleared before the save so that the destructor does not dispose an array already handed
    // over.
    syncInfo_ = nullptr;
    SaveSyncDatabase(&folders_, sync, doc);
  }

  UInt32 uniqueID_;
  FolderArray* folders_;
  FileArray* files_;
  MPCopyRef* ref_ = nullptr;
  SyncInfoArray* syncInfo_ = nullptr;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<RunEngine> MakeFrontEndEngine(const CopyJob& job,
                                              std::unique_ptr<RunEngine> (*wholeDocument)(const CopyJob&)) {
  FolderArray* folders = nullptr;
  FileArray* files = nullptr;
  if (TakeCopyJobArrays(&job, &folders, &files))
    return std::make_unique<FrontEndRunEngine>(JobUniqueID(job), folders, files);
  return wholeDocument != nullptr ? wholeDocument(job) : nullptr;
}
