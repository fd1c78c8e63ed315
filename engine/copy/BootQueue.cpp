// Queueing of the bootable-copy steps.
#include <new>

#include "BootOps.h"
#include "CopyJob.h"
#include "DebugLog.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"
#include "ToolboxWrappers.h"

namespace {

// Turns the steps of a bootable copy into FileToCopy records saved on an MPQueue.
// QueueCopyBootFolders looks at the two volumes on disk, while the other steps work from the
// folder and file arrays and job->masterSide, which tells whose tree folder 0 belongs to. Bless
// and dyld steps come in two halves: SaveFoldersToBless and CheckForDyldCacheUpdate decide and
// copy the names they need, then QueueFoldersToBless and QueueDyldCacheUpdate post the result. An
// index of -1 means "no such folder" throughout. CheckForDyldCacheUpdate also takes copy marks off
// files, so it has to run before those marks are acted on.
inline constexpr SInt32 kRootDir = 2;

// Whether the root of `vRefNum` holds an item named `name`.
Boolean RootHas(FSVolumeRefNum vRefNum, const HFSUniStr255* name) {
  FSRef root, item;
  return GetDirFSRef(vRefNum, kRootDir, &root) == noErr &&
         FSMakeFSRefUnicode(&root, name->length, name->unicode, 0, &item) == noErr;
}

// Widens each character to one UniChar, with the length field serving as the index. There is no
// bound check, so the text must be plain ASCII of at most 255 characters; the callers pass short
// literals.
HFSUniStr255 AsciiName(const char* text) {
  HFSUniStr255 n{};
  while (text[n.length]) {
    n.unicode[n.length] = UniChar(text[n.length]);
    ++n.length;
  }
  return n;
}

}  // namespace

OSErr QueueCopyBootFolders(MPQueue* queue, FSVolumeRefNum srcVRefNum, FSVolumeRefNum dstVRefNum,
                           const HFSUniStr255* srcVolumeName, const HFSUniStr255* dstVolumeName) {
  // Volume 0 would mean the startup disk: the steps need two real roots.
  if (srcVRefNum == 0 || dstVRefNum == 0 || srcVRefNum == dstVRefNum) {
    LogMessage(kLogClassError, "QueueFiles:QueueCopyBootFolders: volume refs ^1 and ^2 are not two volumes, no boot steps queued!",
               srcVRefNum, dstVRefNum);
    return paramErr;
  }
  FileToCopy op{};
  op.opWord = COPY_BOOT_SRC_DISK_PERMS;
  op.name = srcVolumeName;
  op.name2 = dstVolumeName;
  op.srcDirID = kRootDir;
  op.srcVRefNum = srcVRefNum;
  op.dstDirID = kRootDir;
  op.dstVRefNum = dstVRefNum;
  op.extra = 0xFFFFFFFFu;
  // Saved before the loop, so the root's permissions step stands ahead of the folder steps in the
  // queue.
  if (OSErr err = SaveFileToCopy(queue, &op)) {
    LogMessage(kLogClassError, "QueueFiles:QueueCopyBootFolders: ERROR ^1 saving copy of src disk perms !", err);
    return err;
  }
  // The record is reused: both directory IDs, both volume references and `extra` stay as set
  // above, and just the op word and the names change.
  for (const char* text : kBootFolderNames) {
    const HFSUniStr255 name = AsciiName(text);
    // With Volumes and dev on the source and Volumes on the destination, just dev is queued.
    // RootHas is also false when a lookup fails, so an unreadable source root queues no folder,
    // while a failed destination lookup counts as lacking it.
    if (!RootHas(srcVRefNum, &name) || RootHas(dstVRefNum, &name)) continue;
    op.opWord = COPY_BOOT_FOLDER;
    // Points at this pass's local name, so the pointer is good until the pass ends; the next pass
    // sets both names anew before it saves.
    op.name = &name;
    op.name2 = &name;
    if (OSErr err = SaveFileToCopy(queue, &op)) {
      LogMessage(kLogClassError, "QueueFiles:QueueCopyBootFolders: ERROR ^1 saving boot folder to copy !", err);
      // The records saved so far stay in the queue.
      return err;
    }
  }
  return noErr;
}

