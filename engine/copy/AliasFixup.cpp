// Alias fix-up after copying: recording the aliases while the queue is
// built, and retargeting the copies after the run.
#include "AliasFixup.h"

#include <cstdlib>
#include <cstring>

#include "Aliases.h"
#include "DebugLog.h"
#include "FileArray.h"
#include "FolderArray.h"
#include "FolderPath.h"
#include "HFSUniUtils.h"
#include "MPCopyQueue.h"
#include "MacErrors.h"
#include "MacMemory.h"
#include "Resources.h"

namespace {

constexpr UInt32 kLogAlias = 8;
constexpr UInt32 kLogUpdate = 0x100;

Boolean FolderScanLogging() { return (GetLoggingFlags() & kLogFolderScan) != 0; }

// Reads the 'alis' 0 resource of the alias file; NULL after a logged failure.
AliasHandle ReadAliasRecord(const FSSpec* spec, const HFSUniStr255* name, SInt32 dirID) {
  const ResFileRefNum saved = CurResFile();
  const ResFileRefNum file = FSpOpenResFile(spec, fsRdPerm);
  OSErr err = ResError();
  if (file == -1 || err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogAlias, "UpdateAliases:DoCopyAliasFile: ERROR ^1 from 'FSpOpenResFile', file name = ^v1, parent folder dir ID = ^2.",
               err != noErr ? err : OSErr(resFNotFound), dirID);
    return nullptr;
  }
  // The calls with "1" in their names look in the current resource file alone, so the alias file
  // has to be made current first.
  UseResFile(file);
  Handle h = nullptr;
  // Separates a file with no 'alis' resource from one that has some but not ID 0. The second kind
  // passes this test and ends in the null branch below.
  if (Count1Resources(FourCC("alis")) == 0) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogAlias, "UpdateAliases:DoCopyAliasFile: found zero 'alis' resources in the file ^v1, parent folder dir ID = ^2.", 0, dirID);
  } else {
    h = Get1Resource(FourCC("alis"), 0);
    err = ResError();
    if (err != noErr) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(kLogAlias, "UpdateAliases:DoCopyAliasFile: ERROR ^1 from 'Get1Resource', file name = ^v1, parent folder dir ID = ^2.", err, dirID);
      h = nullptr;
    } else if (h == nullptr) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(kLogAlias, "UpdateAliases:DoCopyAliasFile: 'alis' 0 from 'Get1Resource' is NULL, file name = ^v1, parent folder dir ID = ^2.", 0, dirID);
    } else {
      // Closing the file frees the resources it still owns. Detaching keeps this handle alive past
      // CloseResFile.
      DetachResource(h);
    }
  }
  UseResFile(saved);
  CloseResFile(file);
  return reinterpret_cast<AliasHandle>(h);
}

// Walks the links to the tail, so entries are later updated in the order they were recorded. The
// new entry's next field must be null, which the calloc in NewAliasUpdateEntry ensures.
void AppendEntry(AliasUpdateEntry** list, AliasUpdateEntry* entry) {
  AliasUpdateEntry** at = list;
  while (*at != nullptr) at = &(*at)->next;
  *at = entry;
}

// Puts the lock back on an alias file that UpdateAnAlias unlocked.
void Relock(const FSRef* ref) {
  // The flags are read afresh so that just the lock bit changes. Errors are dropped because the
  // caller is already returning an earlier one.
  FSCatalogInfo info{};
  if (FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr) != noErr) return;
  info.nodeFlags |= kFSNodeLockedMask;
  (void)FSSetCatalogInfo(ref, kFSCatInfoNodeFlags, &info);
}

}  // namespace

// Picks the kind of target from its arguments: a target name means a file inside a folder, else a
// ref means a fixed item, else the target is a folder itself. A name wins if both are given. The
// caller still has to fill in the folder indexes and the date. Returns null when memory runs out.
AliasUpdateEntry* NewAliasUpdateEntry(const HFSUniStr255* aliasName, const HFSUniStr255* targetName,
                                      const FSRef* targetRef) {
  AliasUpdateEntry* e = static_cast<AliasUpdateEntry*>(std::calloc(1, sizeof(AliasUpdateEntry)));
  if (e == nullptr) return nullptr;
  if (aliasName) e->aliasName = *aliasName;
  if (targetName) {
    e->targetName = *targetName;
    e->aliasTargetFlags = kAliasTargetFileInFolder;
    // targetData points into the entry itself, so an entry copied by value would still point at
    // the old one.
    e->targetData = &e->targetName;
  } else if (targetRef) {
    e->targetRef = *targetRef;
    e->aliasTargetFlags = kAliasTargetRef;
    e->targetData = &e->targetRef;
  } else {
    e->aliasTargetFlags = kAliasTargetFolder;
  }
  return e;
}

