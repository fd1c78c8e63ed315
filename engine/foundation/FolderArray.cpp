/*
 * Keeps the folders of a scan as fixed-size records in one growable block, with names in a
 * separate pool and an index from directory ID to record numbers. Records refer to each other by
 * index, with -1 for none, because growing the block can move it. AddNewFolder builds a record,
 * AddFolder stores and indexes it, and the parent's chains are then extended to reach it. The
 * lookups use either the directory ID index, narrowed by volume or side, or the parent links and
 * names that pair a folder with its counterpart. A record pointer must not be kept across
 * AddFolder or CompactFolderArray.
 */
#include "FolderArray.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "DebugLog.h"
#include "FileArray.h"
#include "Files.h"
#include "HFSUniUtils.h"

namespace {

constexpr size_t kHeaderSize = sizeof(FolderArrayHeader);
constexpr size_t kRecordSize = sizeof(FolderRecord);

// One record beyond the capacity is allocated, so the slot after the last folder lies inside the
// block even when the array is full. Capacity 0 still gives the header and one record.
size_t BlockBytes(SInt64 capacity) { return kHeaderSize + kRecordSize * size_t(capacity + 1); }

FolderRecord* Records(FolderArray* folders) {
  return reinterpret_cast<FolderRecord*>(folders->block + kHeaderSize);
}

// Stands in for a record that cannot be reached, so callers need no null check. It is cleared on
// each call, which drops whatever was written to it, and its index fields read 0, not -1. Two
// dummies on one thread are the same record.
FolderRecord* DummyFolderRecord() {
  thread_local FolderRecord dummy;
  std::memset(&dummy, 0, sizeof dummy);
  return &dummy;
}

const HFSUniStr255* EmptyName() {
  static const HFSUniStr255 empty{};
  return &empty;
}

// Keeps each list ascending, which the binary searches and the lowest-index-first lookups depend
// on. Putting 5 into 2, 9 gives 2, 5, 9.
void IndexFolder(FolderArray* folders, SInt32 index, UInt32 dirID) {
  std::vector<SInt32>& list = folders->byDirID[dirID];
  list.insert(std::upper_bound(list.begin(), list.end(), index), index);
}

// The dirID must be the one the folder was indexed under. A list that becomes empty is removed
// from the map.
void UnindexFolder(FolderArray* folders, SInt32 index, UInt32 dirID) {
  auto it = folders->byDirID.find(dirID);
  if (it == folders->byDirID.end()) return;
  auto pos = std::lower_bound(it->second.begin(), it->second.end(), index);
  if (pos != it->second.end() && *pos == index) it->second.erase(pos);
  if (it->second.empty()) folders->byDirID.erase(it);
}

// The indexes of the records with `dirID`, ascending (empty when none).
const std::vector<SInt32>& Candidates(const FolderArray* folders, UInt32 dirID) {
  // The shared empty list lets a miss return a reference too. A returned list must not be used
  // after the index changes.
  static const std::vector<SInt32> none;
  auto it = folders->byDirID.find(dirID);
  return it == folders->byDirID.end() ? none : it->second;
}

// The one-entry cache of FindCounterpartSubfolder (scanning thread only).
struct CounterpartCache {
  SInt32 folder = -1;  // the counterpart parent last searched
  SInt32 next = -1;    // the subfolder after the last match
};
thread_local CounterpartCache gCounterpartCache;

}  // namespace

namespace {

FolderArray* MakeFolderArray(SInt64 capacity) {
  // The limit leaves room for the spare record: capacity + 1 still fits in 31 bits.
  if (capacity < 0 || capacity > 0x7FFFFFFF - 1) return nullptr;
  auto* block = static_cast<UInt8*>(std::calloc(1, BlockBytes(capacity)));
  if (!block) return nullptr;
  auto* folders = new (std::nothrow) FolderArray;
  if (!folders) {
    std::free(block);
    return nullptr;
  }
  folders->block = block;
  FolderArrayHeader* h = FolderHeader(folders);
  h->capacity = SInt32(capacity);
  h->headerSize = SInt32(kHeaderSize);
  h->recordSize = SInt32(kRecordSize);
  // The block starts as zeros, but 0 is a valid folder index, so "none" has to be written as -1.
  for (FolderSideBlock& side : h->sides) {
    side.archiveFolderIndex = -1;
  }
  return folders;
}

}  // namespace

FolderArray* NewFolderArray() { return MakeFolderArray(kInitialFolderRecords); }

