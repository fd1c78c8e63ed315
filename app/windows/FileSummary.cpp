// The summary task and its queues.
#include "FileSummary.h"

#include <cstdint>

#include "DebugLog.h"
#include "FileArray.h"
#include "FolderArray.h"

namespace {

// The one record shared by both sides, null until StartSummaryTask makes it and again after
// DisposeSummaryTask. The main thread posts a request, the task fills the record's totals, and the
// completion message hands them back.
SummaryTaskInfo* gSummaryInfo = nullptr;

constexpr UInt32 kFolderSummaryMark = kFolder2PreviewRow;

// Queue messages carry three pointer-sized values, so the sequence number travels as a pointer.
void* Word(intptr_t v) { return reinterpret_cast<void*>(v); }

// Checked access: the task never uses the logging accessors.
FolderRecord* TaskFolder(SummaryTaskInfo* info, SInt32 index, SInt32 location) {
  FolderArray* folders = info->folders;
  if (folders == nullptr || folders->block == nullptr || index < 0 ||
      index >= FolderHeader(folders)->count) {
    // The task only records the error. State 2 ends the walk, and CheckSummaryDone reports the
    // index from the main thread after completion.
    info->errorKind = 1;
    info->errorIndex = index;
    info->errorLocation = location;
    info->state.store(2);
    return nullptr;
  }
  return reinterpret_cast<FolderRecord*>(folders->block + sizeof(FolderArrayHeader)) + index;
}

FileRecord* TaskFile(SummaryTaskInfo* info, SInt32 index) {
  FileArray* files = info->files;
  if (files == nullptr || files->block == nullptr || index < 0 ||
      index >= FileHeader(files)->filledFileEntries) {
    info->errorKind = 2;
    info->errorIndex = index;
    info->errorLocation = -2801;
    info->state.store(3);
    return nullptr;
  }
  return reinterpret_cast<FileRecord*>(files->block + sizeof(FileArrayHeader)) + index;
}

// Walks one chain of children and recurses into subfolders, until a negative link or a nonzero
// state ends it. The mark is cleared on entry so that SummaryTask's loop skips a marked folder
// already counted: with folder 3 and its child 5 both marked, the walk from 3 clears both and 5 is
// not added again.
void AddSummaryFolder(SummaryTaskInfo* info, SInt32 index, SInt32 location) {
  FolderRecord* f = TaskFolder(info, index, location);
  if (f == nullptr) return;
  f->flags2 = UInt8(f->flags2 & ~kFolderSummaryMark);
  // The side word can also hold change marks, so only its low two bits are compared: 0x6 masks to
  // 2 and selects totals[1].
  SummaryTotals& t = info->totals[(f->aORb & 3) == 2 ? 1 : 0];
  SInt32 entry = f->firstChild;
  while (entry >= 0 && info->state.load(std::memory_order_relaxed) == 0) {
    if (entry & kFolderChainTag) {
      const SInt32 sub = entry & ~kFolderChainTag;
      AddSummaryFolder(info, sub, -1101);
      FolderRecord* s = TaskFolder(info, sub, -1101);
      if (s == nullptr) return;
      entry = s->nextInParent;
      continue;
    }
    FileRecord* file = TaskFile(info, entry);
    if (file == nullptr) return;
    // A file without a copy or delete flag, or not present, does not enter even filesCounted. Copy
    // wins when both flags are set: 100 data and 20 resource bytes then add 120 to bytesToCopy and
    // nothing to bytesToDelete.
    if ((file->flags & (kFileCopy | kFileDelete)) != 0 && (file->flags & kFilePresent) != 0) {
      const UInt64 size = file->dataSize + file->rsrcSize;
      ++t.filesCounted;
      if (file->flags & kFileCopy) {
        ++t.filesToCopy;
        t.bytesToCopy += size;
      } else {
        ++t.filesToDelete;
        t.bytesToDelete += size;
      }
    }
    entry = file->nextInChain;
  }
}

// Answers each request it takes with one completion message, even when the walk was stopped or met
// a bad index; AwaitSummaryIdle waits for that message without a time limit. A null sequence ends
// the loop.
OSStatus SummaryTask(void* parameter) {
  auto* info = static_cast<SummaryTaskInfo*>(parameter);
  for (;;) {
    void* seq = nullptr;
    void* folders = nullptr;
    void* files = nullptr;
    if (MPWaitOnQueue(info->commandQueue, &seq, &folders, &files, kDurationForever) != noErr) break;
    if (seq == nullptr) break;
    info->folders = static_cast<FolderArray*>(folders);
    info->files = static_cast<FileArray*>(files);
    // Clears the stop or error left by the previous request, which would otherwise end this walk
    // at once.
    info->state.store(0);
    info->totals[0] = SummaryTotals{};
    info->totals[1] = SummaryTotals{};
    const SInt32 count = info->folders != nullptr && info->folders->block != nullptr
                             ? FolderHeader(info->folders)->count
                             : 0;
    for (SInt32 i = 0; i < count && info->state.load(std::memory_order_relaxed) == 0; ++i) {
      FolderRecord* f = TaskFolder(info, i, -1102);
      if (f == nullptr || (f->flags2 & kFolderSummaryMark) == 0) continue;
      const SInt32 counterpart = f->counterpart;
      AddSummaryFolder(info, i, -1102);
      // The counterpart's files go to the totals of its own side. Its mark is cleared too, so the
      // loop passes over it if it comes later.
      if (counterpart >= 0 && info->state.load() == 0) AddSummaryFolder(info, counterpart, -1103);
    }
    const OSStatus err = MPNotifyQueue(info->completionQueue, seq, nullptr, nullptr);
    if (err != noErr)
      LogMessage(128, "FileSummary:SummaryTask: error ^1 from 'MPNotifyQueue(infoPtr->completionQueue)' !", err);
  }
  // Must precede the termination message: once that arrives, DisposeSummaryTask may delete the
  // record.
  info->task = nullptr;
  const OSStatus err = MPNotifyQueue(info->terminationQueue, nullptr, nullptr, nullptr);
  if (err != noErr)
    LogMessage(256, "FileSummary:SummaryTask: error ^1 from 'MPNotifyQueue(infoPtr->terminationQueue)' !", err);
  return noErr;
}

}  // namespace

