// Lock handling shared by the item handlers, and the handler table.
#include "BootOps.h"
#include "DebugLog.h"
#include "ItemOps.h"
#include "MPArchiveEngine.h"
#include "MPCopyQueue.h"

// Clears and restores the lock bit in an item's catalog node flags, and maps operation codes to
// their handler functions. A handler brackets its change with the two lock routines: the result of
// the unlock tells it whether to lock the item again afterwards. Both routines read the flags
// fresh from the catalog, so no lock state is kept between them, and errors are logged, not
// returned.
Boolean UnlockItemIfLocked(const FSRef* ref, const char* who) {
  FSCatalogInfo info{};
  OSErr err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
  if (err) {
    LogCStrings(who, nullptr, nullptr);
    LogMessage(kLogClassError, "^v1: ERROR ^1 reading the lock state of an item, taking it as unlocked.", err);
    // With the state unknown, false keeps the caller from later locking an item that may never
    // have been locked.
    return false;
  }
  if (!(info.nodeFlags & kFSNodeLockedMask)) return false;
  // Only the lock bit changes; the other node flags are written back as they were just read.
  info.nodeFlags &= UInt16(~kFSNodeLockedMask);
  err = FSSetCatalogInfo(ref, kFSCatInfoNodeFlags, &info);
  if (err) {
    LogCStrings(who, nullptr, nullptr);
    LogMessage(0x80000000, "^v1: ERROR ^1 unlocking an item.", err);
  }
  return true;
}

void RelockItem(const FSRef* ref, const char* who) {
  FSCatalogInfo info{};
  OSErr err = FSGetCatalogInfo(ref, kFSCatInfoNodeFlags, &info, nullptr, nullptr, nullptr);
  if (!err) {
    // Setting the bit in freshly read flags keeps any other flag changes made while the item was
    // unlocked.
    info.nodeFlags |= kFSNodeLockedMask;
    err = FSSetCatalogInfo(ref, kFSCatInfoNodeFlags, &info);
  }
  if (err) {
    LogCStrings(who, nullptr, nullptr);
    LogMessage(0x80000000, "^v1: ERROR ^1 locking an item again.", err);
  }
}

ItemOpHandler GetItemOpHandler(SInt32 op) {
  switch (op) {
    case DELETE_FILE: return DoStartDeletingFile;
    case RENAME_FILE: return DoRenameFile;
    case MOVE_FILE_TO_CONFLICTS: return DoMoveFileToConflictsFolder;
    case MOVE_FILE_TO_ARCHIVE: return DoMoveFileToArchive;
    case DELETE_FOLDER: return DoStartDeletingFolder;
    case COPY_FOLDER: return DoStartCopyingFolder;
    case CREATE_FOLDER: return DoCreateFolder;
    case RENAME_FOLDER: return DoRenameFolder;
    case COPY_FOLDER_MOD_TIMES: return DoCopyFolderModTimes;
    case COPY_FILE_PERMS: return DoCopyFilePerms;
    case COPY_FOLDER_PERMS: return DoCopyFolderPerms;
    case COPY_FILE_EXT_ATTRS: return DoCopyFileExtAttrs;
    case COPY_FOLDER_EXT_ATTRS: return DoCopyFolderExtAttrs;
    case COPY_FILE_ACLS: return DoCopyFileACLs;
    case COPY_FOLDER_ACLS: return DoCopyFolderACLs;
    case COPY_FILE_LABEL: return DoCopyFileLabel;
    case COPY_FOLDER_LABEL: return DoCopyFolderLabel;
    case COPY_BOOT_SRC_DISK_PERMS: return DoCopyBootSrcDiskPerms;
    case COPY_BOOT_FOLDER: return DoCopyBootFolder;
    case BLESS_OS9_FOLDER:
    case BLESS_OSX_FOLDER: return DoBlessSystemFolder;
    case DELETE_EXTRANEOUS_FILES: return DoPassDeleteCmd;
    case UPDATE_DYLD_CACHE: return DoPassUpdateDyldCmd;
    case CREATE_GROUP_FOLDER: return DoCreateGroupFolder;
    case RENAME_GROUP_FOLDER: return DoRenameGroupFolder;
    // The cast fixes the wanted signature, which selects the matching function should the name be
    // overloaded.
    case PRUNE_OLD_ARCHIVES: return static_cast<ItemOpHandler>(PruneOldArchives);
    default: return nullptr;
  }
}
