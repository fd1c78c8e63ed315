// The file pass of the copy queue: copies, renames and compares of files, and
// the run's sync-info array with one entry per file present on both sides
// after the run, chained per side-A folder.
#include <cstring>

#include "DebugLog.h"
#include "HFSUniUtils.h"
#include "MacErrors.h"
#include "QueueFilesInternal.h"
#include "SyncInfoArray.h"

using namespace queuefiles;

namespace {

// Walks the file records once, queues a copy, rename or compare for them, and fills the sync-info
// array on the way. The entries are counted first, then the folders' child links are cleared and
// reused as chains of entry indexes, so whatever needs the old child chains must run before this.
// Entry names are references into the side-A name pool, which may grow during the pass, so name
// pointers have to be fetched again after an addition. A shortage of entries stops the building of
// sync information but not the queue, while a failed queue step disposes of the array and ends the
// pass.
UTCDateTime ModDate(const FileRecord* r) {
  UTCDateTime d;
  d.highSeconds = r->modDateHigh;
  d.lowSeconds = r->modDateLow;
  d.fraction = r->modDateFraction;
  return d;
}

bool Present(const FileRecord* r) { return (r->flags & kFilePresent) != 0; }

// The first entry of the folder's chain whose name, resolved in `names`, is
// HFS+-equal to `name`.
SyncInfoEntry* FindEntryByName(SyncInfoArray* info, const NamePoolChain* names,
                               const FolderRecord* folder, const HFSUniStr255* name,
                               SInt32* outIndex) {
  *outIndex = -1;
  if (info == nullptr || folder == nullptr) return nullptr;
  // Bounds the walk to one step more than the number of entries, so a looped chain cannot hold it
  // forever.
  SInt32 guard = SyncHeader(info)->eTotalRecordCount;
  for (SInt32 i = folder->firstChild; i >= 0 && guard-- >= 0;) {
    SyncInfoEntry* e = GetSyncInfo2Ptr(info, i);
    if (e == nullptr) return nullptr;
    // The caller chooses the pool because it changes over time: during the pass the names are
    // resolved in the file array's side-A chain, afterwards in the array's own pool.
    const HFSUniStr255* entryName = names->Resolve(e->name);
    if (entryName != nullptr && EqualUniStr(entryName, name, false)) {
      *outIndex = i;
      return e;
    }
    i = e->next;
  }
  return nullptr;
}

// The state of the sync-info building of one pass.
struct SyncBuild {
  SyncInfoArray* info = nullptr;  // NULL: no sync information is built
  SInt32 count = 0;               // entries expected
  // This is also the index of the next free entry. Both functions that add entries compare it with
  // count first, so it never passes count.
  SInt32 used = 0;                // entries used (i)
  // Once cleared it is not set again during the pass, so later files are queued without entries.
  bool building = false;          // still building (cleared on a shortage)
};

// Appends entry i to the chain of folder `folder` (first and last child hold
// the chain's first and last entry).
void AppendToFolderChain(SyncBuild* sb, FolderArray* folders, SInt32 folder, SInt32 i,
                         const char* missingTailLine) {
  // Appending 4 to an empty chain makes it both first and last child. Appending 6 then sets the
  // next link of entry 4 to 6 and moves only lastChild. The new entry's own next link must already
  // be -1, since it is not touched here.
  FolderRecord* l = FolderAt(folders, folder);
  if (l->firstChild < 0) {
    l->firstChild = i;
  } else {
    SyncInfoEntry* tail = GetSyncInfo2Ptr(sb->info, l->lastChild);
    if (tail == nullptr) {
      LogMessage(kLogClassError, missingTailLine, 0, l->lastChild);
    } else {
      tail->next = i;
    }
  }
  l->lastChild = i;
}

// The name an entry takes for copied file r (counterpart s): every entry name
// lies in the side-A pool.
NameRef EntryNameFor(FileArray* files, FileRecord* r, FileRecord* s) {
  // A side-A file already has its name in the right pool, so the reference can be shared.
  if (FileSide(r) == 1) return r->name;
  const HFSUniStr255* rName = GetFileName(files, r);
  const HFSUniStr255* sName = files->chainA.Resolve(s->name);
  // With equal lengths the new characters fit exactly into the old storage, for example when only
  // the case differs. The counterpart's record refers to the same storage, so its name changes
  // along with the entry's.
  if (sName != nullptr && sName->length == rName->length) {
    // The placeholder's storage takes the copied file's exact name.
    std::memcpy(const_cast<UniChar*>(sName->unicode), rName->unicode,
                sizeof(UniChar) * rName->length);
    return s->name;
  }
  // The name is copied to the stack first, because adding to a pool may move the block that rName
  // points into.
  HFSUniStr255 copy;
  CopyUniStr(rName, &copy);
  return AddFileNameToFileArrayPool(files, &copy, kFileSideA);
}

void AddCopyEntry(SyncBuild* sb, QueueBuildContext* ctx, SInt32 ri, FileToCopy* op) {
  FileRecord* r = FileAt(ctx->files, ri);
  FileRecord* s = FileAt(ctx->files, r->counterpart);
  SInt32 folder = r->folder;
  FolderRecord* l = FolderAt(ctx->folders, folder);
  SInt32 found = -1;
  SyncInfoEntry* e = nullptr;
  // Chains hang on side-A folders, so a file from side B goes to its folder's counterpart. An
  // entry of the same name may already be there and is then reused instead of adding a second one.
  // If the folder has no counterpart, the index stays negative and the entry is not chained.
  if (l->aORb == 2) {
    folder = l->counterpart;
    if (folder >= 0) {
      l = FolderAt(ctx->folders, folder);
      e = FindEntryByName(sb->info, &ctx->files->chainA, l, GetFileName(ctx->files, r), &found);
    }
  }
  // Only a new entry needs a free slot, so a reused one is still updated when the array is full.
  if (e == nullptr && sb->used >= sb->count) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueCopyFiles: ERROR 1: syncInfoIndex >= sync entry total - # entries "
               "expected = ^1, # entries actual = ^2!",
               sb->count, sb->used);
    sb->building = false;
    return;
  }
  bool isNew = e == nullptr;
  SInt32 index = isNew ? sb->used : found;
  if (isNew) e = GetSyncInfo2Ptr(sb->info, index);
  if (e == nullptr) {
    sb->building = false;
    return;
  }
  e->name = EntryNameFor(ctx->files, r, s);
  r = FileAt(ctx->files, ri);  // the pool may have grown; records do not move, but re-read
  s = FileAt(ctx->files, r->counterpart);
  if (FileSide(r) == 1) {
    e->modDateA = ModDate(r);
    e->modDateB = ModDate(s);
  }
  if (isNew) {
    // Ends the chain at this entry before it is appended. A reused entry keeps its link, since
    // resetting it would cut off the entries behind it.
    e->next = -1;
    if (folder >= 0) {
      AppendToFolderChain(sb, ctx->folders, folder, index,
                          "QueueFiles:QueueCopyFiles: 'GetSyncInfo2Ptr' (1) returned NULL for "
                          "index = ^2");
    }
    SyncInfoHeader* h = SyncHeader(sb->info);
    if (index < h->eTotalRecordCount) {
      h->eTotalArrayEntries += 1;
    } else {
      LogMessage(kLogClassError,
                 "* QueueFiles:QueueCopyFiles: not enough syncInfo entries, needed ^1, actually "
                 "have ^2!",
                 index + 1, h->eTotalRecordCount);
    }
  }
  // A side is marked as known only if its file is there now: copying a present side-A file to a
  // placeholder sets just the A flag. The flags are added with OR so that a reused entry keeps
  // those it had.
  if (Present(r)) e->flags |= FileSide(r) == 1 ? kSyncInfoKnowsA : kSyncInfoKnowsB;
  if (Present(s)) e->flags |= FileSide(s) == 1 ? kSyncInfoKnowsA : kSyncInfoKnowsB;
  // Links the queued copy to its entry and replaces the all-ones value set by the caller.
  op->extra = static_cast<UInt32>(index);
  if (isNew) sb->used += 1;
}