OSErr QueueFileRemoval(MPQueue* queue, SInt32 syncKind, SInt32 destTopIndex, const HFSUniStr255* destTopName) {
  if (syncKind != 4) return noErr;
  FileToCopy op{};
  op.opWord = DELETE_EXTRANEOUS_FILES;
  op.name = destTopName;
  // Here the field carries a FolderArray index, not a directory ID, and the volume references stay
  // 0.
  op.srcDirID = destTopIndex;
  op.dstDirID = -1;
  op.extra = 0xFFFFFFFFu;
  const OSErr err = SaveFileToCopy(queue, &op);
  if (err) LogMessage(kLogClassError, "QueueFiles:QueueFileRemoval: ERROR ^1 queuing deletion of extraneous files !", err);
  return err;
}

// ---- bless and dyld ------------------------------------------------------------

namespace {

const char kDyldCachePrefix[] = "dyld_shared_cache";

// Gives null for a negative index or one past the count, so the -1 of a failed search can be
// passed in without a test of its own.
FolderRecord* Folder(FolderArray* folders, SInt32 index) {
  return index >= 0 && index < FolderHeader(folders)->count ? GetFolderRecord(folders, index, 0) : nullptr;
}

// Joins the three date fields of the record into one value that IsUTCDateTimeLater can compare.
UTCDateTime FileDate(const FileRecord* r) {
  UTCDateTime d{};
  d.highSeconds = r->modDateHigh;
  d.lowSeconds = r->modDateLow;
  d.fraction = r->modDateFraction;
  return d;
}

// The index must be a valid one, as the record is not tested for null here; both callers pass what
// a search has just found.
void FillSlot(BlessSlot* slot, SInt32 opWord, FolderArray* folders, SInt32 index) {
  slot->present = 1;
  slot->opWord = opWord;
  CopyUniStr(GetFolderName(folders, Folder(folders, index)), &slot->name);
  slot->folderIndex = index;
}

OSErr SaveSlot(MPQueue* queue, const BlessSlot* slot) {
  FileToCopy op{};
  op.opWord = slot->opWord;
  // Points into the slot, so the BlessRecord must stay alive during the call.
  op.name = &slot->name;
  op.srcDirID = slot->folderIndex;
  op.dstDirID = -1;
  op.extra = 0xFFFFFFFFu;
  return SaveFileToCopy(queue, &op);
}

}  // namespace

SInt32 DestTopFolderIndex(const CopyJob* job, FolderArray* folders) {
  FolderRecord* top = Folder(folders, 0);
  if (!top) return -1;
  // With masterSide 1, folder 0 is the master's and its counterpart the destination's: a
  // counterpart of 7 gives 7 here and 0 from MasterTopFolderIndex. For another side the two
  // answers swap.
  return job->masterSide == 1 ? top->counterpart : 0;
}

SInt32 MasterTopFolderIndex(const CopyJob* job, FolderArray* folders) {
  FolderRecord* top = Folder(folders, 0);
  if (!top) return -1;
  return job->masterSide == 1 ? 0 : top->counterpart;
}

SInt32 FindChildFolderByName(SInt32* position, const HFSUniStr255* name, FolderArray* folders, FileArray* files) {
  for (SInt32 entry = *position; entry >= 0;) {
    // The chain mixes files and folders: a tagged entry is a folder index once the tag bit is
    // removed, an untagged one indexes the file array. The two kinds keep their next link in
    // different fields.
    if (entry & kFolderChainTag) {
      const SInt32 index = entry & ~kFolderChainTag;
      FolderRecord* f = Folder(folders, index);
      // An index outside the array ends the search as "not found".
      if (!f) break;
      if (EqualUniStr(GetFolderName(folders, f), name, false)) {
        *position = entry;
        return index;
      }
      entry = f->nextInParent;
    } else {
      FileRecord* r = GetFileRecord(files, entry, 0);
      if (!r) break;
      entry = r->nextInChain;
    }
  }
  *position = -1;
  return -1;
}

