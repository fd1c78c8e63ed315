// The periodic upkeep of the open documents.
#include "DocUpkeep.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "AppHooks.h"
#include "Aliases.h"
#include "CarbonEvents.h"
#include "DebugLog.h"
#include "DocResources.h"
#include "Folders.h"
#include "FileIO.h"
#include "HFSUniUtils.h"
#include "MacWindows.h"
#include "MacMemory.h"
#include "DateTimeUtils.h"
#include "SyncDB.h"

namespace {

// What the upkeep last showed in a document's window, by unique ID.
struct WindowNotes {
  UInt8 shownModified = 0;
  bool overdueShown = false;
  UInt32 itemID = 0;  // node ID of the document's file or package when last found
  UInt32 searchAfterTick = 0;  // a lost document is not searched for again before this
  UInt32 searchWaitTicks = 0;  // the wait after the last miss; doubles with each miss
};

// How long a document the volume search did not find waits for the next
// search (5 seconds, doubling after each miss up to about 5 minutes), and how
// many folders one search looks into at most.
constexpr UInt32 kLostDocumentSearchTicks = 300;
constexpr UInt32 kLostDocumentSearchMaxTicks = 300 * 64;
constexpr size_t kLostDocumentSearchFolders = 20000;

UInt32 gNextUpkeepTick = 0;
std::map<UInt32, EventLoopTimerRef>& PreviewTimers() {
  static std::map<UInt32, EventLoopTimerRef> timers;
  return timers;
}
std::map<UInt32, WindowNotes>& Notes() {
  static std::map<UInt32, WindowNotes> notes;
  return notes;
}

// The open documents as the registry lists them now (a copy).
std::vector<DocWinInfo*> OpenDocuments() {
  std::vector<DocWinInfo*> docs;
  Handle list = GetAppHooks().copyDocumentList();
  if (list == nullptr) return docs;
  const Size n = GetHandleSize(list) / Size(sizeof(DocWinInfo*));
  for (Size i = 0; i < n; ++i) docs.push_back(reinterpret_cast<DocWinInfo**>(*list)[i]);
  DisposeHandle(list);
  return docs;
}

bool StillOpen(const DocWinInfo* doc) {
  for (DocWinInfo* d : OpenDocuments())
    if (d == doc) return true;
  return false;
}

// The item the document's alias follows: its package, or a flat data file.
OSErr DocumentItem(DocWinInfo* doc, FSRef* item) {
  if (doc->inPackage) {
    *item = doc->packageRef;
    return noErr;
  }
  return GetFileFSRef(doc->docVRefNum, doc->docDirID, &doc->docName, item);
}

// A document with a file gets the alias its upkeep follows.
void MakeDocAlias(DocWinInfo* doc) {
  if (doc->docAliasH != nullptr || !DocumentHasFile(doc)) return;
  FSRef item;
  AliasHandle alias = nullptr;
  if (DocumentItem(doc, &item) == noErr && FSNewAliasMinimal(&item, &alias) == noErr)
    doc->docAliasH = reinterpret_cast<Handle>(alias);
}

// The document's file was renamed or moved to `item`: takes the new name and
// place. A package keeps its "data" folder; its data file is renamed after
// the package.
bool FollowMovedDocument(DocWinInfo* doc, const FSRef& item) {
  HFSUniStr255 itemName;
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(&item, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, &itemName, nullptr,
                       nullptr) != noErr)
    return false;
  if (!doc->inPackage) {
    doc->docName = itemName;
    doc->docVRefNum = info.volume;
    doc->docDirID = SInt32(info.parentDirID);
    return true;
  }
  doc->packageRef = item;
  HFSUniStr255 newName = itemName;
  RemovePackageExtension(&newName);
  if (EqualUniStr(&newName, &doc->docName, true)) return true;
  FSRef dataFile;
  OSErr err = GetFileFSRef(doc->docVRefNum, doc->docDirID, &doc->docName, &dataFile);
  if (err == noErr) err = FSRenameUnicode(&dataFile, newName.length, newName.unicode, 0, nullptr);
  if (err != noErr) {
    LogUniStrings(&newName, nullptr, nullptr);
    LogMessage(kLogClassError,
               "CheckOpenDocuments: ERROR ^1 renaming the data file after its package '^v1'.", err);
    return true;
  }
  doc->docName = newName;
  return true;
}

// True when a folder above `item` is the Trash (trashVRefNum, trashDirID).
bool IsInTrash(const FSRef& item, FSVolumeRefNum trashVRefNum, SInt32 trashDirID) {
  FSRef level = item;
  for (int depth = 0; depth < 4096; ++depth) {
    FSCatalogInfo info{};
    FSRef parent;
    if (FSGetCatalogInfo(&level, kFSCatInfoVolume | kFSCatInfoParentDirID, &info, nullptr, nullptr,
                         &parent) != noErr)
      return false;
    if (info.parentDirID <= 1) return false;  // the volume root
    if (info.volume == trashVRefNum && SInt32(info.parentDirID) == trashDirID) return true;
    level = parent;
  }
  return false;
}