void AddPresentPairEntry(SyncBuild* sb, QueueBuildContext* ctx, FileRecord* r) {
  // The caller passes only side-A records that are present and have a present counterpart. That is
  // why the dates below can be assigned to A and B without asking for the side.
  if (sb->used >= sb->count) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueCopyFiles: ERROR 2: syncInfoIndex >= sync entry total - # entries "
               "expected = ^1, # entries actual = ^2!",
               sb->count, sb->used);
    sb->building = false;
    return;
  }
  FileRecord* c = FileAt(ctx->files, r->counterpart);
  SInt32 i = sb->used;
  SyncInfoEntry* e = GetSyncInfo2Ptr(sb->info, i);
  if (e == nullptr) {
    sb->building = false;
    return;
  }
  // The record is on side A, so its name reference already points into the pool that all entries
  // use.
  e->name = r->name;
  e->flags = kSyncInfoKnowsA | kSyncInfoKnowsB;
  e->modDateA = ModDate(r);
  e->modDateB = ModDate(c);
  e->next = -1;
  // Without a folder the entry is still filled and counted, but no chain leads to it.
  if (r->folder >= 0) {
    AppendToFolderChain(sb, ctx->folders, r->folder, i,
                        "QueueFiles:QueueCopyFiles: 'GetSyncInfo2Ptr' (2) returned NULL for index "
                        "= ^2");
  }
  SyncHeader(sb->info)->eTotalArrayEntries += 1;
  sb->used += 1;
}