// When the wanted size is out of range or cannot be allocated, an array of the default size is
// tried; the result can still be null.
FolderArray* NewFolderArrayOfSize(SInt32 n) {
  FolderArray* folders = MakeFolderArray(n);
  return folders ? folders : NewFolderArray();
}

void DisposeFolderArray(FolderArray** folders) {
  if (!folders || !*folders) return;
  std::free((*folders)->block);
  delete *folders;
  *folders = nullptr;
}

// Shrinks the capacity to the folder count, keeping the spare record. If the resize fails, the
// capacity stays as it was and the array remains usable.
void CompactFolderArray(FolderArray* folders) {
  if (!folders) return;
  FolderArrayHeader* h = FolderHeader(folders);
  if (h->capacity > h->count &&
      faResizeMem(&folders->block, BlockBytes(h->capacity), BlockBytes(h->count))) {
    // The header is fetched again because the resize may have moved the block, leaving h pointing
    // at the old one.
    FolderHeader(folders)->capacity = FolderHeader(folders)->count;
  }
  folders->pool.TrimLast();
}

void ShowFolderError(SInt32 index, const FolderArray* folders, SInt16 location) {
  SInt32 count = folders && folders->block ? FolderHeader(folders)->count : 0;
  LogMessage(kLogClassError,
             "** FileArray:ShowFolderError: Folder array index = ^1, max = ^2 out of range. "
             "Location = ^3.",
             index, count - 1, location);
}

// Never returns null: -1 quietly gives the dummy record, and other bad indexes are logged first.
// The location number only tells the log which call asked.
FolderRecord* GetFolderRecord(FolderArray* folders, SInt32 index, SInt16 location) {
  if (index == -1) return DummyFolderRecord();
  // An index equal to the count passes, since it reaches the slot after the last folder, which is
  // inside the block.
  if (!folders || !folders->block || index < 0 || index > FolderHeader(folders)->count) {
    ShowFolderError(index, folders, location);
    return DummyFolderRecord();
  }
  return Records(folders) + index;
}

// Links are set to -1 because the 0 left by the memset would point at the first folder.
void InitFolderRecord(FolderRecord* record) {
  std::memset(record, 0, sizeof *record);
  record->parentIndex = record->counterpart = record->firstChild = record->lastChild = -1;
  record->nextInParent = record->firstSubfolder = record->lastSubfolder = -1;
  record->nextSubfolder = record->archiveDestination = -1;
}

// While the names are stored as offsets, record->name is not a pool reference and must not be
// resolved, so the empty name is returned. The result is never null.
const HFSUniStr255* GetFolderName(const FolderArray* folders, const FolderRecord* record) {
  if (!folders || !record || FolderHeader(folders)->namesAsOffsets) return EmptyName();
  const HFSUniStr255* name = folders->pool.Resolve(record->name);
  return name ? name : EmptyName();
}

// Directory IDs of stored folders have to be changed here; writing the field directly would leave
// the folder listed under its old ID.
void SetFolderDirID(FolderArray* folders, SInt32 index, UInt32 dirID) {
  if (index < 0 || index >= FolderHeader(folders)->count) {
    ShowFolderError(index, folders, -121);
    return;
  }
  FolderRecord* r = Records(folders) + index;
  if (r->dirID == dirID) return;
  // The old entry has to go first, while the record still holds the ID it is listed under.
  UnindexFolder(folders, index, r->dirID);
  r->dirID = dirID;
  IndexFolder(folders, index, dirID);
}

NameRef AddFolderNameToPool(FolderArray* folders, const HFSUniStr255* name) {
  NameRef ref = folders->pool.Add(name);
  if (ref == 0) {
    LogMessage(kLogClassError,
               "FolderArray:AddFolderNameToPool: NewHandle() returned NULL for allocation of ^1 "
               "bytes!",
               kFolderNamePoolBlockSize);
  }
  return ref;
}

