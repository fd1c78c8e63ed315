// The multiple-items start of a walk, its skip array and its temp folders.
#include "MultipleItemsSearch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "DebugLog.h"
#include "FastScanQueue.h"
#include "FolderPath.h"
#include "FolderSearchRHWalk.h"
#include "HFSUniUtils.h"
#include "MacMemory.h"
#include "MachineRoot.h"
#include "SysCalls.h"

// Starts one side of a multiple-items scan by putting a substitute top folder in the folder array
// and hanging the pair items under it. StartMultipleItemsWalk checks the list and calls
// SetupMultipleItemSearch, which obtains the temp folder, resolves both items of each pair again,
// then queues folders for the walk and adds files directly. The skip array is a separate lookup
// over the same list, built from the FSRefs already stored in the pairs. This flag is shared by
// both sides and tells RemoveMultipleItemsTempFiles whether there is anything to remove.
Boolean gMultipleItemsFolderMade = false;

// Handles one side per call: 1 is side A, any other value side B. The FSRef goes to the caller's
// variable; the pair's own refA and refB are not updated here.
Boolean ResolvePairItem(MultipleItemPair* pair, SInt16 side, FSRef* ref, FSCatalogInfo* info,
                        HFSUniStr255* name) {
  FolderSpec* spec = side == 1 ? &pair->sideA : &pair->sideB;
  if (spec->pathH == nullptr) return false;
  UInt32 dirID = 0;
  FSVolumeRefNum vRefNum = 0;
  if (!FindUniDirectory(spec->pathH, spec->VolumeID, spec->VolumeCreateDate, &dirID, &vRefNum,
                        ref))
    return false;
  // The new location is stored before the catalog call, so a false result from that call still
  // leaves DirID and VRefNum updated. When the directory lookup fails, the spec keeps its old
  // values.
  spec->DirID = dirID;
  spec->VRefNum = vRefNum;
  return FSGetCatalogInfo(ref, kWalkCatInfoBitmap, info, name, nullptr, nullptr) == noErr;
}

// A pair of two files gives false even when both exist. Side B is not looked up once side A fails,
// so the output refs count only when the result is true.
Boolean ResolvePairFolders(Handle list, UInt32 i, FSRef* refA, FSRef* refB) {
  MultipleItemPair* pair = GetMultipleItemPair(list, i);
  if (pair == nullptr) return false;
  FSCatalogInfo a;
  FSCatalogInfo b;
  HFSUniStr255 name;
  return ResolvePairItem(pair, 1, refA, &a, &name) && ResolvePairItem(pair, 2, refB, &b, &name) &&
         (a.nodeFlags & kFSNodeIsDirectoryMask) && (b.nodeFlags & kFSNodeIsDirectoryMask);
}

// --- the skip array -------------------------------------------------------------------------

Boolean IsInMultItemsSkipArray(const MultItemsSkipEntry* skip, UInt32 parentDirID,
                               FSVolumeRefNum vRefNum, const HFSUniStr255* name) {
  if (skip == nullptr) return false;
  // The scan relies on the zero parentDirID at the end, as no length is passed. The two integer
  // comparisons come first, so names are compared only within the same folder and volume.
  for (; skip->parentDirID != 0; ++skip) {
    if (skip->parentDirID == parentDirID && skip->vRefNum == vRefNum &&
        EqualUniStr(skip->name, name, false))
      return true;
  }
  return false;
}

// Frees the entries but not the names, which belong to the pair records. Calling it again is
// harmless because the pointer is then NULL.
void DisposeMultItemsSkipArray(FolderScanContext* context) {
  delete[] context->multItemsSkip;
  context->multItemsSkip = nullptr;
}