OSErr QueueCopyOfFile(QueueBuildContext* ctx, SyncBuild* sb, SInt32 ri) {
  FileRecord* r = FileAt(ctx->files, ri);
  SInt32 si = r->counterpart;
  FileRecord* s = FileAt(ctx->files, si);
  FileToCopy op = MakeOp(COPY_FILE, GetFileName(ctx->files, r), r->folder,
                         GetFileName(ctx->files, s), s->folder, ForkBytes(r));
  // Only a file that is there is archived: the record of a file the copy
  // is to create (the scan's stand-in for it) has nothing to move away.
  if (si >= 0 && (s->flags & kFileArchive) && (s->flags & kFilePresent)) {
    // Archiving is queued before the copy is saved, so the old item comes first in the queue; for
    // a package member, the package call precedes the one for the file itself.
    if (s->flags & kFilePackageMember) {
      OSErr err = QueuePackageToArchive(ctx, si);
      if (err != noErr) return err;
    }
    Boolean moved = false;
    OSErr err = QueueFileToArchive(ctx, si, false, &moved);
    if (err != noErr) return err;
    r = FileAt(ctx->files, ri);
    s = FileAt(ctx->files, si);
  }
  if (ctx->job->archiveFlags & (kArchiveSideA | kArchiveSideB))
    op.opWord |= FileSide(s) == 1 ? OP_ARCHIVE_A : OP_ARCHIVE_B;
  // Symbolic links can carry the alias flag too, so they are told apart by type. The callback gets
  // the operation itself and may change it, and its result is ignored, so a failure there does not
  // stop the copy.
  if ((r->flags & kFileAlias) && r->fileType != FourCC("slnk") && ctx->copyAliasFile != nullptr)
    (void)ctx->copyAliasFile(ctx->aliasUpdateList, ri, s->folder, ctx->folders, ctx->files, &op);
  if (ctx->job->verifyFlags & 0x1) op.opWord |= OP_VERIFY_AFTER_COPY;
  // Stays in place when no entry is built or none is left; AddCopyEntry overwrites it with an
  // index otherwise.
  op.extra = 0xFFFFFFFFu;
  if (sb->building) {
    AddCopyEntry(sb, ctx, ri, &op);
    // Adding a name may have moved the pool block the names were read from.
    r = FileAt(ctx->files, ri);
    s = FileAt(ctx->files, si);
    op.name = GetFileName(ctx->files, r);
    op.name2 = GetFileName(ctx->files, s);
  }
  OSErr err = SaveFileToCopy(ctx->queue, &op);
  if (err != noErr)
    LogMessage(kLogClassError, "QueueFiles:QueueCopyFiles: ERROR ^1 saving file to copy !", err);
  return err;
}

}  // namespace

SInt32 CountSyncInfoEntries(FileArray* files, SyncInfoArray** syncInfo) {
  // A null pointer means that the caller wants no sync information, and the count of 0 is then not
  // used for an allocation.
  if (syncInfo == nullptr) return 0;
  *syncInfo = nullptr;
  SInt32 count = 0;
  SInt32 n = FileCount(files);
  for (SInt32 i = 0; i < n; ++i) {
    FileRecord* r = FileAt(files, i);
    // Counting from side A alone keeps a pair from being counted twice.
    if (FileSide(r) != 1) continue;
    FileRecord* c = FileAt(files, r->counterpart);
    // The record c may be read only when this is true, which is why the conditions below test it
    // first.
    bool counterpart = r->counterpart >= 0;
    // Covers a copy in either direction and a pair present on both sides. A side-A file to be
    // copied, a pair whose side-B file is to be copied and an unchanged pair give 3; a side-A file
    // that stays alone adds nothing.
    if ((r->flags & kFileCopy) || (counterpart && (c->flags & kFileCopy)) ||
        (counterpart && Present(r) && Present(c)))
      ++count;
  }
  return count;
}

// From here on the first and last child hold sync-info entries, not folders or files. An old link
// left behind would be taken for an entry index and lead into an unrelated entry.
void ResetFolderSyncChains(FolderArray* folders) {
  SInt32 n = FolderCount(folders);
  for (SInt32 i = 0; i < n; ++i) {
    FolderRecord* f = FolderAt(folders, i);
    f->firstChild = -1;
    f->lastChild = -1;
    f->nextInParent = -1;
  }
}

