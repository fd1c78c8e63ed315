// The fast-scan lists: one per side, every folder after its nearest listed ancestor.
#include <sys/stat.h>

#include <cstring>
#include <new>

#include "DebugLog.h"
#include "FastScan.h"
#include "HFSUniUtils.h"

namespace {

// Builds, edits and frees the doubly linked lists of folders a fast scan has to visit. An item
// starts as a top folder or a changed path, gets its FSRef and catalog fields, and goes to
// AddThisFolderToList, which merges it into an equal entry, drops it, or links it behind an
// ancestor. That call takes over the item in each case, so callers must not touch it afterwards.
// The top folder has to be added first, because a later folder without a listed ancestor is
// discarded.
bool Detailed() { return (gLoggingFlags.load() & kLogFSEvents) != 0; }

void LogPath(UInt32 cls, const char* tmpl, const char* path, LogArg a1 = {}) {
  if (cls == kLogClassProgress && !Detailed()) return;
  LogCStrings(path, nullptr, nullptr);
  LogMessage(cls, tmpl, a1);
}

void AppendItem(FastScanList* list, FastScanListItem* item) {
  InsertListItemAfter(list, item, nullptr);
}

// Keeps the entry already linked and frees the new one, leaving the caller's pointer null. Flags
// are only added, so a folder reported once with subfolders and once without stays marked for its
// subfolders.
void MergeInto(FastScanListItem* existing, FastScanListItem** item) {
  existing->entry.scanFlags |= kScanFlagFolderChanged;
  if ((*item)->entry.scanFlags & SCAN_SUBFOLDERS) existing->entry.scanFlags |= SCAN_SUBFOLDERS;
  FreeFastScanListItem(item);
}

}  // namespace

FastScanListItem* NewFastScanListItem() { return new (std::nothrow) FastScanListItem{}; }

void FreeFastScanListItem(FastScanListItem** item) {
  delete *item;
  *item = nullptr;
}

void FreeFastScanList(FastScanList* list) {
  while (FastScanListItem* item = TakeFirstListItem(list)) FreeFastScanListItem(&item);
}

// Unlinks the head and hands it to the caller, who then has to free it. An empty list gives null,
// which is what ends the loop in FreeFastScanList.
FastScanListItem* TakeFirstListItem(FastScanList* list) {
  FastScanListItem* item = list->first;
  if (item == nullptr) {
    list->last = nullptr;
    list->count = 0;
    return nullptr;
  }
  list->first = item->next;
  if (list->first != nullptr) {
    list->first->prev = nullptr;
  } else {
    list->last = nullptr;
  }
  list->count -= 1;
  item->next = item->prev = nullptr;
  return item;
}

// A null `after` means the end of the list; if the list is empty it stays null and the item
// becomes both first and last. With T, a in the list, inserting b after T gives T, b, a.
void InsertListItemAfter(FastScanList* list, FastScanListItem* item, FastScanListItem* after) {
  if (after == nullptr) after = list->last;
  item->prev = after;
  item->next = after != nullptr ? after->next : nullptr;
  if (after != nullptr) {
    if (after->next != nullptr) after->next->prev = item;
    after->next = item;
  } else {
    list->first = item;
  }
  if (item->next == nullptr) list->last = item;
  list->count += 1;
}

void AddTopFolderToQueueList(FastScanList* list, const FSRef* ref, const char* path) {
  LogPath(kLogClassProgress, "FastScan:AddTopFolderToQueueList: Top-level folder path = '^v1'.",
          path);
  FastScanListItem* item = NewFastScanListItem();
  if (item == nullptr) return;
  FSCatalogInfo info;
  OSErr err = FSGetCatalogInfo(ref, kFSCatInfoNodeID | kFSCatInfoVolume, &info,
                               &item->entry.name, nullptr, nullptr);
  if (err != noErr) {
    LogMessage(0x100,
               "FastScan:AddTopFolderToQueueList: ERROR ^1 getting cat info for top-level folder "
               "to be added to the list.",
               err);
    FreeFastScanListItem(&item);
    return;
  }
  // No scan flags are set here. Unless a later AddThisFolder for the same folder merges in
  // kScanFlagFolderChanged, ApplyFastScanCriteria marks the top entry to skip its files.
  item->topFolder = 1;
  item->entry.ref = *ref;
  item->entry.dirID = info.nodeID;
  item->entry.vRefNum = info.volume;
  AddThisFolderToList(list, item, path);
}

