// The write task's handling of one file: the temporary file, its forks and
// their data.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "DebugLog.h"
#include "EngineGlobals.h"
#include "FolderArray.h"
#include "FolderSearchRH.h"
#include "ForkRuns.h"
#include "HFSUniUtils.h"
#include "MPArchiveEngine.h"
#include "Metadata.h"
#include "MPCopy.h"
#include "MPCopyInternal.h"
#include "MPCopyWriteSteps.h"
#include "SysCalls.h"

// The analysis is told the region is held either way (see MPCopyInternal.h).
Boolean EnterStatusRegion(MPCopyContext* ctx, const char* enterFailLine) NO_THREAD_SAFETY_ANALYSIS {
  // Waits at most 1000 ms. A failure is logged and returned as false, yet the callers here go on
  // and change the shared fields anyway, so a stuck reader costs them the protection but never
  // stops the copy.
  const OSStatus err = MPEnterCriticalRegion(ctx->statusRegion, 1000);
  if (err) LogMessage(kLogClassError, enterFailLine, err);
  return err == noErr;
}

// The caller hands back what EnterStatusRegion returned: a region that was not entered must not be
// exited.
void ExitStatusRegion(MPCopyContext* ctx, Boolean entered, const char* exitFailLine)
    NO_THREAD_SAFETY_ANALYSIS {
  if (!entered) return;
  if (OSStatus err = MPExitCriticalRegion(ctx->statusRegion)) LogMessage(kLogClassError, exitFailLine, err);
}

namespace {

// Publishes the file now being written for whoever reads the status. All the fields change inside
// one stay in the region, so a reader that holds it does not see one file's name with another's
// size. The index goes up as the file starts; AddItemDone counts separately.
void UpdateStatusForFile(MPCopyContext* ctx) {
  FileDescription* d = &ctx->writeFileDescription;
  const FSCatalogInfo* info = DescCatInfo(d);
  const Boolean in = EnterStatusRegion(ctx, "MPCopy:DoStartWritingFile: ERROR ^1 from 'MPEnterCriticalRegion' !");
  ctx->copyAction = COPYING_FILE_ACTION;
  ctx->curItemSize = info->dataLogicalSize + info->rsrcLogicalSize;
  ctx->curItemModDate = info->contentModDate;
  CopyUniStr(&d->name, &ctx->curItemName);
  ctx->curItemRef = d->sourceRef;
  ctx->curItemIndex += 1;
  ExitStatusRegion(ctx, in, "MPCopy:DoStartWritingFile: ERROR ^1 from 'MPExitCriticalRegion' !");
}

}  // namespace

// Begins a file from the description the read task left in the copy buffer at offset. The order
// matters: the previous file is cleared away, the description copied out, the destination found,
// space made or checked, and the temporary file created last, so a file refused earlier leaves
// nothing on the disk.
void DoStartWritingFile(MPCopyContext* ctx, SInt32 offset) {
  // After a write error the messages still queued are not acted on, but their buffer space has to
  // go back to the read task.
  if (ctx->discardWrites) {
    ReleaseBufferMemory(ctx, offset, kFileDescriptionSize);
    return;
  }
  // A file given up without a stop message still has its temporary file:
  // it is unfinished, so it goes.
  StopWritingCurrentFile(ctx);
  ctx->tempFileCreated = 0;
  ctx->forkBytesWritten = 0;
  FileDescription* d = &ctx->writeFileDescription;
  // Copied out before the release below, since the read task may reuse that part of the buffer
  // once it has the message.
  std::memcpy(d, ctx->copyBuffer + offset, kFileDescriptionSize);
  ReleaseBufferMemory(ctx, offset, kFileDescriptionSize);
  if (!TakeWriteDestination(ctx, d, "MPCopy:DoStartWritingFile: 'mpcGetFolderPtr' returned NULL!")) return;
  if (LoggingDetails()) {
    LogUniStrings(&d->name, ctx->destFolderPtr ? GetFolderName(ctx->folderArrayH, ctx->destFolderPtr)
                                               : nullptr, nullptr);
    LogMessage(kLogFileCopyingDetails, "MPCopy:DoStartWritingFile: Starting to write '^v1' to the folder '^v2', dir index = ^3, ^k1",
               0, 0, d->destFolderIndex);
  }
  if ((ctx->copyOptions & 0x3) &&
      MakeArchiveSpaceOnVolume(ctx, DescCatInfo(d), d->destVRefNum, &ctx->destParentRef, &d->name) != noErr)
    return;
  // Done before the space check, so the status already names this file if the check fails.
  UpdateStatusForFile(ctx);
  if (!gSkipSpaceCheck && !CopyDestSpaceOK(ctx, d, &ctx->destParentRef)) {
    SetCopyWriteError(ctx, dskFulErr, 'g', &ctx->destParentRef, &d->name);
    return;
  }
  CreateTempFileUnlockingParent(ctx);
}