namespace {

// Adds the side's item of a pair when it is a file.
void AddSkipEntry(MultItemsSkipEntry* skip, UInt32* used, const FSRef* ref,
                  const HFSUniStr255* name, char sideLetter) {
  FSCatalogInfo info;
  OSErr err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags | kFSCatInfoVolume | kFSCatInfoParentDirID,
                               &info, nullptr, nullptr, nullptr);
  // An item whose catalog data cannot be read uses no slot, so the array stays packed and the
  // terminator stays right behind the last entry.
  if (err != noErr) {
    LogMessage(0x100,
               sideLetter == 'A'
                   ? "FolderSearchRH:BuildMultItemsSkipArray: ERROR ^1 from 'FSGetCatalogInfo' "
                     "trying to get node flags to see if the item 'A' is a directory!"
                   : "FolderSearchRH:BuildMultItemsSkipArray: ERROR ^1 from 'FSGetCatalogInfo' "
                     "trying to get node flags to see if the item 'B' is a directory!",
               err);
    return;
  }
  if (info.nodeFlags & kFSNodeIsDirectoryMask) return;
  // The entry keeps the address of the name inside the list's handle. Resizing or disposing of the
  // list while the skip array is in use would leave that pointer dangling.
  skip[*used] = MultItemsSkipEntry{info.parentDirID, info.volume, name};
  *used += 1;
}

}  // namespace

// ResolveMultipleItemPairs must have run first, because the entries are made from refA and refB,
// which that function fills. For a document without a list, an earlier skip array is left as it
// was.
void BuildMultItemsSkipArray(DocWinInfo* doc, FolderScanContext* context, SInt16 sides) {
  if (!doc->syncMultipleItems || doc->multItemsArrayH == nullptr) return;
  UInt32 pairs = MultipleItemsPairCount(doc->multItemsArrayH);
  DisposeMultItemsSkipArray(context);
  // Room for two files per pair plus the terminator, which the zero initialisation supplies. Three
  // pairs give 7 entries; if one pair is folders and both sides are asked for, at most 4 are used
  // and entry 4 ends the array.
  context->multItemsSkip = new (std::nothrow) MultItemsSkipEntry[2 * pairs + 1]{};
  if (context->multItemsSkip == nullptr) return;
  UInt32 used = 0;
  for (UInt32 i = 0; i < pairs; ++i) {
    MultipleItemPair* pair = GetMultipleItemPair(doc->multItemsArrayH, i);
    if (sides & 1) AddSkipEntry(context->multItemsSkip, &used, &pair->refA, &pair->sideA.Name, 'A');
    if (sides & 2) AddSkipEntry(context->multItemsSkip, &used, &pair->refB, &pair->sideB.Name, 'B');
  }
}

// --- the temp folders -----------------------------------------------------------------------

void LogBadMultipleItemsList(DocWinInfo* doc) {
  LogMessage(0x100,
             "FolderSearchRH:SearchFolder: 'docWinInfo->syncMultipleItems' is true, but "
             "'docWinInfo->multItemsArrayH' = ^x1 and 'filledEntries' = ^2. Stopping sync.",
             doc->multItemsArrayH, MultipleItemsPairCount(doc->multItemsArrayH));
}

