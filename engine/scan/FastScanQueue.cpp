// Queueing the changed folders of a fast scan for the walk.
#include "FastScanQueue.h"

#include <cstring>

#include "DebugLog.h"
#include "HFSUniUtils.h"

namespace {

// Feeds changed folders from the fast-scan lists into the walk, at most one per call.
// ApplyFastScanCriteria checks a list's head against the top entry and transfers its marks; later
// QueueMoreFoldersToScan takes items until one is accepted or the pairs run out. For each item,
// FindFastScanParentFolders climbs to a folder already in the array and notes the missing ones,
// AddFastScanParentFolders adds those from the top down, and the item is queued below them. Parent
// index, depth and archive state travel through the context, so these steps must run in that
// order, one item at a time.
bool Logging(UInt32 category) { return (gLoggingFlags.load() & category) != 0; }

// Side 1 is A; any other value selects B.
FastScanSideState* SideOf(FastScanPairRecord* record, SInt16 side) {
  return side == 1 ? &record->sideA : &record->sideB;
}

FSPermissionInfo PermissionsOf(const FSCatalogInfo* info) {
  FSPermissionInfo p;
  std::memcpy(&p, info->permissions, sizeof p);
  return p;
}

// Directory IDs are unique only within a volume, so the volume has to match too. With an
// archiveDirID of 0 no folder matches.
bool IsArchiveFolder(FolderScanContext* c, const FSCatalogInfo* info) {
  return c->archiveDirID != 0 && info->nodeID == c->archiveDirID &&
         info->volume == c->archiveVRef;
}

void LogQueueLine(const char* tmpl, const HFSUniStr255* name, UInt32 a1, SInt32 a2, UInt32 a3) {
  if (!Logging(kLogFolderIncludeExclude | kLogFSEvents)) return;
  LogUniStrings(name, nullptr, nullptr);
  LogMessage(0x100, tmpl, a1, a2, a3);
}

// Step 1.6: the folder's queue entry.
void QueueChangedFolder(FolderScanContext* c, ScanFolderQueue* queue, FastScanListItem* item,
                        const FSCatalogInfo* info, const HFSUniStr255* name,
                        Boolean includeSub, Boolean parentOnly) {
  ScanFolderEntry* e = NewScanFolderEntry();
  if (e == nullptr) return;
  *e = item->entry;
  // The struct copy above brought the list entry's `next` along, and the new entry has to start
  // unlinked.
  e->next = nullptr;
  // Parent index and depth are right only after AddFastScanParentFolders has run, which leaves the
  // direct parent's values in the context. A parent at depth 3 gives 4 here.
  e->parentIndex = c->fastScanParentIndex;
  e->depth = SInt16(c->fastScanDepth + 1);
  // kScanFlagNoDepth is set exactly when SCAN_SUBFOLDERS is missing. Clearing the copied bit first
  // keeps the two from contradicting each other.
  e->scanFlags = UInt16(e->scanFlags & ~kScanFlagNoDepth);
  if (!(item->entry.scanFlags & SCAN_SUBFOLDERS)) e->scanFlags |= kScanFlagNoDepth;
  e->name = *name;
  // ID, volume and attributes come from the catalog call just made, since the list item was filled
  // earlier and may be out of date.
  e->dirID = info->nodeID;
  e->vRefNum = info->volume;
  e->permissions = PermissionsOf(info);
  e->finderFlags = CatalogFinderFlags(info);
  e->nodeFlags = info->nodeFlags;
  e->catalogKnown = 1;
  e->EntrySkipFiles = parentOnly;
  e->EntryIncludeSubFolders = includeSub;
  // A refusal by the archive rules doesn't keep the folder out of the queue; it only goes in
  // without archive marks. A folder accepted as parent only gets no EntryArchiveFolder, but its
  // subfolder result is still stored.
  if (c->archiveOn) {
    Boolean subResult = false;
    Boolean parentOnly2 = false;
    if (CheckIfFolderIncluded(&c->archiveRules, &e->ref, name, info, c->topDirID, c->scanVRefNum,
                              c->fastScanArchive, &subResult, &parentOnly2)) {
      c->archiveSubfoldersResult = subResult;
      if (!parentOnly2) e->EntryArchiveFolder = 1;
      e->EntryIncludeArchiveSubfolders = subResult;
    } else if (Logging(kLogFolderIncludeExclude)) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(0x100,
                 "FolderSearchRH:QueueMoreFoldersToScan: 'CheckIfFolderIncluded' returned FALSE "
                 "for archiving folder '^v1' (dirID = ^3).",
                 0, 0, info->nodeID);
    }
  }
  if (Logging(kLogFolderScan | kLogFSEvents)) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(0x200,
               (e->scanFlags & kScanFlagNoDepth)
                   ? "FolderSearchRH:QueueMoreFoldersToScan: Queuing the folder '^v1', dir ID = "
                     "^1, vRef = ^2."
                   : "FolderSearchRH:QueueMoreFoldersToScan: Queuing the folder '^v1', dir ID = "
                     "^1, vRef = ^2, SCAN SUBFOLDERS.",
               e->dirID, e->vRefNum);
  }
  EnqueueScanFolder(queue, e);
}