// Returns the index of the first record matching volume, directory ID and side, or -1. The volume
// is compared too because directory IDs are unique only within a volume.
SInt32 FindAliasTargetFolder(FolderArray* folders, FSVolumeRefNum vRefNum, UInt32 dirID,
                             UInt16 sideBits) {
  const SInt32 count = FolderHeader(folders)->count;
  for (SInt32 i = 0; i < count; ++i) {
    FolderRecord* r = GetFolderRecord(folders, i, -730);
    if (r == nullptr) continue;
    // The low two bits tell the sides apart. With sideBits 1, a record with aORb 3 passes (3 & 1 =
    // 1) and one with aORb 2 is skipped (2 & 1 = 0).
    if ((r->aORb & 3 & sideBits & 3) == 0) continue;
    if (r->dirID == dirID && r->vRefNum == vRefNum) return i;
  }
  return -1;
}

// Follows the names in a path from the root of another volume, one directory at a time, to find
// the item at the same place there. A path Docs, Notes gives the ref of Notes inside Docs on
// vRefNum. It returns false with outRef zeroed if the path is malformed or an element does not
// exist there.
Boolean ResolvePathOnVolume(Handle path, FSVolumeRefNum vRefNum, FSRef* outRef) {
  std::memset(outRef, 0, sizeof *outRef);
  if (path == nullptr || *path == nullptr || !ValidFolderPath(path)) return false;
  SInt32 rootOffset;
  std::memcpy(&rootOffset, *path + 12, sizeof rootOffset);
  if (rootOffset <= 0 || GetHandleSize(path) < rootOffset) return false;
  FSRef current;
  if (GetDirFSRef(vRefNum, fsRtDirID, &current) != noErr) {
    HFSUniStr255 volume, item;
    GetFolderPathNames(path, &volume, &item);
    LogUniStrings(&volume, nullptr, nullptr);
    LogMessage(kLogClassProgress, "UpdatesAliases:ResolvePathOnVolume: Can't get an FSRef for the top-level volume '^v1'.");
    return false;
  }
  SInt32 cursor = rootOffset;
  while (NextFolderPathElement(path, &cursor)) {
    HFSUniStr255 name{};
    UInt16 count;
    std::memcpy(&count, *path + cursor + 4, sizeof count);
    // HFSUniStr255 has room for 255 characters, so a larger count would overrun name in the copy
    // below.
    if (count > 255) return false;
    name.length = count;
    std::memcpy(name.unicode, *path + cursor + 6, count * sizeof(UniChar));
    FSRef next;
    const OSErr err = FSMakeFSRefUnicode(&current, name.length, name.unicode, 0, &next);
    if (err != noErr) {
      LogUniStrings(&name, nullptr, nullptr);
      LogMessage(kLogClassProgress, "UpdatesAliases:ResolvePathOnVolume: ERROR ^1 from 'FSMakeFSRefUnicode' for the path element '^v1'.", err);
      return false;
    }
    // The item just found becomes the parent in which the next name is looked up. If there are no
    // elements, the volume's root is the result.
    current = next;
  }
  *outRef = current;
  return true;
}