SInt32 FindSubfolderExact(FolderArray* folders, SInt32 folder, const HFSUniStr255* name) {
  FolderRecord* f = Folder(folders, folder);
  // This chain links subfolders only, so its entries are plain indices without a tag. An unknown
  // parent gives -1.
  for (SInt32 i = f ? f->firstSubfolder : -1; i >= 0;) {
    FolderRecord* sub = Folder(folders, i);
    if (!sub) break;
    if (EqualUniStr(GetFolderName(folders, sub), name, true)) return i;
    i = sub->nextSubfolder;
  }
  return -1;
}

SInt32 FindDyldFolder(FolderArray* folders, SInt32 top) {
  SInt32 index = top;
  // Each found folder is the parent for the next name. The walk goes through "private" because
  // /var is a link on Mac OS X.
  for (const char* step : {"private", "var", "db", "dyld"}) {
    // Catches both a missing top folder and a step that found nothing; a miss on the last step is
    // returned as it is.
    if (index < 0) return -1;
    const HFSUniStr255 name = AsciiName(step);
    index = FindSubfolderExact(folders, index, &name);
  }
  return index;
}

void NewestFileDate(FolderArray* folders, FileArray* files, SInt32 folder, UTCDateTime* newest, Boolean clear) {
  *newest = UTCDateTime{};
  FolderRecord* f = Folder(folders, folder);
  const HFSUniStr255 prefix = AsciiName(kDyldCachePrefix);
  for (SInt32 entry = f ? f->firstChild : -1; entry >= 0;) {
    if (entry & kFolderChainTag) {
      FolderRecord* sub = Folder(folders, entry & ~kFolderChainTag);
      if (!sub) break;
      // Subfolders are stepped over, not entered: just the files directly in the folder count.
      entry = sub->nextInParent;
      continue;
    }
    FileRecord* r = GetFileRecord(files, entry, 0);
    if (!r) break;
    const UTCDateTime date = FileDate(r);
    // Every file counts towards the date, whether or not its name has the cache prefix.
    if (IsUTCDateTimeLater(&date, newest)) *newest = date;
    if (clear && UniStrBeginsWith(GetFileName(files, r), &prefix)) r->flags &= ~kFileCopy;
    entry = r->nextInChain;
  }
}

BlessRecord* SaveFoldersToBless(const CopyJob* job, FolderArray* folders, FileArray* files) {
  FolderRecord* top = Folder(folders, DestTopFolderIndex(job, folders));
  const SInt32 head = top ? top->firstChild : -1;
  BlessRecord record{};
  SInt32 position = head;
  HFSUniStr255 name = AsciiName("System Folder");
  const SInt32 os9 = FindChildFolderByName(&position, &name, folders, files);
  if (os9 >= 0) FillSlot(&record.os9, BLESS_OS9_FOLDER, folders, os9);
  else LogMessage(kLogClassError, "QueueFiles:SaveFoldersToBless: Can't find folder 'System Folder', no OS 9 folder will be blessed.");
  SInt32 index = -1;
  // The first search left the position at its match or at -1, so the second must start again from
  // the head.
  position = head;
  const char* steps[] = {"System", "Library", "CoreServices"};
  const char* missing[] = {
      "QueueFiles:SaveFoldersToBless: Can't find folder 'System', no OS X folder will be blessed.",
      "QueueFiles:SaveFoldersToBless: Can't find folder 'Library', no OS X folder will be blessed.",
      "QueueFiles:SaveFoldersToBless: Can't find folder 'CoreServices', no OS X folder will be blessed."};
  for (int i = 0; i < 3; ++i) {
    name = AsciiName(steps[i]);
    index = FindChildFolderByName(&position, &name, folders, files);
    if (index < 0) {
      LogMessage(kLogClassError, missing[i]);
      break;
    }
    // Goes down one level for the next name. After the third there is no descent, as that folder
    // is itself the one to bless.
    if (i < 2) position = Folder(folders, index)->firstChild;
  }
  // A break above leaves the index at -1, so a partly found path fills no slot.
  if (index >= 0) FillSlot(&record.osx, BLESS_OSX_FOLDER, folders, index);
  if (!record.os9.present && !record.osx.present) return nullptr;
  // A failed allocation also gives null, the same answer as having nothing to bless.
  return new (std::nothrow) BlessRecord(record);
}

