// The verify-only run's queue builder.
#include "VerifyQueue.h"

#include <cstring>

#include "CopyJob.h"
#include "DebugLog.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "MPCopyLog.h"
#include "MPVerify.h"
#include "MacErrors.h"

namespace {

// Turns the folder and file arrays into compare operations and starts a verify run on them.
// QueueFilesToVerifyLocal makes the context, has QueueVerifyFiles fill its queue, logs the totals
// and only then starts the tasks. The walk keeps folders still to be visited in an IndexFIFO, and
// QueueFolder and QueueFile each turn one record into a queue element. The first error ends the
// walk, and the context is then disposed of with its partly filled queue.
constexpr SInt32 kFolderTag = 0x40000000;

// Copies the four bytes out with memcpy, so the word at this offset needs neither alignment nor a
// declared field.
UInt32 JobWord(const CopyJob* job, size_t offset) {
  UInt32 v;
  std::memcpy(&v, reinterpret_cast<const UInt8*>(job) + offset, sizeof v);
  return v;
}

OSErr QueueFolder(MPQueue* queue, FolderArray* folders, SInt32 index) {
  FolderRecord* r = GetFolderRecord(folders, index, -720);
  if (r == nullptr) return -3;
  const HFSUniStr255* name = GetFolderName(folders, r);
  FileToCopy op{};
  op.opWord = COMPARE_FOLDER;
  op.name = name;
  op.srcDirID = index;
  op.srcVRefNum = 1;
  // A negative counterpart means side B has no such folder; name2 is then null.
  op.dstDirID = r->counterpart;
  op.dstVRefNum = 1;
  op.name2 = r->counterpart >= 0 ? name : nullptr;
  op.extra = 0xFFFFFFFFu;
  return SaveFileToCopy(queue, &op);
}

// Queues one file of folder `folderIndex`; noErr without queueing for an
// archive-marked file or counterpart.
OSErr QueueFile(MPQueue* queue, FolderArray* folders, FileArray* files, SInt32 folderIndex,
                SInt32 fileIndex) {
  FileRecord* f = GetFileRecord(files, fileIndex, -721);
  if (f == nullptr) return -3;
  FileRecord* other = f->counterpart >= 0 ? GetFileRecord(files, f->counterpart, -722) : nullptr;
  // Returning noErr rather than an error lets the caller's walk go on with the next file in the
  // chain.
  if ((f->flags & kFileArchive) || (other && (other->flags & kFileArchive))) return noErr;
  FolderRecord* folder = GetFolderRecord(folders, folderIndex, -723);
  if (folder == nullptr) return -3;
  FileToCopy op{};
  op.opWord = COMPARE_FILE;
  if (!(f->flags & kFilePresent)) op.opWord |= OP_FIRST_MISSING;
  // No counterpart record and a counterpart record not marked present count alike as missing on
  // the second side.
  if (other == nullptr || !(other->flags & kFilePresent)) op.opWord |= OP_SECOND_MISSING;
  op.name = GetFileName(files, f);
  op.srcDirID = folderIndex;
  op.dstDirID = folder->counterpart;
  // Only side A's forks are counted: 5,000 data bytes and 10 resource bytes give 5,010, whatever
  // the counterpart's size.
  op.size = f->dataSize + f->rsrcSize;
  op.extra = 0xFFFFFFFFu;
  return SaveFileToCopy(queue, &op);
}

}  // namespace

void InitIndexFIFO(IndexFIFO* fifo) {
  fifo->count = 0;
  fifo->readPosition = 0;
  fifo->items.assign(kIndexFIFOGrowth, 0);
  fifo->capacity = kIndexFIFOGrowth;
}

void DisposeIndexFIFO(IndexFIFO* fifo) {
  fifo->items.clear();
  fifo->items.shrink_to_fit();
  fifo->count = fifo->readPosition = fifo->capacity = 0;
}

