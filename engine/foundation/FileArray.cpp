/*
 * Builds, grows and searches an array of file records held in one heap block, with the names kept
 * apart in two pool chains. AddNewFile stores the name, fills a record from the catalog
 * information and hands it to AddFile, which appends it, growing the block when full, and links it
 * into its chain folder's child chain. FindFileInFolder later walks those chains, which can mix
 * files and folders. Growth may move the block, so header and record pointers taken before AddFile
 * or EnsureFileArrayRoom must be fetched again afterwards.
 */
#include "FileArray.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "DebugLog.h"
#include "Files.h"
#include "FolderArray.h"
#include "HFSUniUtils.h"

namespace {

constexpr size_t kHeaderSize = sizeof(FileArrayHeader);
constexpr size_t kRecordSize = sizeof(FileRecord);

// Bytes of a block for `capacity` records plus the end slot.
size_t BlockBytes(SInt64 capacity) { return kHeaderSize + kRecordSize * size_t(capacity + 1); }

FileRecord* Records(FileArray* files) {
  return reinterpret_cast<FileRecord*>(files->block + kHeaderSize);
}

// The zeroed stand-in for a bad index; one per thread, so that tasks reading
// through a bad index never share it.
FileRecord* DummyFileRecord() {
  thread_local FileRecord dummy;
  // Clearing on each call discards what an earlier caller wrote, but a thread has just one dummy:
  // a second bad lookup wipes the record still held from the first.
  std::memset(&dummy, 0, sizeof dummy);
  return &dummy;
}

const HFSUniStr255* EmptyName() {
  static const HFSUniStr255 empty{};
  return &empty;
}

FileArray* MakeFileArray(SInt64 capacity) {
  // The limit is 0x7FFFFFFE so that capacity + 1, which counts the end slot, still fits an SInt32.
  if (capacity < 0 || capacity > 0x7FFFFFFF - 1) return nullptr;
  // The zero bytes from calloc give a count of 0, names in pointer form and a cleared end slot.
  // For 100,000 records the block takes 60 + 76 * 100,001 = 7,600,136 bytes.
  auto* block = static_cast<UInt8*>(std::calloc(1, BlockBytes(capacity)));
  if (!block) return nullptr;
  auto* files = new (std::nothrow) FileArray;
  if (!files) {
    std::free(block);
    return nullptr;
  }
  files->block = block;
  FileArrayHeader* h = FileHeader(files);
  h->totalFileArrayEntries = SInt32(capacity);
  h->headerSize = SInt32(kHeaderSize);
  h->recordSize = SInt32(kRecordSize);
  return files;
}

// Links file `index` at the end of its chain folder's child chain.
void LinkFileIntoChain(FolderArray* folders, FileArray* files, SInt32 index) {
  SInt32 chainFolder = GetFileRecord(files, index, -2001)->chainFolder;
  if (chainFolder < 0) return;
  FolderRecord* folder = GetFolderRecord(folders, chainFolder, -203);
  if (folder->firstChild < 0) {
    folder->firstChild = index;
  } else if (folder->lastChild & kFolderChainTag) {
    // The last entry is a folder here: 0x40000005 stands for folder 5, whose link to the next
    // entry is nextInParent, while a file's is nextInChain.
    GetFolderRecord(folders, folder->lastChild & ~kFolderChainTag, -201)->nextInParent = index;
  } else {
    GetFileRecord(files, folder->lastChild, -2006)->nextInChain = index;
  }
  // The new record's own nextInChain is not set here: it must already be -1, as InitFileRecord
  // leaves it, or the chain would run on past its new end.
  folder->lastChild = index;
}

}  // namespace

FileArray* NewFileArray() { return MakeFileArray(kInitialFileRecords); }

FileArray* NewFileArrayOfSize(SInt32 n) {
  FileArray* files = MakeFileArray(n);
  return files ? files : NewFileArray();
}

void DisposeFileArray(FileArray** files) {
  if (!files || !*files) return;
  std::free((*files)->block);
  delete *files;
  *files = nullptr;
}

void ShowFileError(SInt32 index, const FileArray* files, SInt16 location) {
  SInt32 count = files && files->block ? FileHeader(files)->filledFileEntries : 0;
  LogMessage(kLogClassError,
             "*** FileArray:ShowFileError: File array index = ^1, max = ^2 out of range. "
             "Location = ^3.",
             index, count - 1, location);
}

FileRecord* GetFileRecord(FileArray* files, SInt32 index, SInt16 location) {
  // The link fields use -1 for "none", so it gets the dummy without a log line.
  if (index == -1) return DummyFileRecord();
  if (!files || !files->block || index < 0 || index > FileHeader(files)->filledFileEntries) {
    ShowFileError(index, files, location);
    return DummyFileRecord();
  }
  return Records(files) + index;
}