namespace {

// Goes from the folder to its volume, then asks that volume for its sizes. On false, freeBytes is
// left as it was.
Boolean FreeBytesOf(const FSRef* folder, UInt64* freeBytes) {
  FSCatalogInfo info{};
  if (OSErr err = FSGetCatalogInfo(folder, kFSCatInfoVolume, &info, nullptr, nullptr, nullptr)) {
    LogMessage(kLogClassError, "MPCopy:CopyDestSpaceOK: ERROR ^1 returned from 'FSGetCatalogInfo' getting vRef of dest volume.", err);
    return false;
  }
  FSVolumeInfo vol{};
  if (OSErr err = FSGetVolumeInfo(info.volume, 0, nullptr, kFSVolInfoSizes, &vol, nullptr, nullptr)) {
    LogMessage(kLogClassError, "MPCopy:CopyDestSpaceOK: ERROR ^1 returned from 'FSGetVolumeInfo' getting sizes for dest volume.", err);
    return false;
  }
  *freeBytes = vol.freeBytes;
  return true;
}

// The volume's free space is asked again once the files started since the
// last answer could have claimed all but this much of it, or after a while,
// since other programs write to the volume too. Should they fill it in
// between, the write fails with a full disk and DoWriteFork meets that.
constexpr UInt64 kSpaceAskMargin = 64ull << 20;
// Compared with steady_clock times, so setting the system clock does not stretch or shorten it.
constexpr auto kSpaceAskAge = std::chrono::seconds(1);

// True when the last answer for d's volume still leaves room for `need`.
Boolean SpaceStillKnown(const MPCopyContext* ctx, const FileDescription* d, UInt64 need,
                        std::chrono::steady_clock::time_point now) {
  const DestSpaceEstimate& e = ctx->destSpace;
  // Volume 0 stands for no answer at all; CopyDestSpaceOK and RetryAfterDiskFull set it to force a
  // new question.
  if (e.volume == 0 || d->destVRefNum != e.volume || now - e.askedAt > kSpaceAskAge) return false;
  // The margin grows with the volume. With 800 MiB free it is 100 MiB (an eighth); below 512 MiB
  // free it stays at 64 MiB.
  const UInt64 margin = std::max(kSpaceAskMargin, e.freeBytes / 8);
  // The first test keeps the unsigned subtraction from wrapping round. With 800 MiB free and 500
  // MiB claimed, 300 MiB remain, so with the 100 MiB margin a file needing up to 200 MiB passes
  // without asking the volume.
  return e.freeBytes > e.claimed && e.freeBytes - e.claimed >= need + margin;
}

}  // namespace