// Returns the new index, or -1 with the existing folders intact when the block cannot grow. The
// record passed in must not lie in this array's block, which may move before the copy is made.
SInt32 AddFolder(FolderArray* folders, const FolderRecord* record) {
  FolderArrayHeader* h = FolderHeader(folders);
  if (h->count >= h->capacity) {
    // Computed in 64 bits so that growth near the limit cannot overflow before it is checked.
    SInt64 capacity = SInt64(h->capacity) + kFolderRecordsGrowth;
    if (capacity <= 0x7FFFFFFE &&
        faResizeMem(&folders->block, BlockBytes(h->capacity), BlockBytes(capacity))) {
      FolderHeader(folders)->capacity = SInt32(capacity);
    }
    h = FolderHeader(folders);
    if (h->count >= h->capacity) return -1;
  }
  SInt32 index = h->count;
  h->count = index + 1;
  std::memcpy(Records(folders) + index, record, sizeof *record);
  // Keeps the slot after the last folder clear. With capacity 4 and 3 folders, the new one takes
  // slot 3 and slot 4, the spare, is cleared.
  std::memset(Records(folders) + index + 1, 0, sizeof(FolderRecord));
  IndexFolder(folders, index, record->dirID);
  return index;
}

namespace {

// Links folder `index` at the end of the parent's child chain.
void LinkIntoChildChain(FolderArray* folders, FileArray* files, SInt32 parent, SInt32 index) {
  // Files and folders share this chain, so folder indexes carry kFolderChainTag and file indexes
  // do not. The tag on lastChild tells which array holds the record to extend: adding folder 7
  // after file 12 sets nextInChain of file 12 to 7 with the tag.
  FolderRecord* p = GetFolderRecord(folders, parent, -109);
  SInt32 tagged = index | kFolderChainTag;
  if (p->firstChild < 0) {
    p->firstChild = tagged;
  } else if (p->lastChild & kFolderChainTag) {
    GetFolderRecord(folders, p->lastChild & ~kFolderChainTag, -110)->nextInParent = tagged;
  } else {
    GetFileRecord(files, p->lastChild, -2901)->nextInChain = tagged;
  }
  p->lastChild = tagged;
}

// This chain holds folders alone, so its indexes carry no tag and can be followed without the file
// array.
void LinkIntoSubfolderChain(FolderArray* folders, SInt32 parent, SInt32 index) {
  FolderRecord* p = GetFolderRecord(folders, parent, -117);
  if (p->firstSubfolder < 0) {
    p->firstSubfolder = index;
  } else {
    GetFolderRecord(folders, p->lastSubfolder, -118)->nextSubfolder = index;
  }
  p->lastSubfolder = index;
}

}  // namespace

// Returns the new folder's index or -1. The checks that can refuse the folder run before the
// parent is touched, so a failure leaves its chains as they were.
SInt32 AddNewFolder(FolderArray* folders, FileArray* files, const FSRef* ref,
                    const HFSUniStr255* name, FSVolumeRefNum vRefNum, UInt32 dirID, SInt16 depth,
                    const FSPermissionInfo* permissions, SInt32 parentIndex, UInt32 flags,
                    UInt8 finderFlags) {
  // kAddFolderNotInChildChain keeps the folder out of the mixed chain only; it still joins the
  // parent's subfolder chain below.
  bool linkChild = parentIndex >= 0 && !(flags & kAddFolderNotInChildChain);
  if (linkChild && !files) {
    SInt32 last = GetFolderRecord(folders, parentIndex, -109)->lastChild;
    if (last >= 0 && !(last & kFolderChainTag)) {
      // Without the file array the folder could not be linked after the file
      // and would drop out of the chain.
      LogMessage(kLogClassError,
                 "FolderArray:AddNewFolder: parent ^1 ends its chain with a file and no file "
                 "array was given!",
                 parentIndex);
      return -1;
    }
  }
  NameRef nameRef = AddFolderNameToPool(folders, name);
  if (nameRef == 0) {
    LogMessage(kLogClassError, "FolderArray:AddNewFolder: 'AddFolderNameToPool' returned NULL!");
    return -1;
  }
  FolderRecord r;
  InitFolderRecord(&r);
  r.name = nameRef;
  r.vRefNum = vRefNum;
  r.dirID = dirID;
  r.depth = depth;
  if (permissions) {
    r.mode = permissions->mode;
    r.ownerID = permissions->userID;
    r.groupID = permissions->groupID;
  }
  r.parentIndex = parentIndex;
  r.aORb = UInt16(flags & kAddFolderSideMask);
  r.exists = (flags & kAddFolderExists) ? 1 : 0;
  r.skip = (flags & kAddFolderSkip) ? 1 : 0;
  if (ref) r.ref = *ref;
  if (flags & kAddFolderMarked) r.flags2 |= kFolder2Marked | kFolder2Marked2;
  if (flags & kAddFolderPackage) r.flags2 |= kFolder2Package;
  if (flags & kAddFolderArchiveEnabled) r.flags2 |= kFolder2ArchiveEnabled;
  r.flags1 = finderFlags & kFolder1LabelMask;
  if (flags & kAddFolderLocked) r.flags1 |= kFolder1Locked;
  SInt32 index = AddFolder(folders, &r);
  // Linking needs the index, so it waits until the record is stored. The parent is looked up again
  // by index there, as AddFolder may have moved the block.
  if (index >= 0 && parentIndex >= 0) {
    if (linkChild) LinkIntoChildChain(folders, files, parentIndex, index);
    LinkIntoSubfolderChain(folders, parentIndex, index);
  }
  return index;
}