SummaryTaskInfo* CurrentSummaryTask() { return gSummaryInfo; }

// On failure the queues already made stay in the record for DisposeSummaryTask to delete, and the
// task field stays null, which StartSummaryTask tests.
OSStatus InitSummaryTask(SummaryTaskInfo* info) {
  info->sequence = 1;
  OSStatus err = MPCreateQueue(&info->terminationQueue);
  if (err != noErr) {
    LogMessage(64, "FileSummary:InitSummaryTask: Couldn't create termination queue, error = ^1", err);
    return err;
  }
  err = MPCreateQueue(&info->commandQueue);
  if (err != noErr) {
    LogMessage(64, "FileSummary:InitSummaryTask: Couldn't create command queue, error = ^1", err);
    return err;
  }
  err = MPCreateQueue(&info->completionQueue);
  if (err != noErr) {
    LogMessage(64, "FileSummary:InitSummaryTask: Couldn't create completion queue, error = ^1", err);
    return err;
  }
  MPTaskID task = nullptr;
  // The 32 KB stack also holds AddSummaryFolder's recursion, one call per level of nested folders.
  err = MPCreateTask(SummaryTask, info, 32 * 1024, nullptr, nullptr, nullptr, 0, &task);
  if (err == noErr) info->task.store(task);
  if (err != noErr) {
    LogMessage(64, "FileSummary:InitSummaryTask: Couldn't create summary task, error = ^1", err);
  }
  return err;
}

void AwaitSummaryIdle() {
  SummaryTaskInfo* info = gSummaryInfo;
  if (info == nullptr || !info->busy) return;
  info->state.store(1);
  (void)MPWaitOnQueue(info->completionQueue, nullptr, nullptr, nullptr, kDurationForever);
  // The completion was consumed here, so CheckSummaryDone will not return true for the stopped
  // request.
  info->busy = 0;
}

void StartSummaryTask(FolderArray* folders, FileArray* files) {
  if (gSummaryInfo == nullptr) {
    gSummaryInfo = new SummaryTaskInfo;
    (void)InitSummaryTask(gSummaryInfo);
  }
  SummaryTaskInfo* info = gSummaryInfo;
  if (info->task == nullptr) return;  // no task: the totals never arrive
  // The task overwrites the array pointers and totals when it takes a request, so the previous one
  // must be finished first.
  AwaitSummaryIdle();
  info->busy = 1;
  // Incremented from 1, so the first request carries 2; zero would read as the signal to end.
  ++info->sequence;
  const OSStatus err = MPNotifyQueue(info->commandQueue, Word(info->sequence), folders, files);
  if (err != noErr) {
    // Nothing was posted, so no completion will come; leaving busy set would make AwaitSummaryIdle
    // wait forever.
    info->busy = 0;
    LogMessage(128, "FileSummary:StartSummaryTask: error ^1 from 'MPNotifyQueue()' !", err);
  }
}

// Only asks the task to end: the null sequence is queued behind any request, and state 1 cuts
// short a walk in progress. DisposeSummaryTask does the waiting.
void StopSummaryTask() {
  SummaryTaskInfo* info = gSummaryInfo;
  if (info == nullptr) return;
  if (info->commandQueue != nullptr) {
    const OSStatus err = MPNotifyQueue(info->commandQueue, nullptr, nullptr, nullptr);
    if (err != noErr) LogMessage(128, "FileSummary:StopSummaryTask: error ^1 from 'MPNotifyQueue()' !", err);
  }
  info->state.store(1);
}

// Polls without blocking and returns true once per completion, since taking the message clears
// busy. After an index error it still returns true, with totals only up to the point where the
// walk stopped.
Boolean CheckSummaryDone() {
  SummaryTaskInfo* info = gSummaryInfo;
  if (info == nullptr) return false;
  if (info->busy &&
      MPWaitOnQueue(info->completionQueue, nullptr, nullptr, nullptr, kDurationImmediate) == noErr) {
    info->busy = 0;
    if (info->errorKind == 1)
      ShowFolderError(info->errorIndex, info->folders, SInt16(info->errorLocation));
    else if (info->errorKind == 2)
      ShowFileError(info->errorIndex, info->files, SInt16(info->errorLocation));
    info->errorKind = 0;
    return true;
  }
  return false;
}

void DisposeSummaryTask() {
  SummaryTaskInfo* info = gSummaryInfo;
  if (info == nullptr) return;
  // Read before the stop, because the task nulls this field itself while ending. Testing it
  // afterwards could skip the wait and delete queues still in use; with no task, the wait would
  // never return.
  const bool running = info->task != nullptr;
  StopSummaryTask();
  if (running)
    (void)MPWaitOnQueue(info->terminationQueue, nullptr, nullptr, nullptr, kDurationForever);
  info->task = nullptr;
  if (info->terminationQueue != nullptr) (void)MPDeleteQueue(info->terminationQueue);
  if (info->commandQueue != nullptr) (void)MPDeleteQueue(info->commandQueue);
  if (info->completionQueue != nullptr) (void)MPDeleteQueue(info->completionQueue);
  info->files = nullptr;
  info->folders = nullptr;
  delete info;
  gSummaryInfo = nullptr;
}