// For use once the array owns its names, because they are looked up in its own pool. A null array
// gives null and an index of -1.
SyncInfoEntry* FindSyncEntryInFolder(SyncInfoArray* info, const FolderRecord* folder,
                                     const HFSUniStr255* name, SInt32* outIndex) {
  if (info == nullptr) {
    *outIndex = -1;
    return nullptr;
  }
  return FindEntryByName(info, &info->pool, folder, name, outIndex);
}

OSErr QueueCopyFiles(QueueBuildContext* ctx, SyncInfoArray** syncInfo) {
  SyncBuild sb;
  // This also sets the caller's pointer to null, so a failed allocation below leaves no stale
  // array behind.
  sb.count = CountSyncInfoEntries(ctx->files, syncInfo);
  ResetFolderSyncChains(ctx->folders);
  if (syncInfo != nullptr) {
    OSErr err = AllocateSyncInfoMemory(sb.count, &sb.info);
    if (err != noErr) return err;
    SyncHeader(sb.info)->namesArePointers = 1;
    // The entries' names are the file array's side-A names until the array
    // takes that chain over; resolve them there meanwhile.
    *syncInfo = sb.info;
    sb.building = true;
  }
  SInt32 n = FileCount(ctx->files);
  for (SInt32 i = 0; i < n; ++i) {
    FileRecord* r = FileAt(ctx->files, i);
    OSErr err = noErr;
    // Copying takes precedence: a record that also carries the rename mark is not renamed
    // separately.
    if (r->flags & kFileCopy) {
      err = QueueCopyOfFile(ctx, &sb, i);
    } else if (r->flags & kFileRenameCounterpart) {
      // The rename mark presupposes a valid counterpart, as the index is used here without a test.
      FileRecord* c = FileAt(ctx->files, r->counterpart);
      FileToCopy op = MakeOp(RENAME_FILE, GetFileName(ctx->files, r), r->folder,
                             GetFileName(ctx->files, c), c->folder, ForkBytes(r));
      err = SaveFileToCopy(ctx->queue, &op);
      if (err != noErr)
        LogMessage(kLogClassError, "QueueFiles:QueueCopyFiles: ERROR ^1 saving file to rename !",
                   err);
    } else {
      // Files that are not copied are compared only if both low bits are set. A value of 1
      // verifies copies but compares nothing else, while 3 does both.
      if ((ctx->job->verifyFlags & 0x3) == 0x3) {
        FileRecord* c = FileAt(ctx->files, r->counterpart);
        FileToCopy op = MakeOp(COMPARE_FILE, GetFileName(ctx->files, r), r->folder, nullptr,
                               r->counterpart >= 0 ? c->folder : -1, ForkBytes(r));
        err = SaveFileToCopy(ctx->queue, &op);
        if (err != noErr)
          LogMessage(kLogClassError,
                     "QueueFiles:QueueCopyFiles: ERROR ^1 saving file to compare !", err);
      }
      r = FileAt(ctx->files, i);
      // The side test gives a pair one entry, made when its side-A record comes up.
      if (err == noErr && sb.building && Present(r) && FileSide(r) == 1 && r->counterpart >= 0 &&
          Present(FileAt(ctx->files, r->counterpart)))
        AddPresentPairEntry(&sb, ctx, r);
    }
    if (err != noErr) {
      // The caller's pointer was set before the walk, so the partly filled array can be released
      // through it.
      if (syncInfo != nullptr) DisposeSyncInfo(syncInfo);
      return err;
    }
  }
  // After a shortage the mismatch has already been logged and building is off, so it is not
  // reported twice.
  if (sb.info != nullptr && sb.count != sb.used && sb.building) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueCopyFiles: NO MATCH of sync entry total! - # entries expected = "
               "^1, # entries actual = ^2!",
               sb.count, sb.used);
  }
  if (sb.info != nullptr) {
    SyncInfoHeader* h = SyncHeader(sb.info);
    if (h->eTotalRecordCount != h->eTotalArrayEntries) {
      LogMessage(kLogClassProgress,
                 "QueueFiles:QueueCopyFiles: NOTE: Setting 'eTotalRecordCount' (^1) to the value "
                 "of 'eTotalArrayEntries' (^2)!",
                 h->eTotalRecordCount, h->eTotalArrayEntries);
      // Unused entries at the end are cut from the total, so with 5 expected and 4 filled it
      // becomes 4.
      h->eTotalRecordCount = h->eTotalArrayEntries;
    }
  }
  return noErr;
}