// Step 1 for one list item: true when it was queued.
bool TryQueueItem(FolderScanContext* c, DocWinInfo* doc, ScanFolderQueue* queue,
                  FastScanListItem* item) {
  SInt32 found = -1;
  const ScanFolderEntry& en = item->entry;
  // This test depends on the list order, ancestors before descendants. If a descendant came first,
  // its changed ancestor would be added to the array as a skipped parent and could then be refused
  // here, leaving its own changes unscanned.
  if (FolderAlreadyInArray(en.vRefNum, en.dirID, c->folders, &found)) {
    LogUniStrings(&en.name, nullptr, nullptr);
    LogMessage(0x100,
               "FolderSearchRH:QueueMoreFoldersToScan: Found folder '^v1' (dirID = ^1, vRef = ^2, "
               "index = ^3) to already be in the folder array!",
               en.dirID, en.vRefNum, found);
    return false;
  }
  FSCatalogInfo info;
  HFSUniStr255 name;
  // The folder may have disappeared since the list was built; in that case only this item is
  // dropped.
  OSErr err = FSGetCatalogInfo(&en.ref, kWalkCatInfoBitmap, &info, &name, nullptr, nullptr);
  if (err != noErr) {
    LogUniStrings(&en.name, nullptr, nullptr);
    LogMessage(kLogClassProgress,
               "FolderScanRH:QueueMoreFoldersToScan: ERROR ^1 from 'FSGetCatalogInfo', can't "
               "queue the folder '^v1'.",
               err);
    return false;
  }
  Boolean includeSub = 1;
  Boolean parentOnly = 0;
  // The folder itself is tested before its ancestors, and parent records are added only once both
  // tests pass, so an excluded folder leaves no chain of parents behind.
  if (!CheckFastScanFolder(c, doc, &en.ref, &info, &name, &includeSub, &parentOnly)) {
    LogQueueLine("FolderSearchRH:QueueMoreFoldersToScan: The folder '^v1' (dirID = ^1, vRef = ^2) "
                 "should not be included in the scan.",
                 &name, info.nodeID, info.volume, 0);
    return false;
  }
  if (!FindFastScanParentFolders(c, doc, item)) {
    LogQueueLine("FolderSearchRH:QueueMoreFoldersToScan: The folder '^v1' (dirID = ^1, vRef = ^2) "
                 "should not be queued, one of its parents is excluded.",
                 &name, info.nodeID, info.volume, 0);
    return false;
  }
  if (!AddFastScanParentFolders(c, item)) return false;
  QueueChangedFolder(c, queue, item, &info, &name, includeSub, parentOnly);
  return true;
}

}  // namespace

void ApplyFastScanCriteria(FolderScanContext* c, UInt32 pairIndex, SInt16 side,
                           ScanFolderEntry* entry) {
  if (c->fastScanPairs == nullptr || pairIndex >= c->fastScanPairCount) return;
  FastScanPairRecord* record = &c->fastScanPairs[pairIndex];
  if (record->enabled == 0) return;
  FastScanList* list = &SideOf(record, side)->list;
  // Marks taken from another folder's item could make the walk skip files that need comparing. On
  // a mismatch the whole pair gives up its fast scan, and with `enabled` at 0
  // QueueMoreFoldersToScan takes nothing from either list.
  if (list->first == nullptr || FSCompareFSRefs(&list->first->entry.ref, &entry->ref) != noErr) {
    LogMessage(0x100, "FolderSearch:ApplyFastScanCriteria: BIG ERROR - FSRef for fast scan list "
                      "head and multiple item folder are NOT THE SAME!");
    record->enabled = 0;
    record->sideA.enabled = 0;
    record->sideB.enabled = 0;
    return;
  }
  FastScanListItem* item = TakeFirstListItem(list);
  // With neither flag set, the top folder is walked for neither its files nor its subfolders. The
  // changed folders below it arrive later through QueueMoreFoldersToScan.
  if (!(item->entry.scanFlags & kScanFlagFolderChanged)) entry->EntrySkipFiles = 1;
  if (!(item->entry.scanFlags & SCAN_SUBFOLDERS)) entry->scanFlags |= kScanFlagNoDepth;
  FreeFastScanListItem(&item);
}