void InitFileRecord(FileRecord* record) {
  std::memset(record, 0, sizeof *record);
  record->creator = FourCC("xxxx");
  record->fileType = FourCC("xxxx");
  // 0 is a valid index, so the empty links need -1 after the clearing.
  record->folder = -1;
  record->chainFolder = -1;
  record->nextInChain = -1;
  record->counterpart = -1;
}

const HFSUniStr255* GetFileName(const FileArray* files, const FileRecord* record) {
  // In the offset form the name field is a pool offset, not a NameRef, so it cannot be resolved
  // through the chains.
  if (!files || !record || (files->block && FileHeader(files)->namesAsOffsets)) return EmptyName();
  const HFSUniStr255* name = (record->name & kNameRefChainB) ? files->chainB.Resolve(record->name)
                                                              : files->chainA.Resolve(record->name);
  return name ? name : EmptyName();
}

NameRef AddFileNameToFileArrayPool(FileArray* files, const HFSUniStr255* name, UInt32 flags) {
  NamePoolChain& chain = (flags & kFileSideA) ? files->chainA : files->chainB;
  NameRef ref = chain.Add(name);
  if (ref == 0) {
    LogMessage(kLogClassError,
               "FileArray:AddFileNameToFileArrayPool: NewHandle() returned NULL for allocation of "
               "^1 bytes!",
               kFileNamePoolBlockSize);
  }
  return ref;
}

Boolean EnsureFileArrayRoom(FileArray* files, SInt32 n) {
  FileArrayHeader* h = FileHeader(files);
  // With 90 records filled, a capacity of 100 and n = 25, 15 are missing and the capacity becomes
  // 115. The 64-bit sum keeps a large n from overflowing.
  SInt64 missing = SInt64(h->filledFileEntries) + n - h->totalFileArrayEntries;
  if (missing <= 0) return true;
  SInt64 capacity = SInt64(h->totalFileArrayEntries) + missing;
  if (capacity > 0x7FFFFFFF - 1) return false;
  if (!faResizeMem(&files->block, BlockBytes(h->totalFileArrayEntries), BlockBytes(capacity)))
    return false;
  FileHeader(files)->totalFileArrayEntries = SInt32(capacity);
  return true;
}

// `record` must not point into this array's own block, since growing may free that memory before
// the copy is made.
SInt32 AddFile(FolderArray* folders, FileArray* files, const FileRecord* record) {
  FileArrayHeader* h = FileHeader(files);
  if (h->filledFileEntries >= h->totalFileArrayEntries) {
    SInt64 capacity = SInt64(h->totalFileArrayEntries) + kFileRecordsGrowth;
    size_t oldSize = BlockBytes(h->totalFileArrayEntries);
    size_t newSize = BlockBytes(capacity);
    // A full array of 100,000 goes to 300,000. If that fails the old block stays whole, and the
    // repeated test below logs the error and returns -1.
    if (capacity <= 0x7FFFFFFF - 1 && faResizeMem(&files->block, oldSize, newSize)) {
      FileHeader(files)->totalFileArrayEntries = SInt32(capacity);
    }
    h = FileHeader(files);
    if (h->filledFileEntries >= h->totalFileArrayEntries) {
      LogMessage(kLogClassError,
                 "FileArray:AddFile: file array resize failed: 'addedSize' = ^1, 'hSize' = ^2, "
                 "new size = ^3.",
                 kFileRecordsGrowth, LogArg(SInt64(newSize)), LogArg(SInt64(oldSize)));
      LogMessage(kLogClassError,
                 "FileArray:AddFile: file array info: 'filledFileEntries' = ^1, "
                 "'totalFileArrayEntries' = ^2.",
                 h->filledFileEntries, h->totalFileArrayEntries);
      return -1;
    }
  }
  SInt32 index = h->filledFileEntries;
  // The old end slot becomes the record; the new end slot is cleared.
  h->filledFileEntries = index + 1;
  std::memcpy(Records(files) + index, record, sizeof *record);
  std::memset(Records(files) + index + 1, 0, sizeof(FileRecord));
  if (folders) LinkFileIntoChain(folders, files, index);
  return index;
}