// Records one alias for retargeting after the copy. It resolves the alias now, then takes one of
// two routes: a target inside the scanned folders is redirected to that folder's counterpart, and
// a target elsewhere on the alias's own volume to the same path on the destination volume. Returns
// 0 if an entry was added. It returns 1 if not, and then neither the list nor op has been changed.
OSErr DoCopyAliasFile(AliasUpdateEntry** aliasUpdateList, SInt32 fileIndex, SInt32 destFolder,
                      FolderArray* folders, FileArray* files, FileToCopy* op) {
  if (aliasUpdateList == nullptr) return 1;
  FileRecord* file = GetFileRecord(files, fileIndex, -731);
  if (file == nullptr) return 1;
  FolderRecord* folder = GetFolderRecord(folders, file->folder, -732);
  if (folder == nullptr) return 1;
  const HFSUniStr255* name = GetFileName(files, file);
  const SInt32 dirID = SInt32(folder->dirID);
  FSRef aliasRef;
  OSErr err = FSMakeFSRefUnicode(&folder->ref, name->length, name->unicode, 0, &aliasRef);
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogAlias, "UpdateAliases:DoCopyAliasFile: ERROR ^1 from 'FSMakeFSRefUnicode', file name = ^v1, parent folder dirID = ^2.", err, dirID);
    return 1;
  }
  FSSpec spec;
  err = FSGetCatalogInfo(&aliasRef, kFSCatInfoNone, nullptr, nullptr, &spec, nullptr);
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogAlias, "UpdateAliases:DoCopyAliasFile: ERROR ^1 from 'FSGetCatalogInfo' getting file fss, file name = ^v1, parent folder dir ID = ^2.", err, dirID);
    return 1;
  }
  AliasHandle alias = ReadAliasRecord(&spec, name, dirID);
  if (alias == nullptr) return 1;
  FSRef target;
  Boolean changed = false;
  err = FSResolveAliasWithMountFlags(nullptr, alias, &target, &changed, 1);
  // The record was detached when read, so it is freed here, before the error check, to cover both
  // outcomes.
  DisposeHandle(reinterpret_cast<Handle>(alias));
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogAlias, "UpdateAliases:DoCopyAliasFile: ERROR ^1 from 'FSResolveAliasWithMountFlags', file name = '^v1', parent folder dir ID = ^2.", err, dirID);
    return 1;
  }
  FSCatalogInfo info{};
  HFSUniStr255 targetName;
  err = FSGetCatalogInfo(&target, 0x1E, &info, &targetName, nullptr, nullptr);
  if (err != noErr) {
    LogUniStrings(name, nullptr, nullptr);
    LogMessage(kLogAlias, "UpdateAliases:DoCopyAliasFile: ERROR ^1 from 'FSGetCatalogInfo', file name = '^v1', parent folder dir ID = ^2.", err, dirID);
    return 1;
  }
  if (FolderScanLogging()) {
    LogUniStrings(name, &targetName, nullptr);
    LogMessage(0x200, "UpdateAliases:DoCopyAliasFile: The alias '^v1' points to target: name = '^v2', vRef = ^1, node ID = ^2, parent dirID = ^3.",
               info.volume, info.nodeID, info.parentDirID);
  }
  const bool isFolder = (info.nodeFlags & kFSNodeIsDirectoryMask) != 0;
  // A folder target is looked up by its own ID, a file target by its parent's. A file in directory
  // 57 and directory 57 itself thus find the same record. The search is limited to the side or
  // sides in the alias file's own flags.
  const SInt32 found = FindAliasTargetFolder(folders, info.volume,
                                             isFolder ? info.nodeID : info.parentDirID,
                                             UInt16(file->flags & 3));
  AliasUpdateEntry* entry = nullptr;
  if (found >= 0) {
    FolderRecord* r = GetFolderRecord(folders, found, -733);
    // A negative counterpart means there is no matching folder on the other side to point at, so
    // the alias is left as copied.
    if (r == nullptr || r->counterpart < 0) return 1;
    // op->name, when set, replaces the source name, because UpdateAnAlias will look for the alias
    // in the destination folder under this name. Passing no target name for a folder selects the
    // folder kind.
    entry = NewAliasUpdateEntry(op->name ? op->name : name, isFolder ? nullptr : &targetName, nullptr);
    if (entry == nullptr) return 1;
    // An index is stored, not a ref, and UpdateAnAlias reads the folder's ref when it runs. If the
    // target's folder is record 4 and its counterpart is 9, the entry holds 9.
    entry->targetFolderIndex = r->counterpart;
  } else {
    FSVolumeRefNum aliasV = 0, destV = 0;
    GetFolderVRef(folders, file->folder, &aliasV);
    // An alias that already led to a different volume keeps its target, since the same path on the
    // destination volume would be a different item.
    if (aliasV != info.volume) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(kLogAlias, "UpdateAliases:DoCopyAliasFile: VRef (^1) for alias file '^v1' didn't match alias target VRef (^2), so we won't revector the alias.",
                 aliasV, info.volume);
      return 1;
    }
    GetFolderVRef(folders, destFolder, &destV);
    FolderPathHandle path = nullptr;
    err = MakeFolderPathFSRef(&path, &target);
    if (err != noErr) {
      LogUniStrings(name, nullptr, nullptr);
      LogMessage(kLogAlias, "UpdateAliases:DoCopyAliasFile: ERROR ^1 from 'MakeFolderPathFSRef', file name = ^v1, parent folder dir ID = ^2.", err, dirID);
      return 1;
    }
    FSRef resolved;
    // The item must already exist on the destination volume at this point. If the path does not
    // resolve, no entry is made and the alias keeps its old target.
    const Boolean ok = ResolvePathOnVolume(path, destV, &resolved);
    // Freed before the result is tested, so both outcomes release the path.
    DisposeHandle(path);
    if (!ok) return 1;
    entry = NewAliasUpdateEntry(op->name ? op->name : name, nullptr, &resolved);
    if (entry == nullptr) return 1;
    // The ref alone identifies this kind of target, so the folder index is set to a value that
    // matches no record.
    entry->targetFolderIndex = -1;
  }
  // Rewriting the alias resource will change the copy's modification date. The source file's date
  // is kept here so that UpdateAnAlias can put it back.
  entry->aliasModDate.highSeconds = file->modDateHigh;
  entry->aliasModDate.lowSeconds = file->modDateLow;
  entry->aliasModDate.fraction = file->modDateFraction;
  entry->aliasFolderIndex = destFolder;
  // Set after the last possible failure, so in this function the flag goes only with an operation
  // whose entry joins the list.
  op->opWord |= OP_ALIAS_FIXUP;
  AppendEntry(aliasUpdateList, entry);
  return 0;
}