// Decides whether the file fits, from the remembered answer if that is enough, otherwise by asking
// the volume. It can delete the old destination file on the way, so it is more than a query. False
// means the caller has to report the full disk.
Boolean CopyDestSpaceOK(MPCopyContext* ctx, FileDescription* d, const FSRef* folder) {
  const FSCatalogInfo* src = DescCatInfo(d);
  // Both forks count, plus 16384 bytes, so even an empty file needs that much.
  const UInt64 need = src->dataLogicalSize + src->rsrcLogicalSize + 16384;
  const auto now = std::chrono::steady_clock::now();
  if (SpaceStillKnown(ctx, d, need, now)) {
    // Each file passed on the old answer is charged against it; without this, many files could
    // pass on the same free bytes.
    ctx->destSpace.claimed += need;
    return true;
  }
  // Forgotten before asking, so a failed or insufficient answer leaves nothing for the next file
  // to rely on.
  ctx->destSpace.volume = 0;
  UInt64 freeBytes = 0;
  // Unknown free space counts as enough: the copy goes ahead, and a disk that is really full shows
  // up in DoWriteFork.
  if (!FreeBytesOf(folder, &freeBytes)) return true;
  if (freeBytes >= need) {
    // The new answer starts with this file's need already claimed, as its data is not on the
    // volume yet.
    if (d->destVRefNum != 0) ctx->destSpace = {d->destVRefNum, freeBytes, need, now};
    return true;
  }
  FSRef oldRef;
  FSCatalogInfo old{};
  Boolean haveOld = FSMakeFSRefUnicode(folder, d->name.length, d->name.unicode, 0, &oldRef) == noErr &&
                    FSGetCatalogInfo(&oldRef, kFSCatInfoDataSizes | kFSCatInfoRsrcSizes, &old,
                                     nullptr, nullptr, nullptr) == noErr;
  // With 10 MB free, an old file of 30 MB and a need of 35 MB, the sum of 40 MB is enough and the
  // old file goes. With a need of 45 MB it would be kept, as deleting it could not help.
  if (haveOld && freeBytes + old.dataLogicalSize + old.rsrcLogicalSize > need) {
    // Last resort, as the run's settings ask: the file this one replaces
    // goes first to make room. Logged, since that version is then gone.
    LogUniStrings(&d->name, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:CopyDestSpaceOK: deleting the destination file '^v1' to make space for its new version.");
    if (OSErr err = FSDeleteObject(&oldRef)) {
      LogMessage(kLogClassError, "MPCopy:CopyDestSpaceOK: ERROR ^1 from FSDeleteObject trying to delete file '^v1' to make space for copying the other file.", err);
    } else if (FreeBytesOf(folder, &freeBytes) && freeBytes > need) {
      // The volume was asked again, as the space a deletion gives back may differ from the file's
      // sizes. Nothing is remembered here, so the next file asks once more.
      return true;
    } else {
      LogMessage(kLogClassError, "MPCopy:CopyDestSpaceOK: Deleting file '^v1' didn't make enough space for copying the other file.");
    }
  }
  LogUniStrings(&d->name, nullptr, nullptr);
  LogMessage(kLogClassError, "MPCopy:CopyDestSpaceOK: Insufficient space available on dest volume for file '^v1' - space available = ^1 Kbytes, needed = ^2 Kbytes.",
             SInt64(freeBytes / 1024), SInt64(need / 1024));
  return false;
}

// Compares the sidecar write count with the one noted when the temporary file was created. Equal
// counts mean that no sidecar was written since, for this file or another; a different count does
// not prove that this file has one.
bool TempHasNoSidecar(const MPCopyContext* ctx) {
  return ctx->tempSidecarWrites == MetaSidecarWriteCount();
}

// Adds the number's decimal digits to the name. They come out last digit first, so they are
// gathered and then appended in reverse: 12 gives '2', '1' and is added as "12". Ten places hold
// the largest UInt32, and 0 still gives one digit. Digits that would take the name past 255
// characters are dropped.
void AppendDecimal(UInt32 number, HFSUniStr255* name) {
  UniChar digits[10];
  int count = 0;
  do {
    digits[count++] = UniChar('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (count > 0 && name->length < 255) name->unicode[name->length++] = digits[--count];
}

// Tries the numbered names in turn until one can be created. Any error, not just a name already
// taken, moves on to the next number, and the error of the last try is what the caller gets.
OSErr CreateTemporaryDestFile(MPCopyContext* ctx) {
  const HFSUniStr255* name = &ctx->writeFileDescription.name;
  OSErr err = dupFNErr;
  // The numbers the scan knows the engine's temporary files by (IsTempFileName).
  for (int n = 1; n <= kTempFileNumbers; ++n) {
    CopyUniStr(&ctx->tempFileName, &ctx->tempNameInUse);
    AppendDecimal(UInt32(n), &ctx->tempNameInUse);
    // The temporary file must not take the name of the file being copied, which its destination
    // needs. The number is skipped and counted as a duplicate.
    if (EqualUniStr(&ctx->tempNameInUse, name, false)) {
      err = dupFNErr;
      continue;
    }
    err = FSCreateFileUnicode(&ctx->destParentRef, ctx->tempNameInUse.length,
                              ctx->tempNameInUse.unicode, kFSCatInfoNone, nullptr,
                              &ctx->tempFileRef, nullptr);
    if (err == noErr) {
      ctx->tempFileCreated = 1;
      // Noted right after creation, as later comparisons such as TempHasNoSidecar measure from
      // this point.
      ctx->tempSidecarWrites = MetaSidecarWriteCount();
      ctx->tempItemWrites = MetaItemWriteCount();
      if (LoggingDetails()) {
        LogUniStrings(&ctx->tempNameInUse, nullptr, nullptr);
        LogMessage(kLogFileCopyingDetails, "MPCopy:CreateTemporaryDestFile: Temporary file name = '^v1'.");
      }
      return noErr;
    }
    // Logged for the first and last numbers only, so a folder that refuses every name does not
    // fill the log.
    if (n == 1 || n == kTempFileNumbers) {
      LogUniStrings(&ctx->tempNameInUse, nullptr, nullptr);
      LogMessage(kLogClassError, "MPCopy:SaveTempCreateErrorInfo: ERROR ^1 creating a temp file '^v1' in the folder '^v2'!", err);
    }
  }
  return err;
}

// Creates the temporary file, and on an access error opens up the parent folder and tries once
// more. The second try is made only if something about the folder was changed. The folder then
// stays writable until RestoreWriteParentWriteMode, which SetCopyWriteError also calls.
void CreateTempFileUnlockingParent(MPCopyContext* ctx) {
  ctx->parentChanges = 0;
  OSErr err = CreateTemporaryDestFile(ctx);
  if (err == afpAccessDenied && AddWriteParentWriteMode(ctx, &ctx->destParentRef) != 0)
    err = CreateTemporaryDestFile(ctx);
  if (err)
    SetCopyWriteError(ctx, err, 'e', &ctx->destParentRef, &ctx->writeFileDescription.name);
}

// Makes the folder writable and notes in parentChanges what has to be put back: 2 for the lock
// flag, 1 for the owner's write permission. The folder's ref, flags, path and mode are kept in the
// context for RestoreWriteParentWriteMode. A result of 0 means there was nothing to change, or
// that it could not be changed, so a retry is pointless.
UInt16 AddWriteParentWriteMode(MPCopyContext* ctx, const FSRef* folder) {
  ctx->parentChanges = 0;
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(folder, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) == noErr &&
      (info.nodeFlags & kFSNodeLockedMask)) {
    ctx->parentChanges |= 2;
    ctx->parentRef = *folder;
    ctx->parentSavedNodeFlags = info.nodeFlags;
    info.nodeFlags &= UInt16(~kFSNodeLockedMask);
    if (OSErr err = FSSetCatalogInfo(folder, kFSCatInfoNodeFlags, &info))
      LogMessage(kLogClassError, "MPCopy:AddWriteParentWriteMode: ERROR ^1 from 'FSSetCatalogInfo' - trying to unlock the parent folder for the file to be copied!", err);
  }
  struct stat st{};
  // lstat does not follow a final symbolic link, so only a real directory without owner write
  // permission gets this far.
  if (FSRefMakePath(folder, reinterpret_cast<UInt8*>(ctx->parentModePath), sizeof ctx->parentModePath) == noErr &&
      lstat(ctx->parentModePath, &st) == 0 && S_ISDIR(st.st_mode) && !(st.st_mode & S_IWUSR)) {
    // The saved mode includes the set-ID and sticky bits. A folder with 0555 becomes 0755 and has
    // 0555 on record for later.
    ctx->parentSavedMode = UInt16(st.st_mode & 07777);
    if (gSysCalls.fchmodat(AT_FDCWD, ctx->parentModePath, (st.st_mode & 07777) | S_IWUSR, 0) == 0) ctx->parentChanges |= 1;
  }
  return ctx->parentChanges;
}

void RestoreWriteParentWriteMode(MPCopyContext* ctx) {
  if (ctx->parentChanges == 0) return;
  if (ctx->parentChanges & 2) {
    FSCatalogInfo info{};
    info.nodeFlags = ctx->parentSavedNodeFlags;
    if (OSErr err = FSSetCatalogInfo(&ctx->parentRef, kFSCatInfoNodeFlags, &info))
      LogMessage(kLogClassError, "MPCopy:RestoreWriteParentWriteMode: ERROR ^1 from 'FSSetCatalogInfo' - trying to re-lock the parent folder!", err);
  }
  if (ctx->parentChanges & 1) (void)gSysCalls.fchmodat(AT_FDCWD, ctx->parentModePath, ctx->parentSavedMode, 0);
  // Cleared so that a second call does nothing; several paths call this without knowing whether
  // another already has.
  ctx->parentChanges = 0;
}

// Moves the temporary file on to its next fork. Closing the previous fork first also sets its byte
// count to zero, so forkBytesWritten always belongs to the open fork.
void DoOpenNextForkForWrite(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  if (ctx->discardWrites) {
    ReleaseBufferMemory(ctx, offset, length);
    return;
  }
  DoWriteForkIsDone(ctx);
  ForkRecord rec;
  std::memcpy(&rec, ctx->copyBuffer + offset, kForkRecordSize);
  ReleaseBufferMemory(ctx, offset, length);
  ctx->writeForkSize = rec.forkSize;
  CopyUniStr(&rec.forkName, &ctx->writeForkName);
  ctx->forkBytesWritten = 0;
  OSErr err = FSOpenFork(&ctx->tempFileRef, ctx->writeForkName.length, ctx->writeForkName.unicode,
                         fsWrPerm, &ctx->writeForkRef);
  if (err) {
    // Must be 0 before SetCopyWriteError, which stops the file and would otherwise try to close a
    // fork that never opened.
    ctx->writeForkRef = 0;
    LogUniStrings(&ctx->writeForkName, nullptr, nullptr);
    LogMessage(kLogClassError, "MPCopy:DoOpenNextForkForWrite: ERROR ^1 from 'FSOpenFork' on fork '^v1'!", err);
    SetCopyWriteError(ctx, err, 'f', &ctx->tempFileRef, nullptr);
    return;
  }
  // An empty fork has no data to wait for. Opening it was all it needed, so it is closed at once.
  if (ctx->writeForkSize == 0) DoWriteForkIsDone(ctx);
}

namespace {

// Writes at the fork's current position, not at a given offset, so the pieces have to be handled
// in the order they were read. A short write without an error is turned into ioErr.
OSErr WritePiece(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  ByteCount actual = 0;
  OSErr err = FSWriteFork(ctx->writeForkRef, fsAtMark | noCacheMask | kForkRunMask, 0,
                          ByteCount(length), ctx->copyBuffer + offset, &actual);
  if (!err && actual != ByteCount(length)) err = ioErr;
  return err;
}

// The disk filled: as a last resort the file this one replaces goes, then
// the piece is written once more. Logged, since that version is then gone.
OSErr RetryAfterDiskFull(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  ctx->destSpace.volume = 0;  // the next file asks the volume again
  LogMessage(kLogClassError, "MPCopy:DoWriteFork: Disk full error from 'FSWriteFork'. Bytes written so far = ^2. We'll try to delete the old dest file.",
             0, SInt64(ctx->forkBytesWritten));
  const HFSUniStr255* name = &ctx->writeFileDescription.name;
  FSRef oldRef;
  OSErr err = FSMakeFSRefUnicode(&ctx->destParentRef, name->length, name->unicode, 0, &oldRef);
  // Whatever the lookup error was, there is no old file to give up, so the result stays disk full.
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoWriteFork: Error ^1 from 'FSMakeFSRefUnicode'. The old file doesn't exist.", err);
    return dskFulErr;
  }
  // Only when its space is enough for the rest of the new file: a deletion
  // that cannot make room would leave neither version.
  const FSCatalogInfo* info = DescCatInfo(&ctx->writeFileDescription);
  // The whole new file counts here, including what is already written, so the test leans towards
  // keeping the old version.
  const UInt64 need = info->dataLogicalSize + info->rsrcLogicalSize + 16384;
  FSCatalogInfo old{};
  UInt64 freeBytes = 0;
  if (FSGetCatalogInfo(&oldRef, kFSCatInfoDataSizes | kFSCatInfoRsrcSizes, &old, nullptr, nullptr,
                       nullptr) != noErr ||
      !FreeBytesOf(&ctx->destParentRef, &freeBytes) ||
      freeBytes + old.dataLogicalSize + old.rsrcLogicalSize < need) {
    LogMessage(kLogClassError, "MPCopy:DoWriteFork: deleting the old dest file would not make enough space, keeping it.");
    return dskFulErr;
  }
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(kLogClassError, "MPCopy:DoWriteFork: deleting the destination file '^v1' to make space for its new version.");
  if ((err = FSDeleteObject(&oldRef))) {
    LogMessage(kLogClassError, "MPCopy:DoWriteFork: ERROR ^1 from 'FSDeleteObject', trying to delete old dest file.", err);
    return dskFulErr;
  }
  // The failed write may have moved the position part of the way. forkBytesWritten counts complete
  // pieces only, so after three pieces of 1 MB the fourth starts again at 3 MB and overwrites its
  // own fragment.
  if ((err = FSSetForkPosition(ctx->writeForkRef, fsFromStart, SInt64(ctx->forkBytesWritten)))) {
    LogMessage(kLogClassError, "MPCopy:DoWriteFork: ERROR ^1 from 'FSSetForkPosition', trying to set fork position to ^2.",
               err, SInt64(ctx->forkBytesWritten));
    return err;
  }
  return WritePiece(ctx, offset, length);
}

}  // namespace

// Writes one piece of the open fork and gives its buffer space back on every path. The space is
// released only after the last attempt, because RetryAfterDiskFull writes from the same bytes
// again.
void DoWriteFork(MPCopyContext* ctx, SInt32 offset, SInt32 length) {
  if (ctx->discardWrites) {
    ReleaseBufferMemory(ctx, offset, length);
    // A read task waiting for this piece has to be told even though it is dropped, or it would
    // wait on.
    if (ctx->waitForWrite) PostReadMessage(ctx, WRITE_COMPLETE_MSG, 0, 0);
    return;
  }
  // With no fork open nothing is written, and the piece fails with rfNumErr.
  OSErr err = ctx->writeForkRef ? WritePiece(ctx, offset, length) : OSErr(rfNumErr);
  if (ctx->waitForWrite) PostReadMessage(ctx, WRITE_COMPLETE_MSG, 0, 0);
  if (err == dskFulErr) err = RetryAfterDiskFull(ctx, offset, length);
  if (err) {
    LogMessage(kLogClassError, "MPCopy:DoWriteFork: ERROR ^1 writing ^2 bytes !", err, length);
    // This sets discardWrites and removes the temporary file, so the pieces still queued for it
    // are dropped on arrival.
    SetCopyWriteError(ctx, err, 'g', &ctx->destParentRef, &ctx->writeFileDescription.name);
    ReleaseBufferMemory(ctx, offset, length);
    return;
  }
  ReleaseBufferMemory(ctx, offset, length);
  const Boolean in = EnterStatusRegion(ctx, "MPCopy:DoWriteFork: ERROR ^1 from 'MPEnterCriticalRegion' !");
  // Raised only after a complete write; RetryAfterDiskFull depends on this as its restart
  // position.
  ctx->forkBytesWritten += UInt64(length);
  ctx->bytesWritten += UInt64(length);
  ExitStatusRegion(ctx, in, "MPCopy:DoWriteFork: ERROR ^1 from 'MPExitCriticalRegion' !");
}

// Fills in the destination folder and volume from the folder index. A description that already has
// a volume is accepted as it is: destFolderPtr is then null and destParentRef unchanged, so
// callers must cope with a null folder. On false the error has already been posted and the caller
// just returns.
Boolean TakeWriteDestination(MPCopyContext* ctx, FileDescription* d, const char* missingLine) {
  ctx->destFolderPtr = nullptr;
  if (d->destVRefNum != 0) return true;
  FolderRecord* folder = mpcGetFolderPtr(ctx, d->destFolderIndex, -609);
  if (!folder) {
    LogMessage(kLogClassError, missingLine);
    // No item or name is passed, as the folder that would identify the place could not be found.
    SetCopyWriteError(ctx, -3, 'x', nullptr, nullptr);
    return false;
  }
  ctx->destParentRef = folder->ref;
  ctx->destFolderPtr = folder;
  FSVolumeRefNum vRef = 0;
  GetFolderVRef(ctx->folderArrayH, d->destFolderIndex, &vRef);
  d->destVRefNum = vRef;
  return true;
}

void AddItemDone(MPCopyContext* ctx) {
  const Boolean in = EnterStatusRegion(ctx, "MPCopy:DoFileWriteIsDone: ERROR ^1 from 'MPEnterCriticalRegion' !");
  ctx->itemsDone += 1;
  ExitStatusRegion(ctx, in, "MPCopy:DoFileWriteIsDone: ERROR ^1 from 'MPExitCriticalRegion' !");
}

// Marks a folder so that DoSetFolderDates runs at the end, and the packages around it as well. A
// null folder is ignored. folderDatesPending counts calls, not folders, so marking one folder
// twice adds 2; DoCopyingDone only tests it for nonzero.
void MarkFolderDatesToRestore(MPCopyContext* ctx, FolderRecord* folder) {
  if (!folder) return;
  ctx->folderDatesPending += 1;
  // Atomic because the read task also marks folders, and a plain read and write back could lose a
  // bit set in between.
  std::atomic_ref<UInt8>(folder->flags2).fetch_or(kFolder2RestoreDates);
  SInt32 parent = folder->parentIndex;
  // Climbs while the parent is a package and stops at the first that is not. For a folder F in
  // package P inside a plain folder Q, F and P are marked and Q is left alone. A negative index
  // means there is no parent.
  while (parent >= 0) {
    FolderRecord* p = mpcGetFolderPtr(ctx, parent, -625);
    if (!p || !(std::atomic_ref<UInt8>(p->flags2).load() & kFolder2Package)) break;
    std::atomic_ref<UInt8>(p->flags2).fetch_or(kFolder2RestoreDates);
    parent = p->parentIndex;
  }
}