namespace {

// The temp folder at a host path, made when missing. It must be a real
// folder (never a link) owned by this user or root: the shared temp folder is
// writable by everyone, and root may be the one scanning.
OSErr MakeSafeTempFolder(FolderScanContext* context, const std::string& host,
                         const char* macPath) {
  struct stat st;
  // lstat reports on a link itself, so even a dangling link counts as present here and is then
  // refused by the O_NOFOLLOW open below.
  if (lstat(host.c_str(), &st) != 0) {
    // Saved at once, since the logging calls may change errno.
    int e = errno;
    LogCStrings(macPath, nullptr, nullptr);
    LogMessage(0x100,
               "FolderSearchRH:GetMultipleItemsFolder2: ERROR ^1 from 'stat' - '^v1' folder "
               "doesn't exist!",
               e);
    // Makes the last path component only, so the parent folder must already exist. EEXIST is
    // accepted because something may have appeared since the lstat; the open and fstat below judge
    // whatever is there.
    if (gSysCalls.mkdirat(AT_FDCWD, host.c_str(), 0755) != 0 && errno != EEXIST) {
      LogCStrings(macPath, nullptr, nullptr);
      LogMessage(0x100,
                 "FolderSearchRH:GetMultipleItemsFolder2: ERROR ^1 from 'mkdir' while making the "
                 "'^v1' folder.",
                 errno);
      context->errNo = -1;
      return -1;
    }
    gMultipleItemsFolderMade = true;
  }
  // The remaining checks and the mode change use this descriptor, not the path, so they all apply
  // to one and the same folder even if the path is replaced meanwhile.
  int fd = gSysCalls.open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  // The order matters: st is read only after fstat has filled it, because after a failed lstat it
  // holds nothing usable.
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) ||
      (st.st_uid != geteuid() && st.st_uid != 0)) {
    LogCStrings(macPath, nullptr, nullptr);
    LogMessage(0x100,
               "FolderSearchRH:GetMultipleItemsFolder2: ERROR ^1 - '^v1' is not a folder of this "
               "user.",
               fd < 0 ? errno : EPERM);
    if (fd >= 0) gSysCalls.close(fd);
    context->errNo = -1;
    return -1;
  }
  // mkdir's mode is reduced by the umask: with umask 077 a new folder gets 0700 and is set to 0755
  // here. The mask 07777 includes the sticky and set-ID bits, so 01777 is reset too. A folder
  // belonging to another user is left alone, and a failed change is logged without failing the
  // call.
  if ((st.st_mode & 07777) != 0755 && st.st_uid == geteuid() && gSysCalls.fchmod(fd, 0755) != 0) {
    LogCStrings(macPath, nullptr, nullptr);
    LogMessage(0x100,
               "FolderSearchRH:GetMultipleItemsFolder2: ERROR ^1 from 'chmod' while setting '^v1' "
               "folder perms to 777.",
               errno);
  }
  gSysCalls.close(fd);
  return noErr;
}

}  // namespace

OSErr GetMultipleItemsFolder2(FolderScanContext* context, const char* path, FSRef* ref,
                              FSCatalogInfo* info, HFSUniStr255* name) {
  // Set before anything can fail, so that an error exit leaves the folder's name beside errNo.
  // SetupMultipleItemSearch clears it after success.
  UTF8ToUniStr(path, &context->errItemName);
  std::string host = MachinePath(path);
  OSErr err = MakeSafeTempFolder(context, host, path);
  if (err != noErr) return err;
  err = FSPathMakeRef(reinterpret_cast<const UInt8*>(host.c_str()), ref, nullptr);
  if (err != noErr) {
    LogCStrings(path, nullptr, nullptr);
    LogMessage(0x100,
               "FolderSearchRH:GetMultipleItemsFolder2: ERROR ^1 from 'FSPathMakeRef' while "
               "getting FSRef for '^v1' folder.",
               err);
    context->errNo = err;
    return err;
  }
  // Node flags and permissions are not requested, so callers must not read those fields of info.
  err = FSGetCatalogInfo(ref, kFSCatInfoFinderInfo | kFSCatInfoNodeID | kFSCatInfoVolume, info,
                         name, nullptr, nullptr);
  if (err != noErr) {
    LogCStrings(path, nullptr, nullptr);
    LogMessage(0x100,
               "FolderSearchRH:GetMultipleItemsFolder: ERROR ^1 from 'FSGetCatalogInfo' - can't "
               "get '^v1' folder cat info!",
               err);
    context->errNo = err;
    return err;
  }
  return noErr;
}

void RemoveMultipleItemsTempFiles() {
  if (!gMultipleItemsFolderMade) return;
  // Both removals are attempted even if the first fails. The flag is cleared only when both
  // succeed in the same call; otherwise a later call tries again.
  bool a = gSysCalls.unlinkat(AT_FDCWD, MachinePath(kMultipleItemsFolderA).c_str(), AT_REMOVEDIR) == 0;
  bool b = gSysCalls.unlinkat(AT_FDCWD, MachinePath(kMultipleItemsFolderB).c_str(), AT_REMOVEDIR) == 0;
  if (a && b) gMultipleItemsFolderMade = false;
}

// --- the walk's start ---------------------------------------------------------------------