SInt32 AddNewFile(FolderArray* folders, FileArray* files, const HFSUniStr255* name, SInt32 folder,
                  SInt32 chainFolder, const FSCatalogInfo* info, UInt32 flags) {
  NameRef ref = AddFileNameToFileArrayPool(files, name, flags);
  if (ref == 0) {
    LogMessage(kLogClassError, "FileArray:AddNewFile: 'AddFileNameToFileArrayPool' returned NULL!");
    return -1;
  }
  FileRecord record;
  InitFileRecord(&record);
  if (info) {
    const auto* finder = reinterpret_cast<const FileInfo*>(info->finderInfo);
    const auto* perms = reinterpret_cast<const FSPermissionInfo*>(info->permissions);
    record.modDateHigh = info->contentModDate.highSeconds;
    record.modDateLow = info->contentModDate.lowSeconds;
    record.modDateFraction = info->contentModDate.fraction;
    record.creator = finder->fileCreator;
    record.fileType = finder->fileType;
    UInt32 f = 0;
    if (finder->finderFlags & kIsAlias) f |= kFileAlias;
    if (finder->finderFlags & kIsInvisible) f |= kFileInvisible;
    if (info->nodeFlags & kFSNodeForkOpenMask) f |= kFileForkOpen;
    if (info->nodeFlags & kFSNodeLockedMask) f |= kFileLocked;
    // Mode 0644 is 0x1A4 and becomes 0x01A40000; the file type bits above the low 12 are dropped.
    f |= UInt32(perms->mode & 0x0FFF) << 16;
    // kColor covers bits 1 to 3, and the shift moves the label to bits 12 to 14: label 2 is 0x0004
    // before it and 0x2000 after.
    f |= UInt32(finder->finderFlags & kColor) << 11;
    record.flags = f;
    record.ownerID = perms->userID;
    record.groupID = perms->groupID;
    record.dataSize = info->dataLogicalSize;
    record.rsrcSize = info->rsrcLogicalSize;
    record.flags |= kFilePresent;
  }
  // 0x803 lets through only the two side bits and kFileArchive from the caller's flags.
  record.flags |= flags & 0x803;
  record.name = ref;
  record.folder = folder;
  record.chainFolder = chainFolder;
  return AddFile(folders, files, &record);
}

// Tries the entry after the last match first, so names sought in chain order are found there
// without a new walk. A miss falls back to a walk from the folder's first child.
Boolean FindFileInFolder(FolderArray* folders, FileArray* files, SInt32 folder, SInt32 pairedIndex,
                         const HFSUniStr255* name, FileSearchCursor* cursor, SInt32* outIndex) {
  SInt32 fileCount = FileHeader(files)->filledFileEntries;
  SInt32 folderCount = folders ? FolderHeader(folders)->count : 0;
  // A damaged chain may loop: no walk takes more steps than there are entries.
  SInt64 steps = SInt64(fileCount) + folderCount + 1;
  auto stepOverFolders = [&](SInt32 entry) {
    while (entry >= 0 && (entry & kFolderChainTag) && (entry & ~kFolderChainTag) < cursor->limit &&
           steps-- > 0)
      entry = GetFolderRecord(folders, entry & ~kFolderChainTag, -202)->nextInParent;
    return entry;
  };
  auto matches = [&](SInt32 entry) {
    if (entry < 0 || (entry & kFolderChainTag) || entry >= cursor->limit) return false;
    FileRecord* r = GetFileRecord(files, entry, -2002);
    return r->chainFolder == folder && EqualUniStr(GetFileName(files, r), name, false);
  };
  if (folder == cursor->folder && cursor->next >= 0) {
    SInt32 entry = stepOverFolders(cursor->next);
    if (matches(entry)) {
      cursor->next = GetFileRecord(files, entry, -2004)->nextInChain;
      *outIndex = entry;
      return true;
    }
  }
  SInt32 entry = -1;
  // pairedIndex is tested only for its sign; below 0 there is no walk and the cursor stays as it
  // is. Otherwise the cursor restarts with the larger of the two counts as its limit, because the
  // chain holds indexes of both arrays.
  if (folder >= 0 && pairedIndex >= 0) {
    *cursor = FileSearchCursor{folder, fileCount > folderCount ? fileCount : folderCount, -1};
    entry = GetFolderRecord(folders, folder, -204)->firstChild;
    while (entry >= 0 && (entry & ~kFolderChainTag) < cursor->limit && steps-- > 0) {
      if (entry & kFolderChainTag) {
        entry = GetFolderRecord(folders, entry & ~kFolderChainTag, -205)->nextInParent;
        continue;
      }
      if (matches(entry)) {
        cursor->next = GetFileRecord(files, entry, -2004)->nextInChain;
        *outIndex = entry;
        return true;
      }
      entry = GetFileRecord(files, entry, -2004)->nextInChain;
    }
  }
  *outIndex = entry;
  // Only a true result makes *outIndex a match: here it is -1 or the entry at which the limit or
  // the step count ended the walk.
  return false;
}

void GetFileVRef(FileArray* files, FolderArray* folders, SInt32 index, FSVolumeRefNum* vRefNum) {
  GetFolderVRef(folders, GetFileRecord(files, index, -2005)->folder, vRefNum);
}