// A folder's own vRefNum wins; 0 means the volume of its side. An odd aORb takes sides[0] and an
// even one, 0 included, takes sides[1]. With a null array the result is 0.
void GetFolderVRef(FolderArray* folders, SInt32 index, FSVolumeRefNum* vRefNum) {
  FolderRecord* r = GetFolderRecord(folders, index, -103);
  if (r->vRefNum != 0 || !folders) {
    *vRefNum = r->vRefNum;
    return;
  }
  *vRefNum = FolderHeader(folders)->sides[(r->aORb & 1) ? 0 : 1].vRefNum;
}

// Sides are numbered 1 and 2 but stored at 0 and 1. A folder on neither side gives 0, as does the
// dummy record of a bad index.
UInt8 VolumeHasFileIDs(FolderArray* folders, SInt32 index) {
  UInt16 side = GetFolderRecord(folders, index, -104)->aORb;
  if (side == 1 || side == 2) return FolderHeader(folders)->sides[side - 1].hasFileIDs;
  return 0;
}

// The flag belongs to the side, so clearing it through one folder changes the answer for every
// folder on that side.
void ClearVolumeHasFileIDs(FolderArray* folders, SInt32 index) {
  UInt16 side = GetFolderRecord(folders, index, -105)->aORb;
  if (side == 1 || side == 2) FolderHeader(folders)->sides[side - 1].hasFileIDs = 0;
}

// A directory ID is unique only within its volume, so the volume is compared as well. The lowest
// matching index wins, and *outIndex is not written when nothing matches.
Boolean FolderAlreadyInArray(FSVolumeRefNum vRefNum, UInt32 dirID, FolderArray* folders,
                             SInt32* outIndex) {
  for (SInt32 i : Candidates(folders, dirID)) {
    FSVolumeRefNum v;
    GetFolderVRef(folders, i, &v);
    if (v != vRefNum) continue;
    *outIndex = i;
    LogUniStrings(GetFolderName(folders, GetFolderRecord(folders, i, -115)), nullptr, nullptr);
    LogMessage(kLogClassProgress,
               "FolderArray:FolderAlreadyInArray: Found folder '^v1' in folder array at index = "
               "^1, vRef = ^2, dirID = ^3.",
               i, vRefNum, dirID);
    return true;
  }
  return false;
}

// Looks in first to last, both included, for a record with the volume and directory ID of folder
// `index`, which can find itself if it lies in that range. Without a match *outIndex is last + 1.
Boolean FindSameFolderEntry(FolderArray* folders, SInt32 index, SInt32 first, SInt32 last,
                            SInt32* outIndex) {
  *outIndex = last + 1;
  if (first > last) return false;
  FSVolumeRefNum v;
  GetFolderVRef(folders, index, &v);
  const std::vector<SInt32>& list = Candidates(folders, GetFolderRecord(folders, index, -106)->dirID);
  // The ascending list lets the search start inside the range: for 2, 5, 9 and the range 3 to 8,
  // it starts at 5 and stops at 9.
  for (auto it = std::lower_bound(list.begin(), list.end(), first); it != list.end() && *it <= last;
       ++it) {
    FSVolumeRefNum w;
    GetFolderVRef(folders, *it, &w);
    if (w == v) {
      *outIndex = *it;
      return true;
    }
  }
  return false;
}

// The side must match exactly, while a vRefNum of 0 accepts any volume.
Boolean FindFolderByDirID(UInt16 side, FSVolumeRefNum vRefNum, UInt32 dirID, FolderArray* folders,
                          SInt32* outIndex) {
  for (SInt32 i : Candidates(folders, dirID)) {
    if (GetFolderRecord(folders, i, -116)->aORb != side) continue;
    FSVolumeRefNum v;
    GetFolderVRef(folders, i, &v);
    if (vRefNum == 0 || v == vRefNum) {
      *outIndex = i;
      return true;
    }
  }
  return false;
}

