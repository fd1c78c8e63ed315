// Archive queueing: every file a run deletes or replaces on a side with
// archiving goes first into that side's open group ("Current Group"), inside
// this run's dated archive folder, in a copy of its source folder chain. The
// folders are made through the queue and stand in the folder array as skipped
// records outside their parents' child chains.
#include <cstring>
#include <string>

#include "DebugLog.h"
#include "Files.h"
#include "HFSUniUtils.h"
#include "MPArchive.h"
#include "MacErrors.h"
#include "QueueFilesInternal.h"

using namespace queuefiles;

namespace {

// One side's working fields in the copy job.
struct ArchiveSide {
  // The pointers lead into the job itself, so a write through this struct changes the run's state;
  // only byteLimit and limitFlag are plain values.
  SInt32* archiveFolderIndex;
  SInt32* firstGroupIndex;
  SInt32* currentGroupIndex;
  SInt32* runArchiveFolderIndex;
  GroupFolderSizeRecord* record;
  GroupFolderSizeRecord* recordAtStart;
  UInt64 byteLimit;  // a copy: the job's field is not 8-byte aligned on side B
  UInt32* blockLimit;
  SInt32* groupsClosed;
  UInt32 limitFlag;
};

// Any side but 1 yields B's fields, so a caller has to rule out side 0 first, as
// AccountArchiveItem and MakeCurrentGroupFolder do.
ArchiveSide SideFields(CopyJob* job, SInt32 side) {
  if (side == 1)
    return {&job->archiveFolderIndexA, &job->firstGroupIndexA, &job->currentGroupIndexA,
            &job->runArchiveFolderIndexA, &job->groupRecordA, &job->groupRecordAtStartA,
            job->groupByteLimitA, &job->groupBlockLimitA, &job->groupsClosedA,
            kArchiveGroupLimitA};
  return {&job->archiveFolderIndexB, &job->firstGroupIndexB, &job->currentGroupIndexB,
          &job->runArchiveFolderIndexB, &job->groupRecordB, &job->groupRecordAtStartB,
          job->groupByteLimitB, &job->groupBlockLimitB, &job->groupsClosedB,
          kArchiveGroupLimitB};
}

// Widens each byte to one UTF-16 unit, which is right for ASCII only. The cast through UInt8
// prevents sign extension, and text past 255 units is cut off.
HFSUniStr255 AsciiName(const char* text) {
  HFSUniStr255 n{};
  for (; *text && n.length < 255; ++text) n.unicode[n.length++] = static_cast<UInt8>(*text);
  return n;
}

// The name is built from the run's start time on first use and then kept in the job, so both sides
// and each closed group of the run share one name. A length of zero means it is not built yet.
const HFSUniStr255* RunArchiveFolderName(CopyJob* job) {
  if (job->archiveFolderName.length == 0)
    BuildArchiveFolderName(job->runStartTime, &job->archiveFolderName);
  return &job->archiveFolderName;
}

// An empty string stands for "no path", whether the index is negative or the FSRef could not be
// turned into a path; callers test for it before using the result.
std::string FolderHostPath(FolderArray* folders, SInt32 index) {
  if (index < 0) return {};
  FolderRecord* f = FolderAt(folders, index);
  UInt8 path[4096];
  if (FSRefMakePath(&f->ref, path, sizeof path) != noErr) return {};
  return reinterpret_cast<const char*>(path);
}

// Block size and mask of the record from the folder's volume (4,096 when unknown).
void SetGroupBlockSizeFromFolder(SInt32 folder, FolderArray* folders,
                                 GroupFolderSizeRecord* record) {
  std::string path = FolderHostPath(folders, folder);
  if (path.empty()) {
    record->blockSize = 4096;
    record->blockMask = 4095;
    return;
  }
  SetGroupBlockSize(path, record, true);
  // A block size of zero must not stay in the record, since the block arithmetic divides by it.
  // The mask is the size minus one.
  if (record->blockSize == 0) {
    record->blockSize = 4096;
    record->blockMask = 4095;
  }
}

// Looks on disk for a group left open in the archive folder. If it is there, it joins the folder
// array and its size so far is read into the record, so this run goes on filling it. Otherwise
// *groupIndex stays -1, which later makes MakeCurrentGroupFolder queue a new one.
void FindCurrentGroupFolder(QueueBuildContext* ctx, SInt32 archiveFolder, SInt32* groupIndex,
                            GroupFolderSizeRecord* record) {
  *groupIndex = -1;
  std::memset(record, 0, sizeof *record);
  std::string archivePath = FolderHostPath(ctx->folders, archiveFolder);
  std::string groupPath = archivePath.empty() ? std::string() : archivePath + "/" + kCurrentGroupName;
  FSRef ref;
  Boolean isDir = false;
  // A plain file with the group's name counts as no group. The block size then comes from the
  // archive folder, on whose volume the group would be created.
  if (groupPath.empty() ||
      FSPathMakeRef(reinterpret_cast<const UInt8*>(groupPath.c_str()), &ref, &isDir) != noErr ||
      !isDir) {
    SetGroupBlockSizeFromFolder(archiveFolder, ctx->folders, record);
    return;
  }
  FSCatalogInfo info{};
  OSErr err = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr,
                               nullptr);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "QueueFiles:FindCurrentGroupFolder: ERROR ^1 from 'FSGetCatalogInfo' after "
               "successfully getting an FSRef for the 'Current Group' folder!",
               err);
    SetGroupBlockSizeFromFolder(archiveFolder, ctx->folders, record);
    return;
  }
  FolderRecord* a = FolderAt(ctx->folders, archiveFolder);
  HFSUniStr255 name = AsciiName(kCurrentGroupName);
  // The side bits are inherited from the archive folder, so FolderSide gives the right side for
  // the group and for the folders later made below it.
  UInt32 flags = (a->aORb & kAddFolderSideMask) | kAddFolderExists | kAddFolderSkip |
                 kAddFolderNotInChildChain;
  *groupIndex = AddNewFolder(ctx->folders, ctx->files, &ref, &name, info.volume, info.nodeID,
                             static_cast<SInt16>(a->depth + 1), nullptr, archiveFolder, flags, 0);
  err = ReadFolderGroupSize(groupPath, record, nullptr);
  if (err != noErr)
    LogMessage(kLogClassError,
               "QueueFiles:FindCurrentGroupFolder: ERROR ^1 from 'ReadGroupFolderSize' after "
               "successfully getting an FSRef for the 'Current Group' folder!",
               err);
}