OSErr PushIndex(IndexFIFO* fifo, SInt32 value) {
  if (fifo->count >= fifo->capacity) {
    // Space already read is reused before the list grows. With 1,024 slots full and 1,000 read,
    // the 24 waiting items move to the front and the next write goes to slot 24.
    if (fifo->readPosition > 0) {
      // Move the waiting items to the front.
      const SInt32 waiting = fifo->count - fifo->readPosition;
      std::memmove(fifo->items.data(), fifo->items.data() + fifo->readPosition,
                   size_t(waiting) * sizeof(SInt32));
      fifo->count = waiting;
      fifo->readPosition = 0;
    } else {
      try {
        fifo->items.resize(size_t(fifo->capacity) + kIndexFIFOGrowth);
      } catch (...) {
        // Count and capacity are still unchanged here, so the waiting items stay readable after a
        // failed growth.
        return memFullErr;
      }
      fifo->capacity += kIndexFIFOGrowth;
    }
  }
  fifo->items[size_t(fifo->count++)] = value;
  return noErr;
}

SInt32 PopIndex(IndexFIFO* fifo) {
  if (fifo->readPosition >= fifo->count) return -1;
  const SInt32 value = fifo->items[size_t(fifo->readPosition++)];
  // Rewinding a drained list keeps later pushes at the front, so PushIndex seldom has to move or
  // grow anything.
  if (fifo->readPosition == fifo->count) fifo->readPosition = fifo->count = 0;
  return value;
}

OSErr QueueVerifyFiles(MPVerifyContext* context, MPQueue* queue, CopyJob* job,
                       FolderArray* folders, FileArray* files) {
  IndexFIFO fifo;
  InitIndexFIFO(&fifo);
  OSErr err = PushIndex(&fifo, 0);
  // Subfolders go to the back of the list: if folder 0 holds 2 and 5, and 2 holds 7, the order is
  // 0, 2, 5, 7. A failed push leaves err set, which ends this loop as well.
  for (SInt32 b = err == noErr ? PopIndex(&fifo) : -1; err == noErr && b >= 0; b = PopIndex(&fifo)) {
    err = QueueFolder(queue, folders, b);
    if (err != noErr) {
      LogMessage(kLogClassError, "QueueFiles:QueueVerifyFiles: ERROR ^1 saving folder to verify !", err);
      break;
    }
    FolderRecord* folder = GetFolderRecord(folders, b, -724);
    SInt32 entry = folder ? folder->firstChild : -1;
    // The -1 test must come before the tag test, because -1 has the tag bit set too.
    while (entry != -1 && err == noErr) {
      if (entry & kFolderTag) {
        // Folders and files share one child chain, with folders marked by the tag: 0x40000005 is
        // folder 5, while a plain 5 is file 5.
        const SInt32 sub = entry & ~kFolderTag;
        err = PushIndex(&fifo, sub);
        FolderRecord* r = GetFolderRecord(folders, sub, -725);
        entry = r ? r->nextInParent : -1;
      } else {
        err = QueueFile(queue, folders, files, b, entry);
        if (err != noErr) {
          LogMessage(kLogClassError, "QueueFiles:QueueVerifyFiles: ERROR ^1 saving file to verify !", err);
          break;
        }
        FileRecord* f = GetFileRecord(files, entry, -726);
        entry = f ? f->nextInChain : -1;
      }
    }
  }
  DisposeIndexFIFO(&fifo);
  return err;
}

MPVerifyContext* QueueFilesToVerifyLocal(FolderArray* folders, FileArray* files, CopyJob* job,
                                         UInt32 verifySettings1, UInt32 verifySettings2,
                                         SInt32 sysVersionNo) {
  MPVerifyContext* context = nullptr;
  if (InitMPVerify(&context, nullptr, 0, 0, sysVersionNo) != noErr || context == nullptr)
    return nullptr;
  MPQueue* queue = GetMPVerifyQueue(context);
  if (QueueVerifyFiles(context, queue, job, folders, files) != noErr) {
    (void)DisposeMPVerify(context);
    return nullptr;
  }
  // The run's header line, with the compare count and bytes.
  LogCopyTotals(job ? SInt32(job->syncKind) : 5, queue->compareElements, queue->compareBytes);
  // From here on the tasks may use the arrays, so everything that reads or fills the queue comes
  // before this call.
  const OSStatus err = StartMPVerify(context, folders, false, verifySettings1, verifySettings2,
                                     JobWord(job, 2604), JobWord(job, 2608));
  if (err != noErr) {
    LogMessage(kLogClassError, "QueueFiles:QueueFilesToVerifyLocal: StartMPVerify ERROR ^1 - couldn't start MP verify !", err);
    (void)DisposeMPVerify(context);
    return nullptr;
  }
  return context;
}