// The record must not be null, though SaveFoldersToBless can return that. An error on the OS 9
// slot returns before the OS X slot is tried.
OSErr QueueFoldersToBless(MPQueue* queue, const BlessRecord* record) {
  OSErr err = noErr;
  if (record->os9.present) {
    if ((err = SaveSlot(queue, &record->os9)) != noErr) return err;
    LogMessage(kLogClassError, "QueueFiles:QueueFoldersToBless: Queued OS 9 folder to be blessed.");
  }
  if (record->osx.present) {
    if ((err = SaveSlot(queue, &record->osx)) == noErr)
      LogMessage(kLogClassError, "QueueFiles:QueueFoldersToBless: Queued OS X folder to be blessed.");
  }
  return err;
}

void DisposeBlessRecord(BlessRecord** record) {
  delete *record;
  *record = nullptr;
}

void CheckForDyldCacheUpdate(const CopyJob* job, FolderArray* folders, FileArray* files, FileToCopy* op,
                             HFSUniStr255* nameCopy) {
  // The early returns leave `op` as the caller passed it, so it should come in cleared for
  // QueueDyldCacheUpdate to see that nothing is due.
  if (job->syncKind != 4) return;
  const SInt32 master = FindDyldFolder(folders, MasterTopFolderIndex(job, folders));
  if (master < 0) {
    LogMessage(kLogClassError, "QueueFiles:QueueDyldCacheUpdate: Didn't find '/var/db/dyld' folder on master volume.");
    return;
  }
  UTCDateTime newestMaster{};
  // Clears the copy marks before the destination is looked at, so the master's cache files stay
  // uncopied even when no update turns out to be needed.
  NewestFileDate(folders, files, master, &newestMaster, true);
  const SInt32 destTop = DestTopFolderIndex(job, folders);
  const SInt32 dest = FindDyldFolder(folders, destTop);
  if (dest < 0) {
    LogMessage(kLogClassError, "QueueFiles:QueueDyldCacheUpdate: Didn't find '/var/db/dyld' folder on dest volume.");
    return;
  }
  UTCDateTime newestDest{};
  // A folder can have a record and yet not be on disk; then no dates are compared and the update
  // is due.
  const Boolean destOnDisk = Folder(folders, dest)->exists != 0;
  if (destOnDisk) NewestFileDate(folders, files, dest, &newestDest, false);
  // Equal dates need no update: the master's newest file must be strictly later.
  if (destOnDisk && !IsUTCDateTimeLater(&newestMaster, &newestDest)) return;
  CopyUniStr(GetFolderName(folders, Folder(folders, destTop)), nameCopy);
  *op = FileToCopy{};
  op->opWord = UPDATE_DYLD_CACHE;
  // The record points to the caller's buffer, which must last until the record has been queued.
  op->name = nameCopy;
  op->srcDirID = destTop;
  op->dstDirID = destTop;
  op->extra = 0xFFFFFFFFu;
  LogMessage(kLogClassError, "QueueFiles:CheckForDyldCacheUpdate: Update of dyld cache needs to be done.");
}

OSErr QueueDyldCacheUpdate(MPQueue* queue, const FileToCopy* op) {
  // The mask leaves just the operation code, so other bits in the word don't disturb the test.
  if ((op->opWord & OP_CODE_MASK) != UPDATE_DYLD_CACHE) return noErr;
  const OSErr err = SaveFileToCopy(queue, op);
  if (err) LogMessage(kLogClassError, "QueueFiles:QueueDyldCacheUpdate: ERROR ^1 queuing update of dyld cache !", err);
  else LogMessage(kLogClassError, "QueueFiles:QueueDyldCacheUpdate: Queued update of dyld cache.");
  return err;
}