// The side (1 or 2) of a folder of the array.
SInt32 FolderSide(FolderArray* folders, SInt32 index) {
  // Only a value of exactly 2 means side B; anything else is taken as side A.
  return FolderAt(folders, index)->aORb == 2 ? 2 : 1;
}

}  // namespace

// Forgets where each source folder's archive copy is. Needed when a new dated folder is begun,
// because the remembered indexes lead into the previous one.
void ResetArchiveDestIndexes(FolderArray* folders) {
  SInt32 n = FolderCount(folders);
  for (SInt32 i = 0; i < n; ++i) FolderAt(folders, i)->archiveDestination = -1;
}

void NameWithNumber(const HFSUniStr255* name, HFSUniStr255* out, SInt32 n) {
  CopyUniStr(name, out);
  AppendNumberSuffix(out, n);
}

OSErr QueueAutoRemoveArchiveFiles(MPQueue* queue) {
  // The operation names no file or folder: only opWord is set and the other fields stay zero.
  FileToCopy op{};
  op.opWord = PRUNE_OLD_ARCHIVES;
  OSErr err = SaveFileToCopy(queue, &op);
  if (err != noErr)
    LogMessage(kLogClassError,
               "QueueFiles:QueueAutoRemoveArchiveFiles: ERROR ^1 saving file to copy !", err);
  return err;
}

