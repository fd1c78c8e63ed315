// Building the sync database from a scan after which no run follows.
#include "ArrayWalk.h"
#include "DateTimeUtils.h"
#include "DebugLog.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "LogRH.h"
#include "SyncDB.h"
#include "SyncDBAlerts.h"
#include "SyncInfo.h"

namespace {

// A file counts when it and its counterpart exist.
bool FileOnBothSides(FileArray* files, SInt32 index) {
  const FileRecord* a = FileAt(files, index);
  if (!(a->flags & kFilePresent) || a->counterpart < 0) return false;
  // The counterpart is an index stored in the record, so it is checked against the filled entries
  // before FileAt uses it.
  if (a->counterpart >= FileHeader(files)->filledFileEntries) return false;
  return (FileAt(files, a->counterpart)->flags & kFilePresent) != 0;
}

// With masterSide 1 and noMaster false, both halves fail and no database is kept. With
// dontCheckConflicts set, one is still wanted when syncDeletedFiles is on, masterSide is 0 and
// noMaster is true.
bool DatabaseWanted(const DocWinInfo* doc) {
  bool twoWay = doc->masterSide == 0 || doc->noMaster;
  return (!doc->dontCheckConflicts && twoWay) ||
         (doc->syncDeletedFiles && doc->masterSide == 0 && doc->noMaster);
}

// The name of the entry: a side-A name (chain A) of the pair, else a copy of
// side A's name added to chain A.
NameRef EntryName(FileArray* files, const FileRecord* a, const FileRecord* b) {
  if ((a->flags & kFileSideA) && files->chainA.Resolve(a->name)) return a->name;
  if ((b->flags & kFileSideA) && files->chainA.Resolve(b->name)) return b->name;
  return AddFileNameToFileArrayPool(files, GetFileName(files, a), kFileSideA);
}

struct Builder {
  FolderArray* folders;
  FileArray* files;
  SyncInfoArray* sync;
  SInt32 count;   // entries the array holds
  SInt32 made;    // entries made so far (may pass count: further ones are only counted)

  void AddEntry(SInt32 folder, SInt32 fileIndex, SInt32* previous) {
    SInt32 index = made++;
    // Entries past the array's end are counted but not written, so a wrong count shows in the
    // caller's comparison instead of overrunning the array.
    if (index >= count) return;
    FolderRecord* f = FolderAt(folders, folder);
    if (f->firstChild == -1) f->firstChild = index;
    f->lastChild = index;
    const FileRecord* a = FileAt(files, fileIndex);
    const FileRecord* b = FileAt(files, a->counterpart);
    SyncInfoEntry* e = GetSyncInfo2Ptr(sync, index);
    e->name = EntryName(files, a, b);
    if (a->flags & kFilePresent) {
      e->flags |= kSyncInfoKnowsA;
      e->modDateA = RecordDate(a);
    }
    if (b->flags & kFilePresent) {
      e->flags |= kSyncInfoKnowsB;
      e->modDateB = RecordDate(b);
    }
    // A folder's entries are linked in walk order: with entries 4 and 5, firstChild is 4, entry
    // 4's next is 5, entry 5's next is -1 and lastChild is 5.
    if (*previous >= 0) GetSyncInfo2Ptr(sync, *previous)->next = index;
    e->next = -1;
    *previous = index;
  }

  void Fill() {
    for (SInt32 i = 0; i < FolderHeader(folders)->count; ++i) {
      FolderRecord* f = FolderAt(folders, i);
      // The chain's head is read before the reset, because firstChild changes here from a file
      // index to an entry index. Folders whose aORb is not 1 are left with an empty list.
      SInt32 chain = f->firstChild;
      f->firstChild = -1;
      f->lastChild = -1;
      if (f->aORb != 1) continue;
      SInt32 previous = -1;
      WalkChildChain(folders, files, chain, [&](SInt32 file) {
        if (FileOnBothSides(files, file)) AddEntry(i, file, &previous);
      });
    }
  }
};

// Uses the same folder and file tests as Builder::Fill and must run before it, since Fill
// overwrites the firstChild values walked here.
SInt32 CountEntries(FolderArray* folders, FileArray* files) {
  SInt32 count = 0;
  for (SInt32 i = 0; i < FolderHeader(folders)->count; ++i) {
    FolderRecord* f = FolderAt(folders, i);
    if (f->aORb != 1) continue;
    WalkChildChain(folders, files, f->firstChild, [&](SInt32 file) {
      if (FileOnBothSides(files, file)) ++count;
    });
  }
  return count;
}

}  // namespace

Boolean NewSyncInfoArray(SyncInfoArray** array, SInt32 count, DocWinInfo* doc) {
  *array = nullptr;
  // Having no entries is not an error: the caller gets false and a null array, with no alert.
  if (count <= 0) return false;
  UInt32 now = 0;
  GetDateTime(&now);
  *array = MakeSyncInfoArray(count, now);
  if (*array != nullptr) return true;
  UInt64 size = sizeof(SyncInfoHeader) + UInt64(sizeof(SyncInfoEntry)) * UInt64(count);
  LogMessage(kLogClassError,
             "EditConflict:NewSyncInfoArray: ERROR - couldn't allocate the sync array of ^1 bytes.",
             size);
  SyncDBMemoryAlert(doc, size);
  return false;
}

void SaveFileInfoFromFileArray(FolderArray** folders, FileArray* files, DocWinInfo* doc) {
  if (folders == nullptr || *folders == nullptr || files == nullptr) return;
  SyncInfoArray* sync = nullptr;
  if (DatabaseWanted(doc)) {
    SInt32 count = CountEntries(*folders, files);
    if (NewSyncInfoArray(&sync, count, doc)) {
      Builder builder{*folders, files, sync, count, 0};
      builder.Fill();
      // This waits until Fill is done, because EntryName still resolves names in chain A and may
      // add to it.
      TakeFileArrayNameChain(sync, files);
      if (builder.made != count) {
        LogMessage(kLogClassError,
                   "EditConflict:SaveFileInfoFromFileArray: NO MATCH of sync entry total! - # "
                   "entries expected = ^1, # entries actual = ^2!",
                   count, builder.made);
      }
    }
  }
  // Here sync is null if no database is wanted, no pair was found or allocation failed. For a
  // document with a file, that removes the stored database.
  SaveSyncDatabase(folders, sync, doc);
}
