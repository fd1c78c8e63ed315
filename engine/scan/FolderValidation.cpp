/*
 * Refreshes stored entries by looking each one up again from its path reference, and climbs the
 * folder tree to relate the items to the two top folders. Both validators go through FindOrAsk,
 * which looks up an entry and turns the user's answer into one of three outcomes: found, dropped,
 * or stop. For a copy list, each folder found is then passed to AddParentFolders1, which feeds its
 * ancestors to AddToParentList. ParentListBuilder carries the top folders, the growing list and
 * the set of folders already entered through these calls. The top folders must be in the builder
 * before any climb, since they are what ends it.
 */
#include "FolderValidation.h"

#include <cstring>

#include "DebugLog.h"
#include "FolderPath.h"
#include "MacMemory.h"
#include "ScanCallbacks.h"

namespace {

size_t EntryCount(Handle list) { return list ? size_t(GetHandleSize(list)) / sizeof(FolderSpec) : 0; }

// The pointer leads into the handle's block and is good only until that block moves or is resized,
// so callers fetch it again after calls that may do so.
FolderSpec* Entry(Handle list, size_t i) { return reinterpret_cast<FolderSpec*>(*list) + i; }

// The volume is compared too, because a directory ID is unique only within its volume.
bool IsTop(const ParentListBuilder* b, FSVolumeRefNum v, UInt32 nodeID) {
  return (nodeID == b->topDirIDA && v == b->vRefNumA) || (nodeID == b->topDirIDB && v == b->vRefNumB);
}

// Blanks the entry in place and leaves the list's length alone, so the other entries keep their
// indexes while a validator loops. The empty name marks it as free.
void DropEntry(FolderSpec* entry) {
  entry->Name.length = 0;
  entry->DirID = 0;
  entry->VRefNum = 0;
  DisposeHandle(entry->pathH);
  entry->pathH = nullptr;
}

// Looks the entry up again; on success its dirID and vRefNum are the item's.
bool FindEntry(FolderSpec* entry, FSRef* ref) {
  // The lookup writes to locals, so a failed one leaves the stored ID and volume untouched.
  UInt32 dirID = 0;
  FSVolumeRefNum v = 0;
  if (!FindUniDirectory(entry->pathH, entry->VolumeID, entry->VolumeCreateDate, &dirID, &v, ref))
    return false;
  entry->DirID = dirID;
  entry->VRefNum = v;
  return true;
}

// Finds the entry, asking the user when it cannot be found. Returns the
// validator's result; *found tells whether `ref` names the item.
bool FindOrAsk(Handle list, size_t i, Boolean isCopyList, SInt16 listKind, UInt8* documentModified,
               FSRef* ref, bool* found) {
  *found = FindEntry(Entry(list, i), ref);
  if (*found) return true;
  SInt16 answer = HandleCantFindFolder(isCopyList, listKind, Entry(list, i));
  if (answer == kCantFindDrop) {
    *documentModified = 1;
    DropEntry(Entry(list, i));
    // True with *found still false: validation goes on, but there is no item for this entry.
    return true;
  }
  if (answer == kCantFindLookAgain) {
    *documentModified = 1;
    *found = FindEntry(Entry(list, i), ref);
    // There is one more try only; if it fails too, validation stops.
    return *found;
  }
  return false;
}

// Empties a reused parent-only list, disposing of its references.
void ResetParentList(ParentListBuilder* b, Handle existing) {
  if (!existing) return;
  // The entries own their paths, so these go before the size is set to 0 and the handles are lost.
  for (size_t i = 0; i < EntryCount(existing); ++i) DisposeHandle(Entry(existing, i)->pathH);
  SetHandleSize(existing, 0);
  b->list = existing;
}

}  // namespace

Boolean ResizeHandleChecked(Handle handle, Size size) {
  SetHandleSize(handle, size);
  // Success is judged by the size the handle really has afterwards.
  return GetHandleSize(handle) == size;
}

// Climbs from the item towards the root, counting steps. For A/x/y, y gives 2, x gives 1 and A
// itself 0. Since 0 also stands for an error or an item outside both tops, it does not prove that
// the item is a top folder.
UInt16 CountLevelsBelowTop(const ParentListBuilder* builder, const FSRef* item) {
  FSRef current = *item;
  for (UInt16 n = 0; n < 0xFFFF; ++n) {
    FSCatalogInfo info{};
    FSRef parent;
    if (FSGetCatalogInfo(&current, kFSCatInfoVolume | kFSCatInfoNodeID | kFSCatInfoParentDirID, &info,
                         nullptr, nullptr, &parent) != noErr)
      return 0;
    if (IsTop(builder, info.volume, info.nodeID)) return n;
    if (info.nodeID == fsRtDirID) return 0;  // above the root lies no top folder
    current = parent;
  }
  return 0;
}