// Sets up each archiving side before the file pass: finds the archive folder and any open group,
// works out the block limit and builds the package list. It puts no operation on the queue; groups
// and dated folders are queued only when a first item needs them.
void QueueArchiveGroups(QueueBuildContext* ctx) {
  CopyJob* job = ctx->job;
  if (!(job->archiveFlags & (kArchiveSideA | kArchiveSideB))) return;
  for (SInt32 side = 1; side <= 2; ++side) {
    if (!(job->archiveFlags & (side == 1 ? kArchiveSideA : kArchiveSideB))) continue;
    ArchiveSide s = SideFields(job, side);
    *s.archiveFolderIndex = FolderHeader(ctx->folders)->sides[side - 1].archiveFolderIndex;
    if (*s.archiveFolderIndex >= 0)
      FindCurrentGroupFolder(ctx, *s.archiveFolderIndex, s.currentGroupIndex, s.record);
    *s.firstGroupIndex = *s.currentGroupIndex;
    // Covers a side without an archive folder and a group whose size could not be read; the
    // division below needs a block size above zero. Example: a limit of 10,000,000 bytes with
    // 4,096-byte blocks gives 2,441 blocks, rounded down.
    if (s.record->blockSize == 0) {
      s.record->blockSize = 4096;
      s.record->blockMask = 4095;
    }
    *s.blockLimit = static_cast<UInt32>(s.byteLimit / static_cast<UInt64>(s.record->blockSize));
    *s.recordAtStart = *s.record;
  }
  MarkArchivedPackageMembers(ctx);
}

// Adds a record for a folder that does not exist on disk yet and queues its creation. Later
// operations can refer to it by index at once, provided they are queued after this one. *outIndex
// is written only on full success, so a caller's -1 survives a failure.
OSErr QueueFolderForCreation(QueueBuildContext* ctx, SInt16 code, SInt32 parent,
                             const HFSUniStr255* name, SInt32* outIndex) {
  if (name->length == 0) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFolderForCreation: Queuing 'B' archive folder to copy with ZERO "
               "LENGTH NAME!");
    return fnfErr;
  }
  FolderRecord* p = FolderAt(ctx->folders, parent);
  UInt32 flags = (p->aORb & kAddFolderSideMask) | kAddFolderSkip | kAddFolderNotInChildChain;
  // There is no FSRef yet, hence the null pointer. The volume is copied from the parent because
  // QueueFileToArchive compares volumes to choose between moving and copying.
  SInt32 index = AddNewFolder(ctx->folders, ctx->files, nullptr, name, p->vRefNum, 0,
                              static_cast<SInt16>(p->depth + 1), nullptr, parent, flags, 0);
  if (index < 0) return memFullErr;
  FileToCopy op = MakeOp(code, name, parent, nullptr, index, 0);
  OSErr err = SaveFileToCopy(ctx->queue, &op);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFolderForCreation: ERROR ^1 saving 'B' archive folder to create !",
               err);
    return err;
  }
  *outIndex = index;
  return noErr;
}

OSErr QueueGroupFolderRename(QueueBuildContext* ctx, SInt32 group, SInt32 number) {
  HFSUniStr255 name;
  CopyUniStr(RunArchiveFolderName(ctx->job), &name);
  // The first group closed in a run gets the plain archive name; the second and later ones get
  // their number appended, so the names differ.
  if (number > 1) NameWithNumber(RunArchiveFolderName(ctx->job), &name, number);
  FileToCopy op = MakeOp(RENAME_GROUP_FOLDER, &name, group, nullptr, 0, 0);
  OSErr err = SaveFileToCopy(ctx->queue, &op);
  if (err != noErr)
    LogMessage(kLogClassError,
               "QueueFiles:QueueGroupFolderRename: ERROR ^1 saving 'B' archive folder to create !",
               err);
  return err;
}