// Scans the records in order for one with the same name and depth whose parent is the counterpart
// of this folder's parent. The parents must have been paired beforehand, or nothing is found.
Boolean FindMatchingFolderInRange(FolderArray* folders, SInt32 index, SInt32 first, SInt32 last,
                                  SInt32* outIndex) {
  FolderRecord* f = GetFolderRecord(folders, index, -107);
  SInt16 depth = f->depth;
  const HFSUniStr255* name = GetFolderName(folders, f);
  SInt32 counterParent = GetFolderRecord(folders, f->parentIndex, -108)->counterpart;
  // parentIndex needs its own test: for -1 the counterpart was read from the dummy record, where
  // it is 0 and looks valid.
  if (f->parentIndex < 0 || counterParent < 0) return false;
  SInt32 count = FolderHeader(folders)->count;
  for (SInt32 i = first < 0 ? 0 : first; i <= last && i < count; ++i) {
    FolderRecord* r = Records(folders) + i;
    if (r->parentIndex == counterParent && r->depth == depth &&
        EqualUniStr(GetFolderName(folders, r), name, false)) {
      *outIndex = i;
      return true;
    }
  }
  return false;
}

void ResetCounterpartCache() { gCounterpartCache = CounterpartCache{}; }

// Searches the subfolders of the parent's counterpart for the same name. The cache pays off when
// both sides are walked in the same order: if folder 4 has subfolders 10, 11, 12, a match on 10
// stores 4 and 11, and the next lookup tries 11 first.
Boolean FindCounterpartSubfolder(FolderArray* folders, SInt32 index, SInt32* outIndex) {
  FolderRecord* f = GetFolderRecord(folders, index, -119);
  const HFSUniStr255* name = GetFolderName(folders, f);
  SInt32 parent = f->parentIndex;
  SInt32 c = parent < 0 ? -1 : GetFolderRecord(folders, parent, -120)->counterpart;
  if (parent < 0 || c < 0) {
    ResetCounterpartCache();
    return false;
  }
  SInt32 found = -1;
  if (c == gCounterpartCache.folder && gCounterpartCache.next >= 0) {
    FolderRecord* r = GetFolderRecord(folders, gCounterpartCache.next, -119);
    // The cached index is only a guess, so parent and name are checked again; a wrong guess costs
    // no more than the full search.
    if (r->parentIndex == c && EqualUniStr(GetFolderName(folders, r), name, false))
      found = gCounterpartCache.next;
  }
  if (found < 0) {
    SInt64 steps = FolderHeader(folders)->count;  // a damaged chain may loop
    for (SInt32 s = GetFolderRecord(folders, c, -117)->firstSubfolder; s >= 0 && steps-- > 0;
         s = GetFolderRecord(folders, s, -118)->nextSubfolder) {
      if (EqualUniStr(GetFolderName(folders, GetFolderRecord(folders, s, -118)), name, false)) {
        found = s;
        break;
      }
    }
  }
  if (found < 0) {
    ResetCounterpartCache();
    return false;
  }
  // After the last subfolder next becomes -1, and the following lookup searches from the first one
  // again.
  gCounterpartCache = CounterpartCache{c, GetFolderRecord(folders, found, -118)->nextSubfolder};
  *outIndex = found;
  return true;
}

void DumpFolderArray(FolderArray* folders) {
  SInt32 count = FolderHeader(folders)->count;
  FSVolumeRefNum previous = 0;
  for (SInt32 i = 0; i < count; ++i) {
    FolderRecord* r = GetFolderRecord(folders, i, -114);
    FSVolumeRefNum v;
    GetFolderVRef(folders, i, &v);
    // The volume line is logged for the first folder and then only where the volume differs from
    // the previous record's.
    if (i == 0 || v != previous) {
      LogUniStrings(GetFolderName(folders, r), nullptr, nullptr);
      LogMessage(kLogClassProgress,
                 "FolderArray:DumpFolderArray: VREF = ^2 for folder '^v1' at index = ^1, aORb = ^3.",
                 i, v, r->aORb);
    }
    previous = v;
    LogUniStrings(GetFolderName(folders, r), nullptr, nullptr);
    LogMessage(kLogClassProgress,
               "FolderArray:DumpFolderArray: Folder '^v1' index = ^1, parentIndex = ^2, dirID = ^3.",
               i, r->parentIndex, r->dirID);
  }
}