// Appends one folder unless its volume and ID are already entered, as happens when listed folders
// share ancestors. A folder whose catalog information cannot be read is passed over; running out
// of memory sets `failed`, which ends the climb in AddParentFolders1.
void AddToParentList(const FSRef* folder, ParentListBuilder* b) {
  FSCatalogInfo info{};
  HFSUniStr255 name{};
  if (FSGetCatalogInfo(folder, kFSCatInfoVolume | kFSCatInfoNodeID | kFSCatInfoParentDirID, &info,
                       &name, nullptr, nullptr) != noErr)
    return;
  if (b->entered.count({info.volume, info.nodeID})) return;
  const size_t step = kParentListGrowEntries * sizeof(FolderSpec);
  if (!b->list) {
    b->list = NewHandleClear(Size(step));
    if (!b->list) {
      b->failed = true;
      return;
    }
    b->capacityBytes = step;
  } else if (b->usedBytes >= b->capacityBytes) {
    if (!ResizeHandleChecked(b->list, Size(b->capacityBytes + step))) {
      b->failed = true;
      return;
    }
    std::memset(*b->list + b->capacityBytes, 0, step);
    b->capacityBytes += step;
  }
  // Built on the stack and copied in when complete, so no pointer into the list is held during the
  // calls that fill it.
  FolderSpec entry{};
  entry.Name = name;
  entry.DirID = info.nodeID;
  entry.VRefNum = info.volume;
  entry.SpecFlags = 1;  // a parent entry
  entry.PathLevel = CountLevelsBelowTop(b, folder);
  (void)MakeFolderPathFSRef(&entry.pathH, folder);
  std::memcpy(*b->list + b->usedBytes, &entry, sizeof entry);
  b->usedBytes += sizeof(FolderSpec);
  ++b->count;
  b->entered.insert({info.volume, info.nodeID});
}

// Enters the ancestors of `folder`, nearest first, but not the folder itself. The top folder that
// ends the climb is entered as well: for A/x/y the list gains x, then A. A top folder passed in
// adds nothing, and one outside both tops climbs to the volume's root.
void AddParentFolders1(const FSRef* folder, ParentListBuilder* b) {
  FSCatalogInfo info{};
  FSRef parent;
  OSErr err = FSGetCatalogInfo(folder, kFSCatInfoVolume | kFSCatInfoNodeID | kFSCatInfoParentDirID,
                               &info, nullptr, nullptr, &parent);
  if (err) {
    LogMessage(kLogClassError, "FolderFilter:AddParentFolders1: ERROR ^1 getting catalog info for folder.",
               err);
    return;
  }
  bool found = IsTop(b, info.volume, info.nodeID);
  while (!b->failed && !found && info.nodeID != fsRtDirID) {
    // A copy is needed because the next call overwrites `parent` while reading this folder.
    FSRef current = parent;
    err = FSGetCatalogInfo(&current, kFSCatInfoVolume | kFSCatInfoNodeID | kFSCatInfoParentDirID,
                           &info, nullptr, nullptr, &parent);
    if (err) {
      LogMessage(kLogClassError,
                 "FolderFilter:AddParentFolders2: ERROR ^1 getting catalog info for folder.", err);
      return;
    }
    AddToParentList(&current, b);
    found = IsTop(b, info.volume, info.nodeID);
  }
}

Boolean ValidateFolderList(Handle list, Handle* parentOnlyList, UInt32 topDirIDA, UInt32 topDirIDB,
                           FSVolumeRefNum vRefNumA, FSVolumeRefNum vRefNumB, Boolean isCopyList,
                           UInt8* documentModified) {
  ParentListBuilder b;
  b.topDirIDA = topDirIDA;
  b.topDirIDB = topDirIDB;
  b.vRefNumA = vRefNumA;
  b.vRefNumB = vRefNumB;
  if (isCopyList && parentOnlyList) ResetParentList(&b, *parentOnlyList);
  if (b.list) b.capacityBytes = 0;  // a reused list grows from empty
  bool result = true;
  for (size_t i = 0; result && i < EntryCount(list); ++i) {
    FolderSpec* e = Entry(list, i);
    if (e->Name.length == 0 || e->DirID == 0) continue;  // free or name-only entries
    e->SpecFlags = 0;
    e->PathLevel = 0;
    FSRef ref;
    bool found = false;
    result = FindOrAsk(list, i, isCopyList, kFolderListKind, documentModified, &ref, &found);
    // The entry is fetched afresh, since the lookup and the question to the user lie between.
    if (found) Entry(list, i)->PathLevel = CountLevelsBelowTop(&b, &ref);
    if (result && found && isCopyList) AddParentFolders1(&ref, &b);
  }
  if (isCopyList && parentOnlyList) {
    // Gives back the unused room, so the handle's size again tells the number of entries.
    if (b.list) (void)ResizeHandleChecked(b.list, Size(b.usedBytes));
    *parentOnlyList = b.list;
  }
  return result;
}

// Unlike folder entries, a file entry must end up with its parent's directory ID, so a second
// catalog call follows the lookup, which had stored the item's own.
Boolean ValidateFileList(Handle list, Boolean isCopyList, UInt8* documentModified) {
  bool result = true;
  for (size_t i = 0; result && i < EntryCount(list); ++i) {
    FolderSpec* e = Entry(list, i);
    if (e->Name.length == 0) continue;
    e->SpecFlags = 0;
    e->PathLevel = 0;
    FSRef ref;
    bool found = false;
    result = FindOrAsk(list, i, isCopyList, kFileListKind, documentModified, &ref, &found);
    e = Entry(list, i);
    // A dropped entry has DirID 0 and needs no parent.
    if (!result || e->DirID == 0) continue;
    FSCatalogInfo info{};
    OSErr err = FSGetCatalogInfo(&ref, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, nullptr,
                                 nullptr, nullptr);
    if (err) {
      LogUniStrings(&e->Name, nullptr, nullptr);
      LogMessage(kLogClassError,
                 "FolderValidation:ValidateFileList: ERROR ^1 from 'FSGetCatalogInfo' for  item "
                 "'^v1' while getting parent folder's dir ID and vRef.",
                 err);
      // An item that was found but whose parent cannot be read ends the validation as a failure.
      result = false;
    } else {
      e->DirID = info.parentDirID;
      e->VRefNum = info.volume;
    }
  }
  return result;
}