void AddThisFolder(FastScanList* list, const char* path, Boolean scanSubfolders) {
  struct stat st;
  // A path that can't be examined, such as a folder deleted since it was reported, is passed over
  // without a log line.
  if (stat(path, &st) != 0) return;
  FastScanListItem* item = NewFastScanListItem();
  if (item == nullptr) return;
  LogPath(kLogClassProgress, "FastScan:AddThisFolder: Folder path = '^v1'.", path);
  OSErr err = FSPathMakeRef(reinterpret_cast<const UInt8*>(path), &item->entry.ref, nullptr);
  if (err != noErr) {
    LogPath(0x100,
            "FastScan:AddThisFolder: ERROR ^1 from 'FSPathMakeRef' making fsRef for folder at "
            "path '^v1'.",
            path, err);
    FreeFastScanListItem(&item);
    return;
  }
  FSCatalogInfo info;
  err = FSGetCatalogInfo(&item->entry.ref,
                         kFSCatInfoNodeFlags | kFSCatInfoVolume | kFSCatInfoParentDirID |
                             kFSCatInfoNodeID,
                         &info, &item->entry.name, nullptr, nullptr);
  if (err != noErr || !(info.nodeFlags & kFSNodeIsDirectoryMask)) {
    LogMessage(0x100,
               "FastScan:AddThisFolder: ERROR ^1 getting cat info for folder to be added to the "
               "list.",
               err);
    FreeFastScanListItem(&item);
    return;
  }
  item->entry.dirID = info.nodeID;
  item->entry.vRefNum = info.volume;
  item->entry.scanFlags = kScanFlagFolderChanged;
  if (scanSubfolders) {
    item->entry.scanFlags |= SCAN_SUBFOLDERS;
    LogPath(kLogClassProgress, "FastScan:AddThisFolder: Setting 'SCAN_SUBFOLDERS' for folder '^v1'.",
            path);
  }
  AddThisFolderToList(list, item, path);
}

void AddThisFolderToList(FastScanList* list, FastScanListItem* item, const char* path) {
  FastScanListItem* cursor = list->first;
  // Covers the run of top folders at the front. A match here merges even if SCAN_SUBFOLDERS is
  // already set, because a top folder may still lack kScanFlagFolderChanged.
  for (; cursor != nullptr && cursor->topFolder; cursor = cursor->next) {
    if (FSCompareFSRefs(&cursor->entry.ref, &item->entry.ref) == noErr) {
      if (item->entry.scanFlags & SCAN_SUBFOLDERS)
        LogPath(kLogClassProgress,
                "FastScan:AddThisFolderToList: Setting 'SCAN_SUBFOLDERS' for folder '^v1'.", path);
      MergeInto(cursor, &item);
      return;
    }
  }
  for (; cursor != nullptr; cursor = cursor->next) {
    if (FSCompareFSRefs(&cursor->entry.ref, &item->entry.ref) != noErr) continue;
    // This entry already covers its whole subtree, so the new item has nothing to add.
    if (cursor->entry.scanFlags & SCAN_SUBFOLDERS) {
      LogPath(kLogClassProgress, "FastScan:AddThisFolderToList: 'SCAN_SUBFOLDERS' is set for "
                                 "folder '^v1'.",
              path);
      FreeFastScanListItem(&item);
      return;
    }
    if (item->entry.scanFlags & SCAN_SUBFOLDERS)
      LogPath(kLogClassProgress,
              "FastScan:AddThisFolderToList: Setting 'SCAN_SUBFOLDERS' folder '^v1'.", path);
    MergeInto(cursor, &item);
    return;
  }
  if (list->first == nullptr) {
    AppendItem(list, item);
    return;
  }
  // Find the nearest listed ancestor, one level up at a time.
  FSRef level = item->entry.ref;
  // Each pass looks for the parent of `level` in the list, then climbs. For /T/a/b/c with only T
  // listed, it tries b, a and T, and links c behind T. The limit guarantees an end, after which
  // the item is freed.
  for (int guard = 0; guard < 4096; ++guard) {
    FSCatalogInfo info;
    FSRef parent;
    if (FSGetCatalogInfo(&level, kFSCatInfoNodeID, &info, nullptr, nullptr, &parent) != noErr) {
      LogMessage(0x100,
                 "FastScan:AddToQueueList: ERROR ^1 getting parent of folder to be scanned.",
                 fnfErr);
      FreeFastScanListItem(&item);
      return;
    }
    if (info.nodeID == fsRtDirID) {
      LogPath(0x100,
              "FastScan:AddToQueueList: ERROR - No match, and we're back to the root level of "
              "the disk. Folder path = '^v1'.",
              path);
      FreeFastScanListItem(&item);
      return;
    }
    for (FastScanListItem* back = list->last; back != nullptr; back = back->prev) {
      if (FSCompareFSRefs(&back->entry.ref, &parent) != noErr) continue;
      // The scan of this ancestor's subfolders reaches the new folder anyway, so it needs no entry
      // of its own.
      if (back->entry.scanFlags & SCAN_SUBFOLDERS) {
        FreeFastScanListItem(&item);
      } else {
        // Going directly behind the ancestor keeps the order even when a deeper folder came first:
        // with T, x listed and x inside a, adding a gives T, a, x.
        InsertListItemAfter(list, item, back);
      }
      return;
    }
    level = parent;
  }
  FreeFastScanListItem(&item);
}