namespace {

void QueuePairFolder(FolderScanContext* c, ScanFolderQueue* queue, SInt32 rootIndex,
                     const FSRef* ref, const FSCatalogInfo* info, const HFSUniStr255* name,
                     UInt32* folderPairs, SInt16 side) {
  ScanFolderEntry* e = NewScanFolderEntry();
  if (e == nullptr) return;
  e->name = *name;
  e->dirID = info->nodeID;
  e->vRefNum = info->volume;
  std::memcpy(&e->permissions, info->permissions, sizeof e->permissions);
  // The folder becomes a direct child of the substitute top folder, whatever its real parent is on
  // disk.
  e->parentIndex = rootIndex;
  e->depth = 1;
  e->finderFlags = CatalogFinderFlags(info);
  e->nodeFlags = info->nodeFlags;
  e->catalogKnown = 1;
  e->ref = *ref;
  Boolean includeSub = 1;
  // With copy-only rules active, subfolders start as not included, and the rule check decides
  // whether this folder turns them on.
  if (c->scanRules.copyOnly.AnyChecked) {
    includeSub = 0;
    if (gLoggingFlags.load() & kLogFolderIncludeExclude)
      LogMessage(0x200, "FolderSearchRH:SetupMultipleItemSearch: 'CopyOnlyFolders.AnyChecked' is "
                        "TRUE, so 'currentIncludeSubFolders' is set false.");
  }
  Boolean subOut = false;
  Boolean parentOnly = false;
  (void)CheckIfFolderIncluded(&c->scanRules, nullptr, name, info, info->nodeID, info->volume,
                              includeSub, &subOut, &parentOnly);
  // The check's return value is dropped on purpose: a pair folder is queued even when the rules do
  // not select it, and the rules only decide about its files and subfolders.
  e->EntrySkipFiles = parentOnly;
  e->EntryIncludeSubFolders = subOut;
  if (!subOut && !c->scanRules.copyOnly.FolderListOn) e->EntrySkipFiles = 1;
  if (c->archiveOn) {
    Boolean archiveSub = c->archiveRules.copyOnly.AnyChecked ? 0 : 1;
    Boolean subResult = false;
    Boolean parentOnly2 = false;
    Boolean archived = CheckIfFolderIncluded(&c->archiveRules, nullptr, name, info, info->nodeID,
                                             info->volume, archiveSub, &subResult, &parentOnly2);
    c->archiveSubfoldersResult = subResult;
    // A folder that matters merely as the parent of an archived one is not archived itself.
    e->EntryArchiveFolder = (archived && !parentOnly2) ? 1 : 0;
    e->EntryIncludeArchiveSubfolders = e->EntryArchiveFolder;
  }
  if (c->fastScanOK) {
    // The number counts queued folders, not list positions: for pairs folder, file, folder, the
    // third pair is number 1.
    ApplyFastScanCriteria(c, *folderPairs, side, e);
    *folderPairs += 1;
  }
  EnqueueScanFolder(queue, e);
}

void AddPairFile(FolderScanContext* c, WalkState* w, SInt32 rootIndex, FSRef* ref,
                 const FSCatalogInfo* info, const HFSUniStr255* name) {
  // Starts at the substitute top folder; AddParentFolders receives the address and can replace it
  // with the record of the file's real parent. AddNewFile is given both indexes.
  SInt32 fileFolder = rootIndex;
  AddParentFolders(ref, &fileFolder, w->side, c);
  SInt32 index = AddNewFile(c->folders, c->files, name, fileFolder, rootIndex, info,
                            UInt32(w->side));
  if (index < 0) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(0x200,
               "FolderSearchRH:SetupMultipleItemSearch: ERROR for file '^v1' when adding it to "
               "the file array, index = ^1.",
               index);
    return;
  }
  SetFileChecksums(c, w, index, ref, info);
  UInt32 f = gLoggingFlags.load();
  if ((f & kLogFolderScan) && (f & kLogFilesDuringScan)) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(0x200,
               "FolderSearchRH:SetupMultipleItemSearch: Added the file '^v1' to the file array, "
               "index = ^1, mod = ^u2.",
               index, info->contentModDate.lowSeconds);
  }
}

}  // namespace