// True when an item with node ID `itemID` lies in `folder` or, `depth` deep,
// in a folder below it (the Trash keeps what it holds in "files").
bool FolderHoldsItem(const FSRef& folder, UInt32 itemID, int depth) {
  FSIterator iterator = nullptr;
  if (FSOpenIterator(&folder, kFSIterateFlat, &iterator) != noErr) return false;
  bool found = false;
  std::vector<FSRef> subfolders;
  for (;;) {
    ItemCount count = 0;
    FSCatalogInfo info{};
    FSRef ref;
    const OSErr err = FSGetCatalogInfoBulk(iterator, 1, &count, nullptr,
                                           kFSCatInfoNodeID | kFSCatInfoNodeFlags, &info, &ref,
                                           nullptr, nullptr);
    if (count == 1) {
      if (info.nodeID == itemID) {
        found = true;
        break;
      }
      if ((info.nodeFlags & kFSNodeIsDirectoryMask) != 0) subfolders.push_back(ref);
    }
    if (err != noErr) break;
  }
  (void)FSCloseIterator(iterator);
  if (found || depth == 0) return found;
  for (const FSRef& sub : subfolders)
    if (FolderHoldsItem(sub, itemID, depth - 1)) return true;
  return false;
}

// Finds the item with node ID `itemID` on volume `vRefNum`, breadth first
// from the volume root, looking into at most kLostDocumentSearchFolders
// folders and never into another volume. The File Manager finds an item
// moved by another program only near the place it knew; this finds one
// moved anywhere on its volume.
bool FindItemOnVolume(FSVolumeRefNum vRefNum, UInt32 itemID, FSRef* found) {
  FSRef root;
  if (GetDirFSRef(vRefNum, fsRtDirID, &root) != noErr) return false;
  std::vector<FSRef> folders{root};
  for (size_t next = 0; next < folders.size() && next < kLostDocumentSearchFolders; ++next) {
    FSIterator iterator = nullptr;
    if (FSOpenIterator(&folders[next], kFSIterateFlat, &iterator) != noErr) continue;
    bool done = false;
    while (!done) {
      constexpr ItemCount kBatch = 64;
      FSCatalogInfo infos[kBatch];
      FSRef refs[kBatch];
      ItemCount count = 0;
      const OSErr err = FSGetCatalogInfoBulk(iterator, kBatch, &count, nullptr,
                                             kFSCatInfoNodeID | kFSCatInfoNodeFlags | kFSCatInfoVolume,
                                             infos, refs, nullptr, nullptr);
      for (ItemCount i = 0; i < count; ++i) {
        if (infos[i].volume != vRefNum) continue;
        if (infos[i].nodeID == itemID) {
          *found = refs[i];
          (void)FSCloseIterator(iterator);
          return true;
        }
        if ((infos[i].nodeFlags & kFSNodeIsDirectoryMask) != 0) folders.push_back(refs[i]);
      }
      done = err != noErr || count == 0;
    }
    (void)FSCloseIterator(iterator);
  }
  return false;
}

void PreviewTimerProc(EventLoopTimerRef timer, void* userData) {
  const UInt32 uniqueID = UInt32(reinterpret_cast<uintptr_t>(userData));
  (void)RemoveEventLoopTimer(timer);
  PreviewTimers().erase(uniqueID);
  for (DocWinInfo* doc : OpenDocuments()) {
    if (doc->uniqueID != uniqueID) continue;
    WindowRef window = static_cast<WindowRef>(doc->docWindow);
    if (window != nullptr && window == FrontWindow())
      GetAppHooks().writeQuickLookPreview(window, &doc->packageRef);
    return;
  }
}

}  // namespace

void ResetDocumentUpkeep() {
  gNextUpkeepTick = 0;
  for (const auto& [id, timer] : PreviewTimers()) (void)RemoveEventLoopTimer(timer);
  PreviewTimers().clear();
  Notes().clear();
}

void ScheduleQLPreviewRewriteAfterUpdate(DocWinInfo* doc) {
  auto& timers = PreviewTimers();
  if (auto it = timers.find(doc->uniqueID); it != timers.end()) {
    (void)RemoveEventLoopTimer(it->second);
    timers.erase(it);
  }
  EventLoopTimerRef timer = nullptr;
  const OSStatus err =
      InstallEventLoopTimer(GetMainEventLoop(), 0.05, 0, PreviewTimerProc,
                            reinterpret_cast<void*>(uintptr_t(doc->uniqueID)), &timer);
  if (err == noErr) timers[doc->uniqueID] = timer;
  if (err != noErr)
    LogMessage(kLogClassError,
               "QLPreview:ScheduleQLPreviewRewriteAfterUpdate: ERROR ^1 from 'InstallEventLoopTimer'!",
               err);
}