// Makes sure the side has both an open group and this run's dated folder in it, queueing just what
// is missing. A second call with both indexes set does nothing.
OSErr MakeCurrentGroupFolder(QueueBuildContext* ctx, SInt32 side) {
  if (side != 1 && side != 2) {
    LogMessage(kLogClassError,
               "QueueFiles:MakeCurrentGroupFolder: ERROR - 'whichFolder' is not for 'A' or 'B'!");
    return noErr;
  }
  ArchiveSide s = SideFields(ctx->job, side);
  if (*s.archiveFolderIndex < 0) return fnfErr;  // archiving is on but the side has no archive
  // A new group holds no dated folder yet, so the run folder's index is dropped as well and the
  // step further down queues a fresh one inside the new group.
  if (*s.currentGroupIndex < 0) {
    SetGroupBlockSizeFromFolder(*s.archiveFolderIndex, ctx->folders, s.record);
    HFSUniStr255 name = AsciiName(kCurrentGroupName);
    OSErr err = QueueFolderForCreation(ctx, CREATE_GROUP_FOLDER, *s.archiveFolderIndex, &name,
                                       s.currentGroupIndex);
    *s.runArchiveFolderIndex = -1;
    if (err != noErr) return err;
  }
  if (*s.currentGroupIndex < 0) {
    LogMessage(kLogClassError,
               "QueueFiles:MakeCurrentGroupFolder: ERROR - group folder index is ^1 !",
               *s.currentGroupIndex);
    return fnfErr;
  }
  if (*s.runArchiveFolderIndex < 0) {
    OSErr err = QueueFolderForCreation(ctx, CREATE_FOLDER, *s.currentGroupIndex,
                                       RunArchiveFolderName(ctx->job), s.runArchiveFolderIndex);
    if (err != noErr) return err;
    // Destinations remembered so far belong to an earlier dated folder; without the reset, items
    // would still be sent there.
    ResetArchiveDestIndexes(ctx->folders);
  }
  return noErr;
}

// Makes room for one item: closes the group if the item would exceed a limit, opens a group and
// dated folder if none is open, then adds the item's size. It has to run before the item's
// destination is looked up, because opening a new dated folder clears the remembered destinations.
OSErr AccountArchiveItem(QueueBuildContext* ctx, const FileRecord* record) {
  SInt32 side = FileSide(record);
  if (side == 0) return noErr;
  ArchiveSide s = SideFields(ctx->job, side);
  UInt32 blocks = 0;
  UInt64 bytes = ForkBytes(record);
  if (ctx->job->archiveFlags & s.limitFlag) {
    UInt64 size = s.record->blockSize > 0 ? static_cast<UInt64>(s.record->blockSize) : 4096;
    // Each fork is rounded up to whole blocks by itself. With 4,096-byte blocks, a data fork of
    // 5,000 bytes and a resource fork of 100 take 2 + 1 = 3 blocks; an empty fork takes none.
    UInt64 b = (record->dataSize + size - 1) / size + (record->rsrcSize + size - 1) / size;
    // The sums are done in 64 bits, so a total beyond the 32-bit range is caught instead of
    // wrapping. Reaching a limit exactly is still allowed; only going over it closes the group.
    bool tooLarge = b > 0xFFFFFFFFull || s.record->blockCount + b > 0xFFFFFFFFull ||
                    s.record->byteCount + bytes > s.byteLimit ||
                    s.record->blockCount + b > *s.blockLimit;
    blocks = static_cast<UInt32>(b);
    // An empty group takes any item, however large.
    if (s.record->byteCount > 0 && tooLarge) {
      *s.groupsClosed += 1;
      // The rename is queued while the index still names the full group; only then are the indexes
      // cleared, which makes the check further down open a new group. The counter was raised
      // first, so the first group closed has number 1.
      OSErr err = QueueGroupFolderRename(ctx, *s.currentGroupIndex, *s.groupsClosed);
      if (err != noErr) return err;
      *s.currentGroupIndex = -1;
      *s.runArchiveFolderIndex = -1;
      s.record->fileCount = 0;
      s.record->blockCount = 0;
      s.record->byteCount = 0;
    }
  }
  // Also reached when no limit is set: the first item of a run on this side opens the group and
  // the dated folder here.
  if (*s.currentGroupIndex < 0 || *s.runArchiveFolderIndex < 0) {
    OSErr err = MakeCurrentGroupFolder(ctx, side);
    if (err != noErr) return err;
  }
  // Only records marked for archiving add to the totals. QueuePackageToArchive relies on this: it
  // passes a record with side flags alone, to test for room without being counted. When the side
  // has no limit, blocks is still 0 and only the bytes grow.
  if (record->flags & kFileArchive) {
    s.record->byteCount += bytes;
    s.record->blockCount += blocks;
  }
  return noErr;
}