// Returns after the first accepted item, so the walk can work on that folder before the next one
// is tested against the array. With two pairs and empty lists, the pair number goes from 0 to 1 to
// 2 and the call ends with nothing queued.
void QueueMoreFoldersToScan(FolderScanContext* c, DocWinInfo* doc, ScanFolderQueue* queue,
                            SInt16 side) {
  c->fastScanSide = side;
  if (c->fastScanCursor == nullptr) return;
  for (;;) {
    FastScanPairRecord* record = c->fastScanCursor;
    FastScanList* list = &SideOf(record, side)->list;
    // A pair walked in full keeps its lists empty for the walk.
    FastScanListItem* item = record->enabled ? TakeFirstListItem(list) : nullptr;
    if (item != nullptr) {
      bool queued = TryQueueItem(c, doc, queue, item);
      // The queue got its own copy of the entry, so the item is freed whether it was accepted or
      // not.
      FreeFastScanListItem(&item);
      if (queued) return;
      continue;
    }
    c->fastScanPairNumber += 1;
    if (c->fastScanPairNumber >= c->fastScanPairCount) return;
    c->fastScanCursor = &c->fastScanPairs[c->fastScanPairNumber];
  }
}

Boolean CheckFastScanFolder(FolderScanContext* c, DocWinInfo* doc, const FSRef* ref,
                            const FSCatalogInfo* info, const HFSUniStr255* name,
                            Boolean* includeSub, Boolean* parentOnly) {
  // The archive folder is refused before the rules are asked, so no rule can bring it into the
  // scan.
  if (IsArchiveFolder(c, info)) return false;
  Boolean included = CheckIfFolderIncluded(&c->scanRules, ref, name, info, c->topDirID,
                                           c->scanVRefNum, true, includeSub, parentOnly);
  // When masterSide isn't 0, the answer of the rules stands and the conflicts folder gets no
  // special treatment.
  if (!included || doc->masterSide != 0) return included;
  if (gConflictsFolderName.length > 0 && EqualUniStr(name, &gConflictsFolderName, false)) {
    // The conflicts folder is put on record with kAddFolderSkip and then refused, so it is known
    // to the array but not queued.
    FSPermissionInfo perms = PermissionsOf(info);
    (void)AddNewFolder(c->folders, c->files, ref, name, info->volume, info->nodeID,
                       SInt16(c->fastScanDepth + 1), &perms, c->fastScanParentIndex,
                       UInt32(c->fastScanSide) | kAddFolderExists | kAddFolderSkip,
                       UInt8(CatalogFinderFlags(info) & 0xFF));
    return false;
  }
  return true;
}

// Fills fastScanParents from the direct parent upward until it meets a folder already in the
// array. For /T/a/b/c with only T in the array, slot 0 holds b, slot 1 holds a, and
// fastScanParentLast becomes 1. A level that can't be read or is excluded, or too many levels,
// gives false, and the caller then drops the item.
Boolean FindFastScanParentFolders(FolderScanContext* c, DocWinInfo* doc,
                                  const FastScanListItem* item) {
  c->fastScanParentLast = -1;
  FSCatalogInfo info;
  FSRef parent;
  OSErr err = FSGetCatalogInfo(&item->entry.ref, kFSCatInfoNodeID, &info, nullptr, nullptr,
                               &parent);
  if (err != noErr) {
    LogMessage(0x200,
               "* FolderSearchRH:AddParentFolders: ERROR - can't get cat info for first parent, "
               "error = ^3",
               0, 0, err);
    return false;
  }
  SInt32 n = 0;
  UInt32 previousNode = info.nodeID;
  FSRef level = parent;
  for (;;) {
    // previousNode is the folder handled last. Once that is the volume root, there is nothing
    // above it to look up, so this test comes before the next level is read.
    if (previousNode == fsRtDirID) {
      LogUniStrings(&item->entry.name, nullptr, nullptr);
      LogMessage(0x100, "FolderSearchRH:FindFastScanParentFolders: ERROR - For some reason, we "
                        "DIDN'T MATCH a parent of the folder '^v1' with an existing folder!");
      return false;
    }
    // Has to precede the use of slot n, which is written even for the folder that turns out to be
    // in the array. That one takes a slot too, so at most MAX_FAST_SCAN_PARENT_RECS - 1 missing
    // parents fit.
    if (n >= MAX_FAST_SCAN_PARENT_RECS) {
      LogMessage(0x100,
                 "FolderSearchRH:FindFastScanParentFolders: ERROR - Exceeded "
                 "'MAX_FAST_SCAN_PARENT_RECS' of ^1, fast scan NOT OK!",
                 MAX_FAST_SCAN_PARENT_RECS);
      return false;
    }
    FastScanParentRecord& rec = c->fastScanParents[n];
    FSRef up;
    err = FSGetCatalogInfo(&level, kWalkCatInfoBitmap, &rec.catalogInfo, &rec.name, nullptr, &up);
    if (err != noErr) {
      LogMessage(0x100,
                 "FolderSearchRH:FindFastScanParentFolders: ERROR ^1 from 'FSGetCatalogInfo' "
                 "getting cat info for a parent folder!",
                 err);
      return false;
    }
    rec.ref = level;
    SInt32 found = -1;
    if (FolderAlreadyInArray(rec.catalogInfo.volume, rec.catalogInfo.nodeID, c->folders,
                             &found)) {
      LogUniStrings(&rec.name, nullptr, nullptr);
      LogMessage(kLogClassProgress,
                 "FolderSearchRH:FindFastScanParentFolders: The folder '^v1' (dir ID = ^1) is "
                 "already in the array at index = ^2.",
                 rec.catalogInfo.nodeID, found);
      SetFastScanParent(c, found);
      // Slot n holds the folder that was found, so the missing ones end at n - 1. If the direct
      // parent is already in the array, this is -1 and AddFastScanParentFolders has nothing to
      // add.
      c->fastScanParentLast = n - 1;
      return true;
    }
    Boolean sub = 1;
    Boolean parentOnly = 0;
    // One excluded ancestor rules out everything beneath it, so the climb ends here.
    if (!CheckFastScanFolder(c, doc, &rec.ref, &rec.catalogInfo, &rec.name, &sub, &parentOnly))
      return false;
    previousNode = rec.catalogInfo.nodeID;
    n += 1;
    level = up;
  }
}