void CheckOpenDocuments() {
  const UInt32 now = EventTickCount();
  if (now < gNextUpkeepTick) return;
  gNextUpkeepTick = now + kDocUpkeepTicks;

  FSVolumeRefNum trashVRefNum = 0;
  SInt32 trashDirID = 0;
  const bool haveTrash = FindFolder(kOnSystemDisk, kTrashFolderType, false, &trashVRefNum,
                                    &trashDirID) == noErr;
  UInt32 seconds = 0;
  GetDateTime(&seconds);

  const std::vector<DocWinInfo*> docs = OpenDocuments();
  if (docs.empty()) return;
  const AppHooks& hooks = GetAppHooks();
  bool rebuildMenu = false;
  for (DocWinInfo* doc : docs) {
    if (!StillOpen(doc)) continue;  // closed by an earlier step of this pass
    WindowNotes& notes = Notes()[doc->uniqueID];
    // a. An overdue timed start is drawn as such.
    if ((doc->startOptionFlags & 2) != 0 && !notes.overdueShown &&
        doc->nextStartTime + 2 < seconds) {
      notes.overdueShown = true;
      hooks.documentWindowChange(doc, kDocWindowDates);
    }
    // b. The modified mark.
    if (doc->docModified != notes.shownModified) {
      notes.shownModified = doc->docModified;
      hooks.documentWindowChange(doc, kDocWindowModifiedMark);
    }
    // c. The preview once the window shows the saved state.
    if (doc->previewPending && !doc->docModified) {
      if (doc->inPackage) ScheduleQLPreviewRewriteAfterUpdate(doc);
      doc->previewPending = 0;
    }
    // d. The document's file renamed, moved or put in the Trash.
    MakeDocAlias(doc);
    if (doc->docAliasH == nullptr) continue;
    FSRef item;
    Boolean changed = false;
    if (FSResolveAlias(nullptr, reinterpret_cast<AliasHandle>(doc->docAliasH), &item, &changed) !=
        noErr) {
      // Not found where it was: a file put in the Trash may lie there under
      // another folder than the alias can follow.
      FSRef trash;
      if (haveTrash && notes.itemID != 0 && GetDirFSRef(trashVRefNum, trashDirID, &trash) == noErr &&
          FolderHoldsItem(trash, notes.itemID, 2)) {
        Notes().erase(doc->uniqueID);
        hooks.documentWindowChange(doc, kDocWindowClose);
        continue;
      }
      // Moved by another program: look for it on its volume, and let the
      // alias follow it there.
      if (notes.itemID == 0 || now < notes.searchAfterTick) continue;
      if (!FindItemOnVolume(doc->docVRefNum, notes.itemID, &item)) {
        notes.searchWaitTicks = notes.searchWaitTicks == 0
                                    ? kLostDocumentSearchTicks
                                    : std::min(notes.searchWaitTicks * 2, kLostDocumentSearchMaxTicks);
        notes.searchAfterTick = now + notes.searchWaitTicks;
        continue;
      }
      notes.searchAfterTick = notes.searchWaitTicks = 0;
      (void)FSUpdateAlias(nullptr, &item, reinterpret_cast<AliasHandle>(doc->docAliasH), &changed);
      changed = true;
    }
    FSCatalogInfo itemInfo{};
    if (FSGetCatalogInfo(&item, kFSCatInfoNodeID, &itemInfo, nullptr, nullptr, nullptr) == noErr)
      notes.itemID = itemInfo.nodeID;
    if (changed && FollowMovedDocument(doc, item)) {
      hooks.documentWindowChange(doc, kDocWindowRetitle);
      rebuildMenu = true;
    }
    if (haveTrash && IsInTrash(item, trashVRefNum, trashDirID)) {
      Notes().erase(doc->uniqueID);
      hooks.documentWindowChange(doc, kDocWindowClose);
      rebuildMenu = false;
    }
  }
  if (rebuildMenu) hooks.documentWindowChange(nullptr, kDocWindowMenuRebuild);
}

void ForgetUpkeepWait() { gNextUpkeepTick = 0; }

void GetDataFileLocation(HFSUniStr255* name, FSVolumeRefNum* vRefNum, SInt32* dirID) {
  if (!HasPackageExtension(name)) return;
  FSRef package, data;
  FSCatalogInfo info{};
  OSErr err = GetFileFSRef(*vRefNum, *dirID, name, &package);
  if (err == noErr)
    err = FSGetCatalogInfo(&package, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
  if (err == noErr && (info.nodeFlags & kFSNodeIsDirectoryMask) == 0) return;  // a flat file so named
  if (err == noErr)
    err = FSMakeFSRefUnicode(&package, kDataFolderName.length, kDataFolderName.unicode, 0, &data);
  if (err == noErr)
    err = FSGetCatalogInfo(&data, kFSCatInfoVolume | kFSCatInfoNodeID, &info, nullptr, nullptr, nullptr);
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogClassError,
               "QLPreview:GetDataFileLocation: ERROR ^1 finding the 'data' folder of the package '^v1'!",
               err);
    return;
  }
  RemovePackageExtension(name);
  *vRefNum = info.volume;
  *dirID = SInt32(info.nodeID);
}

void TakeNextStartTime(DocWinInfo* doc, UInt32 nextStartTime) {
  doc->nextStartTime = nextStartTime;
  if (auto it = Notes().find(doc->uniqueID); it != Notes().end()) it->second.overdueShown = false;
  WriteNextStartTime(doc);
  GetAppHooks().documentWindowChange(doc, kDocWindowDates);
}