// Climbs from the folder to the nearest ancestor that already has an archive copy, or to the top,
// then queues the missing folders on the way down. Example: for Top/A/B, with Top's copy at index
// 40, the chain is {B, A}; A is created under 40, B under A's new record, and B's new index is
// returned.
OSErr FindArchiveDestFolder(QueueBuildContext* ctx, SInt32 folder, SInt32* outIndex) {
  std::vector<SInt32> chain;  // folders to re-create, innermost first
  SInt32 index = folder;
  SInt32 anchor = -1;
  // Bounds the climb, so parent links that form a loop still end. The anchor then stays -1, which
  // is reported as *outIndex = -1 with noErr; callers must check the index as well as the error.
  SInt32 guard = FolderCount(ctx->folders);
  while (index >= 0 && guard-- >= 0) {
    FolderRecord* f = FolderAt(ctx->folders, index);
    if (f->archiveDestination >= 0) {
      anchor = f->archiveDestination;
      break;
    }
    // Every folder of the chain is re-created, the top folder too: the
    // items keep their whole source folder chain inside the run's archive
    // folder, never loose in it.
    chain.push_back(index);
    if (f->parentIndex < 0) {
      // No ancestor has a copy yet, so the chain starts in the side's dated folder. This is -1
      // unless a group was opened before, which AccountArchiveItem sees to.
      anchor = *SideFields(ctx->job, FolderSide(ctx->folders, index)).runArchiveFolderIndex;
      break;
    }
    index = f->parentIndex;
  }
  if (anchor < 0) {
    *outIndex = -1;
    return noErr;
  }
  // Walks the chain backwards, outermost folder first, so that each parent's creation is queued
  // ahead of its children's.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const HFSUniStr255* name = GetFolderName(ctx->folders, FolderAt(ctx->folders, *it));
    if (name->length == 0) {
      LogMessage(kLogClassError,
                 "QueueFiles:FindArchiveDestFolder: Queuing folder to copy with ZERO LENGTH NAME!");
      return fnfErr;
    }
    // A local copy, so that the pointer from GetFolderName is not held across AddNewFolder, which
    // works on the same array.
    HFSUniStr255 copy;
    CopyUniStr(name, &copy);
    FolderRecord* a = FolderAt(ctx->folders, anchor);
    UInt32 flags = (a->aORb & kAddFolderSideMask) | kAddFolderSkip | kAddFolderNotInChildChain;
    SInt32 created = AddNewFolder(ctx->folders, ctx->files, nullptr, &copy, a->vRefNum, 0,
                                  static_cast<SInt16>(a->depth + 1), nullptr, anchor, flags, 0);
    if (created < 0) return memFullErr;
    // Remembered on the source folder, so the next item from the same folder or from below it
    // reuses this copy instead of queueing another.
    FolderAt(ctx->folders, *it)->archiveDestination = created;
    FileToCopy op = MakeOp(CREATE_FOLDER, &copy, anchor, nullptr, created, 0);
    OSErr err = SaveFileToCopy(ctx->queue, &op);
    if (err != noErr) {
      LogMessage(kLogClassError,
                 "QueueFiles:FindArchiveDestFolder: ERROR ^1 saving folder to create !", err);
      return err;
    }
    anchor = created;
  }
  *outIndex = FolderAt(ctx->folders, folder)->archiveDestination;
  return noErr;
}