Boolean HasAliasesToUpdate(AliasUpdateEntry* const* list) { return list && *list != nullptr; }

// Frees the entries still queued, such as those left after a stop, and leaves *list null, so a
// second call does nothing.
void DisposeAliasUpdateList(AliasUpdateEntry** list) {
  while (list && *list) {
    // The link has to be read before the entry holding it is freed.
    AliasUpdateEntry* next = (*list)->next;
    std::free(*list);
    *list = next;
  }
}

// Points one copied alias at its new target: find the alias and the target, lift the file lock if
// there is one, rewrite the alias resource, then put back the lock and the recorded date. The
// entry is not changed or freed, so UpdateAliasList can call again with it for a retry.
OSErr UpdateAnAlias(AliasUpdateEntry* entry, FolderArray* folders, FolderRecord* record) {
  const HFSUniStr255* aliasName = &entry->aliasName;
  const HFSUniStr255* folderName = GetFolderName(folders, record);
  FSVolumeRefNum vRef = record->vRefNum;
  // A record with no volume of its own takes that of its side: sides[0] if bit 0 of aORb is set,
  // else sides[1]. The value is used for the log line alone.
  if (vRef == 0) vRef = FolderHeader(folders)->sides[(record->aORb & 1) ? 0 : 1].vRefNum;
  LogUniStrings(aliasName, folderName, nullptr);
  LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: Updating the alias file '^v1' in the folder '^v2', vRef = ^1, dir ID = ^2.",
             vRef, record->dirID);
  FSRef aliasRef;
  OSErr err = FSMakeFSRefUnicode(&record->ref, aliasName->length, aliasName->unicode, 0, &aliasRef);
  if (err != noErr) {
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'FSMakeFSRefUnicode' trying to get FSRef of alias file '^v1'.", err);
    // An alias file that is not in the destination folder has nothing to update. Reporting success
    // lets UpdateAliasList drop the entry without asking the user.
    return err == fnfErr ? OSErr(noErr) : err;
  }
  FSRef target;
  HFSUniStr255 shownTarget{};
  switch (entry->aliasTargetFlags) {
    case kAliasTargetFolder: {
      FolderRecord* t = GetFolderRecord(folders, entry->targetFolderIndex, -734);
      if (t == nullptr) return -3;
      // The ref is read from the record at this point, so it is the one the folder has now, not
      // when the entry was made.
      target = t->ref;
      break;
    }
    case kAliasTargetRef:
      target = entry->targetRef;
      break;
    case kAliasTargetFileInFolder: {
      FolderRecord* t = GetFolderRecord(folders, entry->targetFolderIndex, -735);
      if (t == nullptr) return -3;
      // Stays empty for the other two kinds of target, whose later log lines then show no target
      // name.
      shownTarget = entry->targetName;
      err = FSMakeFSRefUnicode(&t->ref, shownTarget.length, shownTarget.unicode, 0, &target);
      if (err != noErr) {
        LogUniStrings(&shownTarget, nullptr, nullptr);
        LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'FSMakeFSRefUnicode' trying to get FSRef of the target file '^v1'.", err);
        return err;
      }
      break;
    }
    default:
      LogUniStrings(aliasName, nullptr, nullptr);
      LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: Invalid value of 'entryPtr->aliasTargetFlags' (= ^1) for alias file '^v1'.",
                 entry->aliasTargetFlags);
      return paramErr;
  }
  FSCatalogInfo info{};
  FSSpec spec;
  err = FSGetCatalogInfo(&aliasRef, kFSCatInfoNodeFlags, &info, nullptr, &spec, nullptr);
  if (err != noErr) {
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'FSGetCatalogInfo' trying to get catalog info of alias file '^v1'.", err);
    return err;
  }
  // True only if this call removed the lock. A lock that could not be removed is still in place
  // and needs no restoring.
  bool unlocked = false;
  if (info.nodeFlags & kFSNodeLockedMask) {
    FSCatalogInfo open = info;
    open.nodeFlags &= UInt16(~kFSNodeLockedMask);
    const OSErr unlockErr = FSSetCatalogInfo(&aliasRef, kFSCatInfoNodeFlags, &open);
    if (unlockErr != noErr) {
      LogUniStrings(aliasName, nullptr, nullptr);
      // Failing to unlock does not end the update. The open for writing below decides whether it
      // can go on.
      LogMessage(kLogAlias, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'FSSetCatalogInfo', couldn't unlock alias file '^v1'.", unlockErr);
    } else {
      unlocked = true;
    }
  }
  // From here on a failure puts the lock back before it returns.
  auto fail = [&](OSErr e) {
    if (unlocked) Relock(&aliasRef);
    return e;
  };
  const ResFileRefNum saved = CurResFile();
  const ResFileRefNum file = FSpOpenResFile(&spec, fsRdWrPerm);
  err = ResError();
  if (file == -1 || err != noErr) {
    // An open can fail with no error set in ResError. Without a substitute code this failure would
    // be returned as success.
    if (err == noErr) err = resFNotFound;
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'FSpOpenResFile' trying to open alias file '^v1'.", err);
    return fail(err);
  }
  // For failures while the file is open: it makes the earlier resource file current, closes this
  // one, then relocks through fail. Before the open and after the close, fail is used directly.
  auto closeAndFail = [&](OSErr e) {
    UseResFile(saved);
    CloseResFile(file);
    return fail(e);
  };
  UseResFile(file);
  err = ResError();
  if (err != noErr) {
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'UseResFile' trying to use alias file '^v1'.", err);
    return closeAndFail(err);
  }
  // Unlike in ReadAliasRecord, the handle is not detached. It has to stay a resource of this file
  // to be written back, and closing the file releases it.
  Handle h = Get1Resource(FourCC("alis"), 0);
  // The second place to look, for files that keep their alias under the type 'ALIS' with ID 128.
  if (h == nullptr) h = Get1Resource(FourCC("ALIS"), 128);
  if (h == nullptr) {
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR - 'Get1Resource' returned NULL for 'alis' or 'ALIS' resource from file '^v1'.");
    return closeAndFail(kAliasNoAliasResourceErr);
  }
  err = ResError();
  if (err != noErr) {
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'Get1Resource' trying to get 'alis' or 'ALIS' resource from file '^v1'.", err);
    return closeAndFail(err);
  }
  Boolean changed = false;
  // Rewrites the record in memory and sets changed if it differs from before. An alias that
  // already describes the target is not written to disk.
  err = FSUpdateAlias(nullptr, &target, reinterpret_cast<AliasHandle>(h), &changed);
  if (err != noErr) {
    LogUniStrings(aliasName, &shownTarget, nullptr);
    LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'FSUpdateAlias' trying to update alias '^v1' pointing to file '^v2'.", err);
    return closeAndFail(err);
  }
  if (FolderScanLogging()) {
    FSCatalogInfo t{};
    HFSUniStr255 tName;
    if (FSGetCatalogInfo(&target, 0x1E, &t, &tName, nullptr, nullptr) == noErr) {
      LogUniStrings(aliasName, &tName, nullptr);
      if (t.nodeFlags & kFSNodeIsDirectoryMask)
        LogMessage(kLogClassProgress, "UpdateAliases:UpdateAnAlias: The alias '^v1' now points to the folder '^v2', vRef = ^1, node ID = ^2, parent dirID = ^3.",
                   t.volume, t.nodeID, t.parentDirID);
      else
        LogMessage(kLogClassProgress, "UpdateAliases:UpdateAnAlias: The alias '^v1' now points to the file '^v2', vRef = ^1, parent dirID = ^2.",
                   t.volume, t.parentDirID);
    }
  }
  if (changed) {
    // WriteResource writes only resources marked as changed, so this call must come first. Each of
    // the two reports through ResError, which is read before the next call can replace it.
    ChangedResource(h);
    err = ResError();
    if (err != noErr) {
      LogUniStrings(aliasName, &shownTarget, nullptr);
      LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'ChangedResource' trying to update alias '^v1' pointing to file '^v2'.", err);
      return closeAndFail(err);
    }
    WriteResource(h);
    err = ResError();
    if (err != noErr) {
      LogUniStrings(aliasName, &shownTarget, nullptr);
      LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'WriteResource' trying to update alias '^v1' pointing to file '^v2'.", err);
      return closeAndFail(err);
    }
  }
  UseResFile(saved);
  CloseResFile(file);
  // This is the result of the close. The file is no longer open, so the error path below uses fail
  // and not closeAndFail.
  err = ResError();
  if (err != noErr) {
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'CloseResFile' trying to close alias file '^v1'.", err);
    return fail(err);
  }
  // The wider bitmap is used when the lock has to go back, so that one call sets both the flags
  // and the date. The read and the write share it, so what is written was first read.
  const FSCatalogInfoBitmap bitmap = unlocked ? 0x42 : 0x40;
  err = FSGetCatalogInfo(&aliasRef, bitmap, &info, nullptr, nullptr, nullptr);
  if (err != noErr) {
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'FSGetCatalogInfo' trying to get cat info for alias file '^v1'.", err);
    return fail(err);
  }
  if (unlocked) info.nodeFlags |= kFSNodeLockedMask;
  // Must follow the close, because writing the resource file would give it a new modification date
  // again.
  info.contentModDate = entry->aliasModDate;
  err = FSSetCatalogInfo(&aliasRef, bitmap, &info);
  if (err != noErr) {
    LogUniStrings(aliasName, nullptr, nullptr);
    LogMessage(kLogUpdate, "UpdateAliases:UpdateAnAlias: ERROR ^1 from 'FSSetCatalogInfo' trying to set mod date for alias file '^v1'.", err);
    // If the combined call fails, fail still tries to set the lock on its own.
    return fail(err);
  }
  return noErr;
}