// Sets the starting point from which missing parents are added. The index must belong to an
// existing record, because the result is used at once.
void SetFastScanParent(FolderScanContext* c, SInt32 index) {
  c->fastScanParentIndex = index;
  FolderRecord* r = GetFolderRecord(c->folders, index, -2107);
  c->fastScanDepth = r->depth;
  c->fastScanArchive = (r->flags2 & kFolder2ArchiveEnabled) ? 1 : 0;
}

// Works from the highest missing ancestor down, because each record needs the index of its parent.
// With T at depth 3 and a and b missing, a is added at 4, b at 5, and the changed folder is queued
// at 6.
Boolean AddFastScanParentFolders(FolderScanContext* c, const FastScanListItem* item) {
  for (SInt32 i = c->fastScanParentLast; i >= 0; --i) {
    FastScanParentRecord& rec = c->fastScanParents[i];
    // kAddFolderSkip marks these records as present for the tree's structure only, not for
    // scanning.
    UInt32 flags = UInt32(c->fastScanSide) | kAddFolderExists | kAddFolderSkip;
    if (c->archiveOn) {
      Boolean subResult = false;
      Boolean parentOnly = false;
      if (CheckIfFolderIncluded(&c->archiveRules, &rec.ref, &rec.name, &rec.catalogInfo,
                                c->topDirID, c->scanVRefNum, c->fastScanArchive, &subResult,
                                &parentOnly)) {
        c->archiveSubfoldersResult = subResult;
        if (!parentOnly) flags |= kAddFolderArchiveEnabled;
      } else if (Logging(kLogFolderIncludeExclude | kLogFSEvents)) {
        LogUniStrings(&rec.name, nullptr, nullptr);
        LogMessage(0x200,
                   "FolderSearchRH:AddFastScanParentFolders: 'CheckIfFolderIncluded' returned "
                   "FALSE for archiving folder '^v1' (dirID = ^3).",
                   0, 0, rec.catalogInfo.nodeID);
      }
    }
    FSPermissionInfo perms = PermissionsOf(&rec.catalogInfo);
    SInt32 index = AddNewFolder(c->folders, c->files, &rec.ref, &rec.name,
                                rec.catalogInfo.volume, rec.catalogInfo.nodeID,
                                SInt16(c->fastScanDepth + 1), &perms, c->fastScanParentIndex,
                                flags, UInt8(CatalogFinderFlags(&rec.catalogInfo) & 0xFF));
    // A negative index means failure. Parents added in earlier passes stay in the array, and the
    // item is not queued.
    if (index < 0) {
      LogMessage(0x100,
                 "FolderSearchRH:AddFastScanParentFolders: 'AddNewFolder' returned ERROR - "
                 "'folderDirIndex' is ^1.",
                 index);
      return false;
    }
    // The new record is the parent for the next pass and, after the last pass, for the folder that
    // QueueChangedFolder queues.
    c->fastScanParentIndex = index;
    c->fastScanDepth += 1;
    // The archive check one level down receives this as the state of its parent. A parent refused
    // by the archive rules therefore passes on 0.
    c->fastScanArchive = (flags & kAddFolderArchiveEnabled) ? 1 : 0;
  }
  (void)item;
  return true;
}