// Queues one file for its side's open group. *moved comes back true only if a move was saved,
// meaning the file will leave its source folder; a copy leaves it in place.
OSErr QueueFileToArchive(QueueBuildContext* ctx, SInt32 file, Boolean forced, Boolean* moved) {
  *moved = false;
  // Comes first because it may close the group and clear the destinations; an index read before it
  // could point into the closed group.
  OSErr err = AccountArchiveItem(ctx, FileAt(ctx->files, file));
  if (err != noErr) return err;
  FileRecord* r = FileAt(ctx->files, file);
  SInt32 f = r->folder;
  SInt32 dest = FolderAt(ctx->folders, f)->archiveDestination;
  if (dest < 0) {
    err = FindArchiveDestFolder(ctx, f, &dest);
    if (err != noErr) return err;
  }
  // A destination that cannot be found ends the run rather than letting the
  // file be deleted or replaced without its archive copy.
  if (dest < 0) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFileToArchive: INTERNAL ERROR - 'archiveDestFolderIndex' is ^1 !",
               dest);
    return fnfErr;
  }
  if (dest >= FolderCount(ctx->folders)) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueFileToArchive: INTERNAL ERROR - 'archiveDestFolderIndex' is ^1, "
               "max = ^2 !",
               dest, FolderCount(ctx->folders));
    return fnfErr;
  }
  // Fetched again, because finding the destination may have added records through AddNewFolder,
  // which is given the file array too.
  r = FileAt(ctx->files, file);
  FSVolumeRefNum srcVol = 0, dstVol = 0;
  GetFolderVRef(ctx->folders, f, &srcVol);
  GetFolderVRef(ctx->folders, dest, &dstVol);
  FileToCopy op = MakeOp(0, GetFileName(ctx->files, r), f, nullptr, dest, 0);
  // A move works only within one volume, so differing volumes call for a copy. With forced set, a
  // file on the same volume is copied too, as package members are.
  if (forced || srcVol != dstVol) {
    op.opWord = ARCHIVE_FILE;
    op.size = ForkBytes(r);
  } else {
    op.opWord = MOVE_FILE_TO_ARCHIVE;
    *moved = true;
  }
  // The side is taken from the destination folder, which inherited it from the archive folder
  // through each parent in the chain.
  op.opWord |= FolderSide(ctx->folders, dest) == 1 ? (OP_ARCHIVE_A | OP_GROUP_SIZE_A)
                                                   : (OP_ARCHIVE_B | OP_GROUP_SIZE_B);
  err = SaveFileToCopy(ctx->queue, &op);
  if (err != noErr) {
    *moved = false;
    LogMessage(kLogClassError, "QueueFiles:QueueFileToArchive: ERROR ^1 saving file to archive !",
               err);
  }
  return err;
}