// Works from the head of the list and frees each entry once it is updated or skipped. Returns 0
// when the list is used up, or kAliasAnswerStop. After a stop, the failed entry and those behind
// it stay in the list for the caller to dispose of.
SInt32 UpdateAliasList(AliasUpdateEntry** list, FolderArray* folders, AliasErrorProc askUser,
                       AliasProgressProc progress, void* refCon) {
  const ResFileRefNum saved = CurResFile();
  SInt32 count = 0;
  SInt32 answer = 0;
  while (*list != nullptr && answer != kAliasAnswerStop) {
    AliasUpdateEntry* entry = *list;
    FolderRecord* record = GetFolderRecord(folders, entry->aliasFolderIndex, -736);
    const OSErr err = record ? UpdateAnAlias(entry, folders, record) : OSErr(-3);
    bool done = err == noErr;
    if (err != noErr) {
      // Without a callback the first error stops the run. The callback gets a null ref when the
      // alias's folder record could not be found.
      answer = askUser ? askUser(refCon, err, record ? &record->ref : nullptr, &entry->aliasName)
                       : kAliasAnswerStop;
      // A skipped entry is treated as done: it is removed and counted like an updated one.
      if (answer == kAliasAnswerSkip) {
        answer = 0;
        done = true;
      } else if (answer != kAliasAnswerRetry) {
        answer = kAliasAnswerStop;
      }
    }
    if (done) {
      *list = entry->next;
      std::free(entry);
      count += 1;
      // Called once the entry is off the list and freed, with the number finished so far. With
      // three entries and a stop at the second, it is called once, with 1, and two entries remain.
      if (progress) progress(refCon, count);
    }
  }
  UseResFile(saved);
  return answer == kAliasAnswerStop ? kAliasAnswerStop : 0;
}