Boolean SetupMultipleItemSearch(FolderScanContext* c, FileArray* files, DocWinInfo* doc,
                                ScanFolderQueue* queue, SInt16 side) {
  const char* path = side == 1 ? kMultipleItemsFolderA : kMultipleItemsFolderB;
  FSRef tempRef;
  FSCatalogInfo tempInfo;
  HFSUniStr255 tempName;
  if (GetMultipleItemsFolder2(c, path, &tempRef, &tempInfo, &tempName) != noErr) {
    LogMessage(0x100, side == 1 ? "FolderSearchRH:SetupMultipleItemsSearch: Can't create "
                                  "'Multiple Items' folder for 'A' side, folder sync stopped."
                                : "FolderSearchRH:SetupMultipleItemsSearch: Can't create "
                                  "'Multiple Items' folder for 'B' side, folder sync stopped.");
    return false;
  }
  c->errItemName = HFSUniStr255{};
  SInt32 rootIndex = AddNewFolder(c->folders, files, &tempRef, &tempName, tempInfo.volume,
                                  tempInfo.nodeID, 0, nullptr, -1, UInt32(side) | kAddFolderExists,
                                  UInt8(CatalogFinderFlags(&tempInfo) & 0xFF));
  if (rootIndex < 0) return false;
  // Checksum scratch and the side for the pair files.
  std::unique_ptr<AttrChecksumBuffers> crc(new (std::nothrow) AttrChecksumBuffers{});
  // A private state for the files added here, with just the side and checksum buffers set. The
  // buffers are freed on return, so nothing may keep w->crc beyond this call; it is NULL if the
  // allocation failed.
  WalkState fileWalk{};
  fileWalk.side = side;
  fileWalk.crc = crc.get();
  WalkState* w = &fileWalk;
  UInt32 folderPairs = 0;
  UInt32 pairs = MultipleItemsPairCount(doc->multItemsArrayH);
  for (UInt32 i = 0; i < pairs; ++i) {
    MultipleItemPair* pair = GetMultipleItemPair(doc->multItemsArrayH, i);
    FSRef ref;
    FSCatalogInfo info;
    HFSUniStr255 name;
    FSRef otherRef;
    FSCatalogInfo otherInfo;
    HFSUniStr255 otherName;
    // A pair is walked only when both of its items are there: a missing item
    // on one side must not make its partner look extra on the other.
    if (!ResolvePairItem(pair, side, &ref, &info, &name) ||
        !ResolvePairItem(pair, side == 1 ? 2 : 1, &otherRef, &otherInfo, &otherName))
      continue;
    // Only this side's item decides between queue and file array; the partner's data served just
    // to prove that it is there.
    if (info.nodeFlags & kFSNodeIsDirectoryMask) {
      QueuePairFolder(c, queue, rootIndex, &ref, &info, &name, &folderPairs, side);
    } else {
      AddPairFile(c, w, rootIndex, &ref, &info, &name);
    }
  }
  return true;
}

// Takes over top and disposes of it on each path, so the caller must not use the entry afterwards.
// The substitute folder record takes its place.
bool StartMultipleItemsWalk(FolderScanContext* c, WalkState* w, ScanFolderEntry* top) {
  DocWinInfo* doc = c->docWinInfo;
  if (MultipleItemsPairCount(doc->multItemsArrayH) == 0) {
    LogBadMultipleItemsList(doc);
    DisposeScanFolderEntry(&top);
    c->errType = kScanMultipleItemsFailed;
    c->errNo = 0;
    return false;
  }
  DisposeScanFolderEntry(&top);
  Boolean ok = SetupMultipleItemSearch(c, c->files, doc, &w->queue, w->side);
  if (!ok) {
    LogMessage(0x200, "FolderSearchRH:SearchFolder: 'SetupMultipleItemSearch' FAILED, returning.");
    c->stopScan = 1;
    // errNo is not touched here, so a code set by GetMultipleItemsFolder2 survives; the empty-list
    // exit above sets it to 0 instead.
    c->errType = kScanMultipleItemsFailed;
    return false;
  }
  return true;
}