// Appends one run to the package list. Example: file 7 lies in package 3, whose parent 2 is a
// package inside ordinary folder 1. The run is 7, tagged 2, the contents of 2 (tagged 3 among
// them), the contents of 3, then -1.
void PackageListAddPackage(QueueBuildContext* ctx, SInt32 file, SInt32 folder) {
  std::vector<SInt32>& list = ctx->packages.entries;
  list.push_back(file);
  SInt32 outer = folder;
  SInt32 guard = FolderCount(ctx->folders);
  // Climbs only while the direct parent is itself a package, so an ordinary folder in between ends
  // the search. The guard stops a loop in the parent links.
  for (SInt32 p = FolderAt(ctx->folders, outer)->parentIndex;
       p >= 0 && (FolderAt(ctx->folders, p)->flags2 & kFolder2Package) && guard-- > 0;
       p = FolderAt(ctx->folders, p)->parentIndex)
    outer = p;
  // The list also holds earlier runs, so the expansion has to start at this run's outermost
  // folder.
  size_t next = list.size();
  list.push_back(outer | kFolderChainTag);
  // A damaged chain (a cycle) cannot make the run longer than every record once.
  const size_t cap = list.size() + static_cast<size_t>(FolderCount(ctx->folders)) +
                     static_cast<size_t>(FileCount(ctx->files));
  // Breadth first over the tagged folders added.
  for (; next < list.size(); ++next) {
    if (!(list[next] & kFolderChainTag)) continue;  // a file: nothing inside
    SInt32 index = list[next] & ~kFolderChainTag;
    // Bounds a child chain that loops back on itself; cap bounds the run as a whole.
    SInt32 limit = FolderCount(ctx->folders) + FileCount(ctx->files) + 1;
    for (SInt32 entry = FolderAt(ctx->folders, index)->firstChild;
         entry >= 0 && limit-- > 0 && list.size() < cap;
         entry = NextInChain(ctx->folders, ctx->files, entry)) {
      // The file that caused the run keeps its archive mark, since the run is matched against its
      // index later. It is still listed among the contents.
      if (!(entry & kFolderChainTag) && entry != file) {
        // Archived with its package, not on its own.
        FileAt(ctx->files, entry)->flags &= ~(kFileArchive | kFilePackageMember);
      }
      list.push_back(entry);
    }
  }
  // -1 has the folder tag bit set as well, so a reader must test for the end of the run before
  // testing the tag.
  list.push_back(-1);
}

// Builds the package runs in two passes, files to delete first and then files that are only
// replaced. QueuePackageToArchive accepts runs only in this order, so the pass that queues the
// files must follow it too.
void MarkArchivedPackageMembers(QueueBuildContext* ctx) {
  SInt32 n = FileCount(ctx->files);
  for (int pass = 1; pass <= 2; ++pass) {
    for (SInt32 i = 0; i < n; ++i) {
      FileRecord* r = FileAt(ctx->files, i);
      // Adding a package clears this mark on its other files, so a package with several changed
      // files gets one run, caused by the first one met.
      if (!(r->flags & kFileArchive)) continue;
      bool selected = pass == 1 ? (r->flags & kFileDelete) != 0
                                : (r->flags & kFileCopy) && !(r->flags & kFileDelete);
      if (!selected) continue;
      r->flags &= ~kFilePackageMember;
      if (r->folder >= 0 && (FolderAt(ctx->folders, r->folder)->flags2 & kFolder2Package)) {
        r->flags |= kFilePackageMember;
        PackageListAddPackage(ctx, i, r->folder);
      }
    }
  }
  // From here on the position is a read position, starting at the first run.
  ctx->packages.position = 0;
}

// Gives a package folder its archive copy even if no file in it would lead to one, so empty
// folders are kept. A folder that already has a copy needs nothing.
OSErr QueueCopyFolderToArchive(QueueBuildContext* ctx, SInt32 folder) {
  if (FolderAt(ctx->folders, folder)->archiveDestination >= 0) return noErr;
  SInt32 dest = -1;
  OSErr err = FindArchiveDestFolder(ctx, folder, &dest);
  if (err != noErr) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueCopyFolderToArchive: ERROR ^1 creating archive dest folder!", err);
    return err;
  }
  if (dest < 0) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueCopyFolderToArchive: INTERNAL ERROR - 'archiveDestFolderIndex' is "
               "^1 !",
               dest);
    return fnfErr;
  }
  return noErr;
}

// The folder's archive copy must have been queued before; there is no destination for the times
// otherwise.
OSErr QueueCopyFolderModTimes(QueueBuildContext* ctx, SInt32 folder) {
  FolderRecord* f = FolderAt(ctx->folders, folder);
  if (f->archiveDestination < 0) {
    LogMessage(kLogClassError,
               "QueueFiles:QueueCopyFolderModTimes: source folder index = ^1, but dest archive "
               "folder doesn't exist (index = ^2) !!",
               folder, f->archiveDestination);
    return fnfErr;
  }
  FileToCopy op = MakeOp(COPY_FOLDER_MOD_TIMES, GetFolderName(ctx->folders, f), folder, nullptr,
                         f->archiveDestination, 0);
  OSErr err = SaveFileToCopy(ctx->queue, &op);
  if (err != noErr)
    LogMessage(kLogClassError,
               "QueueFiles:QueueCopyFolderModTimes: ERROR ^1 saving folder to copy mod times for !",
               err);
  return err;
}

// Reads the next run of the package list and queues its folders and files. The caller has to come
// with the files in the order the runs were built. Once the list is used up or stopped, the call
// queues nothing and returns noErr.
OSErr QueuePackageToArchive(QueueBuildContext* ctx, SInt32 file) {
  PackageList& pl = ctx->packages;
  if (pl.position < 0 || static_cast<size_t>(pl.position) >= pl.entries.size()) return noErr;
  // The caller and the list are out of step, so the runs that follow cannot be trusted to match
  // either; -1 stops the reading for good.
  if (pl.entries[pl.position] != file) {
    LogMessage(kLogClassError,
               "QueueFiles:QueuePackageToArchive: === ERROR === index of next file to archive (^1) "
               "doesn't match saved index (^2) !!!",
               file, pl.entries[pl.position]);
    pl.position = -1;
    return fnfErr;
  }
  // Room for the whole package first: one accounting of all its blocks.
  const FileRecord* first = FileAt(ctx->files, file);
  const GroupFolderSizeRecord* rec = FileSide(first) == 2 ? &ctx->job->groupRecordB
                                                          : &ctx->job->groupRecordA;
  UInt64 blockSize = rec->blockSize > 0 ? static_cast<UInt64>(rec->blockSize) : 4096;
  UInt64 blocks = 0;
  bool hasFiles = false;
  size_t end = static_cast<size_t>(pl.position);
  while (end < pl.entries.size() && pl.entries[end] != -1) ++end;
  for (size_t k = static_cast<size_t>(pl.position); k < end; ++k) {
    SInt32 e = pl.entries[k];
    // Folder entries take no part in the block count; the first entry is the file's own index.
    if (k != static_cast<size_t>(pl.position) && (e & kFolderChainTag)) continue;
    const FileRecord* r = FileAt(ctx->files, e);
    blocks += (r->dataSize + blockSize - 1) / blockSize + (r->rsrcSize + blockSize - 1) / blockSize;
    hasFiles = true;
  }
  if (hasFiles) {
    // Stands for the package as one data fork of whole blocks, so AccountArchiveItem arrives at
    // the same count: 3 blocks of 4,096 are 12,288 bytes, again 3 blocks. A group without enough
    // room is thus closed before the first member is queued, not partway through the package.
    FileRecord whole{};
    whole.flags = first->flags & (kFileSideA | kFileSideB);
    whole.dataSize = blocks * blockSize;
    OSErr err = AccountArchiveItem(ctx, &whole);
    if (err != noErr) return err;
  }
  SInt32 packageFolder = -1;
  OSErr err = noErr;
  for (size_t k = static_cast<size_t>(pl.position) + 1; k < end && err == noErr; ++k) {
    SInt32 e = pl.entries[k];
    if (e & kFolderChainTag) {
      // The first tagged entry of a run is the outermost package folder, the one whose
      // modification times are copied at the end.
      if (packageFolder < 0) packageFolder = e & ~kFolderChainTag;
      err = QueueCopyFolderToArchive(ctx, e & ~kFolderChainTag);
    } else if (e != file) {
      Boolean moved = false;
      // Forced, so that members are copied even on the same volume and the source package keeps
      // its files.
      err = QueueFileToArchive(ctx, e, true, &moved);
    }
  }
  if (err != noErr) return err;
  // Steps over the -1 to the head of the next run; after an error the position stays where it was.
  pl.position = static_cast<SInt32>(end + 1);
  // Queued after the members, because putting items into a folder changes its modification date.
  if (packageFolder >= 0) err = QueueCopyFolderModTimes(ctx, packageFolder);
  return err;
}
